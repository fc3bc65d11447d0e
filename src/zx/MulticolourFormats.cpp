#include <algorithm>
#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

// A bitmap in display-file order, then 32 attributes for each band of `cell_height` rows.
// From one description; no real file found.
void DecodeBands(const std::uint8_t* data, int cell_height, const ZXPalette& palette,
                 int flash_phase, PictureRaster* out) {
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(ScreenRows(data, data + kPixelBytes, cell_height), nullptr, {}, kColumns,
              kScreenHeight, SpectrumColours(palette, flash_phase), out);
}

}  // namespace

void DecodeMulticolour2(const DecodeInput& in, PictureRaster* out) {
  DecodeBands(in.data, 2, in.palette, in.flash_phase, out);
}

void DecodeMulticolour4(const DecodeInput& in, PictureRaster* out) {
  DecodeBands(in.data, 4, in.palette, in.flash_phase, out);
}

void DecodeMulticolour1(const DecodeInput& in, PictureRaster* out) {
  DecodeBands(in.data, 1, in.palette, in.flash_phase, out);
}

// Bitmap rows one after another, top first, not in display-file order. From one description; no
// real file found.
void DecodeMulticolourLinear(const DecodeInput& in, PictureRaster* out) {
  const RowSource rows = [data = in.data](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::memcpy(bits, data + kColumns * y, kColumns);
    std::memcpy(row_attrs, data + kPixelBytes + kColumns * y, kColumns);
  };
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(rows, nullptr, {}, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out);
}

bool MulticolourFlashes(const std::uint8_t* data, std::size_t size) {
  return AnyFlashes(data + kPixelBytes, size - kPixelBytes);
}

// Ink where x + y is odd: 01010101 on even rows, 10101010 on odd ones. Confirmed on a real
// .atr: 24 rows of 32 attributes, row by row, make a whole picture.
void DecodeAttributes53c(const DecodeInput& in, PictureRaster* out) {
  const RowSource rows = [data = in.data](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::fill_n(bits, kColumns, (y & 1) ? 0xAA : 0x55);
    std::memcpy(row_attrs, data + kColumns * (y / 8), kColumns);
  };
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(rows, nullptr, {}, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out);
}

bool Attributes53cFlashes(const std::uint8_t* data, std::size_t) {
  return AnyFlashes(data, kAttrBytes);
}

}  // namespace zxpix::formats
