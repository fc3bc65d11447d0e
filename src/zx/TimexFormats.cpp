#include <algorithm>
#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

constexpr std::size_t kHiColourBytes = 2 * kPixelBytes;
constexpr std::size_t kHiResBytes = 2 * kPixelBytes + 1;  // two bitmaps and the colour byte

// Timex 512-pixel rows: the two bitmaps' bytes alternate along the row, first bitmap first.
// From one description; no real file found.
// Bits 5-3 of the colour byte are the ink, the paper is 7 - ink, both bright; there is no flash.
RowSource HiResRows(const std::uint8_t* data) {
  const int ink = (data[2 * kPixelBytes] >> 3) & 7;
  const std::uint8_t attr = static_cast<std::uint8_t>(kBrightBit | (7 - ink) << 3 | ink);
  return [=](int y, std::uint8_t* bits, std::uint8_t* attrs) {
    const std::uint8_t* first = data + PixelOffset(y, 0);
    const std::uint8_t* second = first + kPixelBytes;
    for (int x = 0; x < kColumns; ++x) {
      bits[2 * x] = first[x];
      bits[2 * x + 1] = second[x];
    }
    std::fill_n(attrs, 2 * kColumns, attr);
  };
}

// Row y's attributes sit where its bitmap row does, 6144 bytes on. From one description; no real
// file found.
void PaintHiColour(const std::uint8_t* data, const AttributeColours& colours, PictureRaster* out) {
  const RowSource rows = [data](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::memcpy(bits, data + PixelOffset(y, 0), kColumns);
    std::memcpy(row_attrs, data + kPixelBytes + PixelOffset(y, 0), kColumns);
  };
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(rows, nullptr, {}, kColumns, kScreenHeight, colours, out);
}

}  // namespace

void DecodeTimexHiColour(const DecodeInput& in, PictureRaster* out) {
  PaintHiColour(in.data, SpectrumColours(in.palette, in.flash_phase), out);
}

// The 64-entry palette follows the attributes; their bits 7-6 pick its group, so nothing
// flashes.
void DecodeUlaPlusHiColour(const DecodeInput& in, PictureRaster* out) {
  PaintHiColour(in.data, UlaPlusColours(in.data + kHiColourBytes), out);
}

bool TimexHiColourFlashes(const std::uint8_t* data, std::size_t size) {
  return AnyFlashes(data + kPixelBytes, size - kPixelBytes);
}

void DecodeTimexHiRes(const DecodeInput& in, PictureRaster* out) {
  Allocate(2 * kScreenWidth, 2 * kScreenHeight, out);
  PaintFrames(HiResRows(in.data), nullptr, {}, 2 * kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out, 0, 0, 2);
}

// The frames are mixed evenly, so which is shown first does not matter.
void DecodeHiResGiga(const DecodeInput& in, PictureRaster* out) {
  const RowSource second = HiResRows(in.data + kHiResBytes);
  Allocate(2 * kScreenWidth, 2 * kScreenHeight, out);
  PaintFrames(HiResRows(in.data), &second, in.frames, 2 * kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out, 0, 0, 2);
}

}  // namespace zxpix::formats
