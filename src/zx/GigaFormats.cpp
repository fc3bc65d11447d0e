#include <cstring>

#include "zx/Files.h"
#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

constexpr std::size_t kMultiartistHeaderBytes = 256;
constexpr std::size_t kMode1CentreBytes = 192 * 16;  // columns 8-23, one attribute a pixel row
constexpr std::size_t kMode1OuterBytes = 24 * 16;    // columns 0-7 and 24-31, one a cell row

// Mode 1 colours columns 8-23 per pixel row from `inner` (16 bytes a row); columns 0-7 and
// 24-31 keep one attribute a cell row, from `outer` (16 bytes a cell row: the 8 left, then the
// 8 right).
RowSource MultiartistMode1Rows(const std::uint8_t* bitmap, const std::uint8_t* inner,
                               const std::uint8_t* outer) {
  return [=](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::memcpy(bits, bitmap + PixelOffset(y, 0), kColumns);
    const std::uint8_t* cell_row = outer + 16 * (y / 8);
    std::memcpy(row_attrs, cell_row, 8);
    std::memcpy(row_attrs + 8, inner + 16 * y, 16);
    std::memcpy(row_attrs + 24, cell_row + 8, 8);
  };
}

std::size_t MultiartistAttrBytes(int mode) {
  return mode == 1 ? kMode1CentreBytes + kMode1OuterBytes : kPixelBytes / mode;
}

}  // namespace

// Confirmed on real files: two 6912-byte screens, one after the other, mix into the picture.
void DecodeGigascreen(const DecodeInput& in, PictureRaster* out) {
  const std::uint8_t* other = in.data + kScreenBytes;
  const RowSource second = ScreenRows(other, other + kPixelBytes, 8);
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(ScreenRows(in.data, in.data + kPixelBytes, 8), &second, in.frames, kColumns,
              kScreenHeight, SpectrumColours(in.palette, in.flash_phase), out);
}

bool GigascreenFlashes(const std::uint8_t* data, std::size_t) {
  return AnyFlashes(data + kPixelBytes, kAttrBytes) ||
         AnyFlashes(data + kScreenBytes + kPixelBytes, kAttrBytes);
}

std::string MultiartistProblem(const std::uint8_t* data, std::size_t size, std::string_view name) {
  const char* what = FormatName(PictureFormat::kMultiartist);
  const std::size_t smallest = kMultiartistHeaderBytes + 2 * kPixelBytes + 2 * kAttrBytes;
  if (size < kMultiartistHeaderBytes)
    return std::to_string(size) + " bytes; a " + what + " has at least " + std::to_string(smallest);
  // Header: "MGH", version (not checked), mode, two border colours (not drawn).
  if (std::memcmp(data, "MGH", 3) != 0)
    return std::string("the header does not begin with \"MGH\" as a ") + what + "'s does";
  const int mode = data[4];
  if (mode != 1 && mode != 2 && mode != 4 && mode != 8)
    return "mode " + std::to_string(mode) + " in the header; a " + what + " has mode 1, 2, 4 or 8";
  const std::size_t expected =
      kMultiartistHeaderBytes + 2 * kPixelBytes + 2 * MultiartistAttrBytes(mode);
  if (size != expected)
    return std::to_string(size) + " bytes; a " + what + " of mode " + std::to_string(mode) +
           " has " + std::to_string(expected);
  // The header rules, as the decoder sees only the bytes; an extension that says otherwise
  // means a misnamed or damaged file.
  const std::string ext = LowerExtension(name);
  if (ext.size() == 3 && ext[0] == 'm' && ext[1] == 'g' && ext[2] != '0' + mode &&
      (ext[2] == '1' || ext[2] == '2' || ext[2] == '4' || ext[2] == '8'))
    return "the header says mode " + std::to_string(mode) + "; a ." + ext + " file holds mode " +
           ext[2];
  return {};
}

void DecodeMultiartist(const DecodeInput& in, PictureRaster* out) {
  const int mode = in.data[4];
  const std::uint8_t* bitmap = in.data + kMultiartistHeaderBytes;
  const std::uint8_t* attrs1 = bitmap + 2 * kPixelBytes;
  RowSource first, second;
  if (mode == 1) {
    // Both frames' inner attributes come first, then both frames' outer ones.
    const std::uint8_t* outer1 = attrs1 + 2 * kMode1CentreBytes;
    first = MultiartistMode1Rows(bitmap, attrs1, outer1);
    second = MultiartistMode1Rows(bitmap + kPixelBytes, attrs1 + kMode1CentreBytes,
                                  outer1 + kMode1OuterBytes);
  } else {
    // Confirmed on real files of mode 8; modes 2 and 4 (and mode 1 above) from one description.
    first = ScreenRows(bitmap, attrs1, mode);
    second = ScreenRows(bitmap + kPixelBytes, attrs1 + MultiartistAttrBytes(mode), mode);
  }
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(first, &second, in.frames, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out);
}

bool MultiartistFlashes(const std::uint8_t* data, std::size_t size) {
  const std::size_t start = kMultiartistHeaderBytes + 2 * kPixelBytes;
  return AnyFlashes(data + start, size - start);
}

}  // namespace zxpix::formats
