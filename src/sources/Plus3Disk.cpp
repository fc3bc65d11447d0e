#include "sources/Plus3Disk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "sources/FileKinds.h"
#include "sources/Snapshot.h"
#include "zx/Files.h"
#include "zx/ScreenCheck.h"

namespace zxpix {
namespace {

constexpr std::size_t kDiskInfoBytes = 256;   // signature, creator, tracks 0x30, sides 0x31,
                                              // track size 0x32 (standard) or table 0x34 (extended)
constexpr std::size_t kTrackInfoBytes = 256;  // "Track-Info\r\n", cylinder 0x10, side 0x11,
                                              // size code 0x14, sectors 0x15, sector list 0x18
constexpr std::size_t kSectorInfoBytes = 8;   // C H R N ST1 ST2, length (extended only)
constexpr std::size_t kMostSectors = (kTrackInfoBytes - 0x18) / kSectorInfoBytes;
constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kEntryBytes = 32;  // user, name 8, type 3, EX, S1, S2, RC, 16 block bytes
constexpr std::uint8_t kUnused = 0xE5;
// A 128K snapshot with its paged bank twice and a +3DOS header; a screen needs far less.
constexpr std::size_t kMostFileBytes = 147487 + kPlus3HeaderBytes;
constexpr std::size_t kCodeType = 3;  // +3DOS header byte 15: BASIC's file type

bool Starts(const std::uint8_t* data, std::size_t size, std::string_view text) {
  return size >= text.size() && std::memcmp(data, text.data(), text.size()) == 0;
}

std::string Track(std::size_t track, std::size_t sides) {
  return sides == 1
             ? "track " + std::to_string(track)
             : "track " + std::to_string(track / sides) + " side " + std::to_string(track % sides);
}

// A screen of no real picture is an unused area or data: bytes all alike, or text.
bool HoldsScreen(const std::uint8_t* bytes) {
  // A headerless file of a screen's size is game data as often as a screen: only bytes that
  // are clearly a picture make one (a real Guild of Thieves disk holds such data).
  return JudgeScreen(bytes) == ScreenVerdict::kPicture;
}

}  // namespace

namespace {

// The 128 bytes AMSDOS puts before a file: bytes 67-68 the sum of bytes 0-66.
bool IsAmsdosHeader(const std::vector<std::uint8_t>& head) {
  if (head.size() < 128 || head[0] > 15) return false;
  unsigned sum = 0;
  for (int i = 0; i < 67; ++i) sum += head[i];
  return sum != 0 && (sum & 0xFFFF) == static_cast<unsigned>(head[67] | head[68] << 8);
}

}  // namespace

Plus3DiskReader::Plus3DiskReader(const std::uint8_t* data, std::size_t size) {
  const bool extended = Starts(data, size, SignatureOf(FileKind::kDskExtended));
  if (!extended && !Starts(data, size, SignatureOf(FileKind::kDsk)))
    // Other machines' disk images are named .dsk too (the Oric's, the ADAM's).
    throw NotPlus3Disk("no +3 disk image (no DSK signature); not read");
  if (size < kDiskInfoBytes) throw std::runtime_error("its disk information is cut short");
  const std::size_t cylinders = data[0x30];
  sides_ = data[0x31];
  if (sides_ < 1 || sides_ > 2) throw std::runtime_error(std::to_string(sides_) + " sides");
  tracks_.resize(cylinders * sides_);
  std::size_t at = kDiskInfoBytes;
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    const std::size_t track_size =
        extended ? std::size_t{data[0x34 + t]} << 8 : data[0x32] | data[0x33] << 8;
    // Zero in the table of an extended image: unformatted, and nothing stored for it. Images of
    // real disks also end in tracks that the table lists but the file does not hold; they are
    // read as unformatted, and only a sector asked of them fails.
    if (track_size == 0 || at >= size) continue;
    const std::uint8_t* info = data + at;
    const std::size_t here = std::min(track_size, size - at);
    at += track_size;
    if (here < kTrackInfoBytes || !Starts(info, here, "Track-Info")) continue;
    const std::size_t count = std::min<std::size_t>(info[0x15], kMostSectors);
    std::size_t offset = kTrackInfoBytes;
    std::vector<Sector>& sectors = tracks_[t];
    for (std::size_t s = 0; s < count; ++s) {
      const std::uint8_t* si = info + 0x18 + kSectorInfoBytes * s;
      // A standard image stores every sector at the track's size code; an extended one gives
      // each its own length, which a copy-protected disk may make shorter or longer.
      std::size_t length = extended ? std::size_t{si[6]} | si[7] << 8
                                    : std::size_t{128} << std::min<int>(info[0x14], 6);
      if (offset > here) break;
      length = std::min(length, here - offset);
      sectors.push_back({si[2], info + offset, length});
      offset += length;
    }
  }
  if (tracks_.empty() || tracks_[0].empty())
    throw std::runtime_error("track 0 is not in the image");
  const std::uint8_t lowest =
      std::min_element(tracks_[0].begin(), tracks_[0].end(), [](const Sector& a, const Sector& b) {
        return a.id < b.id;
      })->id;
  first_id_ = lowest;
  // The CPC's formats, which +3DOS reads too and +3 software is found on (real +3 games and
  // tools come in them), number their sectors from 0x41 (system: two reserved tracks) and 0xC1
  // (data: none); both have 1K blocks and two of directory. Whether a disk is the CPC's is told
  // by its files below.
  const bool cpc_format = lowest == 0x41 || lowest == 0xC1;
  if (cpc_format) reserved_tracks_ = lowest == 0x41 ? 2 : 0;
  // The first sector of a +3 disk may describe its format: type 0 or 3 (+3), then sides, tracks,
  // sectors per track, log2(sector size) - 7, reserved tracks, log2(block size) - 7, directory
  // blocks. Otherwise, the +3's own single-sided format.
  std::size_t disk_tracks = 40;
  const Sector& boot = *std::find_if(tracks_[0].begin(), tracks_[0].end(),
                                     [&](const Sector& s) { return s.id == lowest; });
  if (!cpc_format && boot.size >= 10 && (boot.data[0] == 0 || boot.data[0] == 3)) {
    const std::uint8_t* d = boot.data;
    if (d[4] != 2 || d[3] == 0 || d[2] == 0 || d[6] < 3 || d[6] > 7 || d[7] == 0)
      throw NotPlus3Disk("no +3DOS format that zxpix reads in its first sector; not read");
    sides_ = (d[1] & 3) ? 2 : 1;
    disk_tracks = d[2];
    sectors_per_track_ = d[3];
    reserved_tracks_ = d[5];
    block_bytes_ = std::size_t{128} << d[6];
    directory_blocks_ = d[7];
  }
  const std::size_t data_bytes =
      disk_tracks * sides_ > reserved_tracks_
          ? (disk_tracks * sides_ - reserved_tracks_) * sectors_per_track_ * kSectorBytes
          : 0;
  blocks_ = data_bytes / block_bytes_;
  if (blocks_ <= directory_blocks_) throw std::runtime_error("no room for its directory");
  const std::size_t directory_sectors = directory_blocks_ * block_bytes_ / kSectorBytes;
  const std::size_t first = reserved_tracks_ * sectors_per_track_;
  try {
    for (std::size_t s = 0; s < directory_sectors; ++s) {
      const std::uint8_t* sector = LogicalSector(first + s);
      directory_.insert(directory_.end(), sector, sector + kSectorBytes);
    }
  } catch (const std::runtime_error& e) {
    // Sectors there that +3DOS would not have written: a protection, not damage.
    if (!tracks_[reserved_tracks_].empty())
      throw NotPlus3Disk(std::string("its directory is not on the sectors +3DOS uses (") +
                         e.what() + "), as on a copy-protected disk; not read");
    throw std::runtime_error(std::string("its directory cannot be read: ") + e.what());
  }
  // Files in the order their first entry comes; each extent once.
  std::map<std::string, std::size_t> index;
  for (std::size_t at_entry = 0; at_entry + kEntryBytes <= directory_.size();
       at_entry += kEntryBytes) {
    const std::uint8_t* e = directory_.data() + at_entry;
    if (e[0] > 15) continue;  // unused (0xE5), or a label or time stamps
    std::string key(1, static_cast<char>(e[0]));
    for (int i = 1; i < 12; ++i) key += static_cast<char>(e[i] & 0x7F);
    const auto [it, added] = index.emplace(key, files_.size());
    if (added) {
      File f;
      f.user = e[0];
      f.key = key;
      std::string stem = key.substr(1, 8), type = key.substr(9, 3);
      while (!stem.empty() && stem.back() == ' ') stem.pop_back();
      while (!type.empty() && type.back() == ' ') type.pop_back();
      f.name = type.empty() ? stem : stem + '.' + type;
      files_.push_back(std::move(f));
    }
    File& f = files_[it->second];
    const std::size_t extent = (e[14] & 0x3F) * 32u + (e[12] & 0x1F);
    if (f.extents.size() <= extent) f.extents.resize(extent + 1, nullptr);
    if (!f.extents[extent]) f.extents[extent] = e;
  }
  // A disk whose files carry AMSDOS headers and none a +3DOS one is the CPC's.
  bool amsdos = false;
  for (const File& f : files_) {
    if (f.extents.empty() || !f.extents.back()) continue;
    try {
      std::size_t length = 0;
      const std::vector<std::uint8_t> head = ReadFile(f, kPlus3HeaderBytes, false, &length);
      if (HasPlus3Header(head.data(), head.size())) return;
      amsdos = amsdos || IsAmsdosHeader(head);
    } catch (const std::runtime_error&) {
      // Its damage is named when the file is read.
    }
  }
  if (amsdos) throw NotPlus3Disk("an Amstrad CPC disk, not a +3 one; not read");
}

const std::uint8_t* Plus3DiskReader::LogicalSector(std::size_t number) const {
  const std::size_t track = number / sectors_per_track_;
  // Double-sided +3 disks alternate sides track by track, as the container stores them.
  const auto id = static_cast<std::uint8_t>(first_id_ + number % sectors_per_track_);
  if (track >= tracks_.size() || tracks_[track].empty())
    throw std::runtime_error(Track(track, sides_) + " is not in the image");
  for (const Sector& s : tracks_[track])
    if (s.id == id) {
      if (s.size < kSectorBytes)
        throw std::runtime_error(Track(track, sides_) + " sector " + std::to_string(id) +
                                 " holds " + std::to_string(s.size) + " bytes");
      return s.data;
    }
  throw std::runtime_error(Track(track, sides_) + " has no sector " + std::to_string(id));
}

std::vector<std::uint8_t> Plus3DiskReader::ReadFile(const File& file, std::size_t most,
                                                    bool too_long, std::size_t* length) const {
  // The length by the last extent: 16K records of 128 bytes for each extent before it, and its
  // record count.
  const std::uint8_t* last = file.extents.back();
  *length = ((file.extents.size() - 1) * 128 + std::min<std::size_t>(last[15], 128)) * 128;
  if (*length > most && too_long) return {};
  const std::size_t want = std::min(*length, most);
  const bool wide = blocks_ > 255;  // 16-bit block numbers
  const std::size_t per_entry = wide ? 8 : 16;
  // Each extent's blocks carry 16K (of which a 2K-block extent of 8-bit numbers holds two).
  const std::size_t extent_bytes = 16384;
  std::vector<std::uint8_t> bytes;
  std::set<unsigned> used;
  for (std::size_t x = 0; x < file.extents.size() && bytes.size() < want; ++x) {
    const std::uint8_t* e = file.extents[x];
    if (!e) {
      // Extents of 32K and more are named by every other number.
      if (x * extent_bytes < bytes.size()) continue;
      throw std::runtime_error("extent " + std::to_string(x) + " is missing");
    }
    for (std::size_t k = 0; k < per_entry && bytes.size() < want; ++k) {
      const unsigned block = wide ? e[16 + 2 * k] | e[17 + 2 * k] << 8 : e[16 + k];
      if (block == 0) break;
      if (block < directory_blocks_ || block >= blocks_)
        throw std::runtime_error("block " + std::to_string(block) + " lies outside its data");
      if (!used.insert(block).second)
        throw std::runtime_error("block " + std::to_string(block) + " is used twice");
      const std::size_t per_block = block_bytes_ / kSectorBytes;
      for (std::size_t s = 0; s < per_block && bytes.size() < want; ++s) {
        const std::uint8_t* sector =
            LogicalSector(reserved_tracks_ * sectors_per_track_ + block * per_block + s);
        bytes.insert(bytes.end(), sector, sector + kSectorBytes);
      }
    }
  }
  if (bytes.size() < want)
    throw std::runtime_error("its blocks hold " + std::to_string(bytes.size()) + " of " +
                             std::to_string(*length) + " bytes");
  bytes.resize(want);
  return bytes;
}

Plus3DiskReader::Step Plus3DiskReader::Next(std::array<std::uint8_t, kScreenBytes>* screen,
                                            std::string* origin, std::string* damage) {
  while (next_ < files_.size()) {
    const std::size_t number = ++next_;
    const File& file = files_[number - 1];
    const std::string label = "file " + std::to_string(number) + ", " + file.name;
    auto snapshot = KindByExtension(FileFamily::kSnapshot, file.name);
    if (snapshot == FileKind::kRzx) snapshot.reset();  // a recording, no snapshot itself
    try {
      if (!file.extents.back()) continue;
      std::size_t length = 0;
      // A first look at the header and a screen's worth; a snapshot is read whole.
      std::vector<std::uint8_t> bytes =
          ReadFile(file, snapshot ? kMostFileBytes : kPlus3HeaderBytes + kScreenBytes,
                   snapshot.has_value(), &length);
      const bool header = HasPlus3Header(bytes.data(), bytes.size());
      const std::uint8_t* body = bytes.data() + (header ? kPlus3HeaderBytes : 0);
      std::size_t body_size = bytes.size() - (header ? kPlus3HeaderBytes : 0);
      if (header) {
        // The header's own length, in bytes 11-14, counts the header too.
        const std::size_t exact = bytes[11] | bytes[12] << 8 | std::size_t{bytes[13]} << 16;
        if (bytes[14] == 0 && exact >= kPlus3HeaderBytes)
          body_size = std::min(body_size, exact - kPlus3HeaderBytes);
      } else if (snapshot == FileKind::kSna) {
        // Without a header, CP/M knows a length only to the next 128 bytes.
        for (const std::size_t sna : {49179, 131103, 147487})
          if (body_size >= sna && body_size - sna < 128) body_size = sna;
      }
      if (snapshot) {
        if (length > kMostFileBytes) continue;  // no snapshot of a Spectrum is this long
        try {
          const int bank = snapshot::SnapshotScreen(*snapshot, body, body_size, screen);
          *origin = label + ", bank " + std::to_string(bank);
          return Step::kScreen;
        } catch (const snapshot::Error& e) {
          *damage = label + ": " + e.what();
          return Step::kDamage;
        }
      }
      if (header) {
        // BASIC's header inside: type, length, start address.
        const std::size_t type = bytes[15];
        const std::size_t size = bytes[16] | bytes[17] << 8;
        const std::size_t start = bytes[18] | bytes[19] << 8;
        if (type != kCodeType || size != kScreenBytes || start != 16384) continue;
        if (body_size < kScreenBytes) {
          *damage = label + ": its blocks hold " + std::to_string(body_size) + " of 6912 bytes";
          return Step::kDamage;
        }
      } else if (length != kScreenBytes || !HoldsScreen(body)) {
        continue;
      }
      std::memcpy(screen->data(), body, kScreenBytes);
      *origin = label;
      return Step::kScreen;
    } catch (const std::runtime_error& e) {
      *damage = label + ": " + e.what();
      return Step::kDamage;
    }
  }
  return Step::kEnd;
}

}  // namespace zxpix
