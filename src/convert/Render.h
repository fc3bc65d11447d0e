#pragma once

#include <string>

#include "convert/ConvertOptions.h"
#include "output/WorkBitmap.h"
#include "zx/ZXImage.h"

namespace zxpix {

// The border that BorderOn draws: on each side, and above and below the screen.
inline constexpr int kBorderWidth = 32;
inline constexpr int kBorderHeight = 24;

// The one road from a screen file to the working raster, shared by preview and conversion:
// load and decode in the flash phase, blur if asked, border if asked, draw at the raster's depth,
// scanlines if asked, scale. The raster's depth is the caller's to set; its size follows the
// options. When the file cannot be opened or read the raster is left as it was and false is
// returned, with the reason in `info`.
bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info = nullptr);

// The road after loading: decodes `screen` afresh in its own FlashPhase, then the rest as
// RenderScreen does.
void RenderLoaded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap);

}  // namespace zxpix
