#include "output/BmpWriter.h"

#include <cstdint>
#include <vector>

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

}  // namespace

void WriteBmp(const WorkBitmap& bitmap, ByteSink& out) {
  const BitmapInfoHeader& h = bitmap.Header();
  std::vector<std::uint8_t> head;
  head.reserve(14 + 40 + 12 + 4 * 256);

  std::vector<RgbQuad> table(bitmap.ColorTable().begin(), bitmap.ColorTable().end());
  if (h.biBitCount > 8)
    for (const RgbColor& c : bitmap.PaletteEntries()) table.push_back({c.blue, c.green, c.red, 0});
  const bool masks = h.biBitCount > 8 && h.biCompression == kBiBitfields;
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
  out.Write(head.data(), head.size());
  out.Write(bitmap.Bits().data(), bitmap.Bits().size());
}

void WriteBmp(const WorkBitmap& bitmap, const std::string& path) {
  AtomicFile file(path);
  WriteBmp(bitmap, file);
  file.Commit();
}

}  // namespace zxpix
