#pragma once

#include <string>

#include "convert/ConvertOptions.h"
#include "output/OutputFile.h"
#include "output/WorkBitmap.h"

namespace zxpix {

// Writes the raster in options.Format with that format's settings (JPEG quality and
// progressive encoding, PNG compression level). The file appears at `path` only when complete.
// With `replace` off, a file of that name, even one that appears while this runs, is kept and
// the result is false. Throws ConvertError.
bool WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, const std::string& path,
                bool replace = true);

// The same into any sink, for callers that keep the bytes in memory.
void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, ByteSink& out);

}  // namespace zxpix
