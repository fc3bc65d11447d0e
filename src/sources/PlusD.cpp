#include "sources/PlusD.h"

#include <bitset>
#include <cstring>
#include <stdexcept>

namespace zxpix {
namespace {

constexpr std::size_t kTracks = 80;
constexpr std::size_t kSectors = 10;
constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kDiskBytes = 2 * kTracks * kSectors * kSectorBytes;
constexpr std::size_t kEntries = 80;
constexpr std::size_t kEntryBytes = 256;   // type 0, name 1-10, sectors 11-12 (high byte
                                           // first), first track 13 and sector 14, header 211
constexpr std::size_t kLinkedBytes = 510;  // then the next track (side 1: + 128) and sector
constexpr std::size_t kHeaderBytes = 9;    // before a CODE or SCREEN$ file's data

enum : std::uint8_t { kCode = 4, kSnapshot48 = 5, kScreen = 7, kSnapshot128 = 9 };

// Side 0 is tracks 0-79, side 1 is 128-207.
const std::uint8_t* SectorAt(const std::uint8_t* disk, unsigned track, unsigned sector) {
  const unsigned side = track >= 128 ? 1 : 0;
  const unsigned cylinder = track & 0x7F;
  if (cylinder >= kTracks || sector < 1 || sector > kSectors) return nullptr;
  return disk + ((cylinder * 2 + side) * kSectors + sector - 1) * kSectorBytes;
}

std::string Name(const std::uint8_t* entry) {
  std::string name(reinterpret_cast<const char*>(entry + 1), 10);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return name;
}

}  // namespace

PlusDReader::PlusDReader(const std::uint8_t* data, std::size_t size) : data_(data) {
  if (size != kDiskBytes)
    throw std::runtime_error(std::to_string(size) + " bytes, not the 819200 of a +D disk");
}

PlusDReader::Step PlusDReader::Next(std::array<std::uint8_t, kScreenBytes>* screen,
                                    std::string* origin, std::string* damage) {
  while (next_ < kEntries) {
    const std::size_t number = ++next_;
    // Two entries a sector, the sectors of tracks 0 to 3 of side 0 in turn.
    const std::size_t at = number - 1;
    const std::uint8_t* entry =
        SectorAt(data_, static_cast<unsigned>(at / 20), static_cast<unsigned>(at / 2 % 10 + 1)) +
        at % 2 * kEntryBytes;
    const std::uint8_t type = entry[0] & 0x3F;  // bit 6: hidden, bit 7: protected
    const bool snapshot = type == kSnapshot48 || type == kSnapshot128;
    if (!snapshot && type != kCode && type != kScreen) continue;
    const std::string label = "file " + std::to_string(number) + ", " + Name(entry);
    std::size_t skip = 0;
    if (!snapshot) {
      const std::uint8_t* h = entry + 211;
      if ((h[1] | h[2] << 8) != kScreenBytes || (h[3] | h[4] << 8) != 16384) continue;
      skip = kHeaderBytes;
    }
    // Sector by sector along the chain; the disk has 1600 sectors, so a chain that comes back
    // to one it has been through loops.
    std::bitset<2 * 128 * 16> seen;
    unsigned track = entry[13], sector = entry[14];
    std::size_t have = 0;
    while (have < kScreenBytes) {
      const std::uint8_t* s = SectorAt(data_, track, sector);
      if (!s) {
        *damage =
            label + ": its chain of sectors " +
            (track == 0 && sector == 0 ? "ends before the screen does"
                                       : "leads to track " + std::to_string(track) + " sector " +
                                             std::to_string(sector) + ", past the disk");
        return Step::kDamage;
      }
      if (seen.test(track * 16 + sector)) {
        *damage = label + ": its chain of sectors loops at track " + std::to_string(track) +
                  " sector " + std::to_string(sector);
        return Step::kDamage;
      }
      seen.set(track * 16 + sector);
      const std::size_t from = std::min(skip, kLinkedBytes);
      skip -= from;
      const std::size_t take = std::min(kLinkedBytes - from, kScreenBytes - have);
      std::memcpy(screen->data() + have, s + from, take);
      have += take;
      track = s[kLinkedBytes];
      sector = s[kLinkedBytes + 1];
    }
    *origin = label;
    return Step::kScreen;
  }
  return Step::kEnd;
}

}  // namespace zxpix
