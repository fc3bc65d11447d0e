#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/OutputFile.h"
#include "output/WorkBitmap.h"

namespace zxpix {

// A JPEG image of one raster: assign a bitmap, set quality and progressive encoding, compress,
// save. The file is JFIF with 4:2:0 YCbCr, the standard's example quantisation tables scaled by
// the quality, baseline or the library's simple progression; libjpeg makes every other choice.
class TJPEGImage {
 public:
  // Quality 90, progressive encoding off, no bitmap and no compressed data.
  TJPEGImage();

  // Keeps a copy of `bitmap`, so later drawing into it does not reach this image; empties the
  // compressed data. The image is `bitmap` enlarged `scale` times each way (WorkBitmap::Scale),
  // the same bytes, each row enlarged as it is compressed, so that the enlarged raster is never
  // made. Throws std::invalid_argument on a scale below 1 or an enlarged side past libjpeg's
  // 65500.
  void Assign(const WorkBitmap& bitmap, int scale = 1);

  // Used by the next compression; held within 1..100.
  void SetQuality(int quality);
  int Quality() const { return quality_; }

  void SetProgressive(bool on) { progressive_ = on; }
  bool Progressive() const { return progressive_; }

  // Replaces the compressed data by a new compression of the kept bitmap; 16-, 8- and 4-bit
  // rasters are coded from their 24-bit colours. Without a bitmap the image is empty, which the
  // library refuses. Throws EJPEG (with an empty path) on any fatal error of the library, leaving
  // the compressed data empty, and ConvertError on a progressive image whose coefficients, which
  // libjpeg keeps whole, would pass 128 MiB (about 44 megapixels).
  void Compress();

  // The compressed bytes; empty until Compress.
  const std::vector<std::uint8_t>& Data() const { return data_; }

  // Writes the compressed data, compressing first when there is none. Throws EJPEG or the
  // sink's ConvertError.
  void SaveToStream(ByteSink& out);

  // The same into a file that appears at `path`, replacing any file there, only when complete.
  // A failed compression leaves no file. Throws EJPEG or ConvertError naming `path`.
  void SaveToFile(const std::string& path);

 private:
  std::optional<WorkBitmap> bitmap_;
  std::vector<std::uint8_t> data_;
  int scale_ = 1;
  int quality_ = 90;
  bool progressive_ = false;
};

// Compresses `bitmap` enlarged `scale` times each way straight into `out`, as TJPEGImage compresses
// it at `quality` (held within 1..100) and with `progressive`, each row enlarged as it is
// compressed and the compressed bytes written as they come, so that neither is held whole. Throws
// as TJPEGImage::Assign and Compress do, and the sink's errors.
void WriteScaledJpeg(const WorkBitmap& bitmap, int scale, int quality, bool progressive,
                     ByteSink& out);

}  // namespace zxpix
