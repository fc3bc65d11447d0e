#pragma once

#include <cstddef>
#include <cstdint>

namespace zxpix {

// Darkens rows 0, 2, 4, ... of a 24-bit picture of `width` x `height` pixels, whose row y starts
// at `first_row + y * stride`, by k = 255 - level per byte; a byte that would come out below 2
// becomes 0. The rows between are left as drawn. The working raster's form of it is beside the
// raster (output/WorkBitmap.h).
void ApplyScanlines(std::uint8_t* first_row, std::ptrdiff_t stride, int width, int height,
                    int level);

}  // namespace zxpix
