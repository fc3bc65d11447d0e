#pragma once

// Every bound on what one input may cost, in one place.
#include <cstddef>
#include <cstdint>

namespace zxpix {

// A file, or one entry of an archive, larger than this is not read.
inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{64} << 20;
// The pulses that all the recordings of one tape may give the decoder, over six hours of loading
// at standard speed: a repeat count of a few bytes can otherwise ask for more than any tape holds.
inline constexpr std::uint64_t kMaxTapePulses = std::uint64_t{1} << 26;
// A tar's hard links are read by reading the archive again up to the file linked to; the links
// of one archive together unpack at most this much again, so that a tar of links alone is quick.
inline constexpr std::uint64_t kMaxRelinkBytes = std::uint64_t{256} << 20;
// Archives inside archives are opened to this depth (the outermost archive is depth 1).
inline constexpr int kMaxArchiveDepth = 4;

}  // namespace zxpix
