#include "convert/Render.h"

#include "zx/Scanlines.h"

namespace zxpix {
namespace {

// Everything after the decode.
void Finish(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  if (options.BlurOn) screen.Blur(options.BlurKind);
  bitmap.DrawRaster(screen.Lines.data());
  if (options.ScanlinesOn) ApplyScanlines(bitmap, options.ScanlineLevel);
}

}  // namespace

bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info) {
  if (!screen.LoadFromFile(path, info)) return false;
  Finish(options, screen, bitmap);
  return true;
}

void RenderData(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  screen.Decode();
  Finish(options, screen, bitmap);
}

}  // namespace zxpix
