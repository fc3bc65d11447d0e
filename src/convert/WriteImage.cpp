#include "convert/WriteImage.h"

#include <functional>
#include <optional>
#include <vector>

#include "convert/Render.h"
#include "output/BmpWriter.h"
#include "output/Error.h"
#include "output/IndexedImage.h"
#include "output/JpegWriter.h"
#include "output/PngWriter.h"

namespace zxpix {
namespace {

// Runs `write` into a file that appears at `path` only when complete. Without `replace`, a file
// of that name is kept and the result is false.
template <typename Write>
bool WriteFile(const std::string& path, bool replace, Write write) {
  AtomicFile file(path);
  try {
    write(file);
  } catch (const ConvertError& e) {
    // The writers do not know the file's name; the message should.
    if (e.Path().empty()) throw ConvertError(path, e.Text(), e.Reason());
    throw;
  }
  if (!replace) return file.CommitUnlessExists();
  file.Commit();
  return true;
}

void SetUp(TJPEGImage& jpeg, const WorkBitmap& bitmap, const TConvertOptions& options) {
  jpeg.Assign(bitmap);
  jpeg.SetQuality(options.JpegQuality);
  jpeg.SetProgressive(options.JpegProgressive);
}

bool OwnColours(const WorkBitmap& bitmap, const TConvertOptions& options) {
  return options.AutoDepth && options.Format != fmtJPG && bitmap.Depth() == TPixelDepth::k24;
}

// The picture in its own colours; false, with nothing written, when it has too many of them.
bool WriteOwnColours(const WorkBitmap& bitmap, const TConvertOptions& options, ByteSink& out) {
  IndexedImage image;
  if (!image.AddFrame(bitmap)) return false;
  if (options.Format == fmtBMP)
    WriteBmp(image, out);
  else
    WritePalettePng(image, options.PngCompression, out);
  return true;
}

// The frames of an animated PNG of the picture in `screen`: how long each is shown, and how
// `screen` is set to draw frame k. The first is already drawn into the bitmap when
// `first_drawn`.
struct Animation {
  std::vector<FrameDelay> delays;
  std::function<void(std::size_t)> show;
  bool first_drawn = false;
};

// Whether `screen` draws differently in the two choices; it is decoded as before afterwards.
bool FramesDiffer(TZXImage& screen, const FrameChoice& a, const FrameChoice& b) {
  const FrameChoice before = screen.Frames;
  screen.Frames = a;
  screen.Decode();
  const std::vector<std::uint8_t> first = screen.Bitmap;
  screen.Frames = b;
  screen.Decode();
  const bool differ = first != screen.Bitmap;
  screen.Frames = before;
  screen.Decode();
  return differ;
}

std::optional<Animation> AnimationOf(TZXImage& screen, const TConvertOptions& options) {
  if (options.Format != fmtPNG) return std::nullopt;
  // An animation's frames are its picture: animated whatever Animate and Gigascreen say.
  if (const std::vector<int> delays = screen.FrameDelays(); delays.size() > 1) {
    Animation animation;
    for (int delay : delays)
      animation.delays.push_back({static_cast<std::uint16_t>(delay), kFrameDelayDen});
    animation.show = [&screen](std::size_t k) {
      screen.Frames = {.kind = FrameChoice::kFrame, .index = static_cast<int>(k)};
    };
    animation.first_drawn = true;
    return animation;
  }
  if (options.Gigascreen != GigascreenMode::kMix && screen.Format() != PictureFormat::kScreen) {
    FrameChoice a{.kind = FrameChoice::kFrame, .index = 0};
    FrameChoice b{.kind = FrameChoice::kFrame, .index = 1};
    if (options.Gigascreen != GigascreenMode::kFlicker) {
      const int pitch = options.Gigascreen == GigascreenMode::kInterlace2 ? 2 : 1;
      a = {.kind = FrameChoice::kInterlace, .index = 0, .pitch = pitch};
      b = {.kind = FrameChoice::kInterlace, .index = 1, .pitch = pitch};
    }
    // A picture of one frame, or of two that draw the same, stays a still image.
    if (FramesDiffer(screen, a, b))
      return Animation{{{kFrameDelayNum, kFrameDelayDen}, {kFrameDelayNum, kFrameDelayDen}},
                       [&screen, a, b](std::size_t k) { screen.Frames = k == 0 ? a : b; }};
  }
  if (options.Animate && screen.Flashes()) {
    const int phase = screen.FlashPhase;
    return Animation{
        {{kFlashDelayNum, kFlashDelayDen}, {kFlashDelayNum, kFlashDelayDen}},
        [&screen, phase](std::size_t k) { screen.FlashPhase = k == 0 ? phase : 1 - phase; },
        true};
  }
  return std::nullopt;
}

void WriteAnimation(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                    const Animation& animation, ByteSink& out) {
  const std::size_t frames = animation.delays.size();
  bool drawn = animation.first_drawn;
  const auto draw = [&](std::size_t k) {
    if (k == 0 && drawn) return;
    animation.show(k);
    RenderLoaded(options, screen, bitmap);
  };
  if (OwnColours(bitmap, options)) {
    // Every frame is indexed before anything is written: they share one palette.
    IndexedImage image;
    bool fits = true;
    for (std::size_t k = 0; k < frames && fits; ++k) {
      draw(k);
      fits = image.AddFrame(bitmap);
    }
    if (fits) return WritePalettePng(image, options.PngCompression, out, animation.delays);
    // Too many colours: the 24-bit animation, from the first frame again.
    drawn = false;
  }
  TAnimatedPNG png(out, static_cast<std::uint32_t>(frames), animation.delays[0].num,
                   animation.delays[0].den);
  png.DeflateLevel = static_cast<std::uint8_t>(options.PngCompression);
  for (std::size_t k = 0; k < frames; ++k) {
    draw(k);
    png.AddFrame(bitmap, animation.delays[k].num, animation.delays[k].den);
  }
  png.Finish();
}

}  // namespace

void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, ByteSink& out) {
  if (OwnColours(bitmap, options) && WriteOwnColours(bitmap, options, out)) return;
  switch (options.Format) {
    case fmtBMP:
      WriteBmp(bitmap, out);
      return;
    case fmtJPG: {
      TJPEGImage jpeg;
      SetUp(jpeg, bitmap, options);
      jpeg.SaveToStream(out);
      return;
    }
    case fmtPNG: {
      TPNGFile png;
      png.Assign(bitmap);
      png.InterlaceMode = 0;
      png.DeflateLevel = static_cast<std::uint8_t>(options.PngCompression);
      png.SaveToStream(out);
      return;
    }
  }
}

bool WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, const std::string& path,
                bool replace) {
  // A JPEG is compressed before the file is made, so that a failed compression leaves nothing.
  TJPEGImage jpeg;
  if (options.Format == fmtJPG) {
    SetUp(jpeg, bitmap, options);
    try {
      jpeg.Compress();
    } catch (const EJPEG& e) {
      throw EJPEG(path, e.Code());
    }
  }
  return WriteFile(path, replace, [&](ByteSink& out) {
    if (options.Format == fmtJPG)
      jpeg.SaveToStream(out);
    else
      WriteImage(bitmap, options, out);
  });
}

void WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 ByteSink& out) {
  const std::optional<Animation> animation = AnimationOf(screen, options);
  if (!animation) return WriteImage(bitmap, options, out);
  WriteAnimation(screen, bitmap, options, *animation, out);
}

bool WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path, bool replace) {
  const std::optional<Animation> animation = AnimationOf(screen, options);
  if (!animation) return WriteImage(bitmap, options, path, replace);
  return WriteFile(path, replace, [&](ByteSink& out) {
    WriteAnimation(screen, bitmap, options, *animation, out);
  });
}

}  // namespace zxpix
