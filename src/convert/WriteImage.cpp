#include "convert/WriteImage.h"

#include "output/BmpWriter.h"
#include "output/Error.h"
#include "output/JpegWriter.h"
#include "output/PngWriter.h"

namespace zxpix {
namespace {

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
  AtomicFile file(path);
  try {
    WriteImage(bitmap, options, file);
  } catch (const ConvertError& e) {
    // The writers do not know the file's name; the message should.
    if (e.Path().empty()) throw ConvertError(path, e.Text(), e.Reason());
    throw;
  }
  file.Commit();
}

}  // namespace zxpix
