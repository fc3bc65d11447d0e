#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {

// Three bitmaps in display-file order, red, green and blue: each set bit lights its channel
// at the bright level. From one description; no real file found.
void DecodeTricolor(const DecodeInput& in, PictureRaster* out) {
  std::array<Bgr, 8> bright;
  for (int c = 0; c < 8; ++c) bright[c] = ToBgr(in.palette[8 + c]);
  Allocate(kScreenWidth, kScreenHeight, out);
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* red = in.data + PixelOffset(y, 0);
    const std::uint8_t* green = red + kPixelBytes;
    const std::uint8_t* blue = green + kPixelBytes;
    std::uint8_t* dst = out->Row(y);
    for (int x = 0; x < kColumns; ++x) {
      for (int i = 7; i >= 0; --i, dst += 3) {
        // colour bit 0 blue, 1 red, 2 green
        const int c = (blue[x] >> i & 1) | (red[x] >> i & 1) << 1 | (green[x] >> i & 1) << 2;
        std::memcpy(dst, bright[c].data(), 3);
      }
    }
  }
}

}  // namespace zxpix::formats
