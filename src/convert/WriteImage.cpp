#include "convert/WriteImage.h"

#include <stdexcept>
#include <vector>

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

// Writes the animation; `bitmap` holds its first frame as the road draws it with `options` when
// `scaled`, else with options.Scale taken as 1, which is then the first frame given.
void WriteAnimation(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                    bool scaled, ByteSink& out) {
  const std::size_t count = frames.Count();
  const std::vector<FrameDelay>& delays = frames.Delays();
  const bool first_in_bitmap = frames.FirstRendered() && !scaled;
  const auto frame = [&](std::size_t k, WorkBitmap& room) -> const WorkBitmap& {
    return k == 0 && first_in_bitmap ? bitmap : frames.Frame(k, room);
  };
  if (options.Format == fmtGIF) {
    // The GIF writer takes the frames twice, into a room of its own, so that the bitmap keeps
    // the first.
    WorkBitmap room;
    room.SetPixelDepth(bitmap.Depth());
    const auto draw = [&](std::size_t k, WorkBitmap& into) {
      const WorkBitmap& drawn = frame(k, into);
      if (&drawn != &into) into = drawn;
    };
    return WriteGif(count, draw, room, delays, options.Scale, out);
  }
  if (OwnColours(bitmap, options)) {
    // Every frame shares one palette, written before the first frame: the colours of all are
    // gathered first, then each frame is taken again, indexed and written alone. Both passes
    // take the frames unenlarged: enlarging repeats pixels, which adds no colour and keeps the
    // order in which the colours first appear, and the writer enlarges the indices.
    WorkBitmap room;
    room.SetPixelDepth(bitmap.Depth());
    IndexedImage image;
    bool fits = true;
    for (std::size_t k = 0; k < count && fits; ++k) fits = image.AddColours(frame(k, room));
    if (fits) {
      PalettePng png(out, image.Palette(), image.Width(), image.Height(), options.Scale, count,
                     options.PngCompression);
      std::vector<std::uint8_t> indices;
      for (std::size_t k = 0; k < count; ++k) {
        if (!image.IndexFrame(frame(k, room), indices))
          throw ConvertError({}, "Animation frame drawn in other colours than before");
        png.AddFrame(indices, delays[k]);
      }
      return png.Finish();
    }
  }
  // Too many colours, or a depth: the animation at the raster's depth, each frame unenlarged
  // and enlarged as it is compressed, those not kept drawn into the bitmap.
  TAnimatedPNG png(out, static_cast<std::uint32_t>(count), delays[0].num, delays[0].den);
  png.DeflateLevel = static_cast<std::uint8_t>(options.PngCompression);
  for (std::size_t k = 0; k < count; ++k)
    png.AddFrame(frame(k, bitmap), delays[k].num, delays[k].den, options.Scale);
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

void WriteFrames(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                 ByteSink& out) {
  if (!frames.Animated()) return WriteImage(bitmap, options, out);
  WriteAnimation(frames, bitmap, options, true, out);
}

bool WriteFrames(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path, bool replace) {
  if (!frames.Animated()) return WriteImage(bitmap, options, path, replace);
  return WriteFile(path, replace,
                   [&](ByteSink& out) { WriteAnimation(frames, bitmap, options, true, out); });
}

bool WriteUnscaledFrames(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                         const std::string& path, bool replace) {
  if (frames.Animated())
    return WriteFile(path, replace,
                     [&](ByteSink& out) { WriteAnimation(frames, bitmap, options, false, out); });
  bool written = false;
  if (WriteUnscaled(bitmap, options,
                    [&](const auto& write) { written = WriteFile(path, replace, write); }))
    return written;
  return WriteImageScaled(bitmap, options.Scale, options, path, replace);
}

void WriteUnscaledFrames(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                         ByteSink& out) {
  if (frames.Animated()) return WriteAnimation(frames, bitmap, options, false, out);
  if (WriteUnscaled(bitmap, options, [&](const auto& write) { write(out); })) return;
  WriteJpeg(bitmap, options.Scale, options, out);
}

}  // namespace zxpix
