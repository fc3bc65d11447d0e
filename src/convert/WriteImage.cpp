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
  AtomicFile file(path);
  try {
    if (options.Format == fmtJPG)
      jpeg.SaveToStream(file);
    else
      WriteImage(bitmap, options, file);
  } catch (const ConvertError& e) {
    // The writers do not know the file's name; the message should.
    if (e.Path().empty()) throw ConvertError(path, e.Text(), e.Reason());
    throw;
  }
  if (replace) {
    file.Commit();
    return true;
  }
  return file.CommitUnlessExists();
}

}  // namespace zxpix
