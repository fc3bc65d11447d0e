#pragma once

// +D and DISCiPLE disks (.mgt): 80 tracks of 10 sectors of 512 bytes on each of two sides, the
// file stored track by track with the two sides of a track together. The first four tracks hold
// the directory, 80 entries of 256 bytes: type, name, sectors, first track and sector, the
// sector map, and the header of BASIC's SAVE. A file's sectors each hold 510 bytes and the track
// and sector of the next.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zx/ZXImage.h"

namespace zxpix {

// Walks the directory of a .mgt over bytes that must outlive the reader, handing out the
// screens of its SCREEN$ files, of CODE files of 6912 bytes at 16384, and of its snapshot files
// (the memory from 16384 on). A file that fails a check (a sector past the disk, a chain that
// loops or ends early) is reported and the next files are read.
class PlusDReader {
 public:
  enum class Step { kScreen, kDamage, kEnd };

  // Throws std::runtime_error for an image of the wrong size.
  PlusDReader(const std::uint8_t* data, std::size_t size);

  // kScreen fills `screen` and `origin` ("file 2, title"); kDamage fills `damage`.
  Step Next(std::array<std::uint8_t, kScreenBytes>* screen, std::string* origin,
            std::string* damage);

 private:
  const std::uint8_t* data_;
  std::size_t next_ = 0;  // directory entry
};

}  // namespace zxpix
