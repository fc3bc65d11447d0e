#pragma once

// Every bound on what one input may cost, in one place.
#include <cstddef>
#include <cstdint>

namespace zxpix {

// A file, or one entry of an archive, larger than this is not read.
inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{64} << 20;
// Archives inside archives are opened to this depth (the outermost archive is depth 1).
inline constexpr int kMaxArchiveDepth = 4;

}  // namespace zxpix
