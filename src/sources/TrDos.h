#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zx/ZXImage.h"

namespace zxpix {

// Walks the catalogue of a TR-DOS disk image over bytes that must outlive the reader, handing
// out the files of exactly 6912 bytes. Every length and position is checked against the image
// before it is used; an entry that fails a check is reported and the next entries are read.
class TrDosReader {
 public:
  enum class Format { kTrd, kScl };
  enum class Step { kScreen, kDamage, kEnd };

  // Throws std::runtime_error when the catalogue itself cannot be read (an .scl without its
  // signature, or whose catalogue runs past the end).
  TrDosReader(Format format, const std::uint8_t* data, std::size_t size);

  // kScreen fills `screen` and `origin` ("entry 2, SCREEN.C"); kDamage fills `damage` with the
  // fault of one entry. Throws std::runtime_error when the catalogue runs past the end.
  Step Next(std::array<std::uint8_t, kScreenBytes>* screen, std::string* origin,
            std::string* damage);

 private:
  Format format_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t entries_ = 0;     // .scl: from its header; .trd: up to 128, the first 8 sectors
  std::size_t next_ = 0;        // catalogue entry to read next
  std::size_t scl_offset_ = 0;  // .scl: where the data of entry next_ starts
};

}  // namespace zxpix
