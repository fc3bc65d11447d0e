#include "output/Thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zxpix {
namespace {

// What one new pixel along an axis takes from the old ones: `weight` of each from `first` on.
// New pixel i covers old positions [i * from, (i + 1) * from) measured in 1/to of an old
// pixel, so the weights of each new pixel add up to `from`.
struct Span {
  int first = 0;
  std::vector<std::uint32_t> weight;
};

std::vector<Span> Spans(int from, int to) {
  std::vector<Span> spans(static_cast<std::size_t>(to));
  const std::int64_t f = from, t = to;
  for (std::int64_t i = 0; i < t; ++i) {
    const std::int64_t begin = i * f, end = (i + 1) * f;
    Span& s = spans[static_cast<std::size_t>(i)];
    s.first = static_cast<int>(begin / t);
    for (std::int64_t j = s.first; j * t < end; ++j) {
      const std::int64_t lo = std::max(begin, j * t), hi = std::min(end, (j + 1) * t);
      s.weight.push_back(static_cast<std::uint32_t>(hi - lo));
    }
  }
  return spans;
}

}  // namespace

PixelSize FitWithin(int width, int height, int side) {
  if (width < 1 || height < 1 || side < 1) throw std::invalid_argument("size below 1");
  if (width <= side && height <= side) return {width, height};
  const auto scaled = [side](int shorter, int longer) {
    const std::int64_t n = (2 * static_cast<std::int64_t>(shorter) * side + longer) / (2 * longer);
    return static_cast<int>(std::max<std::int64_t>(1, n));
  };
  if (width >= height) return {side, scaled(height, width)};
  return {scaled(width, height), side};
}

void ShrinkToFit(WorkBitmap& bitmap, int side) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const PixelSize to = FitWithin(w, h, side);
  if (to.width == w && to.height == h) return;
  const std::vector<Span> across = Spans(w, to.width), down = Spans(h, to.height);

  // Each old row is first narrowed to the new width, its sums weighted across; then the rows
  // are summed into the new row they fall in, weighted down. Sums stay below
  // 255 * 32767 * 32767, well within 64 bits.
  const std::size_t out_row = 3 * static_cast<std::size_t>(to.width);
  std::vector<std::uint8_t> out(out_row * static_cast<std::size_t>(to.height));
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(w));
  std::vector<std::uint64_t> narrow(out_row), sum(out_row);
  const std::uint64_t whole = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  for (int y = 0; y < to.height; ++y) {
    const Span& v = down[static_cast<std::size_t>(y)];
    std::fill(sum.begin(), sum.end(), 0);
    for (std::size_t k = 0; k < v.weight.size(); ++k) {
      bitmap.RowToBgr(v.first + static_cast<int>(k), bgr.data());
      for (int x = 0; x < to.width; ++x) {
        const Span& s = across[static_cast<std::size_t>(x)];
        std::uint64_t b = 0, g = 0, r = 0;
        const std::uint8_t* p = bgr.data() + 3 * static_cast<std::size_t>(s.first);
        for (const std::uint32_t weight : s.weight) {
          b += weight * p[0];
          g += weight * p[1];
          r += weight * p[2];
          p += 3;
        }
        std::uint64_t* n = narrow.data() + 3 * static_cast<std::size_t>(x);
        n[0] = b;
        n[1] = g;
        n[2] = r;
      }
      for (std::size_t i = 0; i < out_row; ++i) sum[i] += v.weight[k] * narrow[i];
    }
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * out_row;
    for (std::size_t i = 0; i < out_row; ++i)
      o[i] = static_cast<std::uint8_t>((sum[i] + whole / 2) / whole);
  }

  std::vector<const std::uint8_t*> lines(static_cast<std::size_t>(to.height));
  for (int y = 0; y < to.height; ++y) lines[static_cast<std::size_t>(y)] = out.data() + y * out_row;
  bitmap.SetSize(to.width, to.height);
  bitmap.SetPixelDepth(TPixelDepth::k24);
  bitmap.DrawRaster(lines.data(), to.width, to.height);
}

}  // namespace zxpix
