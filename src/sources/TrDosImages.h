#pragma once

// TR-DOS disks in the containers of other emulators, laid out again as the sectors of a .trd
// (16 sectors of 256 bytes a track, the two sides of a track together) for the TR-DOS reader:
// .fdi (a table of tracks and their sectors) and .udi (each track's raw MFM bytes, read for
// their address and data marks).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zxpix::trdos {

// Throw std::runtime_error when the container cannot be read: no signature, a table or track
// past the end. A sector that a track does not hold stays zero, as the TR-DOS reader's checks
// then find.
std::vector<std::uint8_t> FromFdi(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> FromUdi(const std::uint8_t* data, std::size_t size);

}  // namespace zxpix::trdos
