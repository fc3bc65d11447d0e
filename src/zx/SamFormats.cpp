#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

constexpr std::size_t kBitmapBytes = 24576;  // modes 3 and 4: 128 bytes a row, 192 rows
constexpr int kRowBytes = 128;
constexpr int kRows = 192;
constexpr std::size_t kMode3Entries = 4;
constexpr std::size_t kMode4Entries = 16;
// From one description; no real file found.
// An .ssx file is told by its size alone: the display memory of each mode and its CLUT.
constexpr std::size_t kSsxMode1 = kPixelBytes + kAttrBytes + kMode4Entries;
constexpr std::size_t kSsxMode2 = 2 * kPixelBytes + kMode4Entries;
constexpr std::size_t kSsxMode3 = kBitmapBytes + kMode3Entries;
constexpr std::size_t kSsxMode4 = kBitmapBytes + kMode4Entries;
constexpr std::size_t kSsxRaw = 512 * kRows;  // a palette colour for every pixel

// A 3-bit level spread over 0-255: 0, 36, 73, ... 255.
std::uint8_t Level(int v) { return static_cast<std::uint8_t>(v << 5 | v << 2 | v >> 1); }

// One of the 128 colours: bit 6 green, 5 red, 4 blue (high), 2 green, 1 red, 0 blue (low),
// bit 3 half a step more on all three.
Bgr SamColour(std::uint8_t c) {
  const int half = c >> 3 & 1;
  const auto level = [&](int low_bit) {
    return Level((c >> (low_bit + 4) & 1) << 2 | (c >> low_bit & 1) << 1 | half);
  };
  return {level(0), level(2), level(1)};
}

using Clut = std::array<Bgr, 16>;

Clut ClutOf(const std::uint8_t* entries, std::size_t count) {
  Clut clut{};
  for (std::size_t i = 0; i < count; ++i) clut[i] = SamColour(entries[i]);
  return clut;
}

void Put(std::uint8_t* dst, const Bgr& colour) { std::memcpy(dst, colour.data(), 3); }

// Mode 4: two pixels a byte, the left one high; rows top first.
void PaintMode4(const std::uint8_t* bitmap, const Clut& clut, PictureRaster* out) {
  Allocate(256, kRows, out);
  std::uint8_t* dst = out->bgr.data();
  for (std::size_t i = 0; i < kBitmapBytes; ++i, dst += 6) {
    Put(dst, clut[bitmap[i] >> 4]);
    Put(dst + 3, clut[bitmap[i] & 15]);
  }
}

// Mode 3: four pixels a byte, the leftmost in the top two bits. Its pixel values 1 and 2 show
// the CLUT's entries 2 and 1. Each row is drawn twice so that the 512 narrow pixels keep the
// picture's shape (as a Timex hi-res picture is drawn 512x384). Confirmed on a real SCREEN$
// of 24617 bytes: it comes out as its author's screenshot of it shows, grey for grey.
void PaintMode3(const std::uint8_t* bitmap, const Clut& clut, PictureRaster* out) {
  constexpr int kSwap[4] = {0, 2, 1, 3};
  Allocate(512, 2 * kRows, out);
  for (int y = 0; y < kRows; ++y) {
    std::uint8_t* dst = out->Row(2 * y);
    const std::uint8_t* src = bitmap + static_cast<std::size_t>(kRowBytes) * y;
    for (int i = 0; i < kRowBytes; ++i)
      for (int shift = 6; shift >= 0; shift -= 2, dst += 3)
        Put(dst, clut[kSwap[src[i] >> shift & 3]]);
    std::memcpy(out->Row(2 * y + 1), out->Row(2 * y), 3 * 512);
  }
}

// Raw: a byte a pixel, each a colour of the 128, 512 to a row; rows drawn twice.
void PaintRaw(const std::uint8_t* pixels, PictureRaster* out) {
  Allocate(512, 2 * kRows, out);
  for (int y = 0; y < kRows; ++y) {
    std::uint8_t* dst = out->Row(2 * y);
    const std::uint8_t* src = pixels + 512 * static_cast<std::size_t>(y);
    for (int x = 0; x < 512; ++x, dst += 3) Put(dst, SamColour(src[x]));
    std::memcpy(out->Row(2 * y + 1), out->Row(2 * y), 3 * 512);
  }
}

// Modes 1 and 2: a bitmap and attributes as on the Spectrum, but ink and paper are CLUT
// entries: bits 2-0 and 5-3, plus 8 when bit 6 (bright) is set. Mode 1 lays them out as the
// Spectrum's screen; mode 2 stores 32 bytes a row and an attribute for each bitmap byte, 6144
// bytes after it.
void PaintAttributes(const std::uint8_t* data, bool linear, const Clut& clut, int flash_phase,
                     PictureRaster* out) {
  Allocate(256, kRows, out);
  for (int y = 0; y < kRows; ++y) {
    std::uint8_t* dst = out->Row(y);
    for (int col = 0; col < kColumns; ++col) {
      std::uint8_t bits, attr;
      if (linear) {
        bits = data[kColumns * y + col];
        attr = data[kPixelBytes + kColumns * y + col];
      } else {
        bits = data[PixelOffset(y, col)];
        attr = data[kPixelBytes + kColumns * (y / 8) + col];
      }
      const int bright = attr & kBrightBit ? 8 : 0;
      Bgr ink = clut[(attr & 7) | bright], paper = clut[(attr >> 3 & 7) | bright];
      if (flash_phase != 0 && (attr & kFlashBit)) std::swap(ink, paper);
      for (int i = 0; i < 8; ++i, dst += 3) Put(dst, bits & 0x80 >> i ? ink : paper);
    }
  }
}

std::string AtLeast(std::size_t size, PictureFormat format, std::size_t least) {
  if (size >= least) return {};
  return std::to_string(size) + " bytes; a " + FormatName(format) + " has at least " +
         std::to_string(least);
}

}  // namespace

// Mode 3 confirmed on a real file (its CLUT, then 25 bytes not drawn); mode 4 from one
// description, no real file found.
// A SCREEN$ file: the display memory, its CLUT, then (not drawn) the second CLUT and the
// palette changes at line interrupts; some files keep only the CLUT.
std::string SamMode3Problem(const std::uint8_t*, std::size_t size, std::string_view) {
  return AtLeast(size, PictureFormat::kSamMode3, kBitmapBytes + kMode3Entries);
}

std::string SamMode4Problem(const std::uint8_t*, std::size_t size, std::string_view) {
  return AtLeast(size, PictureFormat::kSamMode4, kBitmapBytes + kMode4Entries);
}

void DecodeSamMode3(const DecodeInput& in, PictureRaster* out) {
  PaintMode3(in.data, ClutOf(in.data + kBitmapBytes, kMode3Entries), out);
}

void DecodeSamMode4(const DecodeInput& in, PictureRaster* out) {
  PaintMode4(in.data, ClutOf(in.data + kBitmapBytes, kMode4Entries), out);
}

std::string SsxProblem(const std::uint8_t*, std::size_t size, std::string_view) {
  for (std::size_t fits : {kSsxMode1, kSsxMode2, kSsxMode3, kSsxMode4, kSsxRaw})
    if (size == fits) return {};
  return std::to_string(size) + " bytes; a " + FormatName(PictureFormat::kSamSsx) + " has " +
         std::to_string(kSsxMode1) + " (mode 1), " + std::to_string(kSsxMode2) + " (mode 2), " +
         std::to_string(kSsxMode3) + " (mode 3), " + std::to_string(kSsxMode4) + " (mode 4) or " +
         std::to_string(kSsxRaw) + " (raw)";
}

void DecodeSsx(const DecodeInput& in, PictureRaster* out) {
  switch (in.size) {
    case kSsxMode1:
      PaintAttributes(in.data, false, ClutOf(in.data + kSsxMode1 - 16, 16), in.flash_phase, out);
      return;
    case kSsxMode2:
      PaintAttributes(in.data, true, ClutOf(in.data + kSsxMode2 - 16, 16), in.flash_phase, out);
      return;
    case kSsxMode3:
      PaintMode3(in.data, ClutOf(in.data + kBitmapBytes, kMode3Entries), out);
      return;
    case kSsxMode4:
      PaintMode4(in.data, ClutOf(in.data + kBitmapBytes, kMode4Entries), out);
      return;
    default:
      PaintRaw(in.data, out);
  }
}

bool SsxFlashes(const std::uint8_t* data, std::size_t size) {
  if (size == kSsxMode1) return AnyFlashes(data + kPixelBytes, kAttrBytes);
  if (size == kSsxMode2) return AnyFlashes(data + kPixelBytes, kPixelBytes);
  return false;
}

}  // namespace zxpix::formats
