#include "convert/RunRecord.h"

#include <cstring>

#include "output/Thumbnail.h"

namespace zxpix {

namespace {

// Four lanes of eight bytes at a time, each word mixed into its lane by a multiply and a rotation
// (the lanes run side by side in the processor): fast on a raster, and a 64-bit sum over which a
// collection's distinct pictures do not meet by chance.
class Hasher {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (; size >= 32; p += 32, size -= 32)
      for (int k = 0; k < 4; ++k) lanes_[k] = Mix(lanes_[k], Word(p + 8 * k));
    for (; size >= 8; p += 8, size -= 8) lanes_[0] = Mix(lanes_[0], Word(p));
    std::uint64_t tail = size;  // the length of the tail marks it apart from zeros
    for (std::size_t i = 0; i < size; ++i) tail |= std::uint64_t{p[i]} << (8 * (i + 1));
    lanes_[1] = Mix(lanes_[1], tail);
  }
  std::uint64_t Value() const {
    std::uint64_t h = 0;
    for (const std::uint64_t lane : lanes_) h = Mix(h, lane);
    return h ^ (h >> 29);
  }

 private:
  static std::uint64_t Word(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  static std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
    h ^= word * 0xC2B2AE3D27D4EB4Fu;
    return ((h << 31) | (h >> 33)) * 0x9E3779B185EBCA87u;
  }
  std::uint64_t lanes_[4] = {0x9E3779B97F4A7C15u, 0xBF58476D1CE4E5B9u, 0x94D049BB133111EBu,
                             0x2545F4914F6CDD1Du};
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
