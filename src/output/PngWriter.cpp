#include "output/PngWriter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "output/Error.h"
#include "output/PerThread.h"

namespace zxpix {
namespace {

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kFrameHead = 8;  // length and type
constexpr std::size_t kFrameTail = 4;  // CRC
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr std::uint8_t kColorTypeTrue = 2;
constexpr std::uint8_t kColorTypeIndexed = 3;
constexpr std::uint8_t kAllFilters = 0x1F;
constexpr const char* kCompressionError = "PNG compression error";

std::size_t CheckedMul(std::size_t a, std::size_t b) {
  if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b)
    throw ConvertError({}, "Image too large for PNG");
  return a * b;
}

void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Frames the `length` data bytes at frame + 8 and writes the chunk in one piece. `frame` has room
// for the length and type before the data and the CRC after it.
void WriteChunk(ByteSink& out, std::string_view type, std::uint8_t* frame, std::size_t length,
                const std::string& path) {
  if (length > kMaxChunkLength || type.size() != 4) throw ConvertError(path, "PNG chunk too large");
  PutBe32(frame, static_cast<std::uint32_t>(length));
  std::memcpy(frame + 4, type.data(), 4);
  // The CRC covers type and data, which lie side by side.
  const uLong crc = crc32(0L, frame + 4, static_cast<uInt>(4 + length));
  PutBe32(frame + kFrameHead + length, static_cast<std::uint32_t>(crc));
  out.Write(frame, kFrameHead + length + kFrameTail);
}

std::string ZlibReason(const char* call, int code, const z_stream& z) {
  std::string reason = std::string(call) + ": " + zError(code);
  if (z.msg != nullptr) reason += std::string(" (") + z.msg + ")";
  return reason;
}

// Owns a deflate stream started at `level` with zlib's defaults otherwise.
class Deflater {
 public:
  Deflater(int level, const std::string& path) {
    const int result = deflateInit(&z_, level);
    if (result != Z_OK)
      throw ConvertError(path, kCompressionError, ZlibReason("deflateInit", result, z_));
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  z_stream& Stream() { return z_; }

 private:
  z_stream z_{};
};

// Deflates what it is given and writes the compressed stream as IDAT chunks of kIdatChunkBytes,
// each as soon as it is full, so that the stream is never held whole. Given a sequence counter,
// it writes fdAT chunks instead: the same, each led by the next sequence number.
class IdatStream {
 public:
  IdatStream(ByteSink& out, int level, const std::string& path, std::uint32_t* sequence = nullptr)
      : out_(out),
        path_(path),
        sequence_(sequence),
        lead_(sequence != nullptr ? 4 : 0),
        deflater_(level, path),
        // Left uninitialised: deflate writes every byte that is sent.
        frame_(std::make_unique_for_overwrite<std::uint8_t[]>(kFrameHead + lead_ + kIdatChunkBytes +
                                                              kFrameTail)) {
    StartBuffer();
  }

  void Put(const std::uint8_t* data, std::size_t size) {
    z_stream& z = deflater_.Stream();
    while (size > 0) {
      const uInt piece = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = piece;
      while (z.avail_in > 0) {
        const uInt in_before = z.avail_in, out_before = z.avail_out;
        const int result = deflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) Fail("deflate", result);
        if (z.avail_out == 0) {
          EmitBuffer();
        } else if (z.avail_in == in_before && z.avail_out == out_before) {
          Fail("deflate", result);
        }
      }
      data += piece;
      size -= piece;
    }
  }

  void Finish() {
    z_stream& z = deflater_.Stream();
    for (;;) {
      const uInt out_before = z.avail_out;
      const int result = deflate(&z, Z_FINISH);
      if (result == Z_STREAM_ERROR) Fail("deflate", result);
      if (result == Z_STREAM_END) break;
      if (z.avail_out == 0) {
        EmitBuffer();
      } else if (z.avail_out == out_before) {
        Fail("deflate", result);
      }
    }
    if (z.avail_out < kIdatChunkBytes) EmitBuffer();
  }

 private:
  void StartBuffer() {
    z_stream& z = deflater_.Stream();
    z.next_out = frame_.get() + kFrameHead + lead_;
    z.avail_out = static_cast<uInt>(kIdatChunkBytes);
  }

  void EmitBuffer() {
    const std::size_t length = kIdatChunkBytes - deflater_.Stream().avail_out;
    if (sequence_ == nullptr) {
      WriteChunk(out_, "IDAT", frame_.get(), length, path_);
    } else {
      PutBe32(frame_.get() + kFrameHead, (*sequence_)++);
      WriteChunk(out_, "fdAT", frame_.get(), lead_ + length, path_);
    }
    StartBuffer();
  }

  [[noreturn]] void Fail(const char* call, int code) {
    throw ConvertError(path_, kCompressionError, ZlibReason(call, code, deflater_.Stream()));
  }

  ByteSink& out_;
  const std::string& path_;
  std::uint32_t* const sequence_;
  const std::size_t lead_;  // bytes before the compressed data: the sequence number of fdAT
  Deflater deflater_;
  std::unique_ptr<std::uint8_t[]> frame_;
};

template <std::size_t U>
void SubFixed(const std::uint8_t* x, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < U && i < n; ++i) out[i] = x[i];
  for (std::size_t i = U; i < n; ++i) out[i] = static_cast<std::uint8_t>(x[i] - x[i - U]);
}

void Sub(const std::uint8_t* x, std::uint8_t* out, std::size_t n, std::size_t u) {
  if (u == 3) return SubFixed<3>(x, out, n);
  if (u == 1) return SubFixed<1>(x, out, n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(i < u ? x[i] : x[i] - x[i - u]);
}

std::uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Filters raw row `x` against the previous raw row `b` with filter `type` (1..4); `u` is the
// distance in bytes to the same channel of the pixel on the left.
void FilterRow(int type, const std::uint8_t* x, const std::uint8_t* b, std::uint8_t* out,
               std::size_t n, std::size_t u) {
  switch (type) {
    case kFilterSub:
      Sub(x, out, n, u);
      break;
    case kFilterUp:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(x[i] - b[i]);
      break;
    case kFilterAverage:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned a = i < u ? 0 : x[i - u];
        out[i] = static_cast<std::uint8_t>(x[i] - ((a + b[i]) >> 1));
      }
      break;
    case kFilterPaeth:
      for (std::size_t i = 0; i < n; ++i) {
        const int a = i < u ? 0 : x[i - u], c = i < u ? 0 : b[i - u];
        out[i] = static_cast<std::uint8_t>(x[i] - PaethPredictor(a, b[i], c));
      }
      break;
  }
}

// Positions from 2 on whose byte repeats one of the two before it: runs that deflate likes.
std::size_t Score(const std::uint8_t* f, std::size_t n) {
  std::size_t score = 0;
  for (std::size_t k = 2; k < n; ++k) score += (f[k] == f[k - 1] || f[k] == f[k - 2]);
  return score;
}

// acTL: number of frames, number of plays (0: forever).
void WriteAnimationControl(ByteSink& out, std::uint32_t frames) {
  std::uint8_t actl[kFrameHead + 8 + kFrameTail];
  PutBe32(actl + kFrameHead, frames);
  PutBe32(actl + kFrameHead + 4, 0);
  WriteChunk(out, "acTL", actl, 8, {});
}

// fcTL: sequence number, width, height, x and y offset, delay numerator and denominator,
// dispose op 0 (none), blend op 0 (source).
void WriteFrameControl(ByteSink& out, std::uint32_t sequence, std::uint32_t width,
                       std::uint32_t height, std::uint16_t delay_num, std::uint16_t delay_den) {
  std::uint8_t fctl[kFrameHead + 26 + kFrameTail] = {};
  std::uint8_t* f = fctl + kFrameHead;
  PutBe32(f, sequence);
  PutBe32(f + 4, width);
  PutBe32(f + 8, height);
  f[20] = static_cast<std::uint8_t>(delay_num >> 8);
  f[21] = static_cast<std::uint8_t>(delay_num);
  f[22] = static_cast<std::uint8_t>(delay_den >> 8);
  f[23] = static_cast<std::uint8_t>(delay_den);
  WriteChunk(out, "fcTL", fctl, 26, {});
}

// The image data of `height` rows of `width` pixels as IDAT chunks, or as fdAT chunks numbered
// from *sequence on. `row(y)` gives row y from the top as the header's copy holds it: blue,
// green, red for truecolour, packed indices at `bit_depth` otherwise.
template <typename Rows>
void EncodeRows(std::size_t width, std::size_t height, bool truecolour, int bit_depth, Rows row,
                std::uint8_t row_filters, int level, ByteSink& out, const std::string& path,
                std::uint32_t* sequence) {
  const std::size_t row_length =
      truecolour ? CheckedMul(width, 3)
                 : (CheckedMul(width, static_cast<std::size_t>(bit_depth)) + 7) / 8;
  const std::size_t unit = truecolour ? 3 : 1;

  const std::uint8_t filters = row_filters & kAllFilters;
  int single = -1;  // the one filter every row takes without scoring
  if (filters == 0 || filters == 1 << kFilterNone) {
    single = kFilterNone;
  } else if (std::has_single_bit(filters)) {
    single = std::countr_zero(filters);
  }

  // Every row buffer at once: two raw rows for truecolour, the zero row above the first, and one
  // output row per filter type 1..4 that may be used.
  std::vector<std::uint8_t> work(CheckedMul(row_length, 7));
  std::uint8_t* raw_rows[2] = {work.data(), work.data() + row_length};
  const std::uint8_t* zero_row = work.data() + 2 * row_length;
  std::uint8_t* filtered[5] = {};
  for (int t = kFilterSub; t <= kFilterPaeth; ++t)
    if (filters & (1 << t)) filtered[t] = work.data() + (2 + t) * row_length;

  IdatStream idat(out, level, path, sequence);
  const std::uint8_t* previous = zero_row;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* src = row(y);
    const std::uint8_t* raw = src;
    if (truecolour) {
      std::uint8_t* rgb = raw_rows[y & 1];
      for (std::size_t i = 0; i < row_length; i += 3) {
        rgb[i] = src[i + 2];
        rgb[i + 1] = src[i + 1];
        rgb[i + 2] = src[i];
      }
      raw = rgb;
    }

    std::uint8_t type = kFilterNone;
    if (single >= 0) {
      type = static_cast<std::uint8_t>(single);
      if (type != kFilterNone) FilterRow(type, raw, previous, filtered[type], row_length, unit);
    } else {
      std::size_t best = 0;
      for (int t = kFilterNone; t <= kFilterPaeth; ++t) {
        if (!(filters & (1 << t))) continue;
        if (t != kFilterNone) FilterRow(t, raw, previous, filtered[t], row_length, unit);
        const std::size_t score = Score(t == kFilterNone ? raw : filtered[t], row_length);
        if (score > best) {
          best = score;
          type = static_cast<std::uint8_t>(t);
        }
      }
    }

    idat.Put(&type, 1);
    idat.Put(type == kFilterNone ? raw : filtered[type], row_length);
    previous = raw;
  }
  idat.Finish();
}

// The image data of the header's copy.
void EncodeImageData(const TChunkIHDR& header, std::uint8_t row_filters, int level, ByteSink& out,
                     const std::string& path, std::uint32_t* sequence = nullptr) {
  const std::size_t height = header.Height(), copy_row = header.CopyRowBytes();
  const std::uint8_t* pixels = header.Pixels().data();
  // The copy is stored bottom-up.
  const auto row = [&](std::size_t y) { return pixels + (height - 1 - y) * copy_row; };
  EncodeRows(header.Width(), height, header.ColorType() == kColorTypeTrue, header.BitDepth(), row,
             row_filters, level, out, path, sequence);
}

// libdeflate's compressors, one a level and thread, each made on first use: making one costs
// more than compressing a small picture.
libdeflate_compressor* CompressorFor(int level) {
  struct Compressors {
    ~Compressors() {
      for (libdeflate_compressor* c : at) libdeflate_free_compressor(c);
    }
    std::array<libdeflate_compressor*, 13> at{};
  };
  static PerThread<Compressors> per_thread;
  libdeflate_compressor*& c = per_thread.Get().at.at(static_cast<std::size_t>(level));
  if (c == nullptr) c = libdeflate_alloc_compressor(level);
  if (c == nullptr) throw std::bad_alloc();
  return c;
}

// libdeflate's levels run 0 to 12; the option's 0 to 9 are spread over them, so that 0 stays
// none and 9 the smallest. The default 5 is its 7: smaller than zlib's 6, and faster.
int LibdeflateLevel(int compression) { return (std::clamp(compression, 0, 9) * 12 + 4) / 9; }

// libdeflate's first level of lazy matching, and its first of near-optimal parsing.
constexpr int kLazyLevel = 5;
constexpr int kNearOptimalLevel = 10;

// Compresses `raw` into `packed` as a zlib stream at libdeflate's `level`; the stream's size, or
// 0 when it would be longer than `most` bytes.
std::size_t CompressAtMost(int level, const std::vector<std::uint8_t>& raw,
                           std::vector<std::uint8_t>& packed, std::size_t most) {
  libdeflate_compressor* compressor = CompressorFor(level);
  packed.resize(std::min(most, libdeflate_zlib_compress_bound(compressor, raw.size())));
  return libdeflate_zlib_compress(compressor, raw.data(), raw.size(), packed.data(), packed.size());
}

// Rows of a large picture deflate far below their bound as a rule (an enlarged picture repeats
// each row), so the stream is first tried in an eighth of it: holding the bound beside the rows
// would double the memory of the largest pictures.
constexpr std::size_t kFirstTryBytes = 8u << 20;
// More than the few bytes short of the room's end at which libdeflate gives up.
constexpr std::size_t kRoomSlack = 64;

// The same without a limit; the stream's size.
std::size_t Compress(int level, const std::vector<std::uint8_t>& raw,
                     std::vector<std::uint8_t>& packed) {
  const std::size_t bound = libdeflate_zlib_compress_bound(CompressorFor(level), raw.size());
  std::size_t size = 0;
  // libdeflate's stream does not depend on the room it is given, only whether it fits.
  if (bound > kFirstTryBytes)
    size = CompressAtMost(level, raw, packed, std::max(kFirstTryBytes, bound / 8));
  if (size == 0) size = CompressAtMost(level, raw, packed, bound);
  if (size == 0) throw ConvertError({}, kCompressionError, "libdeflate_zlib_compress failed");
  return size;
}

// Compresses `raw` into `packed` as a zlib stream with zlib's own deflate, its lazy matching
// tuned short (good match 4, lazy 8, nice 16, chains of 8): on 8-bit palette rows level 6's
// size at less than level 4's cost. One stream a thread, reset for each use: making one maps
// and clears a quarter megabyte.
std::size_t CompressWithZlib(const std::vector<std::uint8_t>& raw,
                             std::vector<std::uint8_t>& packed) {
  struct Stream {
    ~Stream() {
      if (ready) deflateEnd(&z);
    }
    z_stream z{};
    bool ready = false;
  };
  static PerThread<Stream> per_thread;
  Stream& s = per_thread.Get();
  int result = Z_OK;
  if (!s.ready) {
    result = deflateInit2(&s.z, 4, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    s.ready = result == Z_OK;
  } else {
    result = deflateReset(&s.z);
  }
  // A reset goes back to the level's own tuning.
  if (result == Z_OK) result = deflateTune(&s.z, 4, 8, 16, 8);
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
  if (result != Z_OK)
    throw ConvertError({}, kCompressionError, ZlibReason("deflateInit2", result, s.z));
  packed.resize(deflateBound(&s.z, static_cast<uLong>(raw.size())));
  s.z.next_in = const_cast<Bytef*>(raw.data());
  s.z.avail_in = static_cast<uInt>(raw.size());
  s.z.next_out = packed.data();
  s.z.avail_out = static_cast<uInt>(packed.size());
  result = deflate(&s.z, Z_FINISH);
  if (result != Z_STREAM_END)
    throw ConvertError({}, kCompressionError, ZlibReason("deflate", result, s.z));
  return s.z.total_out;
}

// Packs `width` indices of BITS each into bytes, leftmost pixel in the high bits.
template <int BITS>
void PackRow(const std::uint8_t* indices, std::size_t width, std::uint8_t* out) {
  constexpr std::size_t kPerByte = 8 / BITS;
  std::size_t x = 0;
  for (; x + kPerByte <= width; x += kPerByte) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < kPerByte; ++k) byte = byte << BITS | indices[x + k];
    *out++ = static_cast<std::uint8_t>(byte);
  }
  if (x == width) return;
  unsigned byte = 0;
  std::size_t k = 0;
  for (; x < width; ++x, ++k) byte = byte << BITS | indices[x];
  *out = static_cast<std::uint8_t>(byte << (BITS * (kPerByte - k)));
}

// Enlarges a row of `width` indices `scale` times into `wide` (unless `scale` is 1) and packs it
// as a PNG row of `bits` a pixel into `out`, led by filter type None: palette rows gain nothing
// from the others. `wide` has room for the enlarged indices, `out` for the packed row.
void PackScaledRow(const std::uint8_t* indices, std::size_t width, int bits, std::size_t scale,
                   std::uint8_t* wide, std::uint8_t* out) {
  const std::uint8_t* line = indices;
  if (scale > 1) {
    for (std::size_t x = 0; x < width; ++x) std::memset(wide + x * scale, indices[x], scale);
    line = wide;
  }
  const std::size_t out_width = width * scale;
  *out++ = kFilterNone;
  switch (bits) {
    case 1:
      PackRow<1>(line, out_width, out);
      break;
    case 2:
      PackRow<2>(line, out_width, out);
      break;
    case 4:
      PackRow<4>(line, out_width, out);
      break;
    default:
      std::memcpy(out, line, out_width);
      break;
  }
}

// The length of such a packed row, filter byte included.
std::size_t PackedRowBytes(std::size_t width, int bits, std::size_t scale) {
  return (CheckedMul(CheckedMul(width, scale), static_cast<std::size_t>(bits)) + 7) / 8 + 1;
}

// A frame's `width` x `height` indices enlarged `scale` times each way, as packed PNG rows.
// `wide` has room for a row of the enlarged indices.
void PackRows(const std::uint8_t* indices, std::size_t width, std::size_t height, int bits,
              std::size_t scale, std::vector<std::uint8_t>& wide, std::vector<std::uint8_t>& raw) {
  const std::size_t row = PackedRowBytes(width, bits, scale);
  raw.resize(CheckedMul(CheckedMul(height, scale), row));
  if (scale > 1) wide.resize(width * scale);
  std::uint8_t* out = raw.data();
  for (std::size_t y = 0; y < height; ++y, indices += width) {
    PackScaledRow(indices, width, bits, scale, wide.data(), out);
    // The enlarged row again, filter byte included.
    for (std::size_t k = 1; k < scale; ++k) std::memcpy(out + k * row, out, row);
    out += scale * row;
  }
}

// Compressed image data as IDAT chunks of at most kIdatChunkBytes, or fdAT chunks numbered from
// *sequence on.
void WriteDataChunks(ByteSink& out, const std::uint8_t* data, std::size_t size,
                     std::uint32_t* sequence) {
  const std::size_t lead = sequence != nullptr ? 4 : 0;
  std::vector<std::uint8_t> frame(kFrameHead + lead + std::min(size, kIdatChunkBytes) + kFrameTail);
  std::size_t at = 0;
  do {
    const std::size_t piece = std::min(size - at, kIdatChunkBytes);
    if (sequence != nullptr) PutBe32(frame.data() + kFrameHead, (*sequence)++);
    std::memcpy(frame.data() + kFrameHead + lead, data + at, piece);
    WriteChunk(out, sequence != nullptr ? "fdAT" : "IDAT", frame.data(), lead + piece, {});
    at += piece;
  } while (at < size);
}

// The size of `bitmap` enlarged `scale` times, checked as TChunkIHDR::Import checks it.
void ScaledSize(const WorkBitmap& bitmap, int scale, std::size_t* width, std::size_t* height) {
  const BitmapInfoHeader& h = bitmap.Header();
  const int bits = h.biBitCount;
  if (scale < 1 || h.biWidth <= 0 || h.biHeight <= 0 ||
      (bits != 24 && bits != 16 && bits != 8 && bits != 4))
    throw ConvertError({}, "Bitmap cannot be stored as PNG");
  const std::size_t n = static_cast<std::size_t>(scale);
  *width = CheckedMul(static_cast<std::size_t>(h.biWidth), n);
  *height = CheckedMul(static_cast<std::size_t>(h.biHeight), n);
  if (*width > 0x7FFFFFFF || *height > 0x7FFFFFFF)
    throw ConvertError({}, "Image too large for PNG");
}

// The IHDR and PLTE chunks, framed, that TPNGFile writes of `bitmap` enlarged `scale` times.
void WriteScaledLayout(const WorkBitmap& bitmap, int scale, ByteSink& out) {
  std::size_t width = 0, height = 0;
  ScaledSize(bitmap, scale, &width, &height);
  const int bits = bitmap.Header().biBitCount;
  const bool truecolour = bits >= 16;
  const int depth = truecolour ? 8 : bits;
  std::uint8_t ihdr[kFrameHead + 13 + kFrameTail] = {};
  PutBe32(ihdr + kFrameHead, static_cast<std::uint32_t>(width));
  PutBe32(ihdr + kFrameHead + 4, static_cast<std::uint32_t>(height));
  ihdr[kFrameHead + 8] = static_cast<std::uint8_t>(depth);
  ihdr[kFrameHead + 9] = truecolour ? kColorTypeTrue : kColorTypeIndexed;
  WriteChunk(out, "IHDR", ihdr, 13, {});
  if (truecolour) return;
  const std::size_t count = std::size_t{1} << depth;
  std::vector<std::uint8_t> plte(kFrameHead + 3 * count + kFrameTail);
  const std::span<const RgbQuad> table = bitmap.ColorTable();
  for (std::size_t i = 0; i < count && i < table.size(); ++i) {
    plte[kFrameHead + 3 * i] = table[i].red;
    plte[kFrameHead + 3 * i + 1] = table[i].green;
    plte[kFrameHead + 3 * i + 2] = table[i].blue;
  }
  WriteChunk(out, "PLTE", plte.data(), 3 * count, {});
}

// The image data that TPNGFile writes of `bitmap` enlarged `scale` times, each row enlarged
// once, as it is needed, and given `scale` times; 16-bit pixels widened to 24 as the copy is.
void EncodeScaled(const WorkBitmap& bitmap, int scale, std::uint8_t row_filters, int level,
                  ByteSink& out, std::uint32_t* sequence) {
  std::size_t width = 0, height = 0;
  ScaledSize(bitmap, scale, &width, &height);
  const int bits = bitmap.Header().biBitCount;
  const std::size_t n = static_cast<std::size_t>(scale);
  const std::size_t small_width = static_cast<std::size_t>(bitmap.Width());
  std::vector<std::uint8_t> wide(
      std::max(BytesPerRowFor(bits, static_cast<int>(width)), 3 * width));
  std::vector<std::uint8_t> bgr(bits == 16 ? 3 * small_width : 0);
  std::size_t made = SIZE_MAX;
  const auto row = [&](std::size_t y) -> const std::uint8_t* {
    const std::size_t source = y / n;
    if (source == made) return wide.data();
    made = source;
    const int r = static_cast<int>(source);
    if (bits != 16) {
      bitmap.ScaledRow(r, scale, wide.data());
      return wide.data();
    }
    bitmap.RowToBgr(r, bgr.data());
    std::uint8_t* at = wide.data();
    for (std::size_t x = 0; x < small_width; ++x)
      for (std::size_t k = 0; k < n; ++k, at += 3) std::memcpy(at, &bgr[3 * x], 3);
    return wide.data();
  };
  EncodeRows(width, height, bits >= 16, bits >= 16 ? 8 : bits, row, row_filters, level, out, {},
             sequence);
}

}  // namespace

void WritePalettePng(const IndexedImage& image, int compression, ByteSink& out,
                     std::uint16_t delay_num, std::uint16_t delay_den) {
  WritePalettePng(image, compression, out,
                  std::vector<FrameDelay>(image.FrameCount(), FrameDelay{delay_num, delay_den}));
}

void WritePalettePng(const IndexedImage& image, int compression, ByteSink& out,
                     const std::vector<FrameDelay>& delays, int scale) {
  if (delays.size() != image.FrameCount())
    throw std::invalid_argument("a delay for each frame of the PNG image");
  if (image.FrameCount() == 0) throw ConvertError({}, "PNG image has no frames");
  PalettePng png(out, image.Palette(), image.Width(), image.Height(), scale, image.FrameCount(),
                 compression);
  for (std::size_t k = 0; k < image.FrameCount(); ++k) png.AddFrame(image.Frame(k), delays[k]);
  png.Finish();
}

PalettePng::PalettePng(ByteSink& out, const std::vector<RgbColor>& palette, int width, int height,
                       int scale, std::size_t frames, int compression)
    : out_(out),
      width_(static_cast<std::size_t>(width)),
      height_(static_cast<std::size_t>(height)),
      scale_(static_cast<std::size_t>(scale)),
      frames_(frames),
      bits_(PaletteBits(palette.size(), false)),
      compression_(compression),
      level_(LibdeflateLevel(compression)) {
  if (width <= 0 || height <= 0 || scale <= 0 || palette.empty() ||
      palette.size() > kMaxPaletteColours)
    throw std::invalid_argument("a palette PNG image of pixels and colours");
  if (frames == 0) throw ConvertError({}, "PNG image has no frames");
  const std::size_t out_width = CheckedMul(width_, scale_),
                    out_height = CheckedMul(height_, scale_);
  if (out_width > 0x7FFFFFFF || out_height > 0x7FFFFFFF || frames > 0xFFFFFFFF)
    throw ConvertError({}, "Image too large for PNG");
  out.Write(kSignature, sizeof kSignature);
  std::uint8_t ihdr[kFrameHead + 13 + kFrameTail] = {};
  PutBe32(ihdr + kFrameHead, static_cast<std::uint32_t>(out_width));
  PutBe32(ihdr + kFrameHead + 4, static_cast<std::uint32_t>(out_height));
  ihdr[kFrameHead + 8] = static_cast<std::uint8_t>(bits_);
  ihdr[kFrameHead + 9] = kColorTypeIndexed;  // compression, filter and interlace methods 0
  WriteChunk(out, "IHDR", ihdr, 13, {});
  std::uint8_t plte[kFrameHead + 3 * kMaxPaletteColours + kFrameTail];
  for (std::size_t i = 0; i < palette.size(); ++i) {
    plte[kFrameHead + 3 * i] = palette[i].red;
    plte[kFrameHead + 3 * i + 1] = palette[i].green;
    plte[kFrameHead + 3 * i + 2] = palette[i].blue;
  }
  WriteChunk(out, "PLTE", plte, 3 * palette.size(), {});
  if (frames > 1) WriteAnimationControl(out, static_cast<std::uint32_t>(frames));
}

void PalettePng::AddFrame(const std::vector<std::uint8_t>& indices, FrameDelay delay) {
  if (added_ >= frames_) throw ConvertError({}, "Animated PNG has no room for another frame");
  if (indices.size() != width_ * height_)
    throw std::invalid_argument("a palette PNG frame of the image's size");
  if (frames_ > 1)
    WriteFrameControl(out_, sequence_++, static_cast<std::uint32_t>(width_ * scale_),
                      static_cast<std::uint32_t>(height_ * scale_), delay.num, delay.den);
  const std::size_t row = PackedRowBytes(width_, bits_, scale_);
  if (CheckedMul(CheckedMul(height_, scale_), row) > MostHeldBytes) {
    StreamFrame(indices.data(), row);
    return;
  }
  PackRows(indices.data(), width_, height_, bits_, scale_, wide_, raw_);
  // Two parses, the smaller kept. Below 8 bits libdeflate's lazy levels lose to its greedy
  // one on rows of short repeats (a dither, the checks of a 53c picture), at 8 bits to zlib's
  // parse on cells of two colours each (ULAplus, gigascreen), by several percent. On rows
  // that deflate to more than a quarter of their size (noise) the first parse has always
  // been the smaller, so the second is left out there.
  std::size_t size = 0;
  if (level_ < kLazyLevel || level_ >= kNearOptimalLevel) {
    size = Compress(level_, raw_, packed_);
  } else {
    size = bits_ == 8 ? CompressWithZlib(raw_, packed_) : Compress(level_, raw_, packed_);
    if (size <= raw_.size() / 4) {
      // Kept only when shorter, so it is given little more room than the first's length:
      // libdeflate refuses a stream that comes within a few bytes of the room's end.
      const std::size_t second =
          CompressAtMost(bits_ == 8 ? level_ : kLazyLevel - 1, raw_, other_, size + kRoomSlack);
      if (second != 0 && second < size) {
        std::swap(packed_, other_);
        size = second;
      }
    }
  }
  WriteDataChunks(out_, packed_.data(), size, added_ == 0 ? nullptr : &sequence_);
  ++added_;
}

void PalettePng::StreamFrame(const std::uint8_t* indices, std::size_t row) {
  // The option's levels are zlib's own.
  IdatStream idat(out_, std::clamp(compression_, 0, 9), {}, added_ == 0 ? nullptr : &sequence_);
  if (scale_ > 1) wide_.resize(width_ * scale_);
  raw_.resize(row);
  // The repeats of an enlarged row are given as filter Up, zeros, which zlib packs to almost
  // nothing; repeats of a row as long as its window it would rarely find.
  other_.assign(row, 0);
  other_[0] = kFilterUp;
  for (std::size_t y = 0; y < height_; ++y, indices += width_) {
    PackScaledRow(indices, width_, bits_, scale_, wide_.data(), raw_.data());
    idat.Put(raw_.data(), row);
    for (std::size_t k = 1; k < scale_; ++k) idat.Put(other_.data(), row);
  }
  idat.Finish();
  ++added_;
}

void PalettePng::Finish() {
  if (added_ != frames_) throw ConvertError({}, "Animated PNG is missing frames");
  std::uint8_t iend[kFrameHead + kFrameTail];
  WriteChunk(out_, "IEND", iend, 0, {});
}

void TChunk::SaveToStream(ByteSink& out, const std::string& path) const {
  std::vector<std::uint8_t> frame(kFrameHead);
  AppendData(frame);
  const std::size_t length = frame.size() - kFrameHead;
  frame.resize(frame.size() + kFrameTail);
  WriteChunk(out, TypeName(), frame.data(), length, path);
}

void TChunk::AppendData(std::vector<std::uint8_t>&) const {}

void TChunkIHDR::Import(const WorkBitmap& bitmap) {
  const BitmapInfoHeader& h = bitmap.Header();
  const int bits = h.biBitCount;
  const std::int64_t height = std::abs(static_cast<std::int64_t>(h.biHeight));
  if (h.biWidth <= 0 || height == 0 || (bits != 24 && bits != 16 && bits != 8 && bits != 4))
    throw ConvertError({}, "Bitmap cannot be stored as PNG");
  width_ = static_cast<std::uint32_t>(h.biWidth);
  height_ = static_cast<std::uint32_t>(height);
  bit_depth_ = static_cast<std::uint8_t>(bits < 16 ? bits : 8);
  color_type_ = bits < 16 ? kColorTypeIndexed : kColorTypeTrue;
  compression_method_ = 0;
  filter_method_ = 0;
  interlace_method_ = 0;

  const std::size_t source_row = (CheckedMul(width_, bits) + 31) / 32 * 4;
  if (source_row != bitmap.BytesPerRow() || CheckedMul(source_row, height_) != bitmap.Bits().size())
    throw ConvertError({}, "Bitmap cannot be stored as PNG");
  copy_row_bytes_ = (CheckedMul(width_, CopyBits()) + 31) / 32 * 4;

  if (bits == 16) {
    // Widened row by row straight into the copy, bottom row first.
    pixels_.assign(CheckedMul(copy_row_bytes_, height_), 0);
    for (std::uint32_t y = 0; y < height_; ++y)
      bitmap.RowToBgr(static_cast<int>(y), pixels_.data() + (height_ - 1 - y) * copy_row_bytes_);
  } else {
    pixels_.assign(bitmap.Bits().begin(), bitmap.Bits().end());
  }

  color_table_.clear();
  if (color_type_ == kColorTypeIndexed) {
    color_table_.assign(std::size_t{1} << bit_depth_, RgbQuad{0, 0, 0, 0});
    const std::span<const RgbQuad> table = bitmap.ColorTable();
    std::copy_n(table.begin(), std::min(table.size(), color_table_.size()), color_table_.begin());
  }
}

void TChunkIHDR::AppendData(std::vector<std::uint8_t>& data) const {
  std::uint8_t fields[13];
  PutBe32(fields, width_);
  PutBe32(fields + 4, height_);
  fields[8] = bit_depth_;
  fields[9] = color_type_;
  fields[10] = compression_method_;
  fields[11] = filter_method_;
  // The image's setting, not the header's own field.
  fields[12] = owner_.InterlaceMode;
  data.insert(data.end(), fields, fields + sizeof fields);
}

void TChunkPLTE::AppendData(std::vector<std::uint8_t>& data) const {
  const TChunkIHDR* header = owner_.Header();
  const std::span<const RgbQuad> table =
      header != nullptr ? header->ColorTable() : std::span<const RgbQuad>();
  for (std::size_t i = 0; i < count_; ++i) {
    const RgbQuad q = i < table.size() ? table[i] : RgbQuad{0, 0, 0, 0};
    data.push_back(q.red);
    data.push_back(q.green);
    data.push_back(q.blue);
  }
}

void TChunkIDAT::SaveToStream(ByteSink& out, const std::string& path) const {
  const TChunkIHDR* header = owner_.Header();
  if (header == nullptr) throw ConvertError(path, "PNG image has no header");
  EncodeImageData(*header, owner_.RowFilters, owner_.DeflateLevel, out, path);
}

void TPNGFile::Assign(const WorkBitmap& bitmap) {
  // Built aside, so that a failed import leaves the image as it was.
  TChunkList chunks;
  auto header = std::make_unique<TChunkIHDR>(*this);
  header->Import(bitmap);
  const bool indexed = header->ColorType() == kColorTypeIndexed;
  const std::uint8_t depth = header->BitDepth();
  chunks.push_back(std::move(header));
  if (indexed) {
    auto palette = std::make_unique<TChunkPLTE>(*this);
    palette->SetCount(std::size_t{1} << depth);
    chunks.push_back(std::move(palette));
  }
  chunks.push_back(std::make_unique<TChunkIDAT>(*this));
  chunks.push_back(std::make_unique<TChunkIEND>(*this));
  chunks_ = std::move(chunks);
}

const TChunkIHDR* TPNGFile::Header() const {
  for (const std::unique_ptr<TChunk>& chunk : chunks_)
    if (const auto* header = dynamic_cast<const TChunkIHDR*>(chunk.get())) return header;
  return nullptr;
}

void TPNGFile::Save(ByteSink& out, const std::string& path) const {
  if (Header() == nullptr) throw ConvertError(path, "PNG image has no header");
  out.Write(kSignature, sizeof kSignature);
  for (const std::unique_ptr<TChunk>& chunk : chunks_) chunk->SaveToStream(out, path);
}

void TPNGFile::SaveToStream(ByteSink& out) const { Save(out, {}); }

TAnimatedPNG::TAnimatedPNG(ByteSink& out, std::uint32_t frames, std::uint16_t delay_num,
                           std::uint16_t delay_den)
    : out_(out), frames_(frames), delay_num_(delay_num), delay_den_(delay_den) {}

void TAnimatedPNG::AddFrame(const WorkBitmap& bitmap) { AddFrame(bitmap, delay_num_, delay_den_); }

void TAnimatedPNG::AddFrame(const WorkBitmap& bitmap, std::uint16_t delay_num,
                            std::uint16_t delay_den) {
  if (added_ >= frames_) throw ConvertError({}, "Animated PNG has no room for another frame");
  TPNGFile png;
  png.Assign(bitmap);
  png.RowFilters = RowFilters;
  png.DeflateLevel = DeflateLevel;
  png.InterlaceMode = 0;
  const TChunkIHDR& header = *png.Header();

  // The chunks before the image data, framed as they will be written.
  MemorySink layout;
  for (const std::unique_ptr<TChunk>& chunk : png.Chunks()) {
    if (dynamic_cast<const TChunkIDAT*>(chunk.get()) != nullptr) break;
    chunk->SaveToStream(layout, {});
  }
  BeginFrame(std::move(layout.bytes));

  WriteFrameControl(out_, sequence_++, header.Width(), header.Height(), delay_num, delay_den);

  EncodeImageData(header, RowFilters, DeflateLevel, out_, {}, added_ == 0 ? nullptr : &sequence_);
  ++added_;
}

void TAnimatedPNG::BeginFrame(std::vector<std::uint8_t>&& layout) {
  if (added_ == 0) {
    layout_ = std::move(layout);
    out_.Write(kSignature, sizeof kSignature);
    out_.Write(layout_.data(), layout_.size());
    WriteAnimationControl(out_, frames_);
  } else if (layout != layout_) {
    throw ConvertError({}, "Animated PNG frames differ in size, depth or palette");
  }
}

void TAnimatedPNG::AddFrame(const WorkBitmap& bitmap, std::uint16_t delay_num,
                            std::uint16_t delay_den, int scale) {
  if (added_ >= frames_) throw ConvertError({}, "Animated PNG has no room for another frame");
  MemorySink layout;
  WriteScaledLayout(bitmap, scale, layout);
  BeginFrame(std::move(layout.bytes));
  WriteFrameControl(out_, sequence_++, static_cast<std::uint32_t>(bitmap.Width() * scale),
                    static_cast<std::uint32_t>(bitmap.Height() * scale), delay_num, delay_den);
  EncodeScaled(bitmap, scale, RowFilters, DeflateLevel, out_, added_ == 0 ? nullptr : &sequence_);
  ++added_;
}

void TAnimatedPNG::Finish() {
  if (added_ != frames_) throw ConvertError({}, "Animated PNG is missing frames");
  std::uint8_t iend[kFrameHead + kFrameTail];
  WriteChunk(out_, "IEND", iend, 0, {});
}

void WriteScaledPng(const WorkBitmap& bitmap, int scale, std::uint8_t deflate_level,
                    ByteSink& out) {
  // Made before anything is written, which checks the raster.
  MemorySink layout;
  WriteScaledLayout(bitmap, scale, layout);
  out.Write(kSignature, sizeof kSignature);
  out.Write(layout.bytes.data(), layout.bytes.size());
  EncodeScaled(bitmap, scale, 1 << kFilterSub, deflate_level, out, nullptr);
  std::uint8_t iend[kFrameHead + kFrameTail];
  WriteChunk(out, "IEND", iend, 0, {});
}

void TPNGFile::SaveToFile(const std::string& path) const {
  AtomicFile file(path);
  Save(file, path);
  file.Commit();
}

}  // namespace zxpix
