#pragma once

#include <string>

#include "output/IndexedImage.h"
#include "output/OutputFile.h"
#include "output/WorkBitmap.h"

namespace zxpix {

// Writes the raster as an uncompressed BMP: file header, info header, the 16-bit masks, a
// colour table (the raster's own at 8 and 4 bits, a carried 8- or 4-bit palette at 24 and 16),
// then the pixel buffer as it stands, bottom row first. Throws ConvertError.
void WriteBmp(const WorkBitmap& bitmap, ByteSink& out);

// The same of the raster enlarged `scale` times each way (WorkBitmap::Scale), the same bytes,
// each row enlarged as it is written, so that the enlarged raster is never made. Throws
// std::invalid_argument on a scale below 1, ConvertError on an image too large for BMP's 32-bit
// sizes.
void WriteScaledBmp(const WorkBitmap& bitmap, int scale, ByteSink& out);

// The same into a file, which appears at `path` only when complete.
void WriteBmp(const WorkBitmap& bitmap, const std::string& path);

// Writes the first frame of `image` as an uncompressed palette BMP of its own colours: 1, 4 or
// 8 bits a pixel (PaletteBits), a colour table as long as the colours (biClrUsed), rows
// bottom-up, each enlarged `scale` times each way as it is written. Throws ConvertError, also on
// an image too large for BMP's 32-bit sizes.
void WriteBmp(const IndexedImage& image, ByteSink& out, int scale = 1);

}  // namespace zxpix
