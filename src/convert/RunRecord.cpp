#include "convert/RunRecord.h"

#include <cstring>

#include "output/Thumbnail.h"

namespace zxpix {

namespace {

// Eight bytes at a time, each word mixed in by a multiply and a rotation: fast on a raster, and a
// 64-bit sum over which a collection's distinct pictures do not meet by chance.
class Hasher {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (; size >= 8; p += 8, size -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      Mix(word);
    }
    std::uint64_t tail = size;  // the length of the tail marks it apart from zeros
    for (std::size_t i = 0; i < size; ++i) tail |= std::uint64_t{p[i]} << (8 * (i + 1));
    Mix(tail);
  }
  std::uint64_t Value() const { return h_ ^ (h_ >> 29); }

 private:
  void Mix(std::uint64_t word) {
    h_ ^= word * 0xC2B2AE3D27D4EB4Fu;
    h_ = ((h_ << 31) | (h_ >> 33)) * 0x9E3779B185EBCA87u;
  }
  std::uint64_t h_ = 0x9E3779B97F4A7C15u;
};

}  // namespace

std::uint64_t BytesHash(const void* data, std::size_t size) {
  Hasher h;
  h.Add(data, size);
  return h.Value();
}

std::uint64_t PixelsHash(const WorkBitmap& bitmap, const std::vector<FrameDelay>& delays) {
  Hasher h;
  const int shape[3] = {bitmap.Width(), bitmap.Height(), static_cast<int>(bitmap.Depth())};
  h.Add(shape, sizeof shape);
  for (const FrameDelay& d : delays) h.Add(&d, sizeof d);
  const std::span<const std::uint8_t> bits = bitmap.Bits();
  h.Add(bits.data(), bits.size());
  // A palette raster's pixels are what its colour table makes of them.
  const std::span<const RgbQuad> table = bitmap.ColorTable();
  h.Add(table.data(), table.size_bytes());
  return h.Value();
}

RunThumbnail MakeThumbnail(const WorkBitmap& bitmap, int side) {
  WorkBitmap small = bitmap;
  ShrinkToFit(small, side);
  RunThumbnail t;
  t.width = small.Width();
  t.height = small.Height();
  t.bgr.resize(static_cast<std::size_t>(t.width) * t.height * 3);
  for (int y = 0; y < t.height; ++y)
    small.RowToBgr(y, t.bgr.data() + static_cast<std::size_t>(y) * t.width * 3);
  return t;
}

}  // namespace zxpix
