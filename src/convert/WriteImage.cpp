#include "convert/WriteImage.h"

#include "output/BmpWriter.h"
#include "output/Error.h"

namespace zxpix {

void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, ByteSink& out) {
  switch (options.Format) {
    case fmtBMP:
      WriteBmp(bitmap, out);
      return;
    case fmtJPG:
    case fmtPNG:
      break;
  }
  throw ConvertError({}, "Output format not available yet");
}

void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, const std::string& path) {
  AtomicFile file(path);
  WriteImage(bitmap, options, file);
  file.Commit();
}

}  // namespace zxpix
