#pragma once

#include "output/WorkBitmap.h"

namespace zxpix {

// Darkens rows 0, 2, ..., 190 of the 256x192 picture in the middle of a 24-bit raster (the whole
// of a 256x192 one) by k = 255 - level per byte; a byte that would come out below 2 becomes 0.
// What surrounds the picture, and rasters of other depths or smaller, are left exactly as drawn.
void ApplyScanlines(WorkBitmap& bitmap, int level);

}  // namespace zxpix
