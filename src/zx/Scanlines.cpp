#include "zx/Scanlines.h"

namespace zxpix {

void ApplyScanlines(std::uint8_t* first_row, std::ptrdiff_t stride, int width, int height,
                    int level) {
  const auto k = static_cast<std::uint8_t>(255 - level);
  for (int y = 0; y < height; y += 2) {
    std::uint8_t* row = first_row + y * stride;
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(width); ++i) {
      // v - k >= 2, kept in bytes so that the loop runs on whole vectors
      const std::uint8_t v = row[i];
      const std::uint8_t d = v > k ? static_cast<std::uint8_t>(v - k) : 0;
      row[i] = d >= 2 ? d : 0;
    }
  }
}

}  // namespace zxpix
