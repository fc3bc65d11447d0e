// Makes screen files of the project's own: the bundled samples, and synthetic collections for
// benchmarks and soak runs.
//   zxpix-mkscreens samples DIR
//   zxpix-mkscreens synthetic N DIR [SEED]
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
  std::fprintf(stderr, "usage: zxpix-mkscreens samples DIR | synthetic N DIR [SEED]\n");
  return 2;
}
