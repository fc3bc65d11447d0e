#pragma once

// Input recordings (.rzx): a header, then blocks, among them the snapshots that the recording
// starts from or goes on from. Read here rather than by libspectrum, whose reader inflates every
// block whole, the recorded input too, and reads the snapshots it holds outside the bounds that
// the snapshot reader keeps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zx/ZXImage.h"

namespace zxpix {

// Walks the blocks of an .rzx over bytes that must outlive the reader, handing out the screen of
// each snapshot block, read by the snapshot reader. Every length is checked against what is
// left before it is used; a snapshot that fails is reported and the next blocks are read.
class RzxReader {
 public:
  enum class Step { kScreen, kDamage, kEnd };

  // Throws std::runtime_error for a file without the RZX signature or shorter than its header.
  RzxReader(const std::uint8_t* data, std::size_t size);

  // kScreen fills `screen` and `origin` ("snapshot 1 (block 2), bank 5"); kDamage fills
  // `damage` with the fault of one snapshot. Throws std::runtime_error when a block runs past
  // the end, which ends the reading.
  Step Next(std::array<std::uint8_t, kScreenBytes>* screen, std::string* origin,
            std::string* damage);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_;  // the next block
  int block_ = 0;
  int snapshot_ = 0;
};

}  // namespace zxpix
