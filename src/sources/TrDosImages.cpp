#include "sources/TrDosImages.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sources/FileKinds.h"
#include "zx/Files.h"

namespace zxpix::trdos {
namespace {

constexpr std::size_t kSectorBytes = 256;
constexpr std::size_t kSectors = 16;
constexpr std::size_t kTrackBytes = kSectors * kSectorBytes;

unsigned Word(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::size_t Long(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::size_t{p[3]} << 24;
}

// Copies a sector numbered `id` (1-16) of 256 bytes into the image's track `track`.
void Place(std::vector<std::uint8_t>* image, std::size_t track, unsigned id, unsigned size_code,
           const std::uint8_t* sector) {
  if (id < 1 || id > kSectors || size_code != 1) return;  // not a TR-DOS sector
  std::memcpy(image->data() + track * kTrackBytes + (id - 1) * kSectorBytes, sector, kSectorBytes);
}

std::string Track(std::size_t cylinder, std::size_t head) {
  return "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
}

}  // namespace

std::vector<std::uint8_t> FromFdi(const std::uint8_t* data, std::size_t size) {
  // "FDI", write protection, cylinders, heads, text offset, data offset, extra header length
  // (16-bit each), the extra header, then the track table: each track's data offset (32 bits,
  // from the data offset), 2 reserved bytes, its sector count, and 7 bytes a sector: C H R N,
  // flags, the sector's offset from its track's data.
  constexpr std::size_t kHeaderBytes = 14;
  if (!StartsWith(data, size, SignatureOf(FileKind::kFdi)))
    throw std::runtime_error("no FDI signature");
  if (size < kHeaderBytes) throw std::runtime_error("its header is cut short");
  const std::size_t cylinders = Word(data + 4), heads = Word(data + 6);
  if (heads < 1 || heads > 2 || cylinders > 255)
    throw std::runtime_error(std::to_string(cylinders) + " cylinders of " + std::to_string(heads) +
                             " heads");
  const std::size_t data_at = Word(data + 10);
  std::size_t at = kHeaderBytes + Word(data + 12);
  std::vector<std::uint8_t> image(cylinders * 2 * kTrackBytes, 0);
  for (std::size_t c = 0; c < cylinders; ++c) {
    for (std::size_t h = 0; h < heads; ++h) {
      if (at > size || size - at < 7)
        throw std::runtime_error("the table of tracks runs past the end at " + Track(c, h));
      const std::size_t track_at = data_at + Long(data + at);
      const std::size_t sectors = data[at + 6];
      at += 7;
      if (size - at < 7 * sectors)
        throw std::runtime_error("the table of tracks runs past the end at " + Track(c, h));
      for (std::size_t s = 0; s < sectors; ++s, at += 7) {
        const std::uint8_t* e = data + at;
        const std::size_t sector_at = track_at + Word(e + 5);
        if (e[3] != 1) continue;
        if (sector_at > size || size - sector_at < kSectorBytes)
          throw std::runtime_error(Track(c, h) + " sector " + std::to_string(e[2]) +
                                   " runs past the end of the image");
        Place(&image, c * 2 + h, e[2], e[3], data + sector_at);
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> FromUdi(const std::uint8_t* data, std::size_t size) {
  // "UDI!", the file's length without its closing CRC (32 bits), version, last cylinder, last
  // side, a reserved byte, the extra header's length (32 bits), the extra header; then each
  // track: its type (0: MFM), its length (16 bits), its bytes, and a bit for each byte that
  // marks the sync bytes.
  constexpr std::size_t kHeaderBytes = 16;
  if (!StartsWith(data, size, SignatureOf(FileKind::kUdi)))
    throw std::runtime_error("no UDI! signature");
  if (size < kHeaderBytes) throw std::runtime_error("its header is cut short");
  const std::size_t cylinders = data[9] + std::size_t{1}, heads = data[10] + std::size_t{1};
  if (heads > 2) throw std::runtime_error(std::to_string(heads) + " sides");
  const std::size_t extra = Long(data + 12);
  if (extra > size - kHeaderBytes) throw std::runtime_error("its header runs past the end");
  std::size_t at = kHeaderBytes + extra;
  std::vector<std::uint8_t> image(cylinders * 2 * kTrackBytes, 0);
  for (std::size_t c = 0; c < cylinders; ++c) {
    for (std::size_t h = 0; h < heads; ++h) {
      if (size - at < 3) throw std::runtime_error(Track(c, h) + " runs past the end of the image");
      const std::uint8_t type = data[at];
      const std::size_t length = Word(data + at + 1);
      const std::size_t stored = length + (length + 7) / 8;
      at += 3;
      if (size - at < stored)
        throw std::runtime_error(Track(c, h) + " runs past the end of the image");
      const std::uint8_t* t = data + at;
      at += stored;
      if (type != 0) continue;  // not MFM
      // An ID mark (A1 A1 A1 FE, C H R N, CRC), then within the gap the data mark (A1 A1 A1
      // FB, or F8 when deleted) and the sector's bytes.
      for (std::size_t i = 0; i + 10 <= length; ++i) {
        if (!(t[i] == 0xA1 && t[i + 1] == 0xA1 && t[i + 2] == 0xA1 && t[i + 3] == 0xFE)) continue;
        const std::uint8_t id = t[i + 6], size_code = t[i + 7];
        for (std::size_t j = i + 10; j + 4 <= length && j < i + 10 + 64; ++j) {
          if (t[j] == 0xA1 && t[j + 1] == 0xA1 && t[j + 2] == 0xA1 &&
              (t[j + 3] == 0xFB || t[j + 3] == 0xF8)) {
            if (length - (j + 4) >= kSectorBytes)
              Place(&image, c * 2 + h, id, size_code, t + j + 4);
            i = j + 3;
            break;
          }
        }
      }
    }
  }
  return image;
}

}  // namespace zxpix::trdos
