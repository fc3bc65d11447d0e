#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr std::size_t kPixelBytes = kWidth * kHeight / 2;  // two pixels a byte

}  // namespace

// 128x96 pixels of 4 bits, rows top first, the left pixel in a byte's high half; then 16 ULAplus
// entries (GGGRRRBB), one for each pixel value. From one description; no real file found.
void DecodeRadastan(const DecodeInput& in, PictureRaster* out) {
  std::array<Bgr, 16> colours;
  for (int i = 0; i < 16; ++i) colours[i] = UlaPlusColour(in.data[kPixelBytes + i]);
  Allocate(kWidth, kHeight, out);
  std::uint8_t* dst = out->bgr.data();
  for (std::size_t i = 0; i < kPixelBytes; ++i) {
    for (const int value : {in.data[i] >> 4, in.data[i] & 15}) {
      const Bgr& c = colours[value];
      *dst++ = c[0];
      *dst++ = c[1];
      *dst++ = c[2];
    }
  }
}

}  // namespace zxpix::formats
