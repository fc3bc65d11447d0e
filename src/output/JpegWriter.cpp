#include "output/JpegWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

// After <cstdio>: jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "output/Error.h"

namespace zxpix {
namespace {

// A file is written unbuffered: blocks of 64 KiB make few writes.
constexpr std::size_t kBlockBytes = 64 << 10;

// A progressive JPEG's coefficients, which libjpeg keeps for the whole image, at most: with the
// picture drawn small (up to 48 MiB for the largest) and the compressed bytes, within the bound
// of 256 MiB on a conversion's memory.
constexpr std::uint64_t kMostCoefficientBytes = std::uint64_t{128} << 20;
// What libjpeg may allocate in all, a little over the coefficients: past it a whole-image buffer
// would need a backing store, which libjpeg-turbo does not have, so it fails instead of
// allocating.
constexpr long kMostLibraryBytes = 144L << 20;

// The coefficients of a width x height JPEG in 4:2:0: per MCU of 16 x 16 pixels, four luma
// blocks and one of each chroma, 64 coefficients of 2 bytes a block.
std::uint64_t CoefficientBytes(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t kMcuSide = 16, kBlocksPerMcu = 6, kBlockBytes = 64 * 2;
  return (width + kMcuSide - 1) / kMcuSide * ((height + kMcuSide - 1) / kMcuSide) * kBlocksPerMcu *
         kBlockBytes;
}

// The enlarged raster is never made, so only libjpeg's own limit on a side applies.
void CheckSides(const WorkBitmap& bitmap, int scale) {
  if (scale < 1 || bitmap.Width() > JPEG_MAX_DIMENSION / scale ||
      bitmap.Height() > JPEG_MAX_DIMENSION / scale)
    throw std::invalid_argument("Bitmap size out of range");
}

ConvertError TooLargeForProgressive(std::uint64_t width, std::uint64_t height) {
  return ConvertError({}, "Image too large for a progressive JPEG within 256 MiB (" +
                              std::to_string((width * height + 500000) / 1000000) +
                              " megapixels); write it as a baseline JPEG or PNG");
}

struct ErrorManager {
  jpeg_error_mgr pub;  // first member: the library hands us back a pointer to it
  std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

// Writes the compressed stream into a sink, one block at a time.
struct SinkDestination {
  jpeg_destination_mgr pub;  // first member, as for ErrorManager
  ByteSink* out;
  // An error of `out`, kept to be rethrown once the library has been left.
  std::exception_ptr failure;
  JOCTET block[kBlockBytes];
};

SinkDestination* DestinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<SinkDestination*>(cinfo->dest);
}

bool Append(SinkDestination* dest, std::size_t size) {
  try {
    dest->out->Write(dest->block, size);
    return true;
  } catch (...) {
    dest->failure = std::current_exception();
    return false;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  SinkDestination* dest = DestinationOf(cinfo);
  dest->pub.next_output_byte = dest->block;
  dest->pub.free_in_buffer = kBlockBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  // The library calls this only with the block full, whatever free_in_buffer says.
  if (!Append(DestinationOf(cinfo), kBlockBytes)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  SinkDestination* dest = DestinationOf(cinfo);
  if (!Append(dest, kBlockBytes - dest->pub.free_in_buffer)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
}

struct Settings {
  const WorkBitmap* bitmap;  // null: an empty image
  int scale;                 // the bitmap is coded enlarged this many times each way
  int quality;
  bool progressive;
  std::uint8_t* bgr_row;   // a 24-bit row of room, for rasters below 24 bits
  std::uint8_t* wide_row;  // a 24-bit row of the enlarged width, when enlarged
};

// One libjpeg compressor with our error handler and destination; destroyed with the object,
// whether or not it was ever created or finished.
class Compressor {
 public:
  explicit Compressor(ByteSink* out) {
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = ErrorExit;
    err_.pub.emit_message = EmitMessage;
    err_.pub.output_message = OutputMessage;
    dest_.pub.init_destination = InitDestination;
    dest_.pub.empty_output_buffer = EmptyOutputBuffer;
    dest_.pub.term_destination = TermDestination;
    dest_.out = out;
  }
  ~Compressor() { jpeg_destroy_compress(&cinfo_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Runs one whole compression. False after a fatal error of the library, whose code is then
  // ErrorCode(). Everything between the setjmp and the library's longjmp is C or trivially
  // destructible, so the jump skips no destructor.
  bool Run(const Settings& s) {
    if (setjmp(err_.jump) != 0) return false;
    jpeg_create_compress(&cinfo_);
    cinfo_.mem->max_memory_to_use = kMostLibraryBytes;
    cinfo_.dest = &dest_.pub;
    cinfo_.image_width =
        s.bitmap != nullptr ? static_cast<JDIMENSION>(s.bitmap->Width() * s.scale) : 0;
    cinfo_.image_height =
        s.bitmap != nullptr ? static_cast<JDIMENSION>(s.bitmap->Height() * s.scale) : 0;
    cinfo_.input_components = 3;
    // The raster's own pixel order; the library converts it to YCbCr exactly as it would RGB.
    // jpeg_set_defaults reads it, so it comes first.
    cinfo_.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, s.quality, TRUE);
    if (s.progressive) jpeg_simple_progression(&cinfo_);
    jpeg_start_compress(&cinfo_, TRUE);
    int made = -1;  // the small row that wide_row holds enlarged
    while (cinfo_.next_scanline < cinfo_.image_height) {
      const int y = static_cast<int>(cinfo_.next_scanline) / s.scale;
      JSAMPROW row = s.wide_row;
      if (s.scale > 1 && y == made) {
        jpeg_write_scanlines(&cinfo_, &row, 1);
        continue;
      }
      if (s.bitmap->Depth() == TPixelDepth::k24) {
        // The library only reads the rows it is given.
        row = const_cast<JSAMPROW>(s.bitmap->RowAddress(y));
      } else {
        s.bitmap->RowToBgr(y, s.bgr_row);
        row = s.bgr_row;
      }
      if (s.scale > 1) {
        // Each pixel repeated, as an enlarged raster's row holds it.
        std::uint8_t* out = s.wide_row;
        for (int x = 0; x < s.bitmap->Width(); ++x)
          for (int k = 0; k < s.scale; ++k, out += 3) std::memcpy(out, row + 3 * x, 3);
        made = y;
        row = s.wide_row;
      }
      jpeg_write_scanlines(&cinfo_, &row, 1);
    }
    jpeg_finish_compress(&cinfo_);
    return true;
  }

  int ErrorCode() const { return err_.pub.msg_code; }
  std::exception_ptr OutputFailure() const { return dest_.failure; }

 private:
  ErrorManager err_{};
  SinkDestination dest_{};
  jpeg_compress_struct cinfo_{};
};

// Compresses `bitmap` (null: an empty image) enlarged `scale` times into `out`.
void WriteScaledJpeg(const WorkBitmap* bitmap, int scale, int quality, bool progressive,
                     ByteSink& out) {
  const std::uint64_t width = bitmap ? std::uint64_t(bitmap->Width()) * scale : 0,
                      height = bitmap ? std::uint64_t(bitmap->Height()) * scale : 0;
  if (progressive && CoefficientBytes(width, height) > kMostCoefficientBytes)
    throw TooLargeForProgressive(width, height);
  std::vector<std::uint8_t> bgr_row, wide_row;
  if (bitmap && bitmap->Depth() != TPixelDepth::k24)
    bgr_row.resize(BytesPerRowFor(24, bitmap->Width()));
  if (bitmap && scale > 1) wide_row.resize(BytesPerRowFor(24, bitmap->Width() * scale));
  const Settings settings{bitmap,      scale,          std::clamp(quality, 1, 100),
                          progressive, bgr_row.data(), wide_row.data()};

  bool done;
  int code = 0;
  std::exception_ptr output_failure;
  {
    Compressor compressor(&out);
    done = compressor.Run(settings);
    if (!done) {
      code = compressor.ErrorCode();
      output_failure = compressor.OutputFailure();
    }
  }
  if (done) return;
  if (output_failure) std::rethrow_exception(output_failure);
  if (code == JERR_NO_BACKING_STORE) throw TooLargeForProgressive(width, height);
  throw EJPEG({}, code);
}

}  // namespace

void WriteScaledJpeg(const WorkBitmap& bitmap, int scale, int quality, bool progressive,
                     ByteSink& out) {
  CheckSides(bitmap, scale);
  WriteScaledJpeg(&bitmap, scale, quality, progressive, out);
}

TJPEGImage::TJPEGImage() = default;

void TJPEGImage::Assign(const WorkBitmap& bitmap, int scale) {
  CheckSides(bitmap, scale);
  bitmap_ = bitmap;
  scale_ = scale;
  data_.clear();
}

void TJPEGImage::SetQuality(int quality) { quality_ = std::clamp(quality, 1, 100); }

void TJPEGImage::Compress() {
  data_.clear();
  MemorySink sink;
  WriteScaledJpeg(bitmap_ ? &*bitmap_ : nullptr, scale_, quality_, progressive_, sink);
  data_ = std::move(sink.bytes);
}

void TJPEGImage::SaveToStream(ByteSink& out) {
  if (data_.empty()) Compress();
  out.Write(data_.data(), data_.size());
}

void TJPEGImage::SaveToFile(const std::string& path) {
  // Compressing before the file is made means a failure leaves nothing behind.
  try {
    if (data_.empty()) Compress();
  } catch (const EJPEG& e) {
    throw EJPEG(path, e.Code());
  } catch (const ConvertError& e) {
    if (e.Path().empty()) throw ConvertError(path, e.Text(), e.Reason());
    throw;
  }
  AtomicFile file(path);
  SaveToStream(file);
  file.Commit();
}

}  // namespace zxpix
