#include "zx/Scanlines.h"

namespace zxpix {

void ApplyScanlines(WorkBitmap& bitmap, int level) {
  if (bitmap.Depth() != TPixelDepth::k24) return;
  const int k = 255 - level;
  for (int y = 0; y < kBitmapHeight; y += 2) {
    std::uint8_t* row = bitmap.RowAddress(y);
    for (std::size_t i = 0; i < bitmap.BytesPerRow(); ++i) {
      const int v = row[i];
      row[i] = v - k >= 2 ? static_cast<std::uint8_t>(v - k) : 0;
    }
  }
}

}  // namespace zxpix
