#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

// A picture with its own border: 64 lines above the screen, 48 below, 64 pixels either side.
// From one description; no real file found.
constexpr int kBorderTop = 64;
constexpr int kBorderBottom = 48;
constexpr int kBorderSide = 64;
constexpr int kBorderedWidth = kScreenWidth + 2 * kBorderSide;
constexpr int kBorderedHeight = kBorderTop + kScreenHeight + kBorderBottom;

// Each border byte is two 8-pixel blocks in normal colours: bits 2-0 the left, 5-3 the right.
void PaintBorderBytes(const std::uint8_t* bytes, int count, const std::array<Bgr, 8>& normal,
                      std::uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    for (const int colour : {bytes[i] & 7, (bytes[i] >> 3) & 7}) {
      const Bgr& e = normal[colour];
      for (int k = 0; k < 8; ++k, out += 3) std::memcpy(out, e.data(), 3);
    }
  }
}

// The border bytes: 64 lines of 24 above, 192 lines of 8 beside the screen (4 left, 4 right),
// 48 lines of 24 below.
void PaintBorder(const std::uint8_t* border, const ZXPalette& palette, PictureRaster* out) {
  std::array<Bgr, 8> normal;
  for (int c = 0; c < 8; ++c) normal[c] = ToBgr(palette[c]);
  constexpr int kWide = kBorderedWidth / 16;  // bytes in a line above or below
  constexpr int kSide = kBorderSide / 16;     // bytes on either side
  for (int y = 0; y < kBorderTop; ++y, border += kWide)
    PaintBorderBytes(border, kWide, normal, out->Row(y));
  for (int y = kBorderTop; y < kBorderTop + kScreenHeight; ++y, border += 2 * kSide) {
    PaintBorderBytes(border, kSide, normal, out->Row(y));
    PaintBorderBytes(border + kSide, kSide, normal, out->Row(y) + 3 * (kBorderSide + kScreenWidth));
  }
  for (int y = kBorderTop + kScreenHeight; y < kBorderedHeight; ++y, border += kWide)
    PaintBorderBytes(border, kWide, normal, out->Row(y));
}

}  // namespace

void DecodeBorderScreen(const DecodeInput& in, PictureRaster* out) {
  Allocate(kBorderedWidth, kBorderedHeight, out);
  PaintFrames(ScreenRows(in.data, in.data + kPixelBytes, 8), nullptr, {}, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out, kBorderSide, kBorderTop);
  PaintBorder(in.data + kScreenBytes, in.palette, out);
}

bool BorderScreenFlashes(const std::uint8_t* data, std::size_t) {
  return AnyFlashes(data + kPixelBytes, kAttrBytes);
}

// The bitmap in display-file order, as in every other screen-sized bitmap here; the attributes
// of pixel lines 0-3 of each cell, then those of lines 4-7. From one description; the .bmc4
// files found were ULAplus art of 6976 bytes, none of this size.
void DecodeBorderMulticolour(const DecodeInput& in, PictureRaster* out) {
  const RowSource rows = [data = in.data](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::memcpy(bits, data + PixelOffset(y, 0), kColumns);
    const std::size_t half = (y & 4) ? kAttrBytes : 0;
    std::memcpy(row_attrs, data + kPixelBytes + half + kColumns * (y / 8), kColumns);
  };
  Allocate(kBorderedWidth, kBorderedHeight, out);
  PaintFrames(rows, nullptr, {}, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out, kBorderSide, kBorderTop);
  PaintBorder(in.data + kPixelBytes + 2 * kAttrBytes, in.palette, out);
}

bool BorderMulticolourFlashes(const std::uint8_t* data, std::size_t) {
  return AnyFlashes(data + kPixelBytes, 2 * kAttrBytes);
}

}  // namespace zxpix::formats
