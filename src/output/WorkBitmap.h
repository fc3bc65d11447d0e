#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zxpix {

enum class TPixelDepth : std::uint8_t { k24 = 24, k16 = 16, k8 = 8, k4 = 4 };

inline constexpr int kBitmapWidth = 256;
inline constexpr int kBitmapHeight = 192;
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiBitfields = 3;
// 5-6-5 masks of the 16-bit form, red, green, blue.
inline constexpr std::uint32_t kMaskRed16 = 0xF800;
inline constexpr std::uint32_t kMaskGreen16 = 0x07E0;
inline constexpr std::uint32_t kMaskBlue16 = 0x001F;

// Larger sides are refused: they would outgrow what the writers' formats can hold.
inline constexpr int kMaxBitmapSide = 32767;

// Row length of a raster `width` pixels wide at `bits` per pixel, extended to whole 32-bit words.
constexpr std::size_t BytesPerRowFor(int bits, int width = kBitmapWidth) {
  return (static_cast<std::size_t>(bits) * static_cast<std::size_t>(width) + 31) / 32 * 4;
}

// The fields of a BITMAPINFOHEADER, in file order.
struct BitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = kBitmapWidth;
  std::int32_t biHeight = kBitmapHeight;  // positive: rows stored bottom-up
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 24;
  std::uint32_t biCompression = kBiRgb;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};

struct RgbColor {
  std::uint8_t red, green, blue;
  bool operator==(const RgbColor&) const = default;
};

// A colour-table entry as a bitmap stores it.
struct RgbQuad {
  std::uint8_t blue, green, red, reserved;
  bool operator==(const RgbQuad&) const = default;
};

enum class AttachedPalette : std::uint8_t { kEmpty, kHalftone, kSixteen };

// The 16-entry table of 4-bit rasters.
const std::array<RgbColor, 16>& StdPalette16();
// The 256-entry table of 8-bit rasters; see WorkBitmap.cpp for how it is laid out.
const std::array<RgbColor, 256>& HalftonePalette();

// Widening of narrowed 16-bit fields back to 8 bits: the high bits are repeated in the low ones.
constexpr std::uint8_t Widen5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
constexpr std::uint8_t Widen6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }
constexpr std::uint16_t Narrow565(unsigned red, unsigned green, unsigned blue) {
  return static_cast<std::uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

// The working raster: 256x192 unless given another size, at 24, 16, 8 or 4 bits per pixel, rows
// stored bottom-up as in a device-independent bitmap. Starts 24 bits deep and white. Not
// thread-safe; one per thread.
class WorkBitmap {
 public:
  WorkBitmap();

  TPixelDepth Depth() const { return static_cast<TPixelDepth>(header_.biBitCount); }
  int Width() const { return header_.biWidth; }
  int Height() const { return header_.biHeight; }
  const BitmapInfoHeader& Header() const { return header_; }
  std::size_t BytesPerRow() const { return bytes_per_row_; }

  // Gives the raster `width` x `height` pixels at its depth, keeping its colour table; the same
  // size changes nothing. A new size starts black. The buffer keeps its capacity, so a raster
  // that goes back and forth between sizes allocates only for the largest. Throws
  // std::invalid_argument for a side outside 1..kMaxBitmapSide.
  void SetSize(int width, int height);

  // Enlarges the picture `factor` times each way, every pixel becoming a factor x factor block of
  // itself at the raster's depth; 1 changes nothing. Throws std::invalid_argument for a factor
  // below 1 or a side that would exceed kMaxBitmapSide.
  void Scale(int factor);

  // Image row `row` (0 = top) as row `row * factor` of the raster that Scale(factor) makes: each
  // pixel repeated `factor` times at the raster's depth, the row padded with zeros to whole
  // 32-bit words, BytesPerRowFor(depth, Width() * factor) bytes into `out`.
  void ScaledRow(int row, int factor, std::uint8_t* out) const;

  // Gives the raster another depth and converts the picture that it holds; the same depth
  // changes nothing. 8 bits attaches the halftone palette, 4 bits StdPalette16; 24 and 16 keep
  // whatever palette was attached.
  void SetPixelDepth(TPixelDepth depth);

  // Draws a 24-bit raster of `width` x `height` pixels (rows top-down, blue, green, red) in the
  // middle of the bitmap and `surround` around it, which a bitmap of the raster's size does not
  // have, reducing each pixel to the depth: 16 bits drops the low bits, 8 and 4 bits take the
  // nearest colour-table entry (squared distance, lowest index on a tie). `lines` holds `height`
  // row pointers. Throws std::invalid_argument when the bitmap is smaller than the raster.
  void DrawRaster(const std::uint8_t* const* lines, int width, int height,
                  RgbColor surround = {0, 0, 0});
  // The same for a 256x192 raster.
  void DrawRaster(const std::uint8_t* const* lines, RgbColor surround = {0, 0, 0}) {
    DrawRaster(lines, kBitmapWidth, kBitmapHeight, surround);
  }

  // Start of image row `row` (0 = top). Throws std::out_of_range "Scan line index out of range"
  // outside 0..Height() - 1. Valid until the next SetPixelDepth, SetSize or Scale.
  std::uint8_t* RowAddress(int row);
  const std::uint8_t* RowAddress(int row) const;

  // Image row `row` as Width() blue, green, red pixels, by the same conversion that a change of
  // depth to 24 bits makes. `out` holds 3 * Width() bytes.
  void RowToBgr(int row, std::uint8_t* out) const;

  // The pixel buffer, bottom row first.
  std::span<const std::uint8_t> Bits() const { return bits_; }
  // 256 entries at 8 bits, 16 at 4 bits, none otherwise.
  std::span<const RgbQuad> ColorTable() const { return color_table_; }
  AttachedPalette PaletteKind() const { return palette_kind_; }
  std::span<const RgbColor> PaletteEntries() const;

 private:
  void Resize(int width, int height);
  void ReduceRow(const std::uint8_t* bgr, std::uint8_t* dst, int width);
  std::uint8_t NearestIndex(std::uint32_t rgb);

  BitmapInfoHeader header_;
  std::size_t bytes_per_row_ = 0;
  std::vector<std::uint8_t> bits_;
  std::vector<RgbQuad> color_table_;
  AttachedPalette palette_kind_ = AttachedPalette::kEmpty;
  // Nearest-entry answers, direct mapped by colour: a slot holds the colour in its high 24 bits
  // and the index in its low 8. Zero is a true answer (black is entry 0 of both tables), so a
  // cleared cache needs no empty marker. Made on first use; a copy of the raster starts without
  // one, as only the raster that keeps drawing gains from it.
  struct NearestCache {
    NearestCache() = default;
    NearestCache(const NearestCache&) {}
    NearestCache& operator=(const NearestCache&) {
      slots.clear();
      return *this;
    }
    std::vector<std::uint32_t> slots;
  };
  NearestCache nearest_cache_;
};

// Darkens rows 0, 2, 4, ... of the `width` x `height` picture in the middle of a 24-bit raster
// (the whole of a raster of that size) by k = 255 - level per byte; a byte that would come out
// below 2 becomes 0. What surrounds the picture, and rasters of other depths or smaller, are left
// exactly as drawn.
void ApplyScanlines(WorkBitmap& bitmap, int level, int width = kBitmapWidth,
                    int height = kBitmapHeight);

}  // namespace zxpix
