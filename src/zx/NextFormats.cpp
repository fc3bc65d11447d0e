#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

constexpr int kLayer2Width = 256;
constexpr int kLayer2Height = 192;
constexpr std::size_t kLayer2Pixels = kLayer2Width * kLayer2Height;
constexpr int kLoResWidth = 128;
constexpr int kLoResHeight = 96;
constexpr std::size_t kPaletteBytes = 512;  // 256 entries of 2 bytes
constexpr std::size_t kHeaderBytes = 128;   // a +3DOS header before the pixels
// The wide modes: 320x256 at a byte a pixel, or 640x256 at 4 bits, both in columns of 256.
constexpr int kWideHeight = 256;
constexpr std::size_t kWidePixelBytes = 320 * kWideHeight;
constexpr std::size_t kNibblePaletteBytes = 16;      // 16 entries of RRRGGGBB: 640x256
constexpr std::size_t kBytePaletteBytes = 256;       // 256 entries of RRRGGGBB: 320x256
constexpr std::size_t kNibbleWordPaletteBytes = 32;  // 16 entries of 2 bytes: an .nxi of 640x256

using Palette256 = std::array<Bgr, 256>;

// A 3-bit level spread over 0-255: 0, 36, 73, ... 255.
std::uint8_t Level(int v) { return static_cast<std::uint8_t>(v << 5 | v << 2 | v >> 1); }

// The first byte of an entry is RRRGGGBB; bit 0 of the second is blue's third, lowest bit.
Bgr NextColour(std::uint8_t rrrgggbb, int blue_low) {
  return {Level((rrrgggbb & 3) << 1 | blue_low), Level((rrrgggbb >> 2) & 7), Level(rrrgggbb >> 5)};
}

// The machine's palette at power-on: index i is RRRGGGBB itself, blue's third bit the OR of
// its other two.
Palette256 DefaultPalette() {
  Palette256 p;
  for (int i = 0; i < 256; ++i) p[i] = NextColour(static_cast<std::uint8_t>(i), (i & 3) != 0);
  return p;
}

// `count` entries of 2 bytes; the rest as at power-on.
Palette256 FilePalette(const std::uint8_t* entries, int count = 256) {
  Palette256 p = DefaultPalette();
  for (int i = 0; i < count; ++i) p[i] = NextColour(entries[2 * i], entries[2 * i + 1] & 1);
  return p;
}

// Entries of one byte, RRRGGGBB, blue's third bit the OR of its other two as at power-on.
Palette256 BytePalette(const std::uint8_t* entries, int count) {
  Palette256 p = DefaultPalette();
  for (int i = 0; i < count; ++i) p[i] = NextColour(entries[i], (entries[i] & 3) != 0);
  return p;
}

// The wide modes store columns, not rows: byte x * 256 + y is pixel (x, y); at 4 bits a
// pixel, byte (x / 2) * 256 + y holds pixel x in its high nibble, x + 1 in its low one.
void PaintColumns(const std::uint8_t* pixels, bool nibbles, const Palette256& palette,
                  PictureRaster* out) {
  const int width = nibbles ? 640 : 320;
  Allocate(width, kWideHeight, out);
  for (int y = 0; y < kWideHeight; ++y) {
    std::uint8_t* dst = out->Row(y);
    const std::uint8_t* src = pixels + y;
    if (nibbles) {
      for (int x = 0; x < width; x += 2, src += kWideHeight, dst += 6) {
        std::memcpy(dst, palette[*src >> 4].data(), 3);
        std::memcpy(dst + 3, palette[*src & 15].data(), 3);
      }
    } else {
      for (int x = 0; x < width; ++x, src += kWideHeight, dst += 3)
        std::memcpy(dst, palette[*src].data(), 3);
    }
  }
}

// One byte a pixel, rows top first.
void PaintIndexed(const std::uint8_t* pixels, int width, int height, const Palette256& palette,
                  PictureRaster* out) {
  Allocate(width, height, out);
  std::uint8_t* dst = out->bgr.data();
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < count; ++i, dst += 3) std::memcpy(dst, palette[pixels[i]].data(), 3);
}

}  // namespace

std::string NextLayer2PaletteProblem(const std::uint8_t*, std::size_t size, std::string_view) {
  for (std::size_t fits :
       {kLayer2Pixels, kPaletteBytes + kLayer2Pixels, kNibbleWordPaletteBytes + kWidePixelBytes,
        kPaletteBytes + kWidePixelBytes})
    if (size == fits) return {};
  return std::to_string(size) + " bytes; a " + FormatName(PictureFormat::kNextLayer2Palette) +
         " has " + std::to_string(kLayer2Pixels) + " or " +
         std::to_string(kPaletteBytes + kLayer2Pixels) + " (256x192), " +
         std::to_string(kPaletteBytes + kWidePixelBytes) + " (320x256), " +
         std::to_string(kNibbleWordPaletteBytes + kWidePixelBytes) + " (640x256)";
}

// The palette first, as many entries of 2 bytes as the mode has colours, or at 256x192 no
// palette and the machine's own. The wide modes by columns after their palette: so hold the
// 320x256 and 640x256 .nxi of ZEsarUX's layer 2 test, each equal to the BMP it was made from.
void DecodeNextLayer2Palette(const DecodeInput& in, PictureRaster* out) {
  if (in.size == kLayer2Pixels)
    PaintIndexed(in.data, kLayer2Width, kLayer2Height, DefaultPalette(), out);
  else if (in.size == kPaletteBytes + kLayer2Pixels)
    PaintIndexed(in.data + kPaletteBytes, kLayer2Width, kLayer2Height, FilePalette(in.data), out);
  else if (in.size == kPaletteBytes + kWidePixelBytes)
    PaintColumns(in.data + kPaletteBytes, false, FilePalette(in.data), out);
  else
    PaintColumns(in.data + kNibbleWordPaletteBytes, true, FilePalette(in.data, 16), out);
}

std::string NextLayer2Problem(const std::uint8_t*, std::size_t size, std::string_view) {
  for (std::size_t fits :
       {kLayer2Pixels, kHeaderBytes + kLayer2Pixels, kLayer2Pixels + kPaletteBytes, kWidePixelBytes,
        kWidePixelBytes + kNibblePaletteBytes, kWidePixelBytes + kBytePaletteBytes,
        kWidePixelBytes + kPaletteBytes})
    if (size == fits) return {};
  return std::to_string(size) + " bytes; a " + FormatName(PictureFormat::kNextLayer2) + " has " +
         std::to_string(kLayer2Pixels) + ", " + std::to_string(kHeaderBytes + kLayer2Pixels) +
         " or " + std::to_string(kLayer2Pixels + kPaletteBytes) + " (256x192), " +
         std::to_string(kWidePixelBytes) + ", " +
         std::to_string(kWidePixelBytes + kBytePaletteBytes) + " or " +
         std::to_string(kWidePixelBytes + kPaletteBytes) + " (320x256), " +
         std::to_string(kWidePixelBytes + kNibblePaletteBytes) + " (640x256)";
}

// 256x192: the pixels alone (the firmware's testcard.sl2 of the Next's distribution), behind a
// 128-byte header, or followed by their palette. The wide modes: the pixels in the columns of
// the layer's memory, then a palette whose size tells the mode (16 entries for 640x256's 16
// colours, 256 of one or two bytes for 320x256, none for 320x256 in the machine's own colours).
// No real wide .sl2 has been seen: where their palette goes is as described, unconfirmed, and
// differs from the wide .nxi, whose palette comes first.
void DecodeNextLayer2(const DecodeInput& in, PictureRaster* out) {
  if (in.size >= kWidePixelBytes) {
    const std::size_t palette = in.size - kWidePixelBytes;
    if (palette == kNibblePaletteBytes)
      PaintColumns(in.data, true, BytePalette(in.data + kWidePixelBytes, 16), out);
    else if (palette == kBytePaletteBytes)
      PaintColumns(in.data, false, BytePalette(in.data + kWidePixelBytes, 256), out);
    else if (palette == kPaletteBytes)
      PaintColumns(in.data, false, FilePalette(in.data + kWidePixelBytes), out);
    else
      PaintColumns(in.data, false, DefaultPalette(), out);
  } else if (in.size == kLayer2Pixels + kPaletteBytes)
    PaintIndexed(in.data, kLayer2Width, kLayer2Height, FilePalette(in.data + kLayer2Pixels), out);
  else
    PaintIndexed(in.data + (in.size - kLayer2Pixels), kLayer2Width, kLayer2Height, DefaultPalette(),
                 out);
}

void DecodeNextLoRes(const DecodeInput& in, PictureRaster* out) {
  PaintIndexed(in.data, kLoResWidth, kLoResHeight, DefaultPalette(), out);
}

}  // namespace zxpix::formats
