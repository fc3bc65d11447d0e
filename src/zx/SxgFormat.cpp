#include <algorithm>
#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

// The header: "\x7fSXG", version, background colour, packing (0: none), format (1: 16 colours,
// 2: 256), width and height, then the offsets of the palette (at byte 12) and of the pixels (at
// 14). All words little-endian.
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kBackgroundAt = 5;
constexpr std::size_t kPackingAt = 6;
constexpr std::size_t kFormatAt = 7;
constexpr std::size_t kWidthAt = 8;
constexpr std::size_t kHeightAt = 10;
constexpr std::size_t kPaletteOffsetAt = 12;
constexpr std::size_t kPixelsOffsetAt = 14;
constexpr int kMostSide = 4096;

struct Layout {
  int width = 0, height = 0;
  int colours = 0;  // 16 or 256
  std::size_t palette = 0, pixels = 0;
  int palette_words = 0;  // those of the `colours` that the file holds
  std::size_t row_bytes = 0;
};

// Why the bytes cannot be an SXG picture; empty when they can, with `layout` filled in.
std::string Check(const std::uint8_t* data, std::size_t size, Layout* layout) {
  const char* what = FormatName(PictureFormat::kSxg);
  if (size < kHeaderBytes)
    return std::to_string(size) + " bytes; a " + what + " has a header of " +
           std::to_string(kHeaderBytes);
  if (std::memcmp(data, "\x7fSXG", 4) != 0)
    return std::string("the header does not begin with \"\\x7fSXG\" as a ") + what + "'s does";
  if (data[kPackingAt] != 0)
    return "packing " + std::to_string(data[kPackingAt]) + " in the header; a " + what +
           " is read unpacked (0)";
  if (data[kFormatAt] != 1 && data[kFormatAt] != 2)
    return "format " + std::to_string(data[kFormatAt]) + " in the header; a " + what +
           " has 1 (16 colours) or 2 (256 colours)";
  Layout l;
  l.colours = data[kFormatAt] == 1 ? 16 : 256;
  l.width = Word(data, kWidthAt);
  l.height = Word(data, kHeightAt);
  if (l.width < 1 || l.height < 1 || l.width > kMostSide || l.height > kMostSide)
    return "the header asks for " + std::to_string(l.width) + "x" + std::to_string(l.height) +
           " pixels; a " + what + " has 1 to " + std::to_string(kMostSide) + " each way";
  // Each offset counts from the end of its own field: so every real file holds them (palette
  // offset 2, pixel offset 32, 42 or 128 with the palette at 16 and the pixels right after it).
  l.palette = kPaletteOffsetAt + 2 + Word(data, kPaletteOffsetAt);
  l.pixels = kPixelsOffsetAt + 2 + Word(data, kPixelsOffsetAt);
  if (l.pixels < l.palette)
    return "the header puts the pixels at " + std::to_string(l.pixels) +
           ", before the palette at " + std::to_string(l.palette) + "; a " + what +
           "'s palette runs up to its pixels";
  // The palette is the words up to the pixels: real 256-colour files hold 21 or 64 of them.
  l.palette_words = static_cast<int>(std::min<std::size_t>(l.colours, (l.pixels - l.palette) / 2));
  // At 16 colours a row is width / 2 bytes, rounded down: real pictures of an odd width are
  // stored so (a row of the rounded-up size would shear them), the last pixel not stored.
  l.row_bytes = l.colours == 16 ? static_cast<std::size_t>(l.width) / 2 : l.width;
  const std::size_t pixels_end = l.pixels + l.row_bytes * l.height;
  if (pixels_end > size)
    return std::to_string(size) + " bytes; a " + what + " whose header puts " +
           std::to_string(l.palette_words) + " colours at " + std::to_string(l.palette) + " and " +
           std::to_string(l.width) + "x" + std::to_string(l.height) + " pixels at " +
           std::to_string(l.pixels) + " has " + std::to_string(pixels_end);
  *layout = l;
  return {};
}

// A palette word: with bit 15 set, 5 bits each of red (14-10), green (9-5) and blue (4-0);
// clear, the same fields hold the ZX Evolution's levels 0-24, level v being v * 255 / 24
// rounded down (a larger value is full). Every real file has bit 15 clear.
Bgr SxgColour(int word) {
  const bool direct = word & 0x8000;
  const auto level = [&](int shift) {
    const int v = word >> shift & 31;
    if (direct) return static_cast<std::uint8_t>(v << 3 | v >> 2);
    return static_cast<std::uint8_t>(v >= 24 ? 255 : v * 255 / 24);
  };
  return {level(0), level(5), level(10)};
}

}  // namespace

std::string SxgProblem(const std::uint8_t* data, std::size_t size, std::string_view) {
  Layout layout;
  return Check(data, size, &layout);
}

// Rows top first; at 16 colours two pixels a byte, the left one high. A colour past the
// palette that the file holds is black.
void DecodeSxg(const DecodeInput& in, PictureRaster* out) {
  Layout l;
  Check(in.data, in.size, &l);
  std::array<Bgr, 256> palette{};
  for (int i = 0; i < l.palette_words; ++i)
    palette[i] = SxgColour(Word(in.data, l.palette + 2 * i));
  // The last pixel of an odd row at 16 colours is not stored: it keeps the background colour
  // that the screen is cleared with.
  const Bgr background = palette[in.data[kBackgroundAt]];
  Allocate(l.width, l.height, out);
  for (int y = 0; y < l.height; ++y) {
    const std::uint8_t* src = in.data + l.pixels + l.row_bytes * y;
    std::uint8_t* dst = out->Row(y);
    for (int x = 0; x < l.width; ++x, dst += 3) {
      const Bgr* colour = &background;
      if (l.colours == 256)
        colour = &palette[src[x]];
      else if (static_cast<std::size_t>(x / 2) < l.row_bytes)
        colour = &palette[x % 2 ? src[x / 2] & 15 : src[x / 2] >> 4];
      std::memcpy(dst, colour->data(), 3);
    }
  }
}

}  // namespace zxpix::formats
