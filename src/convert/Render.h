#pragma once

#include <string>

#include "convert/ConvertOptions.h"
#include "output/WorkBitmap.h"
#include "zx/ZXImage.h"

namespace zxpix {

// The one road from a screen file to the working raster, shared by preview and conversion:
// load and decode, blur if asked, draw at the raster's depth, scanlines if asked. The raster's
// depth is the caller's to set. When the file cannot be opened or read the raster is left as it
// was and false is returned, with the reason in `info`.
bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info = nullptr);

// The same road for a screen already in `screen.Data`: decode, blur if asked, draw, scanlines if
// asked.
void RenderData(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap);

}  // namespace zxpix
