#include "convert/WriteImage.h"

#include "output/BmpWriter.h"
#include "output/Error.h"
#include "output/JpegWriter.h"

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
    case fmtPNG:
      break;
  }
  throw ConvertError({}, "Output format not available yet");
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
  WriteImage(bitmap, options, file);
  file.Commit();
}

}  // namespace zxpix
