#include "convert/WriteImage.h"

#include "convert/Render.h"
#include "output/BmpWriter.h"
#include "output/Error.h"
#include "output/JpegWriter.h"
#include "output/PngWriter.h"

namespace zxpix {
namespace {

bool Animated(const TZXImage& screen, const TConvertOptions& options) {
  return options.Animate && options.Format == fmtPNG && screen.Flashes();
}

// Runs `write` into a file that appears at `path` only when complete.
template <typename Write>
void WriteFile(const std::string& path, Write write) {
  AtomicFile file(path);
  try {
    write(file);
  } catch (const ConvertError& e) {
    // The writers do not know the file's name; the message should.
    if (e.Path().empty()) throw ConvertError(path, e.Text(), e.Reason());
    throw;
  }
  file.Commit();
}

void SetUp(TJPEGImage& jpeg, const WorkBitmap& bitmap, const TConvertOptions& options) {
  jpeg.Assign(bitmap);
  jpeg.SetQuality(options.JpegQuality);
  jpeg.SetProgressive(options.JpegProgressive);
}

}  // namespace

void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, ByteSink& out) {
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

void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, const std::string& path) {
  if (options.Format == fmtJPG) {
    // Compressed before the file is made, so that a failed compression leaves nothing behind.
    TJPEGImage jpeg;
    SetUp(jpeg, bitmap, options);
    jpeg.SaveToFile(path);
    return;
  }
  WriteFile(path, [&](ByteSink& out) { WriteImage(bitmap, options, out); });
}

void WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 ByteSink& out) {
  if (!Animated(screen, options)) return WriteImage(bitmap, options, out);
  TAnimatedPNG png(out, 2, kFlashDelayNum, kFlashDelayDen);
  png.DeflateLevel = static_cast<std::uint8_t>(options.PngCompression);
  png.AddFrame(bitmap);
  screen.FlashPhase = screen.FlashPhase == 0 ? 1 : 0;
  RenderLoaded(options, screen, bitmap);
  png.AddFrame(bitmap);
  png.Finish();
}

void WriteScreen(TZXImage& screen, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path) {
  if (!Animated(screen, options)) return WriteImage(bitmap, options, path);
  WriteFile(path, [&](ByteSink& out) { WriteScreen(screen, bitmap, options, out); });
}

}  // namespace zxpix
