#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

// The header: width and height (little-endian words at 0 and 2), bits a pixel (4), attribute
// mode (5), bytes a row (6), its own length in 128-byte records (8), and 19 at byte 9 when a
// palette of 16 GGGRRRBB bytes follows at 10.
constexpr std::size_t kRecordBytes = 128;
constexpr std::size_t kWidthAt = 0;
constexpr std::size_t kHeightAt = 2;
constexpr std::size_t kRecordsAt = 8;
constexpr std::size_t kPaletteMarkAt = 9;
constexpr std::uint8_t kPaletteMark = 19;
constexpr std::size_t kPaletteAt = 10;
constexpr int kWidth = 512;
constexpr int kHeight = 240;
constexpr int kProfiColumns = kWidth / 8;
constexpr std::size_t kProfiPixelBytes =
    2 * kProfiColumns * kHeight;  // a bitmap and an attribute byte

std::size_t PixelsAt(const std::uint8_t* data) {
  return kRecordBytes * (data[kRecordsAt] == 0 ? 1 : data[kRecordsAt]);
}

// A 3-bit level spread over 0-255: 0, 36, 73, ... 255.
std::uint8_t Level(int v) { return static_cast<std::uint8_t>(v << 5 | v << 2 | v >> 1); }

}  // namespace

std::string ProfiProblem(const std::uint8_t* data, std::size_t size, std::string_view) {
  const char* what = FormatName(PictureFormat::kProfi);
  if (size < kRecordBytes)
    return std::to_string(size) + " bytes; a " + what + " has a header of " +
           std::to_string(kRecordBytes);
  const int width = Word(data, kWidthAt), height = Word(data, kHeightAt);
  if (width != kWidth || height != kHeight)
    return "the header says " + std::to_string(width) + "x" + std::to_string(height) + "; a " +
           what + " is read at " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::size_t least = PixelsAt(data) + kProfiPixelBytes;
  if (size < least)
    return std::to_string(size) + " bytes; a " + what + " whose header takes " +
           std::to_string(PixelsAt(data)) + " has at least " + std::to_string(least);
  return {};
}

// Each 8-pixel column of a row is a bitmap byte then its attribute, laid out as the Spectrum's:
// ink in bits 0-2 with bit 6 as its fourth bit, paper in bits 3-5 with bit 7 (two independent
// public readers of the format agree on this; with the palette below it gives their colours
// exactly). The 16 colours are the file's palette, or without one the Spectrum's (8-15 bright).
// Rows are drawn twice, as the machine's 240 lines fill a screen whose 512 dots are narrow.
void DecodeProfi(const DecodeInput& in, PictureRaster* out) {
  std::array<Bgr, 16> colours;
  for (int i = 0; i < 16; ++i) {
    if (in.data[kPaletteMarkAt] == kPaletteMark) {
      const std::uint8_t c = in.data[kPaletteAt + i];  // GGGRRRBB
      colours[i] = {static_cast<std::uint8_t>((c & 3) * 85), Level(c >> 5), Level(c >> 2 & 7)};
    } else {
      colours[i] = ToBgr(in.palette[i]);
    }
  }
  const std::uint8_t* pixels = in.data + PixelsAt(in.data);
  Allocate(kWidth, 2 * kHeight, out);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* dst = out->Row(2 * y);
    const std::uint8_t* src = pixels + 2 * kProfiColumns * static_cast<std::size_t>(y);
    for (int col = 0; col < kProfiColumns; ++col, src += 2) {
      const std::uint8_t a = src[1];
      const Bgr& ink = colours[(a >> 3 & 8) | (a & 7)];
      const Bgr& paper = colours[(a >> 4 & 8) | (a >> 3 & 7)];
      for (int i = 0; i < 8; ++i, dst += 3)
        std::memcpy(dst, (src[0] & 0x80 >> i ? ink : paper).data(), 3);
    }
    std::memcpy(out->Row(2 * y + 1), out->Row(2 * y), 3 * kWidth);
  }
}

}  // namespace zxpix::formats
