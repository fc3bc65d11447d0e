#include "output/BmpWriter.h"

#include <cstdint>
#include <cstring>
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

}  // namespace

void WriteBmp(const WorkBitmap& bitmap, ByteSink& out) {
  const BitmapInfoHeader& h = bitmap.Header();
  std::vector<RgbQuad> table(bitmap.ColorTable().begin(), bitmap.ColorTable().end());
  if (h.biBitCount > 8)
    for (const RgbColor& c : bitmap.PaletteEntries()) table.push_back({c.blue, c.green, c.red, 0});
  const bool masks = h.biBitCount > 8 && h.biCompression == kBiBitfields;
  const std::vector<std::uint8_t> head = Head(h, masks, table);
  out.Write(head.data(), head.size());
  out.Write(bitmap.Bits().data(), bitmap.Bits().size());
}

void WriteBmp(const IndexedImage& image, ByteSink& out) {
  if (image.FrameCount() == 0) throw ConvertError({}, "BMP image has no frame");
  const int width = image.Width(), height = image.Height();
  const int bits = PaletteBits(image.Palette().size(), true);
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<std::uint16_t>(bits);
  const std::size_t row = BytesPerRowFor(bits, width);
  h.biSizeImage = static_cast<std::uint32_t>(row * static_cast<std::size_t>(height));
  std::vector<RgbQuad> table;
  for (const RgbColor& c : image.Palette()) table.push_back({c.blue, c.green, c.red, 0});
  std::vector<std::uint8_t> data = Head(h, false, table);
  const std::size_t start = data.size();
  data.resize(start + h.biSizeImage, 0);

  const std::uint8_t* indices = image.Frame(0).data();
  const int per_byte = 8 / bits;
  for (int y = 0; y < height; ++y, indices += width) {
    // Stored bottom-up, leftmost pixel in the high bits.
    std::uint8_t* dst = data.data() + start + static_cast<std::size_t>(height - 1 - y) * row;
    if (bits == 8) {
      std::memcpy(dst, indices, static_cast<std::size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x)
      dst[x / per_byte] |= static_cast<std::uint8_t>(indices[x] << (8 - bits * (x % per_byte + 1)));
  }
  out.Write(data.data(), data.size());
}

void WriteBmp(const WorkBitmap& bitmap, const std::string& path) {
  AtomicFile file(path);
  WriteBmp(bitmap, file);
  file.Commit();
}

}  // namespace zxpix
