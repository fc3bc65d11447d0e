#include "sources/Microdrive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace zxpix {
namespace {

constexpr std::size_t kSectorBytes = 543;
constexpr std::size_t kRecordFlags = 15;  // bit 0 clear for a record, bit 1: the file's last
constexpr std::size_t kRecordNumber = 16;
constexpr std::size_t kRecordLength = 17;  // 16 bits, up to 512
constexpr std::size_t kRecordName = 19;    // 10 characters
constexpr std::size_t kRecordData = 30;
constexpr std::size_t kDataBytes = 512;
constexpr std::uint8_t kLastRecord = 0x02;
constexpr std::size_t kHeaderBytes = 9;  // type, length, start, 2 more words
constexpr std::uint8_t kCodeType = 3;

std::string Name(const std::uint8_t* sector) {
  std::string name(reinterpret_cast<const char*>(sector + kRecordName), 10);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return name;
}

std::size_t Length(const std::uint8_t* sector) {
  return sector[kRecordLength] | sector[kRecordLength + 1] << 8;
}

}  // namespace

MicrodriveReader::MicrodriveReader(const std::uint8_t* data, std::size_t size) {
  // The write-protect byte ends a cartridge of the emulators; some leave it out.
  if (size % kSectorBytes > 1 || size < kSectorBytes)
    throw std::runtime_error(std::to_string(size) + " bytes, no whole number of 543-byte sectors");
  std::map<std::string, std::size_t> index;
  for (std::size_t at = 0; at + kSectorBytes <= size; at += kSectorBytes) {
    const std::uint8_t* sector = data + at;
    // A sector that holds no record: free, or never formatted.
    if ((sector[kRecordFlags] & 1) ||
        (Length(sector) == 0 && !(sector[kRecordFlags] & kLastRecord)))
      continue;
    const std::string key(reinterpret_cast<const char*>(sector + kRecordName), 10);
    const auto [it, added] = index.emplace(key, files_.size());
    if (added) files_.push_back({Name(sector), {}});
    File& f = files_[it->second];
    const std::size_t number = sector[kRecordNumber];
    if (f.records.size() <= number) f.records.resize(number + 1, nullptr);
    if (!f.records[number]) f.records[number] = sector;
  }
}

MicrodriveReader::Step MicrodriveReader::Next(std::array<std::uint8_t, kScreenBytes>* screen,
                                              std::string* origin, std::string* damage) {
  while (next_ < files_.size()) {
    const std::size_t number = ++next_;
    const File& f = files_[number - 1];
    const std::string label = "file " + std::to_string(number) + ", " + f.name;
    const std::uint8_t* first = f.records[0];
    if (!first) {
      *damage = label + ": its first record is missing";
      return Step::kDamage;
    }
    const std::uint8_t* header = first + kRecordData;
    if (Length(first) < kHeaderBytes || header[0] != kCodeType ||
        (header[1] | header[2] << 8) != kScreenBytes || (header[3] | header[4] << 8) != 16384)
      continue;
    // The screen's bytes, record by record, after the header.
    std::size_t have = 0;
    for (std::size_t r = 0; have < kScreenBytes; ++r) {
      const std::uint8_t* record = r < f.records.size() ? f.records[r] : nullptr;
      if (!record) {
        *damage = label + ": record " + std::to_string(r) + " is missing";
        return Step::kDamage;
      }
      const std::size_t length = std::min(Length(record), kDataBytes);
      const std::size_t skip = r == 0 ? kHeaderBytes : 0;
      const std::size_t take = std::min(length - std::min(length, skip), kScreenBytes - have);
      std::memcpy(screen->data() + have, record + kRecordData + skip, take);
      have += take;
      if (have < kScreenBytes && (record[kRecordFlags] & kLastRecord)) {
        *damage = label + ": its records hold " + std::to_string(have) + " of 6912 bytes";
        return Step::kDamage;
      }
    }
    *origin = label;
    return Step::kScreen;
  }
  return Step::kEnd;
}

}  // namespace zxpix
