#include "zx/Formats.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "zx/Files.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

constexpr std::uint8_t kFlashBit = 0x80;        // attribute bit 7
constexpr std::uint8_t kBrightBit = 0x40;       // attribute bit 6
constexpr std::uint8_t kPlainAttribute = 0x38;  // black ink on white paper, not bright
constexpr int kColumns = kScreenWidth / 8;      // 32 byte columns in a screen row

constexpr std::size_t kUlaPlusPaletteBytes = 64;
constexpr std::size_t kUlaPlusBytes = kScreenBytes + kUlaPlusPaletteBytes;
constexpr std::size_t kHiColourBytes = 2 * kPixelBytes;
constexpr std::size_t kHiResBytes = 2 * kPixelBytes + 1;  // two bitmaps and the colour byte
constexpr std::size_t kHiResGigaBytes = 2 * kHiResBytes;
constexpr std::size_t kGigascreenBytes = 2 * kScreenBytes;
constexpr std::size_t kMultiartistHeaderBytes = 256;
constexpr std::size_t kMode1CentreBytes = 192 * 16;  // columns 8-23, one attribute a pixel row
constexpr std::size_t kMode1OuterBytes = 24 * 16;    // columns 0-7 and 24-31, one a cell row
constexpr std::size_t kIflBytes = kPixelBytes + kPixelBytes / 2;
constexpr std::size_t kMc4Bytes = kPixelBytes + kPixelBytes / 4;
constexpr std::size_t kMltBytes = 2 * kPixelBytes;
constexpr std::size_t kBorderBytes = 64 * 24 + 192 * 8 + 48 * 24;
constexpr std::size_t kBscBytes = kScreenBytes + kBorderBytes;
constexpr std::size_t kBmc4Bytes = kPixelBytes + 2 * kAttrBytes + kBorderBytes;
constexpr std::size_t kTricolorBytes = 3 * kPixelBytes;
constexpr std::size_t kChrHeaderBytes = 7;  // "chr$", width and height in cells, bytes a cell

// A picture with its own border: 64 lines above the screen, 48 below, 64 pixels either side.
constexpr int kBorderTop = 64;
constexpr int kBorderBottom = 48;
constexpr int kBorderSide = 64;
constexpr int kBorderedWidth = kScreenWidth + 2 * kBorderSide;
constexpr int kBorderedHeight = kBorderTop + kScreenHeight + kBorderBottom;

// Blue, green, red, as the raster holds a pixel.
using Bgr = std::array<std::uint8_t, 3>;

// A palette entry holds blue, red, green (indexed by colour bit).
Bgr ToBgr(const std::array<std::uint8_t, 3>& entry) { return {entry[0], entry[2], entry[1]}; }

// The two colours of each of the 256 attribute values: [0] paper, [1] ink, so that a pixel's
// bit indexes them.
using AttributeColours = std::array<std::array<Bgr, 2>, 256>;

AttributeColours SpectrumColours(const ZXPalette& palette, int flash_phase) {
  AttributeColours colours;
  for (int a = 0; a < 256; ++a) {
    const int base = (a & kBrightBit) ? 8 : 0;
    int ink = a & 7;           // bits 2-0
    int paper = (a >> 3) & 7;  // bits 5-3
    if (flash_phase != 0 && (a & kFlashBit)) std::swap(ink, paper);
    colours[a] = {ToBgr(palette[base + paper]), ToBgr(palette[base + ink])};
  }
  return colours;
}

// A ULAplus palette entry is GGGRRRBB; blue's two bits b1 b0 widen to b1 b0 (b1|b0) first.
Bgr UlaPlusColour(std::uint8_t entry) {
  const auto level = [](int v) { return static_cast<std::uint8_t>(v << 5 | v << 2 | v >> 1); };
  const int blue2 = entry & 3;
  const int blue = blue2 << 1 | (blue2 >> 1) | (blue2 & 1);
  return {level(blue), level(entry >> 5), level((entry >> 2) & 7)};
}

// Attribute bits 7-6 pick one of four groups of 16 entries: 8 inks, then 8 papers. No flash.
AttributeColours UlaPlusColours(const std::uint8_t* entries) {
  AttributeColours colours;
  for (int a = 0; a < 256; ++a) {
    const int group = 16 * (a >> 6);
    colours[a] = {UlaPlusColour(entries[group + 8 + ((a >> 3) & 7)]),
                  UlaPlusColour(entries[group + (a & 7)])};
  }
  return colours;
}

// Fills a frame's pixel row y: for each 8-pixel column its bitmap byte and its attribute.
using RowSource = std::function<void(int y, std::uint8_t* bits, std::uint8_t* attrs)>;

// The usual frame: a 6144-byte bitmap in display-file order and 32 attributes for each cell
// row of `cell_height` pixel rows, stored one cell row after another.
RowSource ScreenRows(const std::uint8_t* bitmap, const std::uint8_t* attrs, int cell_height) {
  return [=](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
    std::memcpy(bits, bitmap + PixelOffset(y, 0), kColumns);
    std::memcpy(row_attrs, attrs + kColumns * (y / cell_height), kColumns);
  };
}

// Timex 512-pixel rows: the two bitmaps' bytes alternate along the row, first bitmap first.
// Bits 5-3 of the colour byte are the ink, the paper is 7 - ink, both bright; there is no flash.
RowSource HiResRows(const std::uint8_t* data) {
  const int ink = (data[2 * kPixelBytes] >> 3) & 7;
  const std::uint8_t attr = static_cast<std::uint8_t>(kBrightBit | (7 - ink) << 3 | ink);
  return [=](int y, std::uint8_t* bits, std::uint8_t* attrs) {
    const std::uint8_t* first = data + PixelOffset(y, 0);
    const std::uint8_t* second = first + kPixelBytes;
    for (int x = 0; x < kColumns; ++x) {
      bits[2 * x] = first[x];
      bits[2 * x + 1] = second[x];
    }
    std::fill_n(attrs, 2 * kColumns, attr);
  };
}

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

// A chr$ picture's cells, row by row, each `cell_bytes` long: 8 bitmap bytes top first and then
// the attribute, twice over for two frames. Cells of 8 bytes have no attribute.
RowSource ChrRows(const std::uint8_t* cells, int width, int cell_bytes, int frame) {
  return [=](int y, std::uint8_t* bits, std::uint8_t* attrs) {
    const std::uint8_t* cell =
        cells + static_cast<std::size_t>(cell_bytes) * width * (y / 8) + 9 * frame;
    for (int x = 0; x < width; ++x, cell += cell_bytes) {
      bits[x] = cell[y % 8];
      attrs[x] = cell_bytes == 8 ? kPlainAttribute : cell[8];
    }
  };
}

// Every format paints every pixel, so a raster reused at the same size is not cleared first.
void Allocate(int width, int height, PictureRaster* out) {
  out->width = width;
  out->height = height;
  out->bgr.resize(3 * static_cast<std::size_t>(width) * height);
}

void PaintRow(const std::uint8_t* bits, const std::uint8_t* attrs, int columns,
              const AttributeColours& colours, std::uint8_t* out) {
  for (int x = 0; x < columns; ++x) {
    const auto& pair = colours[attrs[x]];
    const unsigned p = bits[x];
    // Bit 7 is the leftmost pixel; indexing by the bit spares a branch that dithered
    // pictures would mispredict.
    for (int i = 7; i >= 0; --i, out += 3) std::memcpy(out, pair[(p >> i) & 1].data(), 3);
  }
}

// Paints `rows` rows of `columns` byte columns at (left, top) of `out`, each row `repeat` times.
// With a second frame each channel is the mean of the two frames' (rounded down), as the eye
// sees two pictures shown in turn at 50 Hz.
void PaintFrames(const RowSource& first, const RowSource* second, int columns, int rows,
                 const AttributeColours& colours, PictureRaster* out, int left = 0, int top = 0,
                 int repeat = 1) {
  const std::size_t row_bytes = 24 * static_cast<std::size_t>(columns);
  std::vector<std::uint8_t> bits(columns), attrs(columns), other(second ? row_bytes : 0);
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* dst = out->Row(top + repeat * y) + 3 * left;
    first(y, bits.data(), attrs.data());
    PaintRow(bits.data(), attrs.data(), columns, colours, dst);
    if (second) {
      (*second)(y, bits.data(), attrs.data());
      PaintRow(bits.data(), attrs.data(), columns, colours, other.data());
      for (std::size_t i = 0; i < row_bytes; ++i)
        dst[i] = static_cast<std::uint8_t>((dst[i] + other[i]) / 2);
    }
    for (int r = 1; r < repeat; ++r)
      std::memcpy(out->Row(top + repeat * y + r) + 3 * left, dst, row_bytes);
  }
}

// Each border byte is two 8-pixel blocks in normal colours: bits 2-0 the left, 5-3 the right.
void PaintBorderBytes(const std::uint8_t* bytes, int count, const std::array<Bgr, 8>& normal,
                      std::uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    for (const int colour : {bytes[i] & 7, (bytes[i] >> 3) & 7}) {
      const Bgr& e = normal[colour];
      for (int k = 0; k < 8; ++k, out += 3) std::memcpy(out, e.data(), 3);
    }
  }
}

// The border bytes: 64 lines of 24 above, 192 lines of 8 beside the screen (4 left, 4 right),
// 48 lines of 24 below.
void PaintBorder(const std::uint8_t* border, const ZXPalette& palette, PictureRaster* out) {
  std::array<Bgr, 8> normal;
  for (int c = 0; c < 8; ++c) normal[c] = ToBgr(palette[c]);
  constexpr int kWide = kBorderedWidth / 16;  // bytes in a line above or below
  constexpr int kSide = kBorderSide / 16;     // bytes on either side
  for (int y = 0; y < kBorderTop; ++y, border += kWide)
    PaintBorderBytes(border, kWide, normal, out->Row(y));
  for (int y = kBorderTop; y < kBorderTop + kScreenHeight; ++y, border += 2 * kSide) {
    PaintBorderBytes(border, kSide, normal, out->Row(y));
    PaintBorderBytes(border + kSide, kSide, normal, out->Row(y) + 3 * (kBorderSide + kScreenWidth));
  }
  for (int y = kBorderTop + kScreenHeight; y < kBorderedHeight; ++y, border += kWide)
    PaintBorderBytes(border, kWide, normal, out->Row(y));
}

// Three bitmaps in display-file order, red, green and blue: each set bit lights its channel
// at the bright level.
void PaintTricolor(const std::uint8_t* data, const ZXPalette& palette, PictureRaster* out) {
  std::array<Bgr, 8> bright;
  for (int c = 0; c < 8; ++c) bright[c] = ToBgr(palette[8 + c]);
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* red = data + PixelOffset(y, 0);
    const std::uint8_t* green = red + kPixelBytes;
    const std::uint8_t* blue = green + kPixelBytes;
    std::uint8_t* dst = out->Row(y);
    for (int x = 0; x < kColumns; ++x) {
      for (int i = 7; i >= 0; --i, dst += 3) {
        // colour bit 0 blue, 1 red, 2 green
        const int c = (blue[x] >> i & 1) | (red[x] >> i & 1) << 1 | (green[x] >> i & 1) << 2;
        std::memcpy(dst, bright[c].data(), 3);
      }
    }
  }
}

std::size_t FixedSize(PictureFormat format) {
  switch (format) {
    case PictureFormat::kUlaPlus:
      return kUlaPlusBytes;
    case PictureFormat::kTimexHiColour:
      return kHiColourBytes;
    case PictureFormat::kTimexHiRes:
      return kHiResBytes;
    case PictureFormat::kHiResGiga:
      return kHiResGigaBytes;
    case PictureFormat::kGigascreen:
      return kGigascreenBytes;
    case PictureFormat::kMulticolour2:
      return kIflBytes;
    case PictureFormat::kMulticolour4:
      return kMc4Bytes;
    case PictureFormat::kMulticolour1:
    case PictureFormat::kMulticolourLinear:
      return kMltBytes;
    case PictureFormat::kBorderScreen:
      return kBscBytes;
    case PictureFormat::kBorderMulticolour:
      return kBmc4Bytes;
    case PictureFormat::kAttributes53c:
      return kAttrBytes;
    case PictureFormat::kTricolor:
      return kTricolorBytes;
    default:
      return 0;  // any size, or one that the header gives
  }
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

std::string ChrProblem(const std::uint8_t* data, std::size_t size) {
  const char* what = FormatName(PictureFormat::kChr);
  if (size < kChrHeaderBytes)
    return std::to_string(size) + " bytes; a " + what + " has a header of " +
           std::to_string(kChrHeaderBytes);
  if (std::memcmp(data, "chr$", 4) != 0)
    return std::string("the header does not begin with \"chr$\" as a ") + what + "'s does";
  const int width = data[4], height = data[5], cell_bytes = data[6];
  if (cell_bytes != 8 && cell_bytes != 9 && cell_bytes != 18)
    return "cells of " + std::to_string(cell_bytes) + " bytes in the header; a " + what +
           " has cells of 8, 9 or 18";
  const std::string cells = std::to_string(width) + "x" + std::to_string(height) + " cells";
  // An empty picture has nothing to show and no image file can hold it.
  if (width == 0 || height == 0)
    return "the header asks for " + cells + "; a " + what + " has at least one";
  const std::size_t expected =
      kChrHeaderBytes + static_cast<std::size_t>(width) * height * cell_bytes;
  if (size != expected)
    return std::to_string(size) + " bytes; a " + what + " whose header asks for " + cells + " of " +
           std::to_string(cell_bytes) + " bytes has 7 + " + std::to_string(width) + "*" +
           std::to_string(height) + "*" + std::to_string(cell_bytes) + " = " +
           std::to_string(expected);
  return {};
}

// Why `size` bytes cannot be a picture of this format; empty when they can.
std::string SizeProblem(PictureFormat format, const std::uint8_t* data, std::size_t size,
                        std::string_view name) {
  switch (format) {
    case PictureFormat::kScreen:
      return {};
    case PictureFormat::kMultiartist:
      return MultiartistProblem(data, size, name);
    case PictureFormat::kChr:
      return ChrProblem(data, size);
    default:
      break;
  }
  const std::size_t expected = FixedSize(format);
  if (size == expected) return {};
  return std::to_string(size) + " bytes; a " + FormatName(format) + " has " +
         std::to_string(expected);
}

// Whether one of `count` attributes, `stride` apart, flashes visibly: bit 7 set, ink and
// paper different.
bool AnyFlashes(const std::uint8_t* attrs, std::size_t count, std::size_t stride = 1) {
  for (std::size_t i = 0; i < count; i += stride) {
    const std::uint8_t a = attrs[i];
    if ((a & kFlashBit) && (a & 7) != ((a >> 3) & 7)) return true;
  }
  return false;
}

}  // namespace

std::optional<PictureFormat> PictureFormatOf(std::string_view name, std::uint64_t size) {
  const std::string ext = LowerExtension(name);
  if (ext == "scr") {
    switch (size) {
      case kUlaPlusBytes:
        return PictureFormat::kUlaPlus;
      case kHiColourBytes:
        return PictureFormat::kTimexHiColour;
      case kHiResBytes:
        return PictureFormat::kTimexHiRes;
      default:
        return PictureFormat::kScreen;
    }
  }
  static const struct {
    const char* ext;
    PictureFormat format;
  } kByExtension[] = {
      {"hrg", PictureFormat::kHiResGiga},     {"img", PictureFormat::kGigascreen},
      {"mg1", PictureFormat::kMultiartist},   {"mg2", PictureFormat::kMultiartist},
      {"mg4", PictureFormat::kMultiartist},   {"mg8", PictureFormat::kMultiartist},
      {"ifl", PictureFormat::kMulticolour2},  {"mc4", PictureFormat::kMulticolour4},
      {"mlt", PictureFormat::kMulticolour1},  {"mc", PictureFormat::kMulticolourLinear},
      {"bsc", PictureFormat::kBorderScreen},  {"bmc4", PictureFormat::kBorderMulticolour},
      {"atr", PictureFormat::kAttributes53c}, {"53c", PictureFormat::kAttributes53c},
      {"3", PictureFormat::kTricolor},        {"ch$", PictureFormat::kChr},
      {"chr$", PictureFormat::kChr},          {"ch-", PictureFormat::kChr},
  };
  for (const auto& e : kByExtension)
    if (ext == e.ext) return e.format;
  return std::nullopt;
}

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kScreen:
      return "screen";
    case PictureFormat::kUlaPlus:
      return "ulaplus picture";
    case PictureFormat::kTimexHiColour:
      return "timex hi-colour picture";
    case PictureFormat::kTimexHiRes:
      return "timex hi-res picture";
    case PictureFormat::kHiResGiga:
      return "hi-res gigascreen picture";
    case PictureFormat::kGigascreen:
      return "gigascreen picture";
    case PictureFormat::kMultiartist:
      return "multiartist picture";
    case PictureFormat::kMulticolour2:
      return "multicolour 8x2 picture";
    case PictureFormat::kMulticolour4:
      return "multicolour 8x4 picture";
    case PictureFormat::kMulticolour1:
      return "multicolour 8x1 picture";
    case PictureFormat::kMulticolourLinear:
      return "linear multicolour 8x1 picture";
    case PictureFormat::kBorderScreen:
      return "border screen";
    case PictureFormat::kBorderMulticolour:
      return "border multicolour picture";
    case PictureFormat::kAttributes53c:
      return "53c attribute picture";
    case PictureFormat::kTricolor:
      return "tricolor picture";
    case PictureFormat::kChr:
      return "chr$ picture";
  }
  return "picture";
}

void CheckPictureSize(PictureFormat format, const std::uint8_t* data, std::size_t size,
                      std::string_view name) {
  const std::string problem = SizeProblem(format, data, size, name);
  if (!problem.empty()) throw FormatError(problem);
}

void DecodePicture(PictureFormat format, const std::uint8_t* data, std::size_t size,
                   const ZXPalette& palette, int flash_phase, PictureRaster* out) {
  if (format == PictureFormat::kScreen)
    throw std::invalid_argument("a plain screen is decoded by TZXImage");
  CheckPictureSize(format, data, size);
  const AttributeColours colours = SpectrumColours(palette, flash_phase);
  const std::uint8_t* attrs = data + kPixelBytes;  // where most formats keep them
  switch (format) {
    case PictureFormat::kScreen:
      break;
    case PictureFormat::kUlaPlus:
      Allocate(kScreenWidth, kScreenHeight, out);
      PaintFrames(ScreenRows(data, attrs, 8), nullptr, kColumns, kScreenHeight,
                  UlaPlusColours(data + kScreenBytes), out);
      break;
    case PictureFormat::kTimexHiColour: {
      // Row y's attributes sit where its bitmap row does, 6144 bytes on.
      const RowSource rows = [data](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
        std::memcpy(bits, data + PixelOffset(y, 0), kColumns);
        std::memcpy(row_attrs, data + kPixelBytes + PixelOffset(y, 0), kColumns);
      };
      Allocate(kScreenWidth, kScreenHeight, out);
      PaintFrames(rows, nullptr, kColumns, kScreenHeight, colours, out);
      break;
    }
    case PictureFormat::kTimexHiRes:
      Allocate(2 * kScreenWidth, 2 * kScreenHeight, out);
      PaintFrames(HiResRows(data), nullptr, 2 * kColumns, kScreenHeight, colours, out, 0, 0, 2);
      break;
    case PictureFormat::kHiResGiga: {
      // The frames are mixed evenly, so which is shown first does not matter.
      const RowSource second = HiResRows(data + kHiResBytes);
      Allocate(2 * kScreenWidth, 2 * kScreenHeight, out);
      PaintFrames(HiResRows(data), &second, 2 * kColumns, kScreenHeight, colours, out, 0, 0, 2);
      break;
    }
    case PictureFormat::kGigascreen: {
      const std::uint8_t* other = data + kScreenBytes;
      const RowSource second = ScreenRows(other, other + kPixelBytes, 8);
      Allocate(kScreenWidth, kScreenHeight, out);
      PaintFrames(ScreenRows(data, attrs, 8), &second, kColumns, kScreenHeight, colours, out);
      break;
    }
    case PictureFormat::kMultiartist: {
      const int mode = data[4];
      const std::uint8_t* bitmap = data + kMultiartistHeaderBytes;
      const std::uint8_t* attrs1 = bitmap + 2 * kPixelBytes;
      RowSource first, second;
      if (mode == 1) {
        // Both frames' inner attributes come first, then both frames' outer ones.
        const std::uint8_t* outer1 = attrs1 + 2 * kMode1CentreBytes;
        first = MultiartistMode1Rows(bitmap, attrs1, outer1);
        second = MultiartistMode1Rows(bitmap + kPixelBytes, attrs1 + kMode1CentreBytes,
                                      outer1 + kMode1OuterBytes);
      } else {
        first = ScreenRows(bitmap, attrs1, mode);
        second = ScreenRows(bitmap + kPixelBytes, attrs1 + MultiartistAttrBytes(mode), mode);
      }
      Allocate(kScreenWidth, kScreenHeight, out);
      PaintFrames(first, &second, kColumns, kScreenHeight, colours, out);
      break;
    }
    case PictureFormat::kMulticolour2:
    case PictureFormat::kMulticolour4:
    case PictureFormat::kMulticolour1: {
      const int cell_height = format == PictureFormat::kMulticolour2   ? 2
                              : format == PictureFormat::kMulticolour4 ? 4
                                                                       : 1;
      Allocate(kScreenWidth, kScreenHeight, out);
      PaintFrames(ScreenRows(data, attrs, cell_height), nullptr, kColumns, kScreenHeight, colours,
                  out);
      break;
    }
    case PictureFormat::kMulticolourLinear: {
      const RowSource rows = [data](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
        std::memcpy(bits, data + kColumns * y, kColumns);
        std::memcpy(row_attrs, data + kPixelBytes + kColumns * y, kColumns);
      };
      Allocate(kScreenWidth, kScreenHeight, out);
      PaintFrames(rows, nullptr, kColumns, kScreenHeight, colours, out);
      break;
    }
    case PictureFormat::kBorderScreen:
      Allocate(kBorderedWidth, kBorderedHeight, out);
      PaintFrames(ScreenRows(data, attrs, 8), nullptr, kColumns, kScreenHeight, colours, out,
                  kBorderSide, kBorderTop);
      PaintBorder(data + kScreenBytes, palette, out);
      break;
    case PictureFormat::kBorderMulticolour: {
      // The bitmap in display-file order, as in every other screen-sized bitmap here; the
      // attributes of pixel lines 0-3 of each cell, then those of lines 4-7.
      const RowSource rows = [data](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
        std::memcpy(bits, data + PixelOffset(y, 0), kColumns);
        const std::size_t half = (y & 4) ? kAttrBytes : 0;
        std::memcpy(row_attrs, data + kPixelBytes + half + kColumns * (y / 8), kColumns);
      };
      Allocate(kBorderedWidth, kBorderedHeight, out);
      PaintFrames(rows, nullptr, kColumns, kScreenHeight, colours, out, kBorderSide, kBorderTop);
      PaintBorder(data + kPixelBytes + 2 * kAttrBytes, palette, out);
      break;
    }
    case PictureFormat::kAttributes53c: {
      // Ink where x + y is odd: 01010101 on even rows, 10101010 on odd ones.
      const RowSource rows = [data](int y, std::uint8_t* bits, std::uint8_t* row_attrs) {
        std::fill_n(bits, kColumns, (y & 1) ? 0xAA : 0x55);
        std::memcpy(row_attrs, data + kColumns * (y / 8), kColumns);
      };
      Allocate(kScreenWidth, kScreenHeight, out);
      PaintFrames(rows, nullptr, kColumns, kScreenHeight, colours, out);
      break;
    }
    case PictureFormat::kTricolor:
      Allocate(kScreenWidth, kScreenHeight, out);
      PaintTricolor(data, palette, out);
      break;
    case PictureFormat::kChr: {
      const int width = data[4], height = data[5], cell_bytes = data[6];
      const std::uint8_t* cells = data + kChrHeaderBytes;
      // Cells of 18 bytes hold two frames, mixed as a gigascreen's are.
      const RowSource second = ChrRows(cells, width, cell_bytes, 1);
      Allocate(8 * width, 8 * height, out);
      PaintFrames(ChrRows(cells, width, cell_bytes, 0), cell_bytes == 18 ? &second : nullptr, width,
                  8 * height, colours, out);
      break;
    }
  }
}

bool PictureFlashes(PictureFormat format, const std::uint8_t* data, std::size_t size) {
  if (!SizeProblem(format, data, size, {}).empty()) return false;
  switch (format) {
    case PictureFormat::kScreen:
      return size > kPixelBytes &&
             AnyFlashes(data + kPixelBytes, std::min(size, kScreenBytes) - kPixelBytes);
    case PictureFormat::kTimexHiColour:
    case PictureFormat::kMulticolour2:
    case PictureFormat::kMulticolour4:
    case PictureFormat::kMulticolour1:
    case PictureFormat::kMulticolourLinear:
      return AnyFlashes(data + kPixelBytes, size - kPixelBytes);
    case PictureFormat::kGigascreen:
      return AnyFlashes(data + kPixelBytes, kAttrBytes) ||
             AnyFlashes(data + kScreenBytes + kPixelBytes, kAttrBytes);
    case PictureFormat::kMultiartist: {
      const std::size_t start = kMultiartistHeaderBytes + 2 * kPixelBytes;
      return AnyFlashes(data + start, size - start);
    }
    case PictureFormat::kBorderScreen:
      return AnyFlashes(data + kPixelBytes, kAttrBytes);
    case PictureFormat::kBorderMulticolour:
      return AnyFlashes(data + kPixelBytes, 2 * kAttrBytes);
    case PictureFormat::kAttributes53c:
      return AnyFlashes(data, kAttrBytes);
    case PictureFormat::kChr: {
      const int cell_bytes = data[6];
      if (cell_bytes == 8) return false;
      // Every 9th byte from the 9th is an attribute, in cells of one frame or two.
      return AnyFlashes(data + kChrHeaderBytes + 8, size - kChrHeaderBytes - 8, 9);
    }
    case PictureFormat::kUlaPlus:
    case PictureFormat::kTimexHiRes:
    case PictureFormat::kHiResGiga:
    case PictureFormat::kTricolor:
      return false;
  }
  return false;
}

bool HasOwnBorder(PictureFormat format) {
  return format == PictureFormat::kBorderScreen || format == PictureFormat::kBorderMulticolour;
}

}  // namespace zxpix
