#include <algorithm>

#include "zx/FormatKit.h"

namespace zxpix::formats {

bool ScreenFlashes(const std::uint8_t* data, std::size_t size) {
  return size > kPixelBytes &&
         AnyFlashes(data + kPixelBytes, std::min(size, kScreenBytes) - kPixelBytes);
}

// A screen and its 64-entry palette.
void DecodeUlaPlus(const std::uint8_t* data, std::size_t, const ZXPalette&, int,
                   PictureRaster* out) {
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(ScreenRows(data, data + kPixelBytes, 8), nullptr, kColumns, kScreenHeight,
              UlaPlusColours(data + kScreenBytes), out);
}

}  // namespace zxpix::formats
