#include "zx/FormatKit.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace zxpix::formats {

AttributeColours SpectrumColours(const ZXPalette& palette, int flash_phase) {
  AttributeColours colours;
  for (int a = 0; a < 256; ++a) {
    const int base = (a & kBrightBit) ? 8 : 0;
    int ink = a & 7;           // bits 2-0
    int paper = (a >> 3) & 7;  // bits 5-3
    if (flash_phase != 0 && (a & kFlashBit)) std::swap(ink, paper);
    colours[a] = {ToBgr(palette[base + paper]), ToBgr(palette[base + ink])};
  }
  return colours;
}

// Blue's two bits b1 b0 widen to b1 b0 (b1|b0) first.
Bgr UlaPlusColour(std::uint8_t entry) {
  const auto level = [](int v) { return static_cast<std::uint8_t>(v << 5 | v << 2 | v >> 1); };
  const int blue2 = entry & 3;
  const int blue = blue2 << 1 | (blue2 >> 1) | (blue2 & 1);
  return {level(blue), level(entry >> 5), level((entry >> 2) & 7)};
}

namespace {

void PaintRow(const std::uint8_t* bits, const std::uint8_t* attrs, int columns,
              const AttributeColours& colours, std::uint8_t* out) {
  for (int x = 0; x < columns; ++x) {
    const auto& pair = colours[attrs[x]];
    const unsigned p = bits[x];
    // Bit 7 is the leftmost pixel; indexing by the bit spares a branch that dithered
    // pictures would mispredict.
    for (int i = 7; i >= 0; --i, out += 3) std::memcpy(out, pair[(p >> i) & 1].data(), 3);
  }
}

}  // namespace

AttributeColours UlaPlusColours(const std::uint8_t* entries) {
  AttributeColours colours;
  for (int a = 0; a < 256; ++a) {
    const int group = 16 * (a >> 6);
    colours[a] = {UlaPlusColour(entries[group + 8 + ((a >> 3) & 7)]),
                  UlaPlusColour(entries[group + (a & 7)])};
  }
  return colours;
}

RowSource ScreenRows(const std::uint8_t* bitmap, const std::uint8_t* attrs, int cell_height) {
  return [=](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::memcpy(bits, bitmap + PixelOffset(y, 0), kColumns);
    std::memcpy(row_attrs, attrs + kColumns * (y / cell_height), kColumns);
  };
}

void Allocate(int width, int height, PictureRaster* out) {
  out->width = width;
  out->height = height;
  out->bgr.resize(3 * static_cast<std::size_t>(width) * height);
}

void PaintFrames(const RowSource& first, const RowSource* second, const FrameChoice& frames,
                 int columns, int rows, const AttributeColours& colours, PictureRaster* out,
                 int left, int top, int repeat) {
  const std::size_t row_bytes = 24 * static_cast<std::size_t>(columns);
  if (second) out->two_frames = true;
  const bool mix = second && frames.kind == FrameChoice::kMix;
  std::vector<std::uint8_t> bits(columns), attrs(columns), other(mix ? row_bytes : 0);
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* dst = out->Row(top + repeat * y) + 3 * left;
    bool second_only = false;
    if (second && frames.kind == FrameChoice::kFrame) second_only = frames.index == 1;
    if (second && frames.kind == FrameChoice::kInterlace)
      second_only = (y / std::max(1, frames.pitch) + frames.index) % 2 == 1;
    (second_only ? *second : first)(y, bits.data(), attrs.data());
    PaintRow(bits.data(), attrs.data(), columns, colours, dst);
    if (mix) {
      (*second)(y, bits.data(), attrs.data());
      PaintRow(bits.data(), attrs.data(), columns, colours, other.data());
      for (std::size_t i = 0; i < row_bytes; ++i)
        dst[i] = static_cast<std::uint8_t>((dst[i] + other[i]) / 2);
    }
    for (int r = 1; r < repeat; ++r)
      std::memcpy(out->Row(top + repeat * y + r) + 3 * left, dst, row_bytes);
  }
}

bool AnyFlashes(const std::uint8_t* attrs, std::size_t count, std::size_t stride) {
  for (std::size_t i = 0; i < count; i += stride) {
    const std::uint8_t a = attrs[i];
    if ((a & kFlashBit) && (a & 7) != ((a >> 3) & 7)) return true;
  }
  return false;
}

std::string WrongSize(std::size_t size, PictureFormat format, std::size_t expected) {
  if (size == expected) return {};
  return std::to_string(size) + " bytes; a " + FormatName(format) + " has " +
         std::to_string(expected);
}

}  // namespace zxpix::formats
