#include <algorithm>
#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

constexpr std::size_t kLoaderBytes = 84;  // the program that shows the picture, not drawn
constexpr std::size_t kHlrAttrs = kLoaderBytes + 8;

// Every byte column of pixel row y shows pattern byte y % 8; the attributes are a screen's.
// From one description; no real file found.
RowSource PatternRows(const std::uint8_t* pattern, const std::uint8_t* attrs) {
  return [=](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::fill_n(bits, kColumns, pattern[y % 8]);
    std::memcpy(row_attrs, attrs + kColumns * (y / 8), kColumns);
  };
}

// Two attributes of frame `frame`, then two of the other frame, and so on: attribute k of a
// frame is byte 4 * (k / 2) + 2 * frame + k % 2. Each 8x4 cell is paper on its left half, ink
// on its right, so that the two frames mixed give 4x4 blocks of 64 colours or so.
// From one description; no real file found.
RowSource StellarRows(const std::uint8_t* data, int frame) {
  return [=](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::fill_n(bits, kColumns, 0x0F);
    const std::size_t first = kColumns * static_cast<std::size_t>(y / 4);
    for (int x = 0; x < kColumns; ++x) {
      const std::size_t k = first + x;
      row_attrs[x] = data[4 * (k / 2) + 2 * frame + k % 2];
    }
  };
}

}  // namespace

void DecodeLowResGiga(const DecodeInput& in, PictureRaster* out) {
  const std::uint8_t* pattern = in.data + kLoaderBytes;
  const RowSource second = PatternRows(pattern, in.data + kHlrAttrs + kAttrBytes);
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(PatternRows(pattern, in.data + kHlrAttrs), &second, in.frames, kColumns,
              kScreenHeight, SpectrumColours(in.palette, in.flash_phase), out);
}

bool LowResGigaFlashes(const std::uint8_t* data, std::size_t size) {
  return AnyFlashes(data + kHlrAttrs, size - kHlrAttrs);
}

void DecodeStellar(const DecodeInput& in, PictureRaster* out) {
  const RowSource second = StellarRows(in.data, 1);
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(StellarRows(in.data, 0), &second, in.frames, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out);
}

bool StellarFlashes(const std::uint8_t* data, std::size_t size) { return AnyFlashes(data, size); }

}  // namespace zxpix::formats
