#include "convert/Render.h"

#include "zx/Scanlines.h"

namespace zxpix {
namespace {

// The road after decoding.
void RenderDecoded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  if (options.BlurOn) screen.Blur(options.BlurKind);
  if (options.BorderOn) {
    bitmap.SetSize(kScreenWidth + 2 * kBorderWidth, kScreenHeight + 2 * kBorderHeight);
    // Palette bytes by colour bit: 0 blue, 1 red, 2 green.
    const auto& c = screen.Palette[options.BorderColour & 7];
    bitmap.DrawRaster(screen.Lines.data(), RgbColor{c[1], c[2], c[0]});
  } else {
    bitmap.SetSize(kScreenWidth, kScreenHeight);
    bitmap.DrawRaster(screen.Lines.data());
  }
  if (options.ScanlinesOn) ApplyScanlines(bitmap, options.ScanlineLevel);
  if (options.Scale > 1) bitmap.Scale(options.Scale);
}

}  // namespace

bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info) {
  screen.FlashPhase = options.FlashPhase;
  if (!screen.LoadFromFile(path, info)) return false;
  RenderDecoded(options, screen, bitmap);
  return true;
}

void RenderLoaded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  screen.Decode();
  RenderDecoded(options, screen, bitmap);
}

}  // namespace zxpix
