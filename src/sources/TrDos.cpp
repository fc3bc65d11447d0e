#include "sources/TrDos.h"

#include <cstring>
#include <stdexcept>

#include "sources/FileKinds.h"
#include "zx/Files.h"

namespace zxpix {
namespace {

constexpr std::size_t kSectorBytes = 256;
constexpr std::size_t kSectorsPerTrack = 16;
constexpr std::size_t kTrdEntryBytes = 16;  // name 8, type 1, start 2, length 2, sectors 1,
                                            // first sector 1, first track 1
constexpr std::size_t kTrdEntries = 128;    // the first 8 sectors of track 0
constexpr std::size_t kSclEntryBytes = 14;  // as a .trd entry without sector and track
constexpr std::size_t kSclHeaderBytes = 9;  // "SINCLAIR", number of files

std::string EntryName(std::size_t number, const std::uint8_t* e) {
  std::string name(reinterpret_cast<const char*>(e), 8);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  name += '.';
  name += static_cast<char>(e[8]);
  return "entry " + std::to_string(number) + ", " + name;
}

}  // namespace

TrDosReader::TrDosReader(Format format, const std::uint8_t* data, std::size_t size)
    : format_(format), data_(data), size_(size) {
  if (format_ == Format::kTrd) {
    entries_ = kTrdEntries;
    return;
  }
  if (size_ < kSclHeaderBytes || !StartsWith(data_, size_, SignatureOf(FileKind::kScl)))
    throw std::runtime_error("no SINCLAIR signature");
  entries_ = data_[8];
  scl_offset_ = kSclHeaderBytes + kSclEntryBytes * entries_;
  if (scl_offset_ > size_)
    throw std::runtime_error("the catalogue of " + std::to_string(entries_) +
                             " files runs past the end of the image");
}

TrDosReader::Step TrDosReader::Next(std::array<std::uint8_t, kScreenBytes>* screen,
                                    std::string* origin, std::string* damage) {
  while (next_ < entries_) {
    const std::size_t number = ++next_;
    const std::uint8_t* e;
    std::size_t start;
    if (format_ == Format::kTrd) {
      const std::size_t at = kTrdEntryBytes * (number - 1);
      if (at + kTrdEntryBytes > size_)
        throw std::runtime_error("the catalogue runs past the end of the image at entry " +
                                 std::to_string(number));
      e = data_ + at;
      if (e[0] == 0) break;     // end of the catalogue
      if (e[0] == 1) continue;  // deleted
      if (e[11] + 256u * e[12] != kScreenBytes) continue;
      if (e[14] >= kSectorsPerTrack) {
        *damage = EntryName(number, e) + " starts at sector " + std::to_string(e[14]) +
                  " of a 16-sector track";
        return Step::kDamage;
      }
      start = (e[15] * kSectorsPerTrack + e[14]) * kSectorBytes;
    } else {
      e = data_ + kSclHeaderBytes + kSclEntryBytes * (number - 1);
      start = scl_offset_;
      // Each file's data follows the previous one's, a whole number of sectors each.
      scl_offset_ += e[13] * kSectorBytes;
      if (e[11] + 256u * e[12] != kScreenBytes) continue;
    }
    if (e[13] * kSectorBytes < kScreenBytes) {
      *damage = EntryName(number, e) + " holds 6912 bytes in " + std::to_string(e[13]) + " sectors";
      return Step::kDamage;
    }
    if (start > size_ || size_ - start < kScreenBytes) {
      *damage = EntryName(number, e) + " runs past the end of the image";
      return Step::kDamage;
    }
    std::memcpy(screen->data(), data_ + start, kScreenBytes);
    *origin = EntryName(number, e);
    return Step::kScreen;
  }
  next_ = entries_;
  return Step::kEnd;
}

}  // namespace zxpix
