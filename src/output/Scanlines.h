#pragma once

#include "output/WorkBitmap.h"

namespace zxpix {

// Darkens rows 0, 2, 4, ... of the `width` x `height` picture in the middle of a 24-bit raster
// (the whole of a raster of that size) by k = 255 - level per byte; a byte that would come out
// below 2 becomes 0. What surrounds the picture, and rasters of other depths or smaller, are left
// exactly as drawn.
void ApplyScanlines(WorkBitmap& bitmap, int level, int width = kBitmapWidth,
                    int height = kBitmapHeight);

}  // namespace zxpix
