// Makes screen files of the project's own: the bundled samples, and synthetic collections for
// benchmarks and soak runs.
//   zxpix-mkscreens samples DIR
//   zxpix-mkscreens synthetic N DIR [SEED]
//   zxpix-mkscreens scenes N DIR [SEED]      screens that look drawn: flat areas, text, dither
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "zx/ZXImage.h"

namespace {

using zxpix::kPixelBytes;
using zxpix::kScreenBytes;
using zxpix::PixelOffset;
using Screen = std::array<std::uint8_t, kScreenBytes>;

void SetPixel(Screen& s, int x, int y) { s[PixelOffset(y, x / 8)] |= 0x80 >> (x % 8); }
std::uint8_t& Attr(Screen& s, int cx, int cy) { return s[kPixelBytes + 32 * cy + cx]; }

// Paper in every colour, normal in the top half and bright in the bottom, each with its
// complementary ink in a checkerboard band and a diagonal.
Screen TestCard() {
  Screen s{};
  for (int cy = 0; cy < 24; ++cy)
    for (int cx = 0; cx < 32; ++cx) {
      const int paper = cx / 4;
      Attr(s, cx, cy) =
          static_cast<std::uint8_t>((cy >= 12 ? 0x40 : 0) | (paper << 3) | (7 - paper));
    }
  for (int y = 0; y < 192; ++y) {
    const int band = (y / 8) % 12;
    for (int x = 0; x < 256; ++x) {
      if (band >= 4 && band < 8 && ((x + y) & 1)) SetPixel(s, x, y);
      if (band >= 8 && (x % 32) < 16) SetPixel(s, x, y);
      if (x == y || x == 255 - y) SetPixel(s, x, y);
    }
  }
  return s;
}

// Concentric rings over cells whose colours cycle, bright and normal alternating.
Screen Rings() {
  Screen s{};
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      const double d = std::hypot(x - 128.0, y - 96.0);
      if (static_cast<int>(d) % 12 < 5) SetPixel(s, x, y);
    }
  for (int cy = 0; cy < 24; ++cy)
    for (int cx = 0; cx < 32; ++cx) {
      const int ink = 1 + (cx + cy) % 7;
      Attr(s, cx, cy) = static_cast<std::uint8_t>(((cx / 4 + cy / 3) % 2 ? 0x40 : 0) | ink);
    }
  return s;
}

// Every attribute value, flash bit included, three times over, with a fine pattern so that
// ink and paper both show.
Screen Attributes() {
  Screen s{};
  for (int i = 0; i < 768; ++i) s[kPixelBytes + i] = static_cast<std::uint8_t>(i);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x)
      if ((x % 8 < 4) != (y % 8 < 4)) SetPixel(s, x, y);
  return s;
}

Screen Synthetic(int i, std::mt19937& rng) {
  Screen s{};
  switch (i % 4) {
    case 0:  // noise
      for (auto& b : s) b = static_cast<std::uint8_t>(rng());
      break;
    case 1:  // sparse dots on one colour
      for (int k = 0; k < 200; ++k) SetPixel(s, rng() % 256, rng() % 192);
      for (int a = 0; a < 768; ++a) s[kPixelBytes + a] = static_cast<std::uint8_t>(0x38 | (i % 8));
      break;
    case 2:  // dense pattern, few colours
      for (std::size_t b = 0; b < kPixelBytes; ++b)
        s[b] = static_cast<std::uint8_t>(0xAA ^ (b & 0x7F));
      for (int a = 0; a < 768; ++a) s[kPixelBytes + a] = static_cast<std::uint8_t>(0x47 + (a / 96));
      break;
    default:  // every attribute value, random pixels
      for (std::size_t b = 0; b < kPixelBytes; ++b) s[b] = static_cast<std::uint8_t>(rng());
      for (int a = 0; a < 768; ++a) s[kPixelBytes + a] = static_cast<std::uint8_t>(a + i);
      break;
  }
  return s;
}

// A made-up screen as games and drawings are: cells in a few flat colour regions, a status
// panel of text at the bottom, filled shapes, a dithered gradient and some outlines.
Screen Scene(std::mt19937& rng) {
  Screen s{};
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto attribute = [&] {
    const int paper = pick(8);
    int ink = pick(8);
    if (ink == paper) ink = 7 - paper;
    return static_cast<std::uint8_t>((pick(3) == 0 ? 0x40 : 0) | paper << 3 | ink);
  };
  // Regions of cells: the play area split in a few rectangles, the panel below it.
  const std::uint8_t back = attribute();
  for (int a = 0; a < 768; ++a) s[kPixelBytes + a] = back;
  for (int k = pick(5); k > 0; --k) {
    const int cx = pick(28), cy = pick(16), w = 2 + pick(12), h = 2 + pick(8);
    const std::uint8_t value = attribute();
    for (int y = cy; y < std::min(cy + h, 20); ++y)
      for (int x = cx; x < std::min(cx + w, 32); ++x) Attr(s, x, y) = value;
  }
  const std::uint8_t panel = attribute();
  for (int cy = 20; cy < 24; ++cy)
    for (int cx = 0; cx < 32; ++cx) Attr(s, cx, cy) = panel;

  // Filled discs and boxes.
  for (int k = 1 + pick(4); k > 0; --k) {
    const int x0 = pick(256), y0 = pick(160), r = 6 + pick(30);
    const bool disc = pick(2) == 0;
    for (int y = std::max(0, y0 - r); y < std::min(160, y0 + r); ++y)
      for (int x = std::max(0, x0 - r); x < std::min(256, x0 + r); ++x)
        if (!disc || (x - x0) * (x - x0) + (y - y0) * (y - y0) < r * r) SetPixel(s, x, y);
  }
  // A gradient in ordered 4x4 dither, across a band of rows.
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const int band = pick(120);
  for (int y = band; y < band + 24 + pick(16); ++y)
    for (int x = 0; x < 256; ++x)
      if (x * 16 / 256 > kBayer[y % 4][x % 4]) SetPixel(s, x, y);
  // Outlines.
  for (int k = pick(6); k > 0; --k) {
    int x = pick(256), y = pick(160);
    const int dx = pick(3) - 1, dy = pick(3) - 1;
    for (int n = 40 + pick(100); n > 0 && x >= 0 && x < 256 && y >= 0 && y < 160; --n) {
      SetPixel(s, x, y);
      x += dx == 0 && dy == 0 ? 1 : dx;
      y += dy;
    }
  }
  // Text in the panel: glyphs of a made-up font, blank in their top row and right column as
  // a real one is, with spaces between words.
  std::array<std::array<std::uint8_t, 8>, 40> font{};
  for (auto& glyph : font)
    for (int row = 1; row < 7; ++row) glyph[row] = static_cast<std::uint8_t>(rng() & 0x7E);
  for (int cy = 20; cy < 24; ++cy)
    for (int cx = 1; cx < 31; ++cx) {
      if (pick(6) == 0) continue;
      const auto& glyph = font[pick(40)];
      for (int row = 0; row < 8; ++row) s[PixelOffset(8 * cy + row, cx)] = glyph[row];
    }
  return s;
}

bool Save(const std::string& path, const Screen& s) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  if (!out) std::fprintf(stderr, "zxpix-mkscreens: %s: cannot write\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "samples" && argc == 3) {
    const std::string dir = argv[2];
    return Save(dir + "/testcard.scr", TestCard()) && Save(dir + "/rings.scr", Rings()) &&
                   Save(dir + "/attributes.scr", Attributes())
               ? 0
               : 1;
  }
  if (mode == "synthetic" && (argc == 4 || argc == 5)) {
    const int n = std::atoi(argv[2]);
    std::mt19937 rng(argc == 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 1);
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/s%06d.scr", i);
      if (!Save(argv[3] + std::string(name), Synthetic(i, rng))) return 1;
    }
    return 0;
  }
  if (mode == "scenes" && (argc == 4 || argc == 5)) {
    const int n = std::atoi(argv[2]);
    std::mt19937 rng(argc == 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 1);
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/scene%06d.scr", i);
      if (!Save(argv[3] + std::string(name), Scene(rng))) return 1;
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: zxpix-mkscreens samples DIR | synthetic N DIR [SEED] | scenes N DIR "
               "[SEED]\n");
  return 2;
}
