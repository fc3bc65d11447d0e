#pragma once

// Screens made here for the tests that tell a picture from other bytes: a drawing of frames,
// discs and text in the ROM's font over coloured areas, as a loading screen is drawn; a run of
// Z80 code; and random bytes, as an encrypted block looks.
#include <cstdint>
#include <string>

#include "test_util.h"
#include "zx/SpectrumFont.h"
#include "zx/ZXImage.h"

namespace zxpix::test {

inline void PutText(Screen& s, int column, int row, const std::string& text) {
  for (char c : text) {
    if (column >= 32) return;
    const formats::Glyph& glyph = formats::kSpectrumFont[static_cast<unsigned char>(c) - 32];
    for (int line = 0; line < 8; ++line) s[PixelOffset(row * 8 + line, column)] = glyph[line];
    ++column;
  }
}

// A framed title, a disc, a filled box and lines of text, each area in its own colours; `seed`
// moves and recolours them.
inline Screen DrawnScreen(std::uint32_t seed) {
  Screen s{};
  const auto set = [&](int x, int y) {
    if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight) SetPixel(s, x, y);
  };
  for (int x = 4; x < 252; ++x) set(x, 4), set(x, 5), set(x, 186), set(x, 187);
  for (int y = 4; y < 188; ++y) set(4, y), set(5, y), set(250, y), set(251, y);
  const int cx = 60 + static_cast<int>(seed % 5) * 20;
  const int cy = 100;
  for (int y = -40; y <= 40; ++y)
    for (int x = -40; x <= 40; ++x)
      if (x * x + y * y <= 1600) set(cx + x, cy + y);
  for (int y = 120; y < 170; ++y)
    for (int x = 170; x < 230; ++x) set(x, y);
  PutText(s, 3, 2, "PRESS PLAY ON TAPE " + std::to_string(seed));
  PutText(s, 18, 8, "ZXPIX");
  PutText(s, 18, 10, "(C) 1984");
  const std::uint8_t paper = 1 + seed % 6;
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 32; ++column) {
      std::uint8_t a = static_cast<std::uint8_t>(paper << 3 | 7);  // white ink on the paper
      if (row < 4) a = 0x47;                                       // bright white on black
      if (row >= 15 && column >= 21 && column < 29) a = 0x16;      // yellow on red
      s[kPixelBytes + row * 32 + column] = a;
    }
  }
  return s;
}

// Z80 code, loops that load, store and call, their addresses and counts varying, with a
// cleared buffer after every 768 bytes of it.
inline Screen CodeScreen(std::uint32_t seed) {
  Screen s{};
  std::size_t i = 0;
  const auto put = [&](std::uint8_t b) {
    if (i < s.size()) s[i++] = b;
  };
  while (i < s.size()) {
    if (i % 1024 >= 768) {
      put(0);
      continue;
    }
    seed = seed * 1103515245 + 12345;
    const auto r = static_cast<std::uint8_t>(seed >> 16);
    const auto r2 = static_cast<std::uint8_t>(seed >> 24);
    switch (r % 8) {
      case 0:
        put(0x21), put(r2), put(0x80 | (r & 0x3F));
        break;  // LD HL,nn
      case 1:
        put(0x3E), put(r2);
        break;  // LD A,n
      case 2:
        put(0x77), put(0x23);
        break;  // LD (HL),A; INC HL
      case 3:
        put(0x10), put(0xF0 | (r2 & 0x0F));
        break;  // DJNZ back
      case 4:
        put(0xCD), put(r2), put(0x80 | (r >> 2));
        break;  // CALL nn
      case 5:
        put(0xC9);
        break;  // RET
      case 6:
        put(0x06), put(r2);
        break;  // LD B,n
      default:
        put(0xED), put(0xB0);
        break;  // LDIR
    }
  }
  return s;
}

// The pixel bytes in another order, as a loader that deals them out would store them: each
// byte keeps its own 8 pixels, so the block is no noise, but no picture either.
inline Screen Scrambled(const Screen& s) {
  Screen out = s;
  for (std::size_t i = 0; i < kPixelBytes; ++i) out[i] = s[(i * 2053 + 17) % kPixelBytes];
  return out;
}

inline Screen RandomScreen(std::uint32_t seed) {
  Screen s;
  for (std::uint8_t& byte : s) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return s;
}

}  // namespace zxpix::test
