#include "convert/WriteImage.h"

#include "convert/Render.h"
#include "output/BmpWriter.h"
#include "output/Error.h"
#include "output/IndexedImage.h"
#include "output/JpegWriter.h"
#include "output/PngWriter.h"

namespace zxpix {
namespace {

bool Animated(const TZXImage& screen, const TConvertOptions& options) {
  return options.Animate && options.Format == fmtPNG && screen.Flashes();
}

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
  if (!Animated(screen, options)) return WriteImage(bitmap, options, out);
  if (OwnColours(bitmap, options)) {
    // Both phases are indexed before anything is written: they share one palette.
    IndexedImage image;
    const bool first = image.AddFrame(bitmap);
    screen.FlashPhase = screen.FlashPhase == 0 ? 1 : 0;
    RenderLoaded(options, screen, bitmap);
    if (first && image.AddFrame(bitmap))
      return WritePalettePng(image, options.PngCompression, out, kFlashDelayNum, kFlashDelayDen);
    // Too many colours: the 24-bit animation, from the first phase again.
    screen.FlashPhase = screen.FlashPhase == 0 ? 1 : 0;
    RenderLoaded(options, screen, bitmap);
  }
  TAnimatedPNG png(out, 2, kFlashDelayNum, kFlashDelayDen);
  png.DeflateLevel = static_cast<std::uint8_t>(options.PngCompression);
  png.AddFrame(bitmap);
  screen.FlashPhase = screen.FlashPhase == 0 ? 1 : 0;
  RenderLoaded(options, screen, bitmap);
  png.AddFrame(bitmap);
  png.Finish();
}

bool WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path, bool replace) {
  if (!Animated(screen, options)) return WriteImage(bitmap, options, path, replace);
  return WriteFile(path, replace,
                   [&](ByteSink& out) { WriteScreen(screen, bitmap, options, out); });
}

}  // namespace zxpix
