#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/ConvertOptions.h"
#include "output/OutputFile.h"
#include "output/PngWriter.h"
#include "output/WorkBitmap.h"
#include "zx/ZXImage.h"

namespace zxpix {

// Writes the raster in options.Format with that format's settings (JPEG quality and
// progressive encoding, PNG compression level). The file appears at `path` only when complete.
// With `replace` off, a file of that name, even one that appears while this runs, is kept and
// the result is false. Throws ConvertError.
bool WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, const std::string& path,
                bool replace = true);

// The same into any sink, for callers that keep the bytes in memory.
void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, ByteSink& out);

// Each frame of an animation is shown for 16 frames of the machine's 50 Hz display.
inline constexpr std::uint16_t kFlashDelayNum = 16;
inline constexpr std::uint16_t kFlashDelayDen = 50;

// Each frame of a two-frame picture shown in turn (--gigascreen) is on for one 50 Hz frame.
inline constexpr std::uint16_t kFrameDelayNum = 1;
inline constexpr std::uint16_t kFrameDelayDen = 50;

// The frames of one picture as it is written: how long each is shown, and a call that draws
// frame k, unenlarged, into a raster. A still picture has one frame, the one rendered. Made once
// per picture by FramesOf, which alone decides whether it animates; the writers draw from it a
// frame at a time and never touch the screen.
struct PictureFrames {
  std::vector<FrameDelay> delays;
  std::function<void(std::size_t, WorkBitmap&)> draw;
  // Frame 0 is the one already rendered from the screen as loaded.
  bool first_drawn = true;

  std::size_t Count() const { return delays.empty() ? 1 : delays.size(); }
  bool Animated() const { return delays.size() > 1; }
};

// The frames that WriteScreen writes of `screen`, as loaded, with `options`. `draw` refers to
// `screen`, which must outlive them, and leaves it in the frame drawn.
PictureFrames FramesOf(TZXImage& screen, const TConvertOptions& options);

// Writes a picture of these frames whose first, as RenderScreen draws it with `options`, is in
// `bitmap`: a still image of the bitmap when it has one frame, else an animated PNG of them,
// drawn one at a time, unenlarged, into `bitmap` or a raster of its own. They are written as
// given; the bitmap is then left in any state. WriteUnscaledFrames takes the bitmap as
// RenderSource draws it with options.Scale taken as 1, as WriteUnscaledScreen does. Throws
// ConvertError.
bool WriteFrames(const PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path, bool replace = true);
void WriteFrames(const PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                 ByteSink& out);
bool WriteUnscaledFrames(const PictureFrames& frames, WorkBitmap& bitmap,
                         const TConvertOptions& options, const std::string& path,
                         bool replace = true);
void WriteUnscaledFrames(const PictureFrames& frames, WorkBitmap& bitmap,
                         const TConvertOptions& options, ByteSink& out);

// WriteFrames of FramesOf(screen, options), for a screen that RenderScreen has just rendered
// from `screen` into `bitmap` with `options`. With PNG output, a picture of two frames that draw
// differently becomes an animated PNG of them when options.Gigascreen is not the mix (each 1/50 s),
// an animation (.sca) of more than one frame becomes one of its frames with their delays, and with
// Animate a screen that Flashes() becomes one of two frames: the one rendered, then the other flash
// phase. Otherwise this is WriteImage, `replace` and the result included. Throws ConvertError.
bool WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path, bool replace = true);
void WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 ByteSink& out);

// WriteScreen, the same bytes, of a screen that RenderSource has just rendered with options.Scale
// taken as 1: the enlargement is made here, and for a PNG in the picture's own colours row by
// row as it is packed, so that the enlarged raster is never held. `bitmap` is left in any state.
bool WriteUnscaledScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                         const std::string& path, bool replace = true);
void WriteUnscaledScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                         ByteSink& out);

}  // namespace zxpix
