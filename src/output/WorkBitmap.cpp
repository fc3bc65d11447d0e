#include "output/WorkBitmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "zx/Scanlines.h"

namespace zxpix {
namespace {

constexpr int kCacheBits = 16;
constexpr std::size_t kCacheSlots = std::size_t{1} << kCacheBits;
constexpr std::size_t kHalftoneCubeSize = 216;

constexpr std::uint32_t PackRgb(unsigned red, unsigned green, unsigned blue) {
  return (red << 16) | (green << 8) | blue;
}

std::array<RgbColor, 256> MakeHalftone() {
  std::array<RgbColor, 256> t{};
  std::size_t n = 0;
  // 0..215: the 6x6x6 cube, index 36r + 6g + b, so 0 is black and 215 white.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        t[n++] = {static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                  static_cast<std::uint8_t>(51 * b)};
  // 216..229: the Spectrum's own colours 1..7, normal (198) then bright (254), so that an
  // unblurred screen keeps its exact colours at 8 bits. Colour bit 0 is blue, 1 red, 2 green.
  for (const std::uint8_t level : {198, 254})
    for (int c = 1; c < 8; ++c)
      t[n++] = {static_cast<std::uint8_t>(c & 2 ? level : 0),
                static_cast<std::uint8_t>(c & 4 ? level : 0),
                static_cast<std::uint8_t>(c & 1 ? level : 0)};
  // 230..237: the 4-bit table's half-level colours and silver, which the cube lacks.
  for (const RgbColor& c : StdPalette16())
    if (c.red % 51 || c.green % 51 || c.blue % 51) t[n++] = c;
  // 238..255: 18 greys at 13, 26, ..., 234 between the cube's six.
  for (int k = 1; n < t.size(); ++k) {
    const auto v = static_cast<std::uint8_t>(13 * k);
    t[n++] = {v, v, v};
  }
  return t;
}

}  // namespace

const std::array<RgbColor, 16>& StdPalette16() {
  static const std::array<RgbColor, 16> kTable = {{{0, 0, 0},
                                                   {128, 0, 0},
                                                   {0, 128, 0},
                                                   {128, 128, 0},
                                                   {0, 0, 128},
                                                   {128, 0, 128},
                                                   {0, 128, 128},
                                                   {128, 128, 128},
                                                   {192, 192, 192},
                                                   {255, 0, 0},
                                                   {0, 255, 0},
                                                   {255, 255, 0},
                                                   {0, 0, 255},
                                                   {255, 0, 255},
                                                   {0, 255, 255},
                                                   {255, 255, 255}}};
  return kTable;
}

const std::array<RgbColor, 256>& HalftonePalette() {
  static const std::array<RgbColor, 256> kTable = MakeHalftone();
  return kTable;
}

WorkBitmap::WorkBitmap() {
  header_.biBitCount = 24;
  bytes_per_row_ = BytesPerRowFor(24);
  header_.biSizeImage = static_cast<std::uint32_t>(bytes_per_row_ * kBitmapHeight);
  bits_.assign(header_.biSizeImage, 0xFF);
}

std::span<const RgbColor> WorkBitmap::PaletteEntries() const {
  switch (palette_kind_) {
    case AttachedPalette::kHalftone:
      return HalftonePalette();
    case AttachedPalette::kSixteen:
      return StdPalette16();
    case AttachedPalette::kEmpty:
      break;
  }
  return {};
}

void WorkBitmap::SetPixelDepth(TPixelDepth depth) {
  if (depth == Depth()) return;
  const int width = Width(), height = Height();
  const std::size_t bgr_row = BytesPerRowFor(24, width);
  std::vector<std::uint8_t> held(bgr_row * height);
  for (int y = 0; y < height; ++y) RowToBgr(y, held.data() + y * bgr_row);

  const int bits = static_cast<int>(depth);
  if (depth == TPixelDepth::k8) palette_kind_ = AttachedPalette::kHalftone;
  if (depth == TPixelDepth::k4) palette_kind_ = AttachedPalette::kSixteen;
  header_ = BitmapInfoHeader{};
  header_.biWidth = width;
  header_.biHeight = height;
  header_.biBitCount = static_cast<std::uint16_t>(bits);
  header_.biCompression = depth == TPixelDepth::k16 ? kBiBitfields : kBiRgb;
  bytes_per_row_ = BytesPerRowFor(bits, width);
  header_.biSizeImage = static_cast<std::uint32_t>(bytes_per_row_ * height);
  color_table_.clear();
  if (bits <= 8)
    for (const RgbColor& c : PaletteEntries()) color_table_.push_back({c.blue, c.green, c.red, 0});
  bits_.assign(header_.biSizeImage, 0);
  nearest_cache_.slots.clear();

  for (int y = 0; y < height; ++y) ReduceRow(held.data() + y * bgr_row, RowAddress(y), width);
}

void WorkBitmap::Resize(int width, int height) {
  if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide)
    throw std::invalid_argument("Bitmap size out of range");
  header_.biWidth = width;
  header_.biHeight = height;
  bytes_per_row_ = BytesPerRowFor(header_.biBitCount, width);
  header_.biSizeImage = static_cast<std::uint32_t>(bytes_per_row_ * height);
  bits_.resize(header_.biSizeImage);
}

void WorkBitmap::SetSize(int width, int height) {
  if (width == Width() && height == Height()) return;
  Resize(width, height);
  std::fill(bits_.begin(), bits_.end(), 0);
}

namespace {

// A row of `width` pixels of `bits` each repeated `n` times into `out`, which holds `out_row`
// bytes and is zeroed first.
void EnlargeRow(const std::uint8_t* src, int width, int bits, std::size_t n, std::uint8_t* out,
                std::size_t out_row) {
  std::fill(out, out + out_row, 0);
  if (bits == 4) {
    std::size_t at = 0;
    for (int x = 0; x < width; ++x) {
      // left pixel in the high nibble
      const unsigned v = (x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4;
      for (std::size_t k = 0; k < n; ++k, ++at)
        out[at / 2] |= static_cast<std::uint8_t>((at & 1) ? v : v << 4);
    }
    return;
  }
  const std::size_t pixel = static_cast<std::size_t>(bits / 8);
  for (int x = 0; x < width; ++x, src += pixel)
    for (std::size_t k = 0; k < n; ++k, out += pixel) std::memcpy(out, src, pixel);
}

}  // namespace

void WorkBitmap::ScaledRow(int row, int factor, std::uint8_t* out) const {
  if (factor < 1) throw std::invalid_argument("Scale factor out of range");
  const int bits = header_.biBitCount;
  EnlargeRow(RowAddress(row), Width(), bits, static_cast<std::size_t>(factor), out,
             BytesPerRowFor(bits, Width() * factor));
}

void WorkBitmap::Scale(int factor) {
  if (factor < 1) throw std::invalid_argument("Scale factor out of range");
  if (factor == 1) return;
  const int width = Width(), height = Height();
  if (width > kMaxBitmapSide / factor || height > kMaxBitmapSide / factor)
    throw std::invalid_argument("Bitmap size out of range");
  // The small picture is set aside, so that the enlarged one can grow in the same buffer.
  const std::size_t source_row = bytes_per_row_;
  const std::vector<std::uint8_t> source(bits_.begin(), bits_.end());
  Resize(width * factor, height * factor);
  const std::size_t row = bytes_per_row_;
  const std::size_t n = static_cast<std::size_t>(factor);
  for (int y = 0; y < height; ++y) {
    // Buffer rows run bottom-up in both, so source row y becomes rows y * factor onwards.
    std::uint8_t* first = bits_.data() + y * n * row;
    EnlargeRow(source.data() + y * source_row, width, header_.biBitCount, n, first, row);
    for (std::size_t k = 1; k < n; ++k) std::memcpy(first + k * row, first, row);
  }
}

void WorkBitmap::DrawRaster(const std::uint8_t* const* lines, int picture_width, int picture_height,
                            RgbColor surround) {
  const int width = Width(), height = Height();
  if (width == picture_width && height == picture_height) {
    for (int y = 0; y < height; ++y) ReduceRow(lines[y], RowAddress(y), width);
    return;
  }
  if (width < picture_width || height < picture_height)
    throw std::invalid_argument("Bitmap smaller than the screen");
  const int left = (width - picture_width) / 2, top = (height - picture_height) / 2;
  std::vector<std::uint8_t> bgr(BytesPerRowFor(24, width));
  for (int x = 0; x < width; ++x) {
    bgr[3 * x] = surround.blue;
    bgr[3 * x + 1] = surround.green;
    bgr[3 * x + 2] = surround.red;
  }
  // Rows wholly of the surround are reduced once and copied.
  const std::uint8_t* plain = nullptr;
  for (int y = 0; y < height; ++y) {
    if (y >= top && y < top + picture_height) continue;
    if (plain != nullptr) {
      std::memcpy(RowAddress(y), plain, bytes_per_row_);
    } else {
      ReduceRow(bgr.data(), RowAddress(y), width);
      plain = RowAddress(y);
    }
  }
  for (int y = 0; y < picture_height; ++y) {
    std::memcpy(bgr.data() + 3 * left, lines[y], 3 * static_cast<std::size_t>(picture_width));
    ReduceRow(bgr.data(), RowAddress(top + y), width);
  }
}

std::uint8_t* WorkBitmap::RowAddress(int row) {
  return const_cast<std::uint8_t*>(std::as_const(*this).RowAddress(row));
}

const std::uint8_t* WorkBitmap::RowAddress(int row) const {
  if (row < 0 || row >= Height()) throw std::out_of_range("Scan line index out of range");
  return bits_.data() + static_cast<std::size_t>(Height() - 1 - row) * bytes_per_row_;
}

void WorkBitmap::RowToBgr(int row, std::uint8_t* out) const {
  const std::uint8_t* src = RowAddress(row);
  const int width = Width();
  switch (Depth()) {
    case TPixelDepth::k24:
      std::memcpy(out, src, 3 * static_cast<std::size_t>(width));
      break;
    case TPixelDepth::k16:
      for (int x = 0; x < width; ++x, out += 3) {
        const unsigned w = src[2 * x] | (src[2 * x + 1] << 8);  // little-endian 5-6-5
        out[0] = Widen5(w & 0x1F);
        out[1] = Widen6((w >> 5) & 0x3F);
        out[2] = Widen5(w >> 11);
      }
      break;
    case TPixelDepth::k8:
      for (int x = 0; x < width; ++x, out += 3) {
        const RgbQuad& q = color_table_[src[x]];
        out[0] = q.blue;
        out[1] = q.green;
        out[2] = q.red;
      }
      break;
    case TPixelDepth::k4:
      for (int x = 0; x < width; ++x, out += 3) {
        // left pixel in the high nibble
        const unsigned index = (x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4;
        const RgbQuad& q = color_table_[index];
        out[0] = q.blue;
        out[1] = q.green;
        out[2] = q.red;
      }
      break;
  }
}

std::uint8_t WorkBitmap::NearestIndex(std::uint32_t rgb) {
  const int red = rgb >> 16, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
  int best = 0;
  int best_distance = 1 << 30;
  std::size_t first = 0;
  if (Depth() == TPixelDepth::k8) {
    // The cube's nearest entry is found per channel (its levels are 51 apart, so no channel
    // ties); only the entries after the cube need a search.
    const int r = (red + 25) / 51, g = (green + 25) / 51, b = (blue + 25) / 51;
    const int dr = red - 51 * r, dg = green - 51 * g, db = blue - 51 * b;
    best = 36 * r + 6 * g + b;
    best_distance = dr * dr + dg * dg + db * db;
    first = kHalftoneCubeSize;
  }
  for (std::size_t i = first; i < color_table_.size(); ++i) {
    const RgbQuad& q = color_table_[i];
    const int dr = red - q.red, dg = green - q.green, db = blue - q.blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<int>(i);
    }
  }
  return static_cast<std::uint8_t>(best);
}

void WorkBitmap::ReduceRow(const std::uint8_t* bgr, std::uint8_t* dst, int width) {
  switch (Depth()) {
    case TPixelDepth::k24:
      std::memcpy(dst, bgr, 3 * static_cast<std::size_t>(width));
      break;
    case TPixelDepth::k16:
      for (int x = 0; x < width; ++x, bgr += 3) {
        const std::uint16_t w = Narrow565(bgr[2], bgr[1], bgr[0]);
        dst[2 * x] = static_cast<std::uint8_t>(w);
        dst[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
      }
      break;
    case TPixelDepth::k8:
    case TPixelDepth::k4: {
      const bool four = Depth() == TPixelDepth::k4;
      if (nearest_cache_.slots.empty()) nearest_cache_.slots.resize(kCacheSlots);
      std::uint32_t* const cache = nearest_cache_.slots.data();
      for (int x = 0; x < width; ++x, bgr += 3) {
        const std::uint32_t rgb = PackRgb(bgr[2], bgr[1], bgr[0]);
        std::uint32_t& slot = cache[(rgb * 2654435761u) >> (32 - kCacheBits)];
        if (slot >> 8 != rgb) slot = rgb << 8 | NearestIndex(rgb);
        const auto index = static_cast<std::uint8_t>(slot);
        if (!four) {
          dst[x] = index;
        } else if (x & 1) {
          dst[x / 2] |= index;
        } else {
          dst[x / 2] = static_cast<std::uint8_t>(index << 4);
        }
      }
      break;
    }
  }
}

void ApplyScanlines(WorkBitmap& bitmap, int level, int width, int height) {
  if (bitmap.Depth() != TPixelDepth::k24) return;
  const int left = (bitmap.Width() - width) / 2, top = (bitmap.Height() - height) / 2;
  if (left < 0 || top < 0 || height <= 0) return;
  std::uint8_t* first = bitmap.RowAddress(top) + 3 * left;
  const std::ptrdiff_t stride = height > 1 ? bitmap.RowAddress(top + 1) + 3 * left - first : 0;
  ApplyScanlines(first, stride, width, height, level);
}

}  // namespace zxpix
