#pragma once

#include "output/WorkBitmap.h"

namespace zxpix {

// Darkens rows 0, 2, ..., 190 of a 24-bit raster by k = 255 - level per byte; a byte that would
// come out below 2 becomes 0. Other depths are left exactly as drawn.
void ApplyScanlines(WorkBitmap& bitmap, int level);

}  // namespace zxpix
