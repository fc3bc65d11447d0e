#include <algorithm>
#include <array>
#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {

// The plain screen, the picture of nearly every run: its own loop, not the kit's painter, which
// costs a third more here. Bytes past a short screen are blank pixels and plain attributes.
void DecodeScreen(const DecodeInput& in, PictureRaster* out) {
  std::array<std::uint8_t, kScreenBytes> padded;
  const std::uint8_t* data = in.data;
  if (in.size < kScreenBytes) {
    std::fill(padded.begin(), padded.begin() + kPixelBytes, 0);
    std::fill(padded.begin() + kPixelBytes, padded.end(), kPlainAttribute);
    if (in.size > 0) std::memcpy(padded.data(), in.data, in.size);
    data = padded.data();
  }
  Allocate(kScreenWidth, kScreenHeight, out);
  for (int y = 0; y < kScreenHeight; ++y) {
    std::uint8_t* row = out->Row(y);
    const std::uint8_t* attrs = data + kPixelBytes + 32 * (y / 8);
    for (int x = 0; x < kColumns; ++x) {
      const std::uint8_t a = attrs[x];
      const int base = (a & kBrightBit) ? 8 : 0;
      // ink in bits 2-0, paper in bits 5-3
      const bool swap = in.flash_phase != 0 && (a & kFlashBit);
      const auto& ink = in.palette[base + (swap ? (a >> 3) & 7 : a & 7)];
      const auto& paper = in.palette[base + (swap ? a & 7 : (a >> 3) & 7)];
      // Confirmed on real files: game and demo loading screens come out whole in this layout.
      const std::uint8_t p = data[PixelOffset(y, x)];
      std::uint8_t* pixel = row + 24 * x;
      for (int i = 0; i < 8; ++i, pixel += 3) {
        const auto& e = (p & (0x80 >> i)) ? ink : paper;
        pixel[0] = e[0];  // blue
        pixel[1] = e[2];  // green
        pixel[2] = e[1];  // red
      }
    }
  }
}

bool ScreenFlashes(const std::uint8_t* data, std::size_t size) {
  return size > kPixelBytes &&
         AnyFlashes(data + kPixelBytes, std::min(size, kScreenBytes) - kPixelBytes);
}

// A screen and its 64-entry palette. Confirmed on real files: ULAplus art in its colours.
void DecodeUlaPlus(const DecodeInput& in, PictureRaster* out) {
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(ScreenRows(in.data, in.data + kPixelBytes, 8), nullptr, {}, kColumns, kScreenHeight,
              UlaPlusColours(in.data + kScreenBytes), out);
}

}  // namespace zxpix::formats
