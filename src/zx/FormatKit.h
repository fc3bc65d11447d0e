#pragma once

// What the picture formats share: attribute colours, the rows a frame paints, the mixing of two
// frames and the painted border. Only the format files include this; each family's entry points
// are declared where the table is built (Formats.cpp), not here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zx/Formats.h"
#include "zx/ZXImage.h"

namespace zxpix::formats {

inline constexpr std::uint8_t kFlashBit = 0x80;    // attribute bit 7
inline constexpr std::uint8_t kBrightBit = 0x40;   // attribute bit 6
inline constexpr int kColumns = kScreenWidth / 8;  // 32 byte columns in a screen row

// A 16-bit word stored low byte first, as the machines' file headers keep them.
inline int Word(const std::uint8_t* data, std::size_t at) { return data[at] | data[at + 1] << 8; }

// Blue, green, red, as the raster holds a pixel.
using Bgr = std::array<std::uint8_t, 3>;

// A palette entry holds blue, red, green (indexed by colour bit).
inline Bgr ToBgr(const std::array<std::uint8_t, 3>& entry) {
  return {entry[0], entry[2], entry[1]};
}

// The two colours of each of the 256 attribute values: [0] paper, [1] ink, so that a pixel's
// bit indexes them.
using AttributeColours = std::array<std::array<Bgr, 2>, 256>;

// The Spectrum's colours; flash phase 1 swaps ink and paper where bit 7 is set.
AttributeColours SpectrumColours(const ZXPalette& palette, int flash_phase);

// A ULAplus palette entry, GGGRRRBB, as a raster pixel.
Bgr UlaPlusColour(std::uint8_t entry);

// The 64 entries of a ULAplus palette (GGGRRRBB each) as attribute colours: bits 7-6 of the
// attribute pick one of four groups of 16, 8 inks then 8 papers. No flash.
AttributeColours UlaPlusColours(const std::uint8_t* entries);

// Fills a frame's pixel row y: for each 8-pixel column its bitmap byte and its attribute.
using RowSource = std::function<void(int y, std::uint8_t* bits, std::uint8_t* attrs)>;

// The usual frame: a 6144-byte bitmap in display-file order and 32 attributes for each cell
// row of `cell_height` pixel rows, stored one cell row after another.
RowSource ScreenRows(const std::uint8_t* bitmap, const std::uint8_t* attrs, int cell_height);

// Every format paints every pixel, so a raster reused at the same size is not cleared first.
void Allocate(int width, int height, PictureRaster* out);

// Paints `rows` rows of `columns` byte columns at (left, top) of `out`, each row `repeat` times.
// With a second frame each channel is the mean of the two frames' (rounded down), as the eye
// sees two pictures shown in turn at 50 Hz, or the frame or the interlace of the two that
// `frames` asks for.
void PaintFrames(const RowSource& first, const RowSource* second, const FrameChoice& frames,
                 int columns, int rows, const AttributeColours& colours, PictureRaster* out,
                 int left = 0, int top = 0, int repeat = 1);

// Whether one of `count` attributes, `stride` apart, flashes visibly: bit 7 set, ink and
// paper different.
bool AnyFlashes(const std::uint8_t* attrs, std::size_t count, std::size_t stride = 1);

// "13000 bytes; a gigascreen picture has 13824", or empty when `size` is `expected`.
std::string WrongSize(std::size_t size, PictureFormat format, std::size_t expected);

}  // namespace zxpix::formats
