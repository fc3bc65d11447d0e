#include "convert/Render.h"

#include "zx/Scanlines.h"

namespace zxpix {

bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info) {
  if (!screen.LoadFromFile(path, info)) return false;
  if (options.BlurOn) screen.Blur(options.BlurKind);
  bitmap.DrawRaster(screen.Lines.data());
  if (options.ScanlinesOn) ApplyScanlines(bitmap, options.ScanlineLevel);
  return true;
}

}  // namespace zxpix
