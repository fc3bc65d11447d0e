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

using Palette256 = std::array<Bgr, 256>;

// A 3-bit level spread over 0-255: 0, 36, 73, ... 255.
std::uint8_t Level(int v) { return static_cast<std::uint8_t>(v << 5 | v << 2 | v >> 1); }

// The first byte of an entry is RRRGGGBB; bit 0 of the second is blue's third, lowest bit.
Bgr NextColour(std::uint8_t rrrgggbb, int blue_low) {
  return {Level((rrrgggbb & 3) << 1 | blue_low), Level((rrrgggbb >> 2) & 7), Level(rrrgggbb >> 5)};
}

Palette256 FilePalette(const std::uint8_t* entries) {
  Palette256 p;
  for (int i = 0; i < 256; ++i) p[i] = NextColour(entries[2 * i], entries[2 * i + 1] & 1);
  return p;
}

// The machine's palette at power-on: index i is RRRGGGBB itself, blue's third bit the OR of
// its other two.
Palette256 DefaultPalette() {
  Palette256 p;
  for (int i = 0; i < 256; ++i) p[i] = NextColour(static_cast<std::uint8_t>(i), (i & 3) != 0);
  return p;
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
  if (size == kLayer2Pixels || size == kPaletteBytes + kLayer2Pixels) return {};
  return std::to_string(size) + " bytes; a " + FormatName(PictureFormat::kNextLayer2Palette) +
         " has " + std::to_string(kLayer2Pixels) + " or " +
         std::to_string(kPaletteBytes + kLayer2Pixels);
}

// The palette first, or no palette and the machine's own.
void DecodeNextLayer2Palette(const std::uint8_t* data, std::size_t size, const ZXPalette&, int,
                             PictureRaster* out) {
  if (size == kLayer2Pixels)
    PaintIndexed(data, kLayer2Width, kLayer2Height, DefaultPalette(), out);
  else
    PaintIndexed(data + kPaletteBytes, kLayer2Width, kLayer2Height, FilePalette(data), out);
}

std::string NextLayer2Problem(const std::uint8_t*, std::size_t size, std::string_view) {
  if (size == kLayer2Pixels || size == kHeaderBytes + kLayer2Pixels ||
      size == kLayer2Pixels + kPaletteBytes)
    return {};
  return std::to_string(size) + " bytes; a " + FormatName(PictureFormat::kNextLayer2) + " has " +
         std::to_string(kLayer2Pixels) + ", " + std::to_string(kHeaderBytes + kLayer2Pixels) +
         " or " + std::to_string(kLayer2Pixels + kPaletteBytes);
}

// The pixels alone, behind a 128-byte header, or followed by their palette.
void DecodeNextLayer2(const std::uint8_t* data, std::size_t size, const ZXPalette&, int,
                      PictureRaster* out) {
  if (size == kLayer2Pixels + kPaletteBytes)
    PaintIndexed(data, kLayer2Width, kLayer2Height, FilePalette(data + kLayer2Pixels), out);
  else
    PaintIndexed(data + (size - kLayer2Pixels), kLayer2Width, kLayer2Height, DefaultPalette(), out);
}

void DecodeNextLoRes(const std::uint8_t* data, std::size_t, const ZXPalette&, int,
                     PictureRaster* out) {
  PaintIndexed(data, kLoResWidth, kLoResHeight, DefaultPalette(), out);
}

}  // namespace zxpix::formats
