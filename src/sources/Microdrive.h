#pragma once

// Microdrive cartridges (.mdr): 254 sectors of 543 bytes, as the emulators store them, and a
// byte that says whether the cartridge is write-protected. A sector is a header (its number and
// the cartridge's name) and a record of a file: its flags, its number in the file, its length
// and the file's name, then 512 bytes of data. The first record of a file starts with the
// 9-byte header of BASIC's SAVE: type, length, start address and two more words.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zx/ZXImage.h"

namespace zxpix {

// Reads the files of a cartridge over bytes that must outlive the reader, handing out those that
// are CODE of 6912 bytes at 16384 (SCREEN$). A file that fails a check (a record missing, its
// length past what its records hold) is reported and the next files are read.
class MicrodriveReader {
 public:
  enum class Step { kScreen, kDamage, kEnd };

  // Throws std::runtime_error for a file that is no whole number of sectors.
  MicrodriveReader(const std::uint8_t* data, std::size_t size);

  // kScreen fills `screen` and `origin` ("file 2, title"); kDamage fills `damage`.
  Step Next(std::array<std::uint8_t, kScreenBytes>* screen, std::string* origin,
            std::string* damage);

 private:
  struct File {
    std::string name;
    // The sectors of its records, by record number; null where one is missing.
    std::vector<const std::uint8_t*> records;
  };
  std::vector<File> files_;  // in the order of the sectors that hold their first records
  std::size_t next_ = 0;
};

}  // namespace zxpix
