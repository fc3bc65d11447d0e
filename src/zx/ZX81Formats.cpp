#include <array>
#include <cstring>

#include "zx/FormatKit.h"
#include "zx/SpectrumFont.h"

namespace zxpix::formats {
namespace {

// The 64 characters of the ZX81's ROM (at 0x1E00), codes 0-63: space, ten block graphics,
// punctuation, digits, letters. All but the graphics draw as the Spectrum ROM's same characters
// do (compared glyph by glyph with the public listing of the ZX81's set in DeZog's documentation,
// documentation/zx81/extra/zx81-standard-chars.asm, and Open81's font table).
constexpr Glyph kZx81Graphics[10] = {
    {0xF0, 0xF0, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00},  // upper left quarter
    {0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00},  // upper right quarter
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},  // upper half
    {0x00, 0x00, 0x00, 0x00, 0xF0, 0xF0, 0xF0, 0xF0},  // lower left quarter
    {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0},  // left half
    {0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0},  // upper right and lower left
    {0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xF0, 0xF0, 0xF0},  // all but the lower right
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},  // grey
    {0x00, 0x00, 0x00, 0x00, 0xAA, 0x55, 0xAA, 0x55},  // grey lower half
    {0xAA, 0x55, 0xAA, 0x55, 0x00, 0x00, 0x00, 0x00},  // grey upper half
};
// The Spectrum's code of each ZX81 character from 11 on (0x60 is the pound sign there).
constexpr char kZx81Characters[] = "\"\x60$:?()><=+-*/;,.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(sizeof kZx81Characters - 1 == 53);

constexpr std::array<Glyph, 64> kZx81Font = [] {
  std::array<Glyph, 64> font{};
  font[0] = kSpectrumFont[0];
  for (int i = 0; i < 10; ++i) font[1 + i] = kZx81Graphics[i];
  for (int i = 0; i < 53; ++i) font[11 + i] = kSpectrumFont[kZx81Characters[i] - 32];
  return font;
}();

// The ZX80 orders its 64 characters otherwise (the code points of the ZX80 character set as
// Wikipedia tabulates them): space, ", ten block graphics, then pound $ : ? ( ) - + * / = > < ;
// , . and the digits and letters. The ZX81's set was derived from it, and its glyphs stand in
// for the ZX80's: its ROM is said to draw * 0 $ C G J a little otherwise, but no public listing
// of its glyphs was found. The two block graphics that the ZX81 lacks are built here.
constexpr Glyph kLowerRight = {0x00, 0x00, 0x00, 0x00, 0x0F, 0x0F, 0x0F, 0x0F};
constexpr Glyph kLowerHalf = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

Glyph Zx80Glyph(int code) {
  // ZX81 code of each ZX80 code 0-27 where the ZX81 has the glyph; -1 for the two it lacks.
  static constexpr int kZx81Code[28] = {0,  11, 5,  -1, 1,  2,  4,  -1, 6,  8,  9,  10, 12, 13,
                                        14, 15, 16, 17, 22, 21, 23, 24, 20, 18, 19, 25, 26, 27};
  if (code >= 28) return kZx81Font[code];
  if (code == 3) return kLowerHalf;
  if (code == 7) return kLowerRight;
  return kZx81Font[kZx81Code[code]];
}

constexpr int kCells = kColumns * 24;
// The display file as the machine keeps it when expanded: a NEWLINE (118) first and after each
// line of 32 characters.
constexpr std::size_t kDisplayFileBytes = 1 + 24 * (kColumns + 1);

// Black ink on white paper, at the normal level, as the machines showed them; bit 7 of a code
// draws its glyph in inverse video, and codes 64-127 and 192-255 (keywords and controls, which
// the display file never holds) are blank.
void DecodeCharacters(const std::uint8_t* data, std::size_t size, const ZXPalette& palette,
                      bool zx80, PictureRaster* out) {
  std::array<std::uint8_t, kCells> codes;
  for (int i = 0; i < kCells; ++i)
    codes[i] = size == kDisplayFileBytes ? data[1 + (i / kColumns) * (kColumns + 1) + i % kColumns]
                                         : data[i];
  const RowSource rows = [&](int y, std::uint8_t* bits, std::uint8_t* attrs) {
    for (int x = 0; x < kColumns; ++x) {
      const std::uint8_t code = codes[kColumns * (y / 8) + x];
      const bool shown = (code & 0x40) == 0;
      const Glyph glyph = zx80 ? Zx80Glyph(code & 63) : kZx81Font[code & 63];
      bits[x] = !shown ? 0 : (code & 0x80) ? ~glyph[y % 8] : glyph[y % 8];
      attrs[x] = kPlainAttribute;
    }
  };
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(rows, nullptr, {}, kColumns, kScreenHeight, SpectrumColours(palette, 0), out);
}

// 32x24 character codes, a line after another; or the expanded display file.
std::string CharacterScreenProblem(const std::uint8_t*, std::size_t size, PictureFormat format) {
  if (size == kCells || size == kDisplayFileBytes) return {};
  return std::to_string(size) + " bytes; a " + FormatName(format) + " has " +
         std::to_string(kCells) + " or " + std::to_string(kDisplayFileBytes);
}

}  // namespace

std::string Zx81Problem(const std::uint8_t* data, std::size_t size, std::string_view) {
  return CharacterScreenProblem(data, size, PictureFormat::kZx81);
}
std::string Zx80Problem(const std::uint8_t* data, std::size_t size, std::string_view) {
  return CharacterScreenProblem(data, size, PictureFormat::kZx80);
}

void DecodeZx81(const DecodeInput& in, PictureRaster* out) {
  DecodeCharacters(in.data, in.size, in.palette, false, out);
}
void DecodeZx80(const DecodeInput& in, PictureRaster* out) {
  DecodeCharacters(in.data, in.size, in.palette, true, out);
}

}  // namespace zxpix::formats
