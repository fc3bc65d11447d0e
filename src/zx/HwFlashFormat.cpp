#include "zx/FormatKit.h"

namespace zxpix::formats {

// A screen for the hardware "flash colour" modification, which gives the flash bit a colour of
// its own instead of blinking: in a cell with bit 7 set, ink pixels show ink and paper mixed
// (each channel the mean, as two gigascreen frames mix) and paper pixels are black. The cell's
// bright bit still picks the level of both. Nothing blinks, so the flash phase changes nothing.
void DecodeHwFlash(const DecodeInput& in, PictureRaster* out) {
  AttributeColours colours = SpectrumColours(in.palette, 0);
  for (int a = kFlashBit; a < 256; ++a) {
    const Bgr paper = colours[a][0], ink = colours[a][1];
    Bgr mixed;
    for (int k = 0; k < 3; ++k) mixed[k] = static_cast<std::uint8_t>((ink[k] + paper[k]) / 2);
    colours[a] = {Bgr{0, 0, 0}, mixed};
  }
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(ScreenRows(in.data, in.data + kPixelBytes, 8), nullptr, {}, kColumns, kScreenHeight,
              colours, out);
}

}  // namespace zxpix::formats
