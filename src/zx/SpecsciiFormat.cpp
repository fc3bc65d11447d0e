#include <array>
#include <cstring>

#include "zx/FormatKit.h"
#include "zx/SpectrumFont.h"

namespace zxpix::formats {
namespace {

// The control codes of PRINT that the stream uses, each followed by its parameters.
constexpr std::uint8_t kComma = 6, kEnter = 13, kInk = 16, kPaper = 17, kFlash = 18, kBright = 19,
                       kInverse = 20, kOver = 21, kAt = 22, kTab = 23;

int Parameters(std::uint8_t code) {
  if (code >= kInk && code <= kOver) return 1;
  return code == kAt || code == kTab ? 2 : 0;
}

// The glyph of a printable code: the ROM's 32-127; 128-143 the block graphics, whose bits 0-3
// light the top right, top left, bottom right and bottom left quarters; 144-164 the user
// graphics, which the machine starts with as copies of the letters A-U.
Glyph GlyphOf(std::uint8_t code) {
  if (code < 128) return kSpectrumFont[code - 32];
  if (code >= 144) return kSpectrumFont['A' - 32 + code - 144];
  Glyph g{};
  for (int line = 0; line < 8; ++line) {
    const int half = line < 4 ? 0 : 2;
    g[line] =
        static_cast<std::uint8_t>((code >> half & 2 ? 0xF0 : 0) | (code >> half & 1 ? 0x0F : 0));
  }
  return g;
}

// From one description; no real file found.
// The screen that PRINTing the stream onto a cleared screen (black ink on white paper) leaves.
struct TextScreen {
  std::array<std::uint8_t, kPixelBytes> bits{};  // 32 bytes a pixel row, rows top first
  std::array<std::uint8_t, kAttrBytes> attrs;

  explicit TextScreen(const std::uint8_t* data, std::size_t size) {
    attrs.fill(kPlainAttribute);
    int row = 0, column = 0, ink = 0, paper = 7;
    bool flash = false, bright = false, inverse = false, over = false;
    const auto print = [&](const Glyph& glyph) {
      if (row >= 24) return;
      for (int line = 0; line < 8; ++line) {
        std::uint8_t& dst = bits[kColumns * (8 * row + line) + column];
        const std::uint8_t b = inverse ? ~glyph[line] : glyph[line];
        dst = over ? dst ^ b : b;
      }
      attrs[kColumns * row + column] =
          static_cast<std::uint8_t>(flash << 7 | bright << 6 | paper << 3 | ink);
      if (++column == kColumns) column = 0, ++row;
    };
    for (std::size_t i = 0; i < size && row < 24; ++i) {
      const std::uint8_t code = data[i];
      const int count = Parameters(code);
      if (i + count >= size) break;  // a control cut short ends the stream
      const std::uint8_t p = count ? data[i + 1] : 0, q = count == 2 ? data[i + 2] : 0;
      i += count;
      // Values out of range (8 and 9 keep the colour as it is there) leave a setting alone.
      switch (code) {
        case kInk:
          ink = p < 8 ? p : ink;
          break;
        case kPaper:
          paper = p < 8 ? p : paper;
          break;
        case kFlash:
          flash = p < 2 ? p : flash;
          break;
        case kBright:
          bright = p < 2 ? p : bright;
          break;
        case kInverse:
          inverse = p < 2 ? p : inverse;
          break;
        case kOver:
          over = p < 2 ? p : over;
          break;
        case kAt:
          if (p < 24 && q < kColumns) row = p, column = q;
          break;
        case kTab: {
          // Spaces up to column n mod 32, on the next line when that is behind.
          const int target = (p | q << 8) % kColumns;
          if (target < column)
            while (column != 0 && row < 24) print(kSpectrumFont[0]);
          while (column < target && row < 24) print(kSpectrumFont[0]);
          break;
        }
        case kComma:
          do print(kSpectrumFont[0]);
          while (column % 16 != 0 && row < 24);
          break;
        case kEnter:
          column = 0, ++row;
          break;
        default:
          // Keyword tokens (165-255) and the other controls draw nothing.
          if (code >= 32 && code < 165) print(GlyphOf(code));
      }
    }
  }
};

}  // namespace

// A text screen's stream never holds a line feed outside a control's parameters (the machine
// ends a line with 13) and colours or draws with at least one control or graphics code, and has
// no token before its first control; plain text files (C sources share the extension .c, with
// CR line ends, in UTF-8) fail one of these.
std::string SpecsciiProblem(const std::uint8_t* data, std::size_t size, std::string_view) {
  if (size == 0) return "0 bytes; a specscii text screen has at least 1";
  bool control = false, graphics = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t code = data[i];
    if (code == 10)
      return "a line feed at byte " + std::to_string(i) +
             "; a specscii text screen ends its lines with 13: ordinary text, not read";
    // Text in UTF-8 or Latin-1 has bytes of 165 and more (every UTF-8 lead byte is), which on
    // the machine are keyword tokens: a stream of graphics alone has none.
    if (code >= 165 && !control)
      return "byte " + std::to_string(code) + " at byte " + std::to_string(i) +
             " before any colour control; ordinary text, not a specscii text screen";
    control = control || (code >= kInk && code <= kTab);
    graphics = graphics || code >= 128;
    i += Parameters(code);
  }
  if (!control && !graphics)
    return "no colour control or graphics code; not a specscii text screen";
  return {};
}

void DecodeSpecscii(const DecodeInput& in, PictureRaster* out) {
  const TextScreen screen(in.data, in.size);
  const RowSource rows = [&](int y, std::uint8_t* bits, std::uint8_t* attrs) {
    std::memcpy(bits, screen.bits.data() + kColumns * y, kColumns);
    std::memcpy(attrs, screen.attrs.data() + kColumns * (y / 8), kColumns);
  };
  Allocate(kScreenWidth, kScreenHeight, out);
  PaintFrames(rows, nullptr, {}, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out);
}

bool SpecsciiFlashes(const std::uint8_t* data, std::size_t size) {
  const TextScreen screen(data, size);
  return AnyFlashes(screen.attrs.data(), screen.attrs.size());
}

}  // namespace zxpix::formats
