#include <algorithm>

#include "zx/FormatKit.h"

namespace zxpix::formats {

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
