#pragma once

#include "output/WorkBitmap.h"

namespace zxpix {

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The size that a picture of `width` x `height` takes to fit a `side` x `side` square with its
// aspect kept: its own when it fits, otherwise the longer side becomes `side` and the shorter
// one is rounded to the nearest pixel, never below 1. All three must be at least 1.
PixelSize FitWithin(int width, int height, int side);

// Shrinks the raster to FitWithin(Width(), Height(), side), each new pixel the average of the
// area of old pixels it covers (fractions of a pixel counted by their share), so that fine
// patterns turn to the grey they look like from afar. A raster that fits is left exactly as it
// is, depth included; a shrunk one is 24 bits deep. Throws std::invalid_argument for a side
// below 1.
void ShrinkToFit(WorkBitmap& bitmap, int side);

}  // namespace zxpix
