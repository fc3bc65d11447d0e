#pragma once

#include <string>

#include "convert/ConvertOptions.h"
#include "convert/PictureFrames.h"
#include "output/WorkBitmap.h"
#include "sources/SourceReader.h"
#include "zx/PictureBytes.h"
#include "zx/ZXImage.h"

namespace zxpix {

// The border that BorderOn draws: on each side, and above and below the screen.
inline constexpr int kBorderWidth = 32;
inline constexpr int kBorderHeight = 24;

// The one road from a screen file to the working raster, shared by preview and conversion:
// load and decode in the flash phase, blur if asked, border if asked, draw at the raster's depth,
// scanlines if asked, scale. The raster's depth is the caller's to set; its size follows the
// options. RenderScreen renders the file at `path` as a plain screen, as RenderSource does a
// listed one: false, with the reason in `info` and the raster left as it was, when it cannot be
// opened or read or holds no screen bytes.
bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info = nullptr);

// Loads one picture of the source list into `screen`, decoded in options.FlashPhase, in the
// format that the list gave it: a file opened and read once now, or bytes found inside another
// file. A short screen's missing pixels are blank and its missing attributes kPlainAttribute,
// whatever was loaded before. False, with the reason in `info`, when it cannot be read, has
// changed size since it was listed, or is not a picture of its kind (a size that does not fit,
// an empty file); `screen` is then left in a state that the next load replaces.
bool LoadSource(const SourceScreen& source, const TConvertOptions& options, TZXImage& screen,
                LoadInfo* info);

// LoadSource, then the rest of the road as RenderScreen takes it.
bool RenderSource(const SourceScreen& source, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info = nullptr);

// The road after LoadSource, from `screen` as it was loaded and decoded.
void RenderDecoded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap);

// The pixels of the raster that the road draws `screen` into with `options`, as it was loaded:
// its picture, with the border if one is drawn, enlarged by options.Scale.
std::uint64_t RenderedPixels(const TZXImage& screen, const TConvertOptions& options);

// The road after loading: decodes `screen` afresh in its own FlashPhase, then the rest as
// RenderScreen does.
void RenderLoaded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap);

// Each frame of an animation is shown for 16 frames of the machine's 50 Hz display.
inline constexpr std::uint16_t kFlashDelayNum = 16;
inline constexpr std::uint16_t kFlashDelayDen = 50;

// Each frame of a two-frame picture shown in turn (--gigascreen) is on for one 50 Hz frame.
inline constexpr std::uint16_t kFrameDelayNum = 1;
inline constexpr std::uint16_t kFrameDelayDen = 50;

// The frames written of `screen`, as loaded, with `options`, drawn as the road draws it with
// options.Scale taken as 1, at `depth`. With PNG output: an animation (.sca) of more than one
// frame is its frames with their delays; unless options.Gigascreen is the mix, a picture of two
// frames that draw differently is those frames, 1/50 s each, shown in turn or interlaced; with
// options.Animate a screen that Flashes() is two frames, the one loaded and the other flash
// phase. Otherwise it is a still picture. The screen is never changed, and must outlive the
// frames.
PictureFrames FramesOf(const TZXImage& screen, const TConvertOptions& options, TPixelDepth depth);

// LoadWarning, the warning of a short or long screen, is PictureBytes.h's.

}  // namespace zxpix
