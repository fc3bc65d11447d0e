#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/IndexedImage.h"
#include "output/OutputFile.h"
#include "output/WorkBitmap.h"

namespace zxpix {

class TPNGFile;

// PNG row filter types; a filter set holds bit n when type n is allowed.
inline constexpr std::uint8_t kFilterNone = 0;
inline constexpr std::uint8_t kFilterSub = 1;
inline constexpr std::uint8_t kFilterUp = 2;
inline constexpr std::uint8_t kFilterAverage = 3;
inline constexpr std::uint8_t kFilterPaeth = 4;

// Every IDAT chunk but the last carries exactly this many bytes.
inline constexpr std::size_t kIdatChunkBytes = 65535;

// One chunk of a TPNGFile. A chunk reads its owner's header and settings when it is written, so
// it must not outlive the owner.
class TChunk {
 public:
  explicit TChunk(const TPNGFile& owner) : owner_(owner) {}
  virtual ~TChunk() = default;
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;

  // The four type characters, "IHDR" for TChunkIHDR.
  virtual std::string_view TypeName() const = 0;

  // Writes the framed chunk: length, type, data, CRC-32. `path` names the file in errors.
  // Throws ConvertError, including the sink's own.
  virtual void SaveToStream(ByteSink& out, const std::string& path) const;

 protected:
  // Appends the chunk's data; none by default.
  virtual void AppendData(std::vector<std::uint8_t>& data) const;

  const TPNGFile& owner_;
};

// The header fields and the image's pixels: a complete copy of the raster, bottom row first,
// 24 bits per pixel for truecolour and at the bit depth for indexed colour, with the colour
// table of an indexed image.
class TChunkIHDR : public TChunk {
 public:
  using TChunk::TChunk;
  std::string_view TypeName() const override { return "IHDR"; }

  // Takes the raster's size, depth and pixels (16-bit pixels widened to 24) and, below 16 bits,
  // its colour table. Throws ConvertError if the sizes do not fit.
  void Import(const WorkBitmap& bitmap);

  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  std::uint8_t BitDepth() const { return bit_depth_; }
  std::uint8_t ColorType() const { return color_type_; }
  std::uint8_t InterlaceMethod() const { return interlace_method_; }
  // Bits per pixel of the copy: 24, or the bit depth of an indexed image.
  int CopyBits() const { return color_type_ == 2 ? 24 : bit_depth_; }
  // Length of a row of the copy, padded to whole 32-bit words.
  std::size_t CopyRowBytes() const { return copy_row_bytes_; }
  std::span<const std::uint8_t> Pixels() const { return pixels_; }
  // 2^bit depth entries for an indexed image, none for truecolour.
  std::span<const RgbQuad> ColorTable() const { return color_table_; }

 protected:
  void AppendData(std::vector<std::uint8_t>& data) const override;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint8_t bit_depth_ = 8;
  std::uint8_t color_type_ = 2;
  std::uint8_t compression_method_ = 0;
  std::uint8_t filter_method_ = 0;
  std::uint8_t interlace_method_ = 0;
  std::size_t copy_row_bytes_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<RgbQuad> color_table_;
};

// The palette; its colours come from the header's colour table when it is written.
class TChunkPLTE : public TChunk {
 public:
  using TChunk::TChunk;
  std::string_view TypeName() const override { return "PLTE"; }

  std::size_t Count() const { return count_; }
  void SetCount(std::size_t count) { count_ = count; }

 protected:
  void AppendData(std::vector<std::uint8_t>& data) const override;

 private:
  std::size_t count_ = 0;
};

// Holds nothing; when written, compresses the header's pixels into one or more IDAT chunks.
class TChunkIDAT : public TChunk {
 public:
  using TChunk::TChunk;
  std::string_view TypeName() const override { return "IDAT"; }
  void SaveToStream(ByteSink& out, const std::string& path) const override;
};

class TChunkIEND : public TChunk {
 public:
  using TChunk::TChunk;
  std::string_view TypeName() const override { return "IEND"; }
};

using TChunkList = std::vector<std::unique_ptr<TChunk>>;

// A PNG image made from a working raster: import it, set the options, save. Each save encodes
// the whole file afresh from the pixel copy and changes nothing, so saving twice writes the same
// bytes twice.
class TPNGFile {
 public:
  TPNGFile() = default;
  TPNGFile(const TPNGFile&) = delete;
  TPNGFile& operator=(const TPNGFile&) = delete;

  // Replaces every chunk by IHDR, PLTE (below 16 bits), IDAT and IEND built from `bitmap`,
  // taking a copy of its pixels: later changes to `bitmap` do not reach this image.
  void Assign(const WorkBitmap& bitmap);

  // Writes the whole PNG file. Throws ConvertError on an image without a header, on a zlib
  // error and on the sink's errors.
  void SaveToStream(ByteSink& out) const;

  // Writes the file so that it appears at `path` only when complete, replacing an older one;
  // on an error the older file is left as it was. Throws ConvertError naming `path`.
  void SaveToFile(const std::string& path) const;

  const TChunkList& Chunks() const { return chunks_; }
  // The first IHDR of the list, or null.
  const TChunkIHDR* Header() const;

  // Filter types each row may choose from, bit n for type n; {Sub} by default.
  std::uint8_t RowFilters = 1 << kFilterSub;
  // zlib compression level, 0..9.
  std::uint8_t DeflateLevel = 7;
  // Written as IHDR's interlace method, but the rows are never interlaced: only 0 gives a file
  // that readers accept, and the conversion always sets 0.
  std::uint8_t InterlaceMode = 0;

 private:
  void Save(ByteSink& out, const std::string& path) const;

  TChunkList chunks_;
};

// Writes what a TPNGFile with its default settings writes of `bitmap` enlarged `scale` times
// each way (WorkBitmap::Scale), the same bytes, enlarging a row at a time as it is compressed,
// so that the enlarged raster is never made. Throws as TPNGFile does.
void WriteScaledPng(const WorkBitmap& bitmap, int scale, std::uint8_t deflate_level, ByteSink& out);

// An animated PNG written into a sink frame by frame, so that only one frame is held at a time:
// signature, IHDR and PLTE of the first frame, acTL, then per frame an fcTL and its data, then
// IEND. The first frame's data is the IDAT image, which readers without animation show; the
// others are fdAT. Every frame covers the whole image, replaces the one before and is shown for
// delay_num / delay_den seconds; the animation plays forever. The sink must outlive the object.
class TAnimatedPNG {
 public:
  TAnimatedPNG(ByteSink& out, std::uint32_t frames, std::uint16_t delay_num,
               std::uint16_t delay_den);
  TAnimatedPNG(const TAnimatedPNG&) = delete;
  TAnimatedPNG& operator=(const TAnimatedPNG&) = delete;

  // Writes `bitmap` as the next frame, encoded as TPNGFile encodes a still image with the
  // settings below. The first frame fixes the size, depth and palette, which later frames must
  // share. Throws ConvertError on a frame more than announced or one that differs, on a zlib
  // error and on the sink's errors.
  void AddFrame(const WorkBitmap& bitmap);
  // The same, the frame shown for delay_num / delay_den seconds instead.
  void AddFrame(const WorkBitmap& bitmap, std::uint16_t delay_num, std::uint16_t delay_den);
  // The same of `bitmap` enlarged `scale` times each way (WorkBitmap::Scale), the same bytes,
  // each row enlarged as it is compressed, so that the enlarged raster is never made.
  void AddFrame(const WorkBitmap& bitmap, std::uint16_t delay_num, std::uint16_t delay_den,
                int scale);

  // Ends the file. Throws ConvertError when fewer frames were added than announced.
  void Finish();

  std::uint8_t RowFilters = 1 << kFilterSub;
  std::uint8_t DeflateLevel = 7;

 private:
  ByteSink& out_;
  const std::uint32_t frames_;
  const std::uint16_t delay_num_;
  const std::uint16_t delay_den_;
  std::uint32_t added_ = 0;
  std::uint32_t sequence_ = 0;
  // The first frame's IHDR and PLTE data, which every later frame must repeat.
  std::vector<std::uint8_t> layout_;

  // Writes the file's start before the first frame; throws when a later frame's layout differs.
  void BeginFrame(std::vector<std::uint8_t>&& layout);
};

// How long one frame of an animation is shown: num / den seconds.
struct FrameDelay {
  std::uint16_t num = 0;
  std::uint16_t den = 1;
};

// A palette frame whose packed rows come to more than this is compressed by zlib as a stream, a
// row at a time, instead of whole by libdeflate, which holds the rows and a parse of them: below
// it, rows and parses (at most about twice the rows) stay within what a batch counts for the
// picture, three bytes an enlarged pixel, and within a quarter of the bound of 256 MiB on a
// conversion's memory.
inline constexpr std::size_t kMostHeldPaletteBytes = std::size_t{32} << 20;

// A palette PNG of exact colours written into a sink frame by frame, so that only one frame is
// held at a time: the palette as long as the colours, the fewest bits a pixel that hold them
// (PaletteBits), rows unfiltered, compressed by libdeflate at `compression` (0 none ... 9
// smallest), each frame enlarged `scale` times each way as it is written. A frame of more than
// MostHeldBytes of packed rows is compressed by zlib at that level a row at a time instead, the
// repeats of an enlarged row filtered Up, so that its rows are never held whole. Of two or more
// frames, an animated PNG as TAnimatedPNG writes it. The header, palette and animation control are
// written at once. The sink must outlive the object.
class PalettePng {
 public:
  // Throws std::invalid_argument on no pixels or colours, ConvertError on no frames, an image
  // too large for PNG and the sink's errors.
  PalettePng(ByteSink& out, const std::vector<RgbColor>& palette, int width, int height, int scale,
             std::size_t frames, int compression);
  PalettePng(const PalettePng&) = delete;
  PalettePng& operator=(const PalettePng&) = delete;

  // Writes the next frame: width x height indices into the palette, rows top-down, shown for
  // `delay` when animated. Throws ConvertError on a frame more than announced and on the sink's
  // errors, std::invalid_argument on a frame of another size.
  void AddFrame(const std::vector<std::uint8_t>& indices, FrameDelay delay = {});

  // Ends the file. Throws ConvertError when fewer frames were added than announced.
  void Finish();

  // Packed rows of a frame held whole at most, kMostHeldPaletteBytes by default.
  std::size_t MostHeldBytes = kMostHeldPaletteBytes;

 private:
  // Compresses a frame of packed rows of `row` bytes each as they are made.
  void StreamFrame(const std::uint8_t* indices, std::size_t row);

  ByteSink& out_;
  const std::size_t width_, height_, scale_, frames_;
  const int bits_;
  const int compression_;
  const int level_;
  std::size_t added_ = 0;
  std::uint32_t sequence_ = 0;
  // Kept from frame to frame: the enlarged row, the packed rows and their two parses.
  std::vector<std::uint8_t> wide_, raw_, packed_, other_;
};

// Writes `image` as a PalettePng of its frames, each shown for delay_num / delay_den seconds.
// Throws ConvertError on an image without frames and on the sink's errors.
void WritePalettePng(const IndexedImage& image, int compression, ByteSink& out,
                     std::uint16_t delay_num = 0, std::uint16_t delay_den = 1);

// The same with a delay for each frame, `delays` as many as the image's frames (else
// std::invalid_argument), the frames enlarged `scale` times each way.
void WritePalettePng(const IndexedImage& image, int compression, ByteSink& out,
                     const std::vector<FrameDelay>& delays, int scale = 1);

}  // namespace zxpix
