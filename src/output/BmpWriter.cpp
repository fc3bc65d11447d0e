#include "output/BmpWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "output/Error.h"

namespace zxpix {
namespace {

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// The file header, `h`, the 16-bit masks when `masks`, and `table`: everything before the
// pixels.
std::vector<std::uint8_t> Head(const BitmapInfoHeader& h, bool masks,
                               const std::vector<RgbQuad>& table) {
  std::vector<std::uint8_t> head;
  head.reserve(14 + 40 + 12 + 4 * 256);
  const std::uint32_t off_bits =
      14 + h.biSize + (masks ? 12 : 0) + 4 * static_cast<std::uint32_t>(table.size());

  head.push_back('B');
  head.push_back('M');
  Put32(head, off_bits + h.biSizeImage);
  Put32(head, 0);  // two reserved words
  Put32(head, off_bits);

  Put32(head, h.biSize);
  Put32(head, static_cast<std::uint32_t>(h.biWidth));
  Put32(head, static_cast<std::uint32_t>(h.biHeight));
  Put16(head, h.biPlanes);
  Put16(head, h.biBitCount);
  Put32(head, h.biCompression);
  Put32(head, h.biSizeImage);
  Put32(head, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  Put32(head, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  Put32(head, static_cast<std::uint32_t>(table.size()));  // biClrUsed
  Put32(head, h.biClrImportant);
  if (masks) {
    Put32(head, kMaskRed16);
    Put32(head, kMaskGreen16);
    Put32(head, kMaskBlue16);
  }
  for (const RgbQuad& q : table) {
    head.push_back(q.blue);
    head.push_back(q.green);
    head.push_back(q.red);
    head.push_back(0);
  }
  return head;
}

// Throws ConvertError unless a BMP of `width` x `height` pixels of `bits` each has a size, with
// the largest head, that its 32-bit fields hold.
void CheckFileSize(int bits, std::int64_t width, std::int64_t height) {
  constexpr std::int64_t kMostHead = 14 + 40 + 12 + 4 * 256;
  if (width > INT32_MAX || height > INT32_MAX ||
      (width * bits + 31) / 32 * 4 * height > std::int64_t{UINT32_MAX} - kMostHead)
    throw ConvertError({}, "Image too large for BMP");
}

// Gathers what is written into pieces of up to a megabyte: a file is written unbuffered, and
// an image row by row would be many small writes.
class Pieces {
 public:
  Pieces(ByteSink& out, std::size_t total)
      : out_(out), most_(std::min<std::size_t>(total, 1 << 20)) {
    piece_.reserve(most_);
  }
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  void Write(const std::uint8_t* data, std::size_t size) {
    if (piece_.size() + size > most_) Flush();
    if (size >= most_) return out_.Write(data, size);
    piece_.insert(piece_.end(), data, data + size);
  }
  void Flush() {
    if (!piece_.empty()) out_.Write(piece_.data(), piece_.size());
    piece_.clear();
  }

 private:
  ByteSink& out_;
  const std::size_t most_;
  std::vector<std::uint8_t> piece_;
};

}  // namespace

void WriteBmp(const WorkBitmap& bitmap, ByteSink& out) { WriteScaledBmp(bitmap, 1, out); }

void WriteScaledBmp(const WorkBitmap& bitmap, int scale, ByteSink& out) {
  if (scale < 1) throw std::invalid_argument("Scale factor out of range");
  BitmapInfoHeader h = bitmap.Header();
  // The enlarged raster is never made: only the file's sizes must fit in their 32 bits.
  if (scale > 1)
    CheckFileSize(h.biBitCount, std::int64_t{h.biWidth} * scale, std::int64_t{h.biHeight} * scale);
  std::vector<RgbQuad> table(bitmap.ColorTable().begin(), bitmap.ColorTable().end());
  if (h.biBitCount > 8)
    for (const RgbColor& c : bitmap.PaletteEntries()) table.push_back({c.blue, c.green, c.red, 0});
  const bool masks = h.biBitCount > 8 && h.biCompression == kBiBitfields;
  if (scale == 1) {
    const std::vector<std::uint8_t> head = Head(h, masks, table);
    out.Write(head.data(), head.size());
    out.Write(bitmap.Bits().data(), bitmap.Bits().size());
    return;
  }
  // The header of the enlarged raster, then its rows, bottom first, each enlarged as written.
  const int height = h.biHeight;
  h.biWidth *= scale;
  h.biHeight *= scale;
  const std::size_t row = BytesPerRowFor(h.biBitCount, h.biWidth);
  h.biSizeImage = static_cast<std::uint32_t>(row * static_cast<std::size_t>(h.biHeight));
  const std::vector<std::uint8_t> head = Head(h, masks, table);
  out.Write(head.data(), head.size());
  Pieces pieces(out, h.biSizeImage);
  std::vector<std::uint8_t> wide(row);
  for (int y = height - 1; y >= 0; --y) {
    bitmap.ScaledRow(y, scale, wide.data());
    for (int k = 0; k < scale; ++k) pieces.Write(wide.data(), row);
  }
  pieces.Flush();
}

void WriteBmp(const IndexedImage& image, ByteSink& out, int scale) {
  if (image.FrameCount() == 0) throw ConvertError({}, "BMP image has no frame");
  if (scale < 1) throw std::invalid_argument("Scale factor out of range");
  const int width = image.Width(), height = image.Height();
  const int bits = PaletteBits(image.Palette().size(), true);
  CheckFileSize(bits, std::int64_t{width} * scale, std::int64_t{height} * scale);
  BitmapInfoHeader h;
  h.biWidth = width * scale;
  h.biHeight = height * scale;
  h.biBitCount = static_cast<std::uint16_t>(bits);
  const std::size_t row = BytesPerRowFor(bits, h.biWidth);
  h.biSizeImage = static_cast<std::uint32_t>(row * static_cast<std::size_t>(h.biHeight));
  std::vector<RgbQuad> table;
  for (const RgbColor& c : image.Palette()) table.push_back({c.blue, c.green, c.red, 0});
  const std::vector<std::uint8_t> head = Head(h, false, table);
  Pieces pieces(out, head.size() + h.biSizeImage);
  pieces.Write(head.data(), head.size());

  // Stored bottom-up, each row enlarged as it is written, leftmost pixel in the high bits.
  std::vector<std::uint8_t> dst(row);
  const int per_byte = 8 / bits;
  for (int y = height - 1; y >= 0; --y) {
    const std::uint8_t* indices = image.Frame(0).data() + static_cast<std::size_t>(y) * width;
    std::fill(dst.begin(), dst.end(), 0);
    for (int x = 0, at = 0; x < width; ++x)
      for (int k = 0; k < scale; ++k, ++at) {
        if (bits == 8)
          dst[at] = indices[x];
        else
          dst[at / per_byte] |=
              static_cast<std::uint8_t>(indices[x] << (8 - bits * (at % per_byte + 1)));
      }
    for (int k = 0; k < scale; ++k) pieces.Write(dst.data(), row);
  }
  pieces.Flush();
}

void WriteBmp(const WorkBitmap& bitmap, const std::string& path) {
  AtomicFile file(path);
  WriteBmp(bitmap, file);
  file.Commit();
}

}  // namespace zxpix
