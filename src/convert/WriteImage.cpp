#include "convert/WriteImage.h"

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "convert/Render.h"
#include "output/BmpWriter.h"
#include "output/Error.h"
#include "output/GifWriter.h"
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

void WriteJpeg(const WorkBitmap& bitmap, int scale, const TConvertOptions& options, ByteSink& out) {
  WriteScaledJpeg(bitmap, scale, options.JpegQuality, options.JpegProgressive, out);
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

// Whether `screen` draws differently in the two choices. When they draw the same it is decoded
// as before afterwards; when they differ it is left in `b`, since each frame is drawn afresh.
bool FramesDiffer(TZXImage& screen, const FrameChoice& a, const FrameChoice& b) {
  const FrameChoice before = screen.Frames;
  screen.Frames = a;
  screen.Decode();
  const std::vector<std::uint8_t> first = screen.Bitmap;
  screen.Frames = b;
  screen.Decode();
  if (first != screen.Bitmap) return true;
  screen.Frames = before;
  screen.Decode();
  return false;
}

// Writes the animation; `bitmap` holds its first frame as RenderScreen draws it with `options`
// when `scaled`, else with options.Scale taken as 1. The frames are drawn into it unenlarged.
void WriteAnimation(const PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                    bool scaled, ByteSink& out) {
  const std::size_t count = frames.Count();
  if (options.Format == fmtGIF)
    return WriteGif(count, frames.draw, bitmap, frames.delays, options.Scale, out);
  if (OwnColours(bitmap, options)) {
    // Every frame shares one palette, written before the first frame: the colours of all are
    // gathered first, then each frame is drawn again, indexed and written alone. Both passes
    // draw the frames unenlarged: enlarging repeats pixels, which adds no colour and keeps the
    // order in which the colours first appear, and the writer enlarges the indices.
    WorkBitmap frame;
    frame.SetPixelDepth(bitmap.Depth());
    IndexedImage image;
    bool fits = true;
    for (std::size_t k = 0; k < count && fits; ++k) {
      frames.draw(k, frame);
      fits = image.AddColours(frame);
    }
    if (fits) {
      PalettePng png(out, image.Palette(), image.Width(), image.Height(), options.Scale, count,
                     options.PngCompression);
      std::vector<std::uint8_t> indices;
      for (std::size_t k = 0; k < count; ++k) {
        frames.draw(k, frame);
        if (!image.IndexFrame(frame, indices))
          throw ConvertError({}, "Animation frame drawn in other colours than before");
        png.AddFrame(indices, frames.delays[k]);
      }
      return png.Finish();
    }
  }
  // Too many colours, or a depth: the animation at the raster's depth, each frame drawn
  // unenlarged and enlarged as it is compressed. The first may be in the bitmap already.
  const bool drawn = frames.first_drawn && !scaled;
  TAnimatedPNG png(out, static_cast<std::uint32_t>(count), frames.delays[0].num,
                   frames.delays[0].den);
  png.DeflateLevel = static_cast<std::uint8_t>(options.PngCompression);
  for (std::size_t k = 0; k < count; ++k) {
    if (k != 0 || !drawn) frames.draw(k, bitmap);
    png.AddFrame(bitmap, frames.delays[k].num, frames.delays[k].den, options.Scale);
  }
  png.Finish();
}

// A still picture that `bitmap` holds unenlarged as a PNG or BMP, enlarged row by row as it is
// written, so that the enlarged raster is never made; false, with nothing written, for a JPEG.
template <typename Write>
bool WriteUnscaled(const WorkBitmap& bitmap, const TConvertOptions& options, Write write) {
  if (options.Format == fmtJPG) return false;
  if (options.Format == fmtGIF) {
    write([&](ByteSink& out) { WriteGif(bitmap, options.Scale, out); });
    return true;
  }
  const bool png = options.Format == fmtPNG;
  IndexedImage image;
  if (OwnColours(bitmap, options) && image.AddFrame(bitmap)) {
    write([&](ByteSink& out) {
      if (png)
        WritePalettePng(image, options.PngCompression, out, {FrameDelay{}}, options.Scale);
      else
        WriteBmp(image, out, options.Scale);
    });
  } else {
    write([&](ByteSink& out) {
      if (png)
        WriteScaledPng(bitmap, options.Scale, static_cast<std::uint8_t>(options.PngCompression),
                       out);
      else
        WriteScaledBmp(bitmap, options.Scale, out);
    });
  }
  return true;
}

// Writes `bitmap` enlarged `scale` times as options.Format, a JPEG enlarged row by row as it is
// compressed and written as it comes; the file appears at `path` only when complete, so that a
// failed compression leaves nothing.
bool WriteImageScaled(const WorkBitmap& bitmap, int scale, const TConvertOptions& options,
                      const std::string& path, bool replace);

}  // namespace

void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, ByteSink& out) {
  if (options.Format == fmtGIF) return WriteGif(bitmap, 1, out);
  if (OwnColours(bitmap, options) && WriteOwnColours(bitmap, options, out)) return;
  switch (options.Format) {
    case fmtBMP:
      WriteBmp(bitmap, out);
      return;
    case fmtJPG:
      WriteJpeg(bitmap, 1, options, out);
      return;
    case fmtPNG: {
      TPNGFile png;
      png.Assign(bitmap);
      png.InterlaceMode = 0;
      png.DeflateLevel = static_cast<std::uint8_t>(options.PngCompression);
      png.SaveToStream(out);
      return;
    }
    case fmtGIF:  // written above, in its own colours whatever the depth
      return;
  }
}

bool WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, const std::string& path,
                bool replace) {
  return WriteImageScaled(bitmap, 1, options, path, replace);
}

namespace {

bool WriteImageScaled(const WorkBitmap& bitmap, int scale, const TConvertOptions& options,
                      const std::string& path, bool replace) {
  if (options.Format != fmtJPG) {
    if (scale != 1) throw std::invalid_argument("only a JPEG is enlarged as it is written here");
    return WriteFile(path, replace, [&](ByteSink& out) { WriteImage(bitmap, options, out); });
  }
  return WriteFile(path, replace, [&](ByteSink& out) { WriteJpeg(bitmap, scale, options, out); });
}

}  // namespace

PictureFrames FramesOf(TZXImage& screen, const TConvertOptions& options) {
  // Frame k is drawn as the road draws the screen as loaded, with `choose` setting which
  // frame, or which flash phase, it shows; frame 0 of a picture already rendered is the
  // screen exactly as loaded.
  TConvertOptions small = options;
  small.Scale = 1;
  const FrameChoice loaded_frames = screen.Frames;
  const int loaded_phase = screen.FlashPhase;
  const auto source = [&screen, small, loaded_frames, loaded_phase](
                          std::vector<FrameDelay> delays, bool first_drawn,
                          std::function<void(std::size_t)> choose) {
    PictureFrames frames;
    frames.delays = std::move(delays);
    frames.first_drawn = first_drawn;
    frames.draw = [&screen, small, loaded_frames, loaded_phase, first_drawn,
                   choose = std::move(choose)](std::size_t k, WorkBitmap& bitmap) {
      if (k == 0 && first_drawn) {
        screen.Frames = loaded_frames;
        screen.FlashPhase = loaded_phase;
      } else {
        choose(k);
      }
      RenderLoaded(small, screen, bitmap);
    };
    return frames;
  };
  const auto still = [&] { return source({}, true, [](std::size_t) {}); };
  if (options.Format != fmtPNG && options.Format != fmtGIF) return still();
  // An animation's frames are its picture: animated whatever Animate and Gigascreen say.
  if (const std::vector<int> delays = screen.FrameDelays(); delays.size() > 1) {
    std::vector<FrameDelay> shown;
    for (int delay : delays) shown.push_back({static_cast<std::uint16_t>(delay), kFrameDelayDen});
    return source(std::move(shown), true, [&screen](std::size_t k) {
      screen.Frames = {.kind = FrameChoice::kFrame, .index = static_cast<int>(k)};
    });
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
      return source({{kFrameDelayNum, kFrameDelayDen}, {kFrameDelayNum, kFrameDelayDen}}, false,
                    [&screen, a, b](std::size_t k) { screen.Frames = k == 0 ? a : b; });
  }
  if (options.Animate && screen.Flashes())
    return source({{kFlashDelayNum, kFlashDelayDen}, {kFlashDelayNum, kFlashDelayDen}}, true,
                  [&screen, loaded_phase](std::size_t) { screen.FlashPhase = 1 - loaded_phase; });
  return still();
}

void WriteFrames(const PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                 ByteSink& out) {
  if (!frames.Animated()) return WriteImage(bitmap, options, out);
  WriteAnimation(frames, bitmap, options, true, out);
}

bool WriteFrames(const PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path, bool replace) {
  if (!frames.Animated()) return WriteImage(bitmap, options, path, replace);
  return WriteFile(path, replace,
                   [&](ByteSink& out) { WriteAnimation(frames, bitmap, options, true, out); });
}

bool WriteUnscaledFrames(const PictureFrames& frames, WorkBitmap& bitmap,
                         const TConvertOptions& options, const std::string& path, bool replace) {
  if (frames.Animated())
    return WriteFile(path, replace,
                     [&](ByteSink& out) { WriteAnimation(frames, bitmap, options, false, out); });
  bool written = false;
  if (WriteUnscaled(bitmap, options,
                    [&](const auto& write) { written = WriteFile(path, replace, write); }))
    return written;
  return WriteImageScaled(bitmap, options.Scale, options, path, replace);
}

void WriteUnscaledFrames(const PictureFrames& frames, WorkBitmap& bitmap,
                         const TConvertOptions& options, ByteSink& out) {
  if (frames.Animated()) return WriteAnimation(frames, bitmap, options, false, out);
  if (WriteUnscaled(bitmap, options, [&](const auto& write) { write(out); })) return;
  WriteJpeg(bitmap, options.Scale, options, out);
}

void WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 ByteSink& out) {
  WriteFrames(FramesOf(screen, options), bitmap, options, out);
}

bool WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path, bool replace) {
  return WriteFrames(FramesOf(screen, options), bitmap, options, path, replace);
}

bool WriteUnscaledScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                         const std::string& path, bool replace) {
  return WriteUnscaledFrames(FramesOf(screen, options), bitmap, options, path, replace);
}

void WriteUnscaledScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                         ByteSink& out) {
  WriteUnscaledFrames(FramesOf(screen, options), bitmap, options, out);
}

}  // namespace zxpix
