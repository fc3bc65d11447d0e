// The picture formats of ZX art, decoded from files built here byte by byte. Every expected
// colour is worked out from the format's layout by the test's own arithmetic.
#include "zx/Formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "zx/PictureBytes.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Bgr = std::array<int, 3>;

constexpr int kNormal = 198;
constexpr int kBright = 254;

// As TZXImage holds it: entry 8 + c bright, byte k the channel of colour bit k (blue, red, green).
ZXPalette Palette() {
  ZXPalette p{};
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 3; ++k) {
      p[c][k] = (c >> k & 1) ? kNormal : 0;
      p[8 + c][k] = (c >> k & 1) ? kBright : 0;
    }
  }
  return p;
}

// Colour c (bit 0 blue, bit 1 red, bit 2 green) as a raster pixel: blue, green, red.
Bgr Colour(int c, bool bright = false) {
  const int level = bright ? kBright : kNormal;
  return {c & 1 ? level : 0, c & 4 ? level : 0, c & 2 ? level : 0};
}
// What a set and a clear bit show under attribute `a` in a flash phase.
Bgr InkShown(std::uint8_t a, int phase = 0) {
  const bool swap = phase != 0 && (a & 0x80);
  return Colour(swap ? a >> 3 & 7 : a & 7, a & 0x40);
}
Bgr PaperShown(std::uint8_t a, int phase = 0) {
  const bool swap = phase != 0 && (a & 0x80);
  return Colour(swap ? a & 7 : a >> 3 & 7, a & 0x40);
}
Bgr Shown(bool bit, std::uint8_t a, int phase) {
  return bit ? InkShown(a, phase) : PaperShown(a, phase);
}
Bgr Mean(const Bgr& a, const Bgr& b) {
  return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

// Display-file offset of the first byte of pixel row y.
std::size_t ScreenRow(int y) { return (y & 0xC0) << 5 | (y & 7) << 8 | (y & 0x38) << 2; }

// Bytes that differ from their neighbours and take every value, flash bits included; no short
// period, so that an offset wrong by a multiple of 256 reads a different byte.
std::uint8_t Pattern(std::size_t i) {
  return static_cast<std::uint8_t>((static_cast<std::uint32_t>(i) * 2654435761u) >> 24);
}
void FillPattern(Bytes& b, std::size_t from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) b[from + i] = Pattern(from + i);
}

struct Probe {
  int x, y;
  Bgr colour;
};

struct DecodeCase {
  std::string name;
  PictureFormat format;
  Bytes bytes;
  int width, height;
  std::vector<Probe> probes;
  int flash_phase = 0;
  ZXPalette palette = Palette();
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Probes for all 8 pixels of a bitmap byte drawn at (x, y): ink where a bit is set.
void ByteProbes(std::vector<Probe>& probes, int x, int y, std::uint8_t bits, std::uint8_t attr,
                int phase) {
  for (int i = 0; i < 8; ++i) probes.push_back({x + i, y, Shown(bits & 0x80 >> i, attr, phase)});
}

// A bitmap of 32 bytes a row (display-file order or linear) with its byte columns `columns` of
// rows `rows` set to the pattern, probed through the attribute that `attr_at(column, y)` names.
template <class AttrAt>
void BitmapProbes(DecodeCase& c, std::size_t base, bool linear, std::initializer_list<int> columns,
                  std::initializer_list<int> rows, AttrAt attr_at, int left = 0, int top = 0) {
  for (int y : rows) {
    for (int col : columns) {
      const std::size_t at = base + (linear ? 32 * y : ScreenRow(y)) + col;
      c.bytes[at] = Pattern(at);
      ByteProbes(c.probes, left + 8 * col, top + y, c.bytes[at], attr_at(col, y), c.flash_phase);
    }
  }
}

// A border's bytes from `base`: 64 lines of 24 above, 192 lines of 8 beside (4 left, 4 right),
// 48 lines of 24 below; each byte a left block of colour bits 2-0 and a right one of bits 5-3.
void BorderProbes(DecodeCase& c, std::size_t base) {
  FillPattern(c.bytes, base, 4224);
  const auto blocks = [&](std::size_t at, int x, int y) {
    for (int i : {0, 7}) {
      c.probes.push_back({x + i, y, Colour(c.bytes[at] & 7)});
      c.probes.push_back({x + 8 + i, y, Colour(c.bytes[at] >> 3 & 7)});
    }
  };
  for (int line : {0, 1, 63})
    for (int k : {0, 1, 11, 23}) blocks(base + 24 * line + k, 16 * k, line);
  for (int line : {0, 100, 191})
    for (int k = 0; k < 8; ++k)
      blocks(base + 1536 + 8 * line + k, k < 4 ? 16 * k : 320 + 16 * (k - 4), 64 + line);
  for (int line : {0, 47})
    for (int k : {0, 12, 23}) blocks(base + 3072 + 24 * line + k, 16 * k, 256 + line);
}

// ULAplus entries are GGGRRRBB; a 3-bit level v is v<<5 | v<<2 | v>>1, blue's 2 bits as listed.
Bgr UlaPlusColour(std::uint8_t e) {
  const auto level = [](int v) { return v << 5 | v << 2 | v >> 1; };
  static constexpr int kBlue[4] = {0, 109, 182, 255};
  return {kBlue[e & 3], level(e >> 5), level(e >> 2 & 7)};
}

DecodeCase UlaPlus() {
  // Flash phase 1 to show that bit 7 picks a group and flashes nothing.
  DecodeCase c{"UlaPlus", PictureFormat::kUlaPlus, Bytes(6976), 256, 192, {}, 1};
  FillPattern(c.bytes, 6912, 64);
  // One cell per group, char row 2; the chosen entries cover every blue value.
  const std::uint8_t attrs[4] = {0x05, 0x40 | 2 << 3 | 3, 0x80 | 6 << 3 | 1, 0xC0 | 7 << 3 | 7};
  const std::uint8_t inks[4] = {0xE1, 0x57, 0x9A, 0x00};    // blue 1, 3, 2, 0
  const std::uint8_t papers[4] = {0x0E, 0x24, 0x03, 0xFE};  // blue 2, 0, 3, 2
  for (int g = 0; g < 4; ++g) {
    c.bytes[6144 + 64 + g] = attrs[g];
    c.bytes[6912 + 16 * g + (attrs[g] & 7)] = inks[g];
    c.bytes[6912 + 16 * g + 8 + (attrs[g] >> 3 & 7)] = papers[g];
    c.bytes[ScreenRow(16) + g] = 0x80;
    c.probes.push_back({8 * g, 16, UlaPlusColour(inks[g])});
    c.probes.push_back({8 * g + 1, 16, UlaPlusColour(papers[g])});
  }
  c.probes.push_back({8 * 2, 16, {182, 146, 219}});  // 0x9A worked out by hand
  c.probes.push_back({8 * 1, 16, {255, 73, 182}});   // 0x57
  return c;
}

DecodeCase TimexHiColour() {
  DecodeCase c{"TimexHiColour", PictureFormat::kTimexHiColour, Bytes(12288), 256, 192, {}};
  FillPattern(c.bytes, 6144, 6144);
  // Row y's attributes at 6144 + its bitmap offset: row 1's are at 6144 + 256, and 6144 + 32,
  // where a linear reading would look for them, belongs to row 8.
  BitmapProbes(c, 0, false, {0, 5, 31}, {0, 1, 7, 8, 9, 64, 191},
               [&](int col, int y) { return c.bytes[6144 + ScreenRow(y) + col]; });
  return c;
}

DecodeCase TimexHiRes() {
  DecodeCase c{"TimexHiRes", PictureFormat::kTimexHiRes, Bytes(12289), 512, 384, {}};
  c.bytes[12288] = 0xAF;  // bits 5-3: ink 5, paper 2, both bright; the other bits mean nothing
  const Bgr ink = Colour(5, true), paper = Colour(2, true);
  // Row 0: first bitmap's byte 0 is pixels 0-7, the second's byte 0 pixels 8-15.
  c.bytes[0] = 0x80;
  c.bytes[6144] = 0x01;
  // Source row 1 (display offset 256) is drawn on rows 2 and 3: the second bitmap's byte 31 is
  // the row's last 8 pixels, the first bitmap's byte 5 pixels 80-87.
  c.bytes[6144 + 256 + 31] = 0x01;
  c.bytes[256 + 5] = 0x20;
  for (int y : {0, 1}) {
    c.probes.push_back({0, y, ink});
    c.probes.push_back({7, y, paper});
    c.probes.push_back({8, y, paper});
    c.probes.push_back({15, y, ink});
  }
  for (int y : {2, 3}) {
    c.probes.push_back({511, y, ink});
    c.probes.push_back({510, y, paper});
    c.probes.push_back({82, y, ink});
    c.probes.push_back({83, y, paper});
  }
  for (int y : {1, 4}) c.probes.push_back({511, y, paper});
  c.probes.push_back({82, 4, paper});
  // The last source row: display offset 6144 - 32 + 31, drawn on rows 382 and 383.
  c.bytes[6143] = 0x80;
  for (int y : {382, 383}) {
    c.probes.push_back({496, y, ink});
    c.probes.push_back({497, y, paper});
  }
  c.probes.push_back({496, 381, paper});
  return c;
}

// Sets pixel (x, y) of a 512x192 Timex hi-res picture at `base`: byte columns alternate between
// the two bitmaps.
void SetHiRes(Bytes& b, std::size_t base, int x, int y) {
  const int column = x / 8;
  b[base + 6144 * (column % 2) + ScreenRow(y) + column / 2] |= 0x80 >> (x % 8);
}

DecodeCase HiResGiga() {
  // Flash phase 1 with bit 7 of the colour bytes set: hi-res colours do not flash.
  DecodeCase c{"HiResGiga", PictureFormat::kHiResGiga, Bytes(24578), 512, 384, {}, 1};
  c.bytes[12288] = 0x90;          // ink 2, paper 5
  c.bytes[12289 + 12288] = 0xA0;  // ink 4, paper 3
  const Bgr ink1 = Colour(2, true), paper1 = Colour(5, true);
  const Bgr ink2 = Colour(4, true), paper2 = Colour(3, true);
  SetHiRes(c.bytes, 0, 0, 0);  // first frame only
  SetHiRes(c.bytes, 0, 8, 0);  // both
  SetHiRes(c.bytes, 12289, 8, 0);
  SetHiRes(c.bytes, 12289, 16, 1);  // second frame only, drawn on rows 2 and 3
  SetHiRes(c.bytes, 12289, 511, 191);
  for (int y : {0, 1}) {
    c.probes.push_back({0, y, Mean(ink1, paper2)});
    c.probes.push_back({8, y, Mean(ink1, ink2)});
    c.probes.push_back({1, y, Mean(paper1, paper2)});
  }
  for (int y : {2, 3}) c.probes.push_back({16, y, Mean(paper1, ink2)});
  c.probes.push_back({16, 4, Mean(paper1, paper2)});
  c.probes.push_back({511, 383, Mean(paper1, ink2)});
  c.probes.push_back({511, 381, Mean(paper1, paper2)});
  c.probes.push_back({0, 0, {127, 0, 254}});  // bright red and bright magenta, by hand
  return c;
}

DecodeCase Gigascreen(int phase) {
  DecodeCase c{"Gigascreen" + std::to_string(phase),
               PictureFormat::kGigascreen,
               Bytes(13824),
               256,
               192,
               {},
               phase};
  const std::size_t second = 6912;
  // Cell 0: bright white on black, then normal blue on black.
  c.bytes[6144] = 0x47;
  c.bytes[second + 6144] = 0x01;
  c.bytes[0] = 0x80 | 0x40;       // pixel 0 in both frames, pixel 1 in the first only
  c.bytes[second] = 0x80 | 0x10;  // pixel 3 in the second only
  c.probes.push_back({0, 0, {226, 127, 127}});
  c.probes.push_back({1, 0, {127, 127, 127}});
  c.probes.push_back({2, 0, {0, 0, 0}});
  c.probes.push_back({3, 0, {99, 0, 0}});
  // Cell 1 flashes in the first frame, cell 2 in the second.
  c.bytes[6145] = 0x8A;
  c.bytes[second + 6145] = 0x26;
  c.bytes[6146] = 0x00;
  c.bytes[second + 6146] = 0x97;
  c.bytes[1] = 0x80;           // pixel 8 in the first frame only
  c.bytes[second + 2] = 0x80;  // pixel 16 in the second only
  c.probes.push_back({8, 0, Mean(InkShown(0x8A, phase), PaperShown(0x26))});
  c.probes.push_back({9, 0, Mean(PaperShown(0x8A, phase), PaperShown(0x26))});
  c.probes.push_back({16, 0, Mean(PaperShown(0x00), InkShown(0x97, phase))});
  c.probes.push_back({17, 0, Mean(PaperShown(0x00), PaperShown(0x97, phase))});
  if (phase == 1) {
    c.probes.push_back({8, 0, {99, 99, 0}});  // blue and green, by hand
    c.probes.push_back({16, 0, {0, 0, 99}});
  } else {
    c.probes.push_back({8, 0, {0, 99, 99}});
    c.probes.push_back({16, 0, {99, 99, 99}});
  }
  // Further down, both frames from the pattern.
  for (std::size_t base : {std::size_t{0}, second}) {
    FillPattern(c.bytes, base + ScreenRow(100), 32);
    FillPattern(c.bytes, base + 6144 + 32 * 12, 32);
  }
  for (int x : {96, 99, 255}) {
    const auto shown = [&](std::size_t base) {
      return Shown(c.bytes[base + ScreenRow(100) + x / 8] & 0x80 >> x % 8,
                   c.bytes[base + 6144 + 32 * 12 + x / 8], phase);
    };
    c.probes.push_back({x, 100, Mean(shown(0), shown(second))});
  }
  return c;
}

// Levels 101 and 255, whose means are not whole: the mean is rounded down.
DecodeCase GigascreenOddLevels() {
  DecodeCase c{"GigascreenOddLevels", PictureFormat::kGigascreen, Bytes(13824), 256, 192, {}};
  for (int e = 0; e < 16; ++e)
    for (int k = 0; k < 3; ++k) c.palette[e][k] = (e >> k & 1) ? (e >= 8 ? 255 : 101) : 0;
  c.bytes[6144] = 0x47;         // bright white ink
  c.bytes[6912 + 6144] = 0x07;  // normal white ink
  c.bytes[0] = 0xC0;            // pixels 0 and 1 in the first frame
  c.bytes[6912] = 0xA0;         // pixels 0 and 2 in the second
  c.probes = {{0, 0, {178, 178, 178}}, {1, 0, {127, 127, 127}}, {2, 0, {50, 50, 50}}};
  return c;
}

// Offset of the attribute of byte column `column`, pixel row y, in frame 0 or 1 of a
// Multiartist picture.
std::size_t MultiartistAttr(int mode, int frame, int column, int y) {
  const std::size_t attrs = 256 + 2 * 6144;
  if (mode != 1) return attrs + frame * (6144 / mode) + 32 * (y / mode) + column;
  // Mode 1: the inner attributes of both frames (columns 8-23, 16 a pixel row), then the outer
  // ones of both frames (16 a cell row: columns 0-7, then 24-31).
  if (column >= 8 && column < 24) return attrs + frame * 3072 + 16 * y + (column - 8);
  return attrs + 2 * 3072 + frame * 384 + 16 * (y / 8) + (column < 8 ? column : column - 16);
}

DecodeCase Multiartist(int mode, int phase) {
  const std::size_t sizes[9] = {0, 19456, 18688, 0, 15616, 0, 0, 0, 14080};
  DecodeCase c{"Multiartist" + std::to_string(mode) + "Phase" + std::to_string(phase),
               PictureFormat::kMultiartist,
               Bytes(sizes[mode]),
               256,
               192,
               {},
               phase};
  std::memcpy(c.bytes.data(), "MGH\x01", 4);
  c.bytes[4] = static_cast<std::uint8_t>(mode);
  c.bytes[5] = 2;  // border colours, not drawn
  c.bytes[6] = 5;
  FillPattern(c.bytes, 256, c.bytes.size() - 256);
  for (int column : {0, 7, 8, 15, 23, 24, 30, 31}) {
    for (int y : {0, 1, mode - 1, mode, 7, 8, 23, 24, 100, 191}) {
      const std::uint8_t a1 = c.bytes[MultiartistAttr(mode, 0, column, y)];
      const std::uint8_t a2 = c.bytes[MultiartistAttr(mode, 1, column, y)];
      const std::uint8_t b1 = c.bytes[256 + ScreenRow(y) + column];
      const std::uint8_t b2 = c.bytes[256 + 6144 + ScreenRow(y) + column];
      for (int i : {0, 3, 6, 7}) {
        const int bit = 0x80 >> i;
        c.probes.push_back(
            {8 * column + i, y, Mean(Shown(b1 & bit, a1, phase), Shown(b2 & bit, a2, phase))});
      }
    }
  }
  return c;
}

// A bitmap with a row of 32 attributes for every `cell_height` pixel rows.
DecodeCase Multicolour(PictureFormat format, int cell_height, bool linear, int phase) {
  static const char* const kNames[] = {"", "Mlt", "Ifl", "", "Mc4"};
  DecodeCase c{std::string(linear ? "Mc" : kNames[cell_height]) + "Phase" + std::to_string(phase),
               format,
               Bytes(6144 + 6144 / cell_height),
               256,
               192,
               {},
               phase};
  FillPattern(c.bytes, 6144, 6144 / cell_height);
  BitmapProbes(c, 0, linear, {0, 9, 31},
               {0, 1, cell_height - 1, cell_height, cell_height + 1, 8, 63, 64, 191},
               [&](int col, int y) { return c.bytes[6144 + 32 * (y / cell_height) + col]; });
  return c;
}

DecodeCase BorderScreen() {
  DecodeCase c{"BorderScreen", PictureFormat::kBorderScreen, Bytes(11136), 384, 304, {}};
  FillPattern(c.bytes, 6144, 768);
  BitmapProbes(
      c, 0, false, {0, 31}, {0, 7, 8, 191},
      [&](int col, int y) { return c.bytes[6144 + 32 * (y / 8) + col]; }, 64, 64);
  BorderProbes(c, 6912);
  return c;
}

DecodeCase BorderMulticolour() {
  DecodeCase c{"BorderMulticolour", PictureFormat::kBorderMulticolour, Bytes(11904), 384, 304, {}};
  FillPattern(c.bytes, 6144, 1536);
  // 768 attributes for pixel lines 0-3 of each cell, then 768 for lines 4-7.
  BitmapProbes(
      c, 0, false, {0, 17, 31}, {0, 3, 4, 7, 8, 12, 191},
      [&](int col, int y) { return c.bytes[6144 + (y % 8 >= 4 ? 768 : 0) + 32 * (y / 8) + col]; },
      64, 64);
  BorderProbes(c, 7680);
  return c;
}

DecodeCase Attributes53c(int phase) {
  DecodeCase c{"Attributes53cPhase" + std::to_string(phase),
               PictureFormat::kAttributes53c,
               Bytes(768),
               256,
               192,
               {},
               phase};
  FillPattern(c.bytes, 0, 768);
  for (auto [x, y] : {std::pair{0, 0},
                      {1, 0},
                      {0, 1},
                      {1, 1},
                      {7, 0},
                      {8, 0},
                      {9, 0},
                      {8, 8},
                      {100, 37},
                      {101, 37},
                      {254, 191},
                      {255, 191}}) {
    const std::uint8_t a = c.bytes[32 * (y / 8) + x / 8];
    c.probes.push_back({x, y, Shown((x + y) % 2 == 1, a, phase)});  // ink where x + y is odd
  }
  return c;
}

DecodeCase Tricolor(PictureFormat format, const char* name) {
  DecodeCase c{name, format, Bytes(18432), 256, 192, {}};
  const struct {
    int x, y;
    bool red, green, blue;
  } dots[] = {{0, 0, true, false, false},    {1, 0, false, true, false},
              {2, 0, false, false, true},    {3, 0, true, true, true},
              {4, 0, false, false, false},   {200, 9, true, false, true},
              {255, 191, false, true, true}, {10, 64, true, true, false}};
  for (const auto& d : dots) {
    // The red bitmap first, then green, then blue.
    const bool planes[3] = {d.red, d.green, d.blue};
    for (int p = 0; p < 3; ++p)
      if (planes[p]) c.bytes[6144 * p + ScreenRow(d.y) + d.x / 8] |= 0x80 >> (d.x % 8);
    c.probes.push_back({d.x, d.y, {d.blue ? 254 : 0, d.green ? 254 : 0, d.red ? 254 : 0}});
  }
  return c;
}

DecodeCase UlaPlusHiColour() {
  // Flash phase 1 to show that bit 7 picks a group and flashes nothing.
  DecodeCase c{"UlaPlusHiColour", PictureFormat::kUlaPlusHiColour, Bytes(12352), 256, 192, {}, 1};
  FillPattern(c.bytes, 0, c.bytes.size());
  // Each bitmap byte's attribute sits 6144 bytes after it; the palette after both.
  for (int y : {0, 1, 7, 8, 63, 64, 191}) {
    for (int col : {0, 13, 31}) {
      const std::size_t at = ScreenRow(y) + col;
      const std::uint8_t a = c.bytes[6144 + at];
      const std::uint8_t* group = c.bytes.data() + 12288 + 16 * (a >> 6);
      for (int i = 0; i < 8; ++i)
        c.probes.push_back(
            {8 * col + i, y,
             UlaPlusColour(c.bytes[at] & 0x80 >> i ? group[a & 7] : group[8 + (a >> 3 & 7)])});
    }
  }
  return c;
}

DecodeCase LowResGiga(int phase) {
  DecodeCase c{"LowResGigaPhase" + std::to_string(phase),
               PictureFormat::kLowResGiga,
               Bytes(1628),
               256,
               192,
               {},
               phase};
  FillPattern(c.bytes, 0, c.bytes.size());
  // 84 bytes of loader; pattern byte y % 8 in every column of row y; each frame's 768
  // attributes in cells of 8x8.
  for (int y : {0, 5, 7, 8, 100, 191}) {
    for (int x : {0, 1, 6, 7, 8, 135, 255}) {
      const bool bit = c.bytes[84 + y % 8] & 0x80 >> (x % 8);
      const std::size_t cell = 32 * (y / 8) + x / 8;
      c.probes.push_back(
          {x, y,
           Mean(Shown(bit, c.bytes[92 + cell], phase), Shown(bit, c.bytes[860 + cell], phase))});
    }
  }
  return c;
}

DecodeCase Stellar(int phase) {
  DecodeCase c{"StellarPhase" + std::to_string(phase),
               PictureFormat::kStellar,
               Bytes(3072),
               256,
               192,
               {},
               phase};
  FillPattern(c.bytes, 0, c.bytes.size());
  // Cells of 8x4, paper on the left half and ink on the right; of each 4 bytes, two
  // attributes of the first frame, then two of the second.
  for (int y : {0, 3, 4, 7, 100, 191}) {
    for (int x : {0, 3, 4, 7, 8, 12, 250, 255}) {
      const std::size_t k = 32 * (y / 4) + x / 8;
      const std::uint8_t first = c.bytes[4 * (k / 2) + k % 2];
      const std::uint8_t second = c.bytes[4 * (k / 2) + 2 + k % 2];
      const bool ink = x % 8 >= 4;
      c.probes.push_back({x, y, Mean(Shown(ink, first, phase), Shown(ink, second, phase))});
    }
  }
  return c;
}

// A 3-bit level of the Next's colours on 0-255.
constexpr int kNextLevel[8] = {0, 36, 73, 109, 146, 182, 219, 255};

// RRRGGGBB and blue's lowest bit, as a raster pixel.
Bgr NextColour(std::uint8_t rgb, int blue_low) {
  return {kNextLevel[(rgb & 3) << 1 | blue_low], kNextLevel[rgb >> 2 & 7], kNextLevel[rgb >> 5]};
}

// A byte a pixel from `pixels`, rows top first; the palette's 2-byte entries from `palette`, or
// with none the Next's own: index i is RRRGGGBB, blue's low bit the OR of its other two.
DecodeCase Next(const char* name, PictureFormat format, std::size_t size, std::size_t pixels,
                std::ptrdiff_t palette, int width, int height) {
  DecodeCase c{name, format, Bytes(size), width, height, {}};
  FillPattern(c.bytes, 0, c.bytes.size());
  for (int y : {0, 1, height / 2, height - 1}) {
    for (int x : {0, 1, 2, 3, 77, width - 1}) {
      const std::uint8_t i = c.bytes[pixels + static_cast<std::size_t>(width) * y + x];
      c.probes.push_back(
          {x, y,
           palette < 0 ? NextColour(i, (i & 3) != 0)
                       : NextColour(c.bytes[palette + 2 * i], c.bytes[palette + 2 * i + 1] & 1)});
    }
  }
  return c;
}

// The Next's wide modes, stored by columns of 256 pixels from `pixels`: a byte a pixel at
// 320x256, a nibble at 640x256 (the left pixel high). The palette at `palette` in entries of
// `entry_bytes`; 0: no palette, the Next's own colours.
DecodeCase NextWide(const char* name, PictureFormat format, std::size_t size, bool nibbles,
                    std::size_t pixels, std::size_t palette, int entry_bytes) {
  const int width = nibbles ? 640 : 320;
  DecodeCase c{name, format, Bytes(size), width, 256, {}};
  FillPattern(c.bytes, 0, c.bytes.size());
  const std::uint8_t* entries = c.bytes.data() + palette;
  for (int y : {0, 1, 128, 255}) {
    for (int x : {0, 1, 2, 3, 255, 256, width - 2, width - 1}) {
      const std::uint8_t b =
          c.bytes[pixels + static_cast<std::size_t>(nibbles ? x / 2 : x) * 256 + y];
      const std::uint8_t i = nibbles ? (x % 2 ? b & 15 : b >> 4) : b;
      Bgr colour = NextColour(i, (i & 3) != 0);
      if (entry_bytes == 1) colour = NextColour(entries[i], (entries[i] & 3) != 0);
      if (entry_bytes == 2) colour = NextColour(entries[2 * i], entries[2 * i + 1] & 1);
      c.probes.push_back({x, y, colour});
    }
  }
  return c;
}

// 4 bits a pixel, the left one high, 64 bytes a row; then 16 ULAplus entries.
DecodeCase Radastan() {
  DecodeCase c{"Radastan", PictureFormat::kRadastan, Bytes(6160), 128, 96, {}};
  FillPattern(c.bytes, 0, c.bytes.size());
  for (int y : {0, 1, 50, 95}) {
    for (int x : {0, 1, 2, 3, 64, 126, 127}) {
      const std::uint8_t b = c.bytes[64 * y + x / 2];
      c.probes.push_back({x, y, UlaPlusColour(c.bytes[6144 + (x % 2 ? b & 15 : b >> 4)])});
    }
  }
  return c;
}

// A screen whose flashing cells show, for a set bit, ink and paper mixed and, for a clear one,
// black; the flash phase changes nothing.
DecodeCase HwFlash(int phase) {
  DecodeCase c{"HwFlashPhase" + std::to_string(phase),
               PictureFormat::kHwFlash,
               Bytes(6912),
               256,
               192,
               {},
               phase};
  FillPattern(c.bytes, 0, c.bytes.size());
  // Bright and not, flashing and not, with ink and paper apart.
  const std::uint8_t attrs[] = {0x8A, 0xCA, 0x0A, 0x4A, 0xB9, 0x97};
  for (std::size_t i = 0; i < std::size(attrs); ++i) {
    const int column = static_cast<int>(5 * i), row = static_cast<int>(4 * i);
    c.bytes[6144 + 32 * row + column] = attrs[i];
    for (int line : {0, 7}) {
      const std::uint8_t a = attrs[i];
      const std::size_t at = ScreenRow(8 * row + line) + column;
      c.bytes[at] = 0xA5;  // set and clear bits side by side
      for (int bit = 0; bit < 8; ++bit) {
        const bool set = 0xA5 & 0x80 >> bit;
        const Bgr colour = !(a & 0x80) ? Shown(set, a, 0)
                           : set       ? Mean(InkShown(a), PaperShown(a))
                                       : Colour(0);
        c.probes.push_back({8 * column + bit, 8 * row + line, colour});
      }
    }
  }
  return c;
}

// A character of the ZX80 or ZX81 at a cell, and the glyph it must draw there (black on white,
// inverse where bit 7 of a character's code is set).
struct CharacterCell {
  int column, row;
  std::uint8_t code;
  std::array<std::uint8_t, 8> glyph;
};

// 32x24 codes, or the expanded display file with a NEWLINE (118) first and after every line.
DecodeCase CharacterScreen(const char* name, PictureFormat format, bool display_file,
                           std::initializer_list<CharacterCell> cells) {
  DecodeCase c{name, format, Bytes(display_file ? 793 : 768), 256, 192, {}};
  if (display_file)
    for (std::size_t at = 0; at < c.bytes.size(); at += 33) c.bytes[at] = 118;
  for (const CharacterCell& cell : cells) {
    c.bytes[display_file ? 1 + 33 * cell.row + cell.column : 32 * cell.row + cell.column] =
        cell.code;
    for (int line = 0; line < 8; ++line) {
      // Bit 6 set: a keyword or control, blank whatever bit 7 says.
      const bool inverse = (cell.code & 0xC0) == 0x80;
      const std::uint8_t bits = inverse ? ~cell.glyph[line] : cell.glyph[line];
      ByteProbes(c.probes, 8 * cell.column, 8 * cell.row + line, bits, 0x38, 0);
    }
  }
  // A blank cell beside them all: paper.
  c.probes.push_back({8 * 31 + 7, 8 * 23 + 7, Colour(7)});
  return c;
}

constexpr std::array<std::uint8_t, 8> kGlyphA = {0x00, 0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00};
constexpr std::array<std::uint8_t, 8> kGlyphZ = {0x00, 0x7E, 0x04, 0x08, 0x10, 0x20, 0x7E, 0x00};
constexpr std::array<std::uint8_t, 8> kGlyphMinus = {0, 0, 0, 0, 0x3E, 0, 0, 0};
constexpr std::array<std::uint8_t, 8> kBlank = {};

std::vector<DecodeCase> CharacterScreens() {
  using F = PictureFormat;
  const std::array<std::uint8_t, 8> left_half = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  const std::array<std::uint8_t, 8> lower_half = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::array<std::uint8_t, 8> lower_right = {0, 0, 0, 0, 0x0F, 0x0F, 0x0F, 0x0F};
  const std::array<std::uint8_t, 8> upper_left = {0xF0, 0xF0, 0xF0, 0xF0, 0, 0, 0, 0};
  const std::array<std::uint8_t, 8> zero = {0x00, 0x3C, 0x46, 0x4A, 0x52, 0x62, 0x3C, 0x00};
  const std::array<std::uint8_t, 8> zx80_a = {0x00, 0x3E, 0x41, 0x41, 0x7F, 0x41, 0x41, 0x00};
  const std::array<std::uint8_t, 8> zx80_z = {0x00, 0x7F, 0x02, 0x04, 0x08, 0x10, 0x7F, 0x00};
  const std::array<std::uint8_t, 8> zx80_zero = {0x00, 0x1C, 0x22, 0x41, 0x41, 0x22, 0x1C, 0x00};
  const std::array<std::uint8_t, 8> zx80_pound = {0x00, 0x1E, 0x21, 0x78, 0x20, 0x20, 0x7F, 0x00};
  return {
      // ZX81 codes: 5 the left half, 22 minus, 28 the digit 0, 38 A, 63 Z; codes with bit 6
      // set (keywords) are blank.
      CharacterScreen("Zx81Codes", F::kZx81, false,
                      {{0, 0, 38, kGlyphA},
                       {31, 0, 63, kGlyphZ},
                       {1, 1, 5, left_half},
                       {0, 23, 0x80 | 38, kGlyphA},
                       {30, 23, 22, kGlyphMinus},
                       {5, 12, 28, zero},
                       {6, 12, 0x40 | 38, kBlank},
                       {7, 12, 0x76, kBlank}}),
      CharacterScreen("Zx81DisplayFile", F::kZx81, true,
                      {{0, 0, 38, kGlyphA},
                       {31, 0, 63, kGlyphZ},
                       {0, 1, 0x85, left_half},
                       {31, 23, 22, kGlyphMinus}}),
      // ZX80 codes: 3 the lower half, 7 the lower right quarter, 4 the upper left, 18 minus,
      // and in the ZX80's own shapes (its ROM's, not the ZX81's) 28 the digit 0, 38 A, 12 the
      // pound sign and 63 Z.
      CharacterScreen("Zx80Codes", F::kZx80, false,
                      {{0, 0, 38, zx80_a},
                       {1, 0, 3, lower_half},
                       {2, 0, 7, lower_right},
                       {3, 0, 0x84, upper_left},
                       {4, 0, 2, left_half},
                       {5, 0, 18, kGlyphMinus},
                       {7, 0, 12, zx80_pound},
                       {31, 23, 28, zx80_zero},
                       {6, 0, 0xC0, kBlank}}),
      CharacterScreen("Zx80DisplayFile", F::kZx80, true,
                      {{31, 23, 63, zx80_z}, {0, 0, 0x80 | 38, zx80_a}}),
  };
}

// A stream PRINTed onto a cleared screen: colour controls, INVERSE, a new line, a block
// graphic, TAB (spaces in the colours of the moment), a user graphic, AT, and a character past
// the last cell, which is dropped.
DecodeCase Specscii(int phase) {
  DecodeCase c{"SpecsciiPhase" + std::to_string(phase),
               PictureFormat::kSpecscii,
               {16, 2,  17,   6,  18, 1, 'A', 18,  0,  20, 1,  'B', 20,
                0,  13, 0x85, 23, 5,  0, 'T', 144, 22, 23, 31, 'Z', 'Q'},
               256,
               192,
               {},
               phase};
  const std::array<std::uint8_t, 8> b = {0x00, 0x7C, 0x42, 0x7C, 0x42, 0x42, 0x7C, 0x00};
  const std::array<std::uint8_t, 8> t = {0x00, 0xFE, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00};
  const std::uint8_t red_on_yellow = 6 << 3 | 2;
  for (int line = 0; line < 8; ++line) {
    ByteProbes(c.probes, 0, line, kGlyphA[line], 0x80 | red_on_yellow, phase);
    ByteProbes(c.probes, 8, line, ~b[line], red_on_yellow, phase);
    ByteProbes(c.probes, 0, 8 + line, 0x0F, red_on_yellow, phase);  // 133: the right half
    ByteProbes(c.probes, 24, 8 + line, 0, red_on_yellow, phase);    // a space of the TAB
    ByteProbes(c.probes, 40, 8 + line, t[line], red_on_yellow, phase);
    ByteProbes(c.probes, 48, 8 + line, kGlyphA[line], red_on_yellow, phase);  // 144: A
    ByteProbes(c.probes, 248, 184 + line, kGlyphZ[line], red_on_yellow, phase);
    ByteProbes(c.probes, 80, 80 + line, 0, 0x38, phase);  // never printed on
  }
  return c;
}

// A SAM Coupé colour: bits 6, 5, 4 the high bits of green, red, blue; bits 2, 1, 0 their low
// bits; bit 3 a half step on all three. Levels 0-7 as the Next's.
Bgr SamColour(std::uint8_t c) {
  const int half = c >> 3 & 1;
  const auto level = [&](int hi, int lo) {
    return kNextLevel[(c >> hi & 1) * 4 + (c >> lo & 1) * 2 + half];
  };
  return {level(4, 0), level(6, 2), level(5, 1)};
}

// Modes 3 and 4 of .ss3, .ss4 and .ssx: 128 bytes a row, then the CLUT. Mode 4: two pixels a
// byte, the left high. Mode 3: four a byte, the left in the top bits, values 1 and 2 showing
// entries 2 and 1; its 512x192 pixels drawn with every row twice.
DecodeCase SamBitmap(const char* name, PictureFormat format, std::size_t size, int mode) {
  const bool wide = mode == 3;
  DecodeCase c{name, format, Bytes(size), wide ? 512 : 256, wide ? 384 : 192, {}};
  FillPattern(c.bytes, 0, c.bytes.size());
  const std::uint8_t* clut = c.bytes.data() + 24576;
  for (int y : {0, 1, 96, 191}) {
    for (int x : {0, 1, 2, 3, 4, 5, 130, wide ? 511 : 255}) {
      Bgr colour;
      if (wide) {
        const int v = c.bytes[128 * y + x / 4] >> (6 - 2 * (x % 4)) & 3;
        colour = SamColour(clut[v == 1 ? 2 : v == 2 ? 1 : v]);
        c.probes.push_back({x, 2 * y + 1, colour});
        c.probes.push_back({x, 2 * y, colour});
      } else {
        const std::uint8_t b = c.bytes[128 * y + x / 2];
        c.probes.push_back({x, y, SamColour(clut[x % 2 ? b & 15 : b >> 4])});
      }
    }
  }
  return c;
}

// An .ssx of modes 1 and 2: ink and paper are CLUT entries, bits 2-0 and 5-3, plus 8 when
// bit 6 is set; the 16 entries last. Mode 1 is laid out as the Spectrum's screen; mode 2 has
// 32 bytes a row and an attribute for each, 6144 bytes on.
DecodeCase SsxAttributes(int mode, int phase) {
  const std::size_t size = mode == 1 ? 6928 : 12304;
  DecodeCase c{"SsxMode" + std::to_string(mode) + "Phase" + std::to_string(phase),
               PictureFormat::kSamSsx,
               Bytes(size),
               256,
               192,
               {},
               phase};
  FillPattern(c.bytes, 0, c.bytes.size());
  const std::uint8_t* clut = c.bytes.data() + size - 16;
  for (int y : {0, 1, 7, 8, 63, 64, 191}) {
    for (int x : {0, 7, 8, 100, 255}) {
      const std::size_t bit_at = mode == 1 ? ScreenRow(y) + x / 8 : 32u * y + x / 8;
      const std::uint8_t a = c.bytes[6144 + (mode == 1 ? 32u * (y / 8) + x / 8 : 32u * y + x / 8)];
      const int bright = a & 0x40 ? 8 : 0;
      int ink = (a & 7) + bright, paper = (a >> 3 & 7) + bright;
      if (phase && (a & 0x80)) std::swap(ink, paper);
      c.probes.push_back({x, y, SamColour(clut[c.bytes[bit_at] & 0x80 >> (x % 8) ? ink : paper])});
    }
  }
  return c;
}

// A raw .ssx: a colour of the 128 for every pixel, 512 a row, each row drawn twice.
DecodeCase SsxRaw() {
  DecodeCase c{"SsxRaw", PictureFormat::kSamSsx, Bytes(98304), 512, 384, {}};
  FillPattern(c.bytes, 0, c.bytes.size());
  for (int y : {0, 1, 100, 191})
    for (int x : {0, 1, 255, 256, 511}) {
      c.probes.push_back({x, 2 * y, SamColour(c.bytes[512 * y + x])});
      c.probes.push_back({x, 2 * y + 1, SamColour(c.bytes[512 * y + x])});
    }
  return c;
}

// An SXG file as real ones are laid out: the 16-byte header, `gap` bytes, a palette of `words`
// words (all the colours unless told; it runs up to the pixels), then the pixels, each row at
// 16 colours width / 2 bytes rounded down. Each offset in the header counts from the end of its own
// field (bytes 14 and 16). The background colour (byte 5) is `background`.
Bytes SxgFile(int format, int width, int height, std::size_t gap, std::size_t words = 0,
              std::uint8_t background = 0) {
  if (words == 0) words = format == 1 ? 16 : 256;
  const std::size_t row = format == 1 ? width / 2 : width;
  const std::size_t palette = 16 + gap, pixels = palette + 2 * words;
  Bytes b(pixels + row * height);
  FillPattern(b, 0, b.size());  // the header is written over
  std::memcpy(b.data(), "\x7fSXG\x02\x00\x00", 7);
  b[5] = background;
  b[7] = static_cast<std::uint8_t>(format);
  const std::size_t header[] = {static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                                palette - 14, pixels - 16};
  for (int i = 0; i < 4; ++i) {
    b[8 + 2 * i] = static_cast<std::uint8_t>(header[i]);
    b[9 + 2 * i] = static_cast<std::uint8_t>(header[i] >> 8);
  }
  return b;
}

// A palette word: bit 15 set, 5-bit red, green, blue (14-10, 9-5, 4-0) spread to 0-255; clear,
// the same fields as levels 0-24, level v being v * 255 / 24 rounded down, above 24 full.
Bgr SxgColour(int word) {
  const auto level = [&](int shift) {
    const int v = word >> shift & 31;
    if (word & 0x8000) return v << 3 | v >> 2;
    return v >= 24 ? 255 : v * 255 / 24;
  };
  return {level(0), level(5), level(10)};
}

// Probes of an SXG file's corners and edges, worked out from its palette and pixels; a colour
// past the palette that the file holds is black, and at 16 colours the unstored last pixel of
// an odd row is the background colour. Pixel 0 is colour 1 and pixel 1 colour 2 at 16 colours,
// so that reading the pixels or the palette a word early shows.
DecodeCase Sxg(const char* name, int format, int width, int height, int words = 0,
               std::uint8_t background = 0) {
  constexpr int kGap = 5;
  DecodeCase c{name,
               PictureFormat::kSxg,
               SxgFile(format, width, height, kGap, words, background),
               width,
               height,
               {}};
  if (words == 0) words = format == 1 ? 16 : 256;
  const std::size_t palette = 16 + kGap, pixels = palette + 2 * words;
  const std::size_t row = format == 1 ? width / 2 : width;
  if (format == 1) c.bytes[pixels] = 0x12;
  const auto colour = [&](int i) {
    if (i >= words) return Bgr{0, 0, 0};
    return SxgColour(c.bytes[palette + 2 * i] | c.bytes[palette + 2 * i + 1] << 8);
  };
  for (int y : {0, 1, height - 1}) {
    for (int x : {0, 1, 2, width - 2, width - 1}) {
      if (format == 1 && static_cast<std::size_t>(x / 2) == row) {
        c.probes.push_back({x, y, colour(background)});
        continue;
      }
      const std::uint8_t b = c.bytes[pixels + row * y + (format == 1 ? x / 2 : x)];
      c.probes.push_back({x, y, colour(format == 2 ? b : x % 2 ? b & 15 : b >> 4)});
    }
  }
  return c;
}

// An SXG picture of one row showing each colour of a 256-colour palette of chosen words: the
// ZX Evolution's levels (bit 15 clear) and 5-bit channels (bit 15 set), red 14-10, green 9-5,
// blue 4-0; every real file has bit 15 clear.
DecodeCase SxgLevels() {
  const struct {
    int word;
    Bgr colour;
  } levels[] = {
      // Levels 0 and 24 of each channel, red 14-10, green 9-5, blue 4-0.
      {0x0000, {0, 0, 0}},
      {0x6318, {255, 255, 255}},
      {0x6000, {0, 0, 255}},
      {0x0300, {0, 255, 0}},
      {0x0018, {255, 0, 0}},
      // Levels 1, 12 and 23 rounded down; 31 is full.
      {0x0001, {10, 0, 0}},
      {0x0180, {0, 127, 0}},
      {0x5C00, {0, 0, 244}},
      {0x001F, {255, 0, 0}},
      // Bit 15 set: 5-bit channels.
      {0x8000 | 31 << 10, {0, 0, 255}},
      {0x8001, {8, 0, 0}},
      {0x8000 | 16 << 5, {0, 132, 0}},
  };
  constexpr int kCount = sizeof levels / sizeof levels[0];
  DecodeCase c{"SxgLevels", PictureFormat::kSxg, SxgFile(2, kCount, 1, 0), kCount, 1, {}};
  for (int i = 0; i < kCount; ++i) {
    c.bytes[16 + 2 * i] = static_cast<std::uint8_t>(levels[i].word);
    c.bytes[17 + 2 * i] = static_cast<std::uint8_t>(levels[i].word >> 8);
    c.bytes[16 + 512 + i] = static_cast<std::uint8_t>(i);
    c.probes.push_back({i, 0, levels[i].colour});
  }
  return c;
}

// A Profi picture: a header of `records` x 128 bytes saying 512x240 (and 19 at byte 9 when
// the 16 GGGRRRBB palette bytes at 10 count), then 240 rows of 64 bitmap and attribute pairs.
Bytes ProfiFile(bool palette, int records) {
  Bytes b(128 * records + 30720);
  FillPattern(b, 10, b.size() - 10);
  const std::uint8_t header[10] = {0,
                                   2,
                                   240,
                                   0,
                                   4,
                                   1,
                                   128,
                                   0,
                                   static_cast<std::uint8_t>(records),
                                   static_cast<std::uint8_t>(palette ? 19 : 0)};
  std::memcpy(b.data(), header, sizeof header);
  return b;
}

// Ink is attribute bits 0-2 with bit 6 as its fourth bit, paper bits 3-5 with bit 7, as real
// Profi pictures hold them; rows drawn twice. The palette's 16 entries differ, so that each
// index shows apart; the first and last pairs hold every ink and paper bit, one way and the other.
DecodeCase Profi(bool palette, int records) {
  DecodeCase c{palette ? "ProfiPalette" : "ProfiNoPalette",
               PictureFormat::kProfi,
               ProfiFile(palette, records),
               512,
               480,
               {}};
  for (int i = 0; i < 16; ++i) c.bytes[10 + i] = static_cast<std::uint8_t>(i * 0x4B);
  const std::size_t pixels = 128 * records;
  const auto colour = [&](int i) {
    const std::uint8_t e = c.bytes[10 + i];
    return palette ? Bgr{(e & 3) * 85, kNextLevel[e >> 5], kNextLevel[e >> 2 & 7]}
                   : Colour(i & 7, i & 8);
  };
  // Ink 9 (1 and bit 6) on paper 10 (2 and bit 7); ink 6 on paper 5, neither high bit.
  struct Fact {
    int x, y;
    std::uint8_t attribute;
    int ink, paper;
  };
  for (const Fact& f : {Fact{0, 0, 0xD1, 9, 10}, Fact{504, 239, 0x2E, 6, 5}}) {
    std::uint8_t* pair = c.bytes.data() + pixels + 128 * f.y + 2 * (f.x / 8);
    pair[0] = 0x80;  // ink at the column's first pixel only
    pair[1] = f.attribute;
    for (int line : {2 * f.y, 2 * f.y + 1}) {
      c.probes.push_back({f.x, line, colour(f.ink)});
      c.probes.push_back({f.x + 1, line, colour(f.paper)});
      c.probes.push_back({f.x + 7, line, colour(f.paper)});
    }
  }
  for (int y : {1, 120, 238}) {
    for (int x : {0, 1, 7, 8, 9, 300, 511}) {
      const std::uint8_t* pair = c.bytes.data() + pixels + 128 * y + 2 * (x / 8);
      const std::uint8_t a = pair[1];
      const int i =
          pair[0] & 0x80 >> (x % 8) ? (a >> 3 & 8) | (a & 7) : (a >> 4 & 8) | (a >> 3 & 7);
      c.probes.push_back({x, 2 * y, colour(i)});
      c.probes.push_back({x, 2 * y + 1, colour(i)});
    }
  }
  return c;
}

// A Trefi border screen: "bsp", the configuration (bit 7 two screens, bit 6 border data), a
// byte, the border colours, 64 bytes of title and author; with two screens and border data the
// file offset of the second border data; the screens; the border data of each.
Bytes BspFile(int screens, const std::vector<Bytes>& borders, bool patterned = true) {
  const bool both = screens == 2 && !borders.empty();
  Bytes b(70 + (both ? 2 : 0) + screens * 6912);
  if (patterned) FillPattern(b, 70, b.size() - 70);
  std::memcpy(b.data(), "bsp", 3);
  b[3] = static_cast<std::uint8_t>((screens == 2 ? 0x80 : 0) | (borders.empty() ? 0 : 0x40));
  for (std::size_t i = 4; i < 70; ++i) b[i] = 'a';
  for (std::size_t f = 0; f < borders.size(); ++f) {
    if (f == 1) {
      b[70] = static_cast<std::uint8_t>(b.size());
      b[71] = static_cast<std::uint8_t>(b.size() >> 8);
    }
    b.insert(b.end(), borders[f].begin(), borders[f].end());
  }
  return b;
}

// Border data that every kind of run paints a part of: each byte's bits 2-0 a colour, bits 7-3
// a run of 2-pixel steps (0 the rest of the span, 1 the next byte's count, 2 twelve, n + 13
// above); a whole line above and below the screen is a span, and so is each side beside it.
Bytes BspBorder() {
  Bytes b = {1 << 3 | 1,  7,          2 << 3 | 2, 3 << 3 | 4, 0 << 3 | 6,  // line 0
             31 << 3 | 5, 1 << 3 | 3, 255};  // line 1: 88 pixels, then past the line's end
  b.insert(b.end(), 62, 0);                  // lines 2-63 black
  b.insert(b.end(), {1 << 3 | 1, 40, 2});    // line 64: past the left side's end; right red
  for (int y = 65; y < 256; ++y) b.insert(b.end(), {7, 1});
  b.insert(b.end(), 47, 3);                     // lines 256-302 magenta
  b.insert(b.end(), {2 << 3 | 4, 0 << 3 | 5});  // line 303
  return b;
}

DecodeCase Bsp(int screens, bool border, int phase) {
  DecodeCase c{
      std::string("Bsp") + (screens == 2 ? "Two" : "One") + (border ? "Border" : "") + "Phase" +
          std::to_string(phase),
      PictureFormat::kTrefiBorder,
      BspFile(screens, border ? std::vector<Bytes>(screens, BspBorder()) : std::vector<Bytes>{}),
      border ? 384 : 256,
      border ? 304 : 192,
      {},
      phase};
  if (border && screens == 2) {  // the second border all red, from its own offset
    const std::size_t second = c.bytes[70] | c.bytes[71] << 8;
    std::fill(c.bytes.begin() + second, c.bytes.end(), 2);
    c.bytes.resize(second + 496);
  }
  const std::size_t screen = 70 + (border && screens == 2 ? 2 : 0);
  const int left = border ? 64 : 0, top = border ? 64 : 0;
  for (int y : {0, 7, 8, 100, 191}) {
    for (int x : {0, 7, 8, 200, 255}) {
      const auto shown = [&](int f) {
        const std::uint8_t* s = c.bytes.data() + screen + 6912 * f;
        return Shown(s[ScreenRow(y) + x / 8] & 0x80 >> (x % 8), s[6144 + 32 * (y / 8) + x / 8],
                     phase);
      };
      c.probes.push_back({left + x, top + y, screens == 2 ? Mean(shown(0), shown(1)) : shown(0)});
    }
  }
  if (!border) return c;
  const struct {
    int x, y, colour;
  } dots[] = {{0, 0, 1},    {13, 0, 1},  {14, 0, 2},    {37, 0, 2},   {38, 0, 4},   {69, 0, 4},
              {70, 0, 6},   {383, 0, 6}, {87, 1, 5},    {88, 1, 3},   {383, 1, 3},  {10, 2, 0},
              {383, 63, 0}, {63, 64, 1}, {320, 64, 2},  {383, 64, 2}, {0, 65, 7},   {63, 255, 7},
              {320, 65, 1}, {5, 256, 3}, {383, 302, 3}, {23, 303, 4}, {24, 303, 5}, {383, 303, 5}};
  for (const auto& d : dots)
    c.probes.push_back(
        {d.x, d.y, screens == 2 ? Mean(Colour(d.colour), Colour(2)) : Colour(d.colour)});
  return c;
}

Bytes ChrFile(int width, int height, int cell_bytes) {
  Bytes b(7 + width * height * cell_bytes);
  std::memcpy(b.data(), "chr$", 4);
  b[4] = static_cast<std::uint8_t>(width);
  b[5] = static_cast<std::uint8_t>(height);
  b[6] = static_cast<std::uint8_t>(cell_bytes);
  return b;
}

DecodeCase Chr(int width, int height, int cell_bytes, int phase) {
  DecodeCase c{"Chr" + std::to_string(cell_bytes) + "Phase" + std::to_string(phase),
               PictureFormat::kChr,
               ChrFile(width, height, cell_bytes),
               8 * width,
               8 * height,
               {},
               phase};
  FillPattern(c.bytes, 7, c.bytes.size() - 7);
  // Cells row by row; in each, 8 bitmap bytes top first, then the attribute (none in cells of
  // 8: black on white); cells of 18 are two such frames, mixed.
  for (int cy = 0; cy < height; ++cy) {
    for (int cx = 0; cx < width; ++cx) {
      const std::uint8_t* cell = c.bytes.data() + 7 + cell_bytes * (cy * width + cx);
      for (int line = 0; line < 8; ++line) {
        for (int i = 0; i < 8; ++i) {
          const auto shown = [&](int frame) {
            const std::uint8_t* f = cell + 9 * frame;
            return Shown(f[line] & 0x80 >> i, cell_bytes == 8 ? 0x38 : f[8], phase);
          };
          c.probes.push_back(
              {8 * cx + i, 8 * cy + line, cell_bytes == 18 ? Mean(shown(0), shown(1)) : shown(0)});
        }
      }
    }
  }
  return c;
}

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases = {
      UlaPlus(),
      TimexHiColour(),
      TimexHiRes(),
      GigascreenOddLevels(),
      HiResGiga(),
      BorderScreen(),
      BorderMulticolour(),
      Tricolor(PictureFormat::kTricolor, "Tricolor"),
      Tricolor(PictureFormat::kTricolorRgb, "TricolorRgb"),
      UlaPlusHiColour(),
      Next("NextLayer2Palette", PictureFormat::kNextLayer2Palette, 49664, 512, 0, 256, 192),
      Next("NextLayer2PaletteNone", PictureFormat::kNextLayer2Palette, 49152, 0, -1, 256, 192),
      Next("NextLayer2", PictureFormat::kNextLayer2, 49152, 0, -1, 256, 192),
      Next("NextLayer2AfterHeader", PictureFormat::kNextLayer2, 49280, 128, -1, 256, 192),
      Next("NextLayer2PaletteLast", PictureFormat::kNextLayer2, 49664, 0, 49152, 256, 192),
      Next("NextLoRes", PictureFormat::kNextLoRes, 12288, 0, -1, 128, 96),
      NextWide("NextLayer2Wide", PictureFormat::kNextLayer2, 81920, false, 0, 0, 0),
      NextWide("NextLayer2WideBytePalette", PictureFormat::kNextLayer2, 82176, false, 0, 81920, 1),
      NextWide("NextLayer2WidePalette", PictureFormat::kNextLayer2, 82432, false, 0, 81920, 2),
      NextWide("NextLayer2HiRes", PictureFormat::kNextLayer2, 81936, true, 0, 81920, 1),
      // .nxi: the palette first, 256 or 16 entries of 2 bytes.
      NextWide("NextLayer2PaletteWide", PictureFormat::kNextLayer2Palette, 82432, false, 512, 0, 2),
      NextWide("NextLayer2PaletteHiRes", PictureFormat::kNextLayer2Palette, 81952, true, 32, 0, 2),
      Radastan(),
      SamBitmap("SamMode3", PictureFormat::kSamMode3, 24617, 3),
      SamBitmap("SamMode4", PictureFormat::kSamMode4, 24617, 4),
      SamBitmap("SamMode4ClutOnly", PictureFormat::kSamMode4, 24592, 4),
      SamBitmap("SsxMode3", PictureFormat::kSamSsx, 24580, 3),
      SamBitmap("SsxMode4", PictureFormat::kSamSsx, 24592, 4),
      SsxAttributes(2, 0),
      SsxRaw(),
      Sxg("Sxg16", 1, 40, 9),
      // An odd width: rows of width / 2 bytes, the last pixel in background colour 7.
      Sxg("Sxg16OddWidth", 1, 37, 9, 0, 7),
      Sxg("Sxg16OddWidthBackgroundPastPalette", 1, 5, 3, 0, 200),
      Sxg("Sxg256", 2, 320, 3),
      Sxg("Sxg256Of64Colours", 2, 41, 5, 64),  // real pictures hold 64 words, or 21
      Sxg("Sxg256Of21Colours", 2, 40, 6, 21),
      SxgLevels(),
      Profi(true, 1),
      Profi(false, 2),  // a header of two records: the pixels start at 256
      Bsp(1, false, 0),
      Bsp(2, false, 1),
      Bsp(1, true, 1),
      Bsp(2, true, 0),
      Multicolour(PictureFormat::kMulticolour4, 4, false, 0),
      Multicolour(PictureFormat::kMulticolour2, 2, false, 0),
      Multicolour(PictureFormat::kMulticolour1, 1, false, 1),
      Multicolour(PictureFormat::kMulticolourLinear, 1, true, 0),
  };
  for (int phase : {0, 1}) {
    cases.push_back(Gigascreen(phase));
    cases.push_back(Attributes53c(phase));
    cases.push_back(Multiartist(1, phase));
    cases.push_back(Chr(2, 2, 18, phase));
    cases.push_back(LowResGiga(phase));
    cases.push_back(Stellar(phase));
    cases.push_back(SsxAttributes(1, phase));
    cases.push_back(HwFlash(phase));
    cases.push_back(Specscii(phase));
  }
  for (int mode : {2, 4, 8}) cases.push_back(Multiartist(mode, 0));
  for (DecodeCase& c : CharacterScreens()) cases.push_back(std::move(c));
  cases.push_back(Chr(2, 3, 8, 0));
  cases.push_back(Chr(3, 2, 9, 1));
  cases.push_back(Chr(1, 1, 9, 0));
  return cases;
}

// One attribute byte set in an otherwise empty mode 1 picture lights the cells it belongs to:
// where it sits says which frame and which columns, as real .mg1 files lay them out.
TEST(MultiartistTest, Mode1AttributesAreInnerOfBothFramesThenOuterOfBoth) {
  constexpr std::size_t kAttrs = 256 + 2 * 6144;
  const struct {
    const char* what;
    std::size_t at;
    int x, y;  // a pixel that the byte colours; a pixel row whose cells it does not
    int not_y;
  } cases[] = {
      {"inner of frame 2, first byte", kAttrs + 3072, 64, 0, 1},
      {"inner of frame 1, last row", kAttrs + 3071, 191, 191, 190},
      {"outer of frame 1, left", kAttrs + 6144, 0, 7, 8},
      {"outer of frame 1, right", kAttrs + 6144 + 8, 192, 0, 8},
      {"outer of frame 2, last right", kAttrs + 6144 + 384 + 383, 255, 184, 183},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b(19456);
    std::memcpy(b.data(), "MGH\x01\x01", 5);
    b[c.at] = 0x38;  // white paper in one frame: grey where the other frame is black
    PictureRaster raster;
    DecodePicture(PictureFormat::kMultiartist,
                  {.data = b.data(), .size = b.size(), .palette = Palette(), .flash_phase = 0},
                  &raster);
    const auto at = [&](int x, int y) {
      const std::uint8_t* px = raster.Row(y) + 3 * x;
      return Bgr{px[0], px[1], px[2]};
    };
    EXPECT_EQ(at(c.x, c.y), Mean(Colour(7), Colour(0)));
    EXPECT_EQ(at(c.x, c.not_y), Colour(0));
    int lit = 0;
    for (int y = 0; y < 192; ++y)
      for (int x = 0; x < 256; ++x) lit += at(x, y) != Colour(0);
    // An inner byte colours one row of a cell, an outer one all eight rows of it.
    EXPECT_EQ(lit, c.at < kAttrs + 6144 ? 8 : 64);
  }
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, PixelsShowWhatTheLayoutPutsThere) {
  const DecodeCase& c = GetParam();
  ASSERT_NO_THROW(CheckPictureSize(c.format, c.bytes.data(), c.bytes.size()));
  PictureRaster raster;
  DecodePicture(c.format,
                {.data = c.bytes.data(),
                 .size = c.bytes.size(),
                 .palette = c.palette,
                 .flash_phase = c.flash_phase},
                &raster);
  ASSERT_EQ(raster.width, c.width);
  ASSERT_EQ(raster.height, c.height);
  ASSERT_EQ(raster.bgr.size(), 3u * c.width * c.height);
  for (const Probe& p : c.probes) {
    const std::uint8_t* px = raster.Row(p.y) + 3 * p.x;
    EXPECT_EQ((Bgr{px[0], px[1], px[2]}), p.colour) << "at " << p.x << "," << p.y;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeTest, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return info.param.name; });

TEST(PictureFormatTest, KnownByExtensionAndScrBySize) {
  using F = PictureFormat;
  const struct {
    const char* name;
    std::uint64_t size;
    std::optional<F> format;
  } cases[] = {
      {"a.scr", 6912, F::kScreen},
      {"a.SCR", 6976, F::kUlaPlus},
      {"dir.x/a.Scr", 12288, F::kTimexHiColour},
      {"a.scr", 12289, F::kTimexHiRes},
      {"a.scr", 6913, F::kScreen},
      {"a.scr", 0, F::kScreen},
      {"a.scr", 13824, F::kScreen},
      {"a.hrg", 24578, F::kHiResGiga},
      {"a.IMG", 1, F::kGigascreen},
      {"a.mg1", 19456, F::kMultiartist},
      {"a.MG2", 0, F::kMultiartist},
      {"a.mg4", 0, F::kMultiartist},
      {"a.Mg8", 0, F::kMultiartist},
      {"a.ifl", 0, F::kMulticolour2},
      {"a.mc4", 0, F::kMulticolour4},
      {"a.mlt", 0, F::kMulticolour1},
      {"a.MC", 0, F::kMulticolourLinear},
      {"a.bsc", 0, F::kBorderScreen},
      {"a.BMC4", 0, F::kBorderMulticolour},
      {"a.bmc4", 6976, F::kUlaPlus},  // ULAplus art named so
      {"a.bmc4", 11904, F::kBorderMulticolour},
      {"a.atr", 0, F::kAttributes53c},
      {"a.53C", 0, F::kAttributes53c},
      {"a.3", 0, F::kTricolor},
      {"a.ch$", 0, F::kChr},
      {"a.CHR$", 0, F::kChr},
      {"a.ch-", 0, F::kChr},
      {"a.RGB", 0, F::kTricolorRgb},
      {"a.scr", 12352, F::kUlaPlusHiColour},
      {"a.scr", 12353, F::kScreen},
      {"a.hlr", 0, F::kLowResGiga},
      {"a.Stl", 0, F::kStellar},
      {"a.nxi", 49152, F::kNextLayer2Palette},
      {"a.SL2", 49664, F::kNextLayer2},
      {"a.slr", 0, F::kNextLoRes},
      {"a.RAD", 0, F::kRadastan},
      {"a.ss3", 0, F::kSamMode3},
      {"a.SS4", 24617, F::kSamMode4},
      {"a.Ssx", 6912, F::kSamSsx},
      {"a.SXG", 0, F::kSxg},
      {"a.Grf", 0, F::kProfi},
      {"a.BSP", 0, F::kTrefiBorder},
      {"a.mg3", 19456, std::nullopt},
      {"a.tap", 6912, std::nullopt},
      {"a.scr.gz", 6912, std::nullopt},
      {"scr", 6912, std::nullopt},
      {"pics.img/a", 13824, std::nullopt},
      {"a.", 6912, std::nullopt},
      {"a", 6912, std::nullopt},  // a hardware-flash screen only when --read-as says so
      {"a.S81", 768, F::kZx81},
      {"a.s80", 0, F::kZx80},
      {"A.C", 100, F::kSpecscii},
      {"main.c", 100, F::kSpecscii},  // by name; its bytes then tell a C source apart
  };
  for (const auto& c : cases) EXPECT_EQ(PictureFormatOf(c.name, c.size), c.format) << c.name;
}

Bytes MgFile(int mode, std::size_t size) {
  Bytes b(size);
  std::memcpy(b.data(), "MGH\x01", 4);
  b[4] = static_cast<std::uint8_t>(mode);
  return b;
}

Bytes Resized(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

Bytes Set(Bytes b, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
  for (auto [at, v] : bytes) b[at] = v;
  return b;
}

TEST(PictureFormatTest, SizesThatDoNotFitAreRefusedWithTheSizeExpected) {
  using F = PictureFormat;
  Bytes no_magic = MgFile(4, 15616);
  no_magic[2] = 'X';
  Bytes chr_upper = ChrFile(4, 3, 9);
  std::memcpy(chr_upper.data(), "CHR$", 4);
  const struct {
    F format;
    Bytes bytes;
    const char* name;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {F::kGigascreen, Bytes(13000), "", "13000 bytes; a gigascreen picture has 13824"},
      {F::kGigascreen, Bytes(13824), "", nullptr},
      {F::kUlaPlus, Bytes(6912), "", "6912 bytes; a ulaplus picture has 6976"},
      {F::kTimexHiColour, Bytes(12289), "", "12289 bytes; a timex hi-colour picture has 12288"},
      {F::kTimexHiRes, Bytes(12288), "", "12288 bytes; a timex hi-res picture has 12289"},
      {F::kHiResGiga, Bytes(24577), "", "24577 bytes; a hi-res gigascreen picture has 24578"},
      {F::kMulticolour2, Bytes(9215), "", "9215 bytes; a multicolour 8x2 picture has 9216"},
      {F::kMulticolour4, Bytes(7681), "", "7681 bytes; a multicolour 8x4 picture has 7680"},
      {F::kMulticolour1, Bytes(6144), "", "6144 bytes; a multicolour 8x1 picture has 12288"},
      {F::kMulticolourLinear, Bytes(0), "", "0 bytes; a linear multicolour 8x1 picture has 12288"},
      {F::kBorderScreen, Bytes(6912), "", "6912 bytes; a border screen has 11136"},
      {F::kBorderMulticolour, Bytes(11136), "",
       "11136 bytes; a border multicolour picture has 11904"},
      {F::kAttributes53c, Bytes(6912), "", "6912 bytes; a 53c attribute picture has 768"},
      {F::kTricolor, Bytes(6144), "", "6144 bytes; a tricolor picture has 18432"},
      {F::kTricolorRgb, Bytes(18433), "", "18433 bytes; a rgb tricolor picture has 18432"},
      {F::kUlaPlusHiColour, Bytes(12288), "", "12288 bytes; a ulaplus hi-colour picture has 12352"},
      {F::kLowResGiga, Bytes(1627), "", "1627 bytes; a lowres gigascreen picture has 1628"},
      {F::kStellar, Bytes(3073), "", "3073 bytes; a stellar picture has 3072"},
      {F::kNextLayer2Palette, Bytes(49153), "",
       "49153 bytes; a next layer 2 picture has 49152 or 49664 (256x192), 82432 (320x256), 81952 "
       "(640x256)"},
      {F::kNextLayer2Palette, Bytes(49152), "", nullptr},
      {F::kNextLayer2Palette, Bytes(81952), "", nullptr},
      {F::kNextLayer2Palette, Bytes(82432), "", nullptr},
      {F::kNextLayer2Palette, Bytes(81920), "",  // 320x256 without a palette: no such .nxi seen
       "81920 bytes; a next layer 2 picture has 49152 or 49664 (256x192), 82432 (320x256), 81952 "
       "(640x256)"},
      {F::kNextLayer2, Bytes(49153), "",
       "49153 bytes; a next layer 2 screen has 49152, 49280 or 49664 (256x192), 81920, 82176 or "
       "82432 (320x256), 81936 (640x256)"},
      {F::kNextLayer2, Bytes(49280), "", nullptr},
      {F::kNextLayer2, Bytes(49664), "", nullptr},
      {F::kNextLayer2, Bytes(81920), "", nullptr},
      {F::kNextLayer2, Bytes(82433), "",
       "82433 bytes; a next layer 2 screen has 49152, 49280 or 49664 (256x192), 81920, 82176 or "
       "82432 (320x256), 81936 (640x256)"},
      {F::kNextLoRes, Bytes(12289), "", "12289 bytes; a next lores picture has 12288"},
      {F::kRadastan, Bytes(6144), "", "6144 bytes; a radastan picture has 6160"},
      {F::kSamMode3, Bytes(24579), "", "24579 bytes; a sam coupe mode 3 screen has at least 24580"},
      {F::kSamMode3, Bytes(24580), "", nullptr},
      {F::kSamMode4, Bytes(24591), "", "24591 bytes; a sam coupe mode 4 screen has at least 24592"},
      {F::kSamMode4, Bytes(24617), "", nullptr},
      {F::kSamSsx, Bytes(6912), "",
       "6912 bytes; a sam coupe ssx picture has 6928 (mode 1), 12304 (mode 2), 24580 (mode 3), "
       "24592 (mode 4) or 98304 (raw)"},
      {F::kSamSsx, Bytes(98304), "", nullptr},
      {F::kSxg, SxgFile(1, 37, 9, 0), "", nullptr},
      // Rows of an odd width at 16 colours hold width / 2 bytes, as in every real file.
      {F::kSxg, SxgFile(1, 125, 42, 0), "", nullptr},
      {F::kSxg, Resized(SxgFile(1, 125, 42, 0), 2651), "",
       "2651 bytes; a zx evolution sxg picture whose header puts 16 colours at 16 and 125x42 "
       "pixels at 48 has 2652"},
      {F::kSxg, Resized(SxgFile(1, 125, 42, 0), 2700), "", nullptr},  // anything after
      {F::kSxg, SxgFile(2, 4, 4, 0, 21), "", nullptr},
      {F::kSxg, Set(SxgFile(2, 4, 4, 0), {{12, 4}, {14, 0}, {15, 0}}), "",
       "the header puts the pixels at 16, before the palette at 18; a zx evolution sxg picture's "
       "palette runs up to its pixels"},
      {F::kSxg, Resized(SxgFile(2, 4, 4, 0), 16 + 512 + 15), "",
       "543 bytes; a zx evolution sxg picture whose header puts 256 colours at 16 and 4x4 pixels "
       "at 528 has "
       "544"},
      {F::kSxg, Set(SxgFile(2, 4, 4, 0), {{0, 'x'}}), "",
       "the header does not begin with \"\\x7fSXG\" as a zx evolution sxg picture's does"},
      {F::kSxg, Set(SxgFile(2, 4, 4, 0), {{6, 1}}), "",
       "packing 1 in the header; a zx evolution sxg picture is read unpacked (0)"},
      {F::kSxg, Set(SxgFile(2, 4, 4, 0), {{7, 3}}), "",
       "format 3 in the header; a zx evolution sxg picture has 1 (16 colours) or 2 (256 colours)"},
      {F::kSxg, Set(SxgFile(2, 4, 4, 0), {{8, 0}}), "",
       "the header asks for 0x4 pixels; a zx evolution sxg picture has 1 to 4096 each way"},
      {F::kSxg, Bytes(15), "", "15 bytes; a zx evolution sxg picture has a header of 16"},
      {F::kProfi, ProfiFile(true, 1), "", nullptr},
      {F::kProfi, Resized(ProfiFile(true, 2), 30900), "",
       "30900 bytes; a profi picture whose header takes 256 has at least 30976"},
      {F::kProfi, Set(ProfiFile(true, 1), {{0, 128}}), "",
       "the header says 640x240; a profi picture is read at 512x240"},
      {F::kProfi, Bytes(127), "", "127 bytes; a profi picture has a header of 128"},
      {F::kTrefiBorder, BspFile(2, {BspBorder(), BspBorder()}), "", nullptr},
      {F::kTrefiBorder, BspFile(1, {}), "", nullptr},
      {F::kTrefiBorder, Bytes(69), "", "69 bytes; a trefi border screen has a header of 70"},
      {F::kTrefiBorder, Set(BspFile(1, {}), {{0, 'B'}}), "",
       "the header does not begin with \"bsp\" as a trefi border screen's does"},
      {F::kTrefiBorder, Resized(BspFile(2, {}), 7000), "",
       "7000 bytes; a trefi border screen of 2 screens has at least 13894"},
      {F::kTrefiBorder, Resized(BspFile(1, {BspBorder()}), 6982 + 400), "",
       "the border data of screen 1 (at 6982) ends before the border does in 7382 bytes"},
      {F::kTrefiBorder, Set(BspFile(2, {BspBorder(), BspBorder()}), {{70, 0}, {71, 0}}), "",
       "the header puts the border data of screen 2 at 0, before the screens end at 13896"},
      {F::kHwFlash, Bytes(6911), "", "6911 bytes; a hardware-flash screen has 6912"},
      {F::kHwFlash, Bytes(7040), "", "7040 bytes; a hardware-flash screen has 6912"},
      {F::kZx81, Bytes(792), "", "792 bytes; a zx81 screen has 768 or 793"},
      {F::kZx81, Bytes(768), "", nullptr},
      {F::kZx80, Bytes(793), "", nullptr},
      {F::kZx80, Bytes(769), "", "769 bytes; a zx80 screen has 768 or 793"},
      {F::kSpecscii, Bytes(), "", "0 bytes; a specscii text screen has at least 1"},
      {F::kSpecscii, Bytes{'i', 'n', 't', ';', 10}, "a.c",
       "a line feed at byte 4; a specscii text screen ends its lines with 13: ordinary text, "
       "not read"},
      {F::kSpecscii, Bytes{'H', 'i', 13, 'x'}, "",
       "no colour control or graphics code; not a specscii text screen"},
      {F::kSpecscii, Bytes{22, 10, 10, 'X'}, "", nullptr},  // line 10 of AT is no line feed
      {F::kSpecscii, Bytes{'a', 0x8F}, "", nullptr},
      // Text with CR line ends, in UTF-8 ("caf\xc3\xa9") or Latin-1: no token before a control.
      {F::kSpecscii, Bytes{'i', 'n', 't', 13, 'c', 'a', 'f', 0xC3, 0xA9, 13}, "main.c",
       "byte 195 at byte 7 before any colour control; ordinary text, not a specscii text screen"},
      {F::kSpecscii, Bytes{16, 2, 'a', 0xE9, 13}, "", nullptr},
      {F::kScreen, Bytes(0), "", nullptr},
      {F::kScreen, Bytes(6911), "", nullptr},
      {F::kScreen, Bytes(20000), "", nullptr},
      {F::kMultiartist, MgFile(1, 19456), "a.mg1", nullptr},
      {F::kMultiartist, MgFile(2, 18688), "", nullptr},
      {F::kMultiartist, MgFile(4, 15616), "A.MG4", nullptr},
      {F::kMultiartist, MgFile(8, 14080), "a.mg8", nullptr},
      {F::kMultiartist, MgFile(4, 15000), "",
       "15000 bytes; a multiartist picture of mode 4 has 15616"},
      {F::kMultiartist, MgFile(1, 19455), "",
       "19455 bytes; a multiartist picture of mode 1 has 19456"},
      {F::kMultiartist, MgFile(4, 100), "", "100 bytes; a multiartist picture has at least 14080"},
      {F::kMultiartist, no_magic, "",
       "the header does not begin with \"MGH\" as a multiartist picture's does"},
      {F::kMultiartist, MgFile(3, 15616), "",
       "mode 3 in the header; a multiartist picture has mode 1, 2, 4 or 8"},
      {F::kMultiartist, MgFile(4, 15616), "dir/a.mg2",
       "the header says mode 4; a .mg2 file holds mode 2"},
      {F::kChr, ChrFile(4, 3, 9), "", nullptr},
      {F::kChr, ChrFile(1, 1, 8), "", nullptr},
      {F::kChr, Resized(ChrFile(4, 3, 9), 100), "",
       "100 bytes; a chr$ picture whose header asks for 4x3 cells of 9 bytes has 7 + 4*3*9 = 115"},
      {F::kChr, ChrFile(2, 1, 18), "", nullptr},
      {F::kChr, chr_upper, "", "the header does not begin with \"chr$\" as a chr$ picture's does"},
      {F::kChr, ChrFile(2, 2, 10), "",
       "cells of 10 bytes in the header; a chr$ picture has cells of 8, 9 or 18"},
      {F::kChr, ChrFile(0, 3, 9), "",
       "the header asks for 0x3 cells; a chr$ picture has at least one"},
      {F::kChr, Bytes(3), "", "3 bytes; a chr$ picture has a header of 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FormatName(c.format)) + " of " + std::to_string(c.bytes.size()));
    if (!c.error) {
      EXPECT_NO_THROW(CheckPictureSize(c.format, c.bytes.data(), c.bytes.size(), c.name));
      continue;
    }
    try {
      CheckPictureSize(c.format, c.bytes.data(), c.bytes.size(), c.name);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(PictureFormatTest, DecodingRefusesWhatTheCheckRefuses) {
  PictureRaster raster;
  const Bytes short_giga(13000);
  EXPECT_THROW(DecodePicture(PictureFormat::kGigascreen,
                             {.data = short_giga.data(),
                              .size = short_giga.size(),
                              .palette = Palette(),
                              .flash_phase = 0},
                             &raster),
               FormatError);
}

// The plain screen is a row like the others: a short one is drawn as its file is loaded, blank
// pixels and black-on-white cells past its end.
TEST(PictureFormatTest, AShortScreenIsDecodedAsItsFileIsLoaded) {
  Bytes bytes(100, 0);
  bytes[0] = 0xF0;  // the first four pixels of the top row in ink
  PictureRaster raster;
  DecodePicture(PictureFormat::kScreen,
                {.data = bytes.data(), .size = bytes.size(), .palette = Palette()}, &raster);
  ASSERT_EQ(raster.width, 256);
  ASSERT_EQ(raster.height, 192);
  const auto pixel = [&](int x, int y) {
    const std::uint8_t* p = raster.Row(y) + 3 * x;
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  const std::array<int, 3> black = {0, 0, 0}, white = {kNormal, kNormal, kNormal};
  EXPECT_EQ(pixel(3, 0), black);
  EXPECT_EQ(pixel(4, 0), white);
  EXPECT_EQ(pixel(255, 191), white);
  TZXImage loaded;
  LoadPictureInto(PictureFormat::kScreen, bytes, "short.scr", loaded);
  EXPECT_EQ(raster.bgr, loaded.Bitmap);
}

// PictureFlashes must say whether the two phases draw differently; both phases are decoded to
// show it.
TEST(PictureFormatTest, FlashesWhenAFlashingAttributeHasTwoColours) {
  using F = PictureFormat;
  const auto with = [](Bytes b, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
    for (auto [at, v] : set) b[at] = v;
    return b;
  };
  const struct {
    F format;
    Bytes bytes;
    bool flashes;
  } cases[] = {
      {F::kGigascreen, Bytes(13824), false},
      {F::kGigascreen, with(Bytes(13824), {{13823, 0x8A}}), true},  // second frame only
      {F::kGigascreen, with(Bytes(13824), {{6144, 0x8A}}), true},
      {F::kGigascreen, with(Bytes(13824), {{13823, 0xBF}}), false},  // ink and paper alike
      // Red on yellow over green on black: both phases mix to the same colours.
      {F::kGigascreen, with(Bytes(13824), {{6144, 0xB2}, {13823 - 767, 0x84}}), false},
      {F::kUlaPlus, with(Bytes(6976, 0x8A), {}), false},
      {F::kTimexHiRes, with(Bytes(12289, 0xFF), {{12288, 0x8A}}), false},
      {F::kHiResGiga, with(Bytes(24578, 0x8A), {}), false},
      {F::kTricolor, with(Bytes(18432, 0x8A), {}), false},
      {F::kTimexHiColour, with(Bytes(12288), {{12287, 0x81}}), true},
      {F::kTimexHiColour, with(Bytes(12288), {{6143, 0x81}}), false},  // a bitmap byte
      {F::kMulticolour2, with(Bytes(9216), {{9215, 0x81}}), true},
      {F::kMulticolour4, with(Bytes(7680), {{6144, 0x81}}), true},
      {F::kMulticolour1, with(Bytes(12288), {{9000, 0x81}}), true},
      {F::kMulticolourLinear, with(Bytes(12288), {{12287, 0x81}}), true},
      {F::kMultiartist, with(MgFile(1, 19456), {{19455, 0x81}}), true},   // 2nd frame, right
      {F::kMultiartist, with(MgFile(1, 19456), {{12543, 0x81}}), false},  // a bitmap byte
      {F::kMultiartist, with(MgFile(8, 14080), {{12544, 0x81}}), true},
      {F::kBorderScreen, with(Bytes(11136), {{6911, 0x81}}), true},
      {F::kBorderScreen, with(Bytes(11136, 0x8A), {{6144, 0}, {6145, 0}}), true},
      {F::kBorderScreen, with(Bytes(11136), {{6912, 0x8A}, {11135, 0x8A}}), false},  // border
      {F::kBorderMulticolour, with(Bytes(11904), {{6144 + 768 + 5, 0x81}}), true},
      {F::kBorderMulticolour, with(Bytes(11904), {{7680, 0x8A}}), false},  // border
      {F::kAttributes53c, with(Bytes(768), {{0, 0x81}}), true},
      {F::kAttributes53c, with(Bytes(768, 0x7F), {}), false},
      {F::kChr, with(ChrFile(2, 1, 9), {{7 + 9 + 8, 0x81}}), true},
      {F::kChr, with(ChrFile(2, 1, 9), {{7 + 9 + 7, 0x81}}), false},  // a bitmap byte
      {F::kChr, with(ChrFile(2, 1, 8), {{7, 0x81}, {8, 0x8A}}), false},
      {F::kChr, with(ChrFile(1, 2, 18), {{7 + 18 + 17, 0x81}}), true},  // second frame
      {F::kTricolorRgb, with(Bytes(18432, 0x8A), {}), false},
      {F::kUlaPlusHiColour, with(Bytes(12352, 0x8A), {}), false},
      {F::kLowResGiga, with(Bytes(1628, 0xFF), {{1627, 0x81}}), true},  // second frame, last
      {F::kLowResGiga, with(Bytes(1628), {{91, 0x81}}), false},         // a pattern byte
      {F::kStellar, with(Bytes(3072), {{3071, 0x81}}), true},
      {F::kStellar, with(Bytes(3072, 0xBF), {}), false},
      {F::kNextLayer2Palette, with(Bytes(49664, 0x81), {}), false},
      {F::kNextLayer2, with(Bytes(49152, 0x81), {}), false},
      {F::kNextLayer2, with(Bytes(81936, 0x81), {}), false},
      {F::kNextLoRes, with(Bytes(12288, 0x81), {}), false},
      {F::kRadastan, with(Bytes(6160, 0x81), {}), false},
      {F::kSamSsx, with(Bytes(6928), {{6144 + 767, 0x81}, {6928 - 16 + 1, 0x11}}), true},
      {F::kSamSsx, with(Bytes(6928), {{6144 + 767, 0x81}}), false},  // CLUT entries alike
      {F::kSamSsx, with(Bytes(12304), {{12287, 0x81}, {12304 - 16 + 1, 0x11}}), true},
      {F::kSamSsx, with(Bytes(6928), {{6143, 0x81}, {6928 - 15, 0x11}}), false},  // bitmap
      {F::kSamSsx, with(Bytes(24592, 0x81), {}), false},
      {F::kSamMode4, with(Bytes(24617, 0x81), {}), false},
      {F::kProfi, with(ProfiFile(false, 1), {}), false},
      {F::kTrefiBorder, with(BspFile(2, {}, false), {{70 + 6912 + 6144, 0x8A}}), true},  // 2nd
      {F::kTrefiBorder, with(BspFile(1, {BspBorder()}, false), {{70 + 6144, 0x8A}}), true},
      {F::kTrefiBorder, with(BspFile(1, {}, false), {{70 + 6143, 0x8A}}), false},  // a bitmap byte
      {F::kHwFlash, with(Bytes(6912, 0xFF), {{6144, 0x8A}}), false},
      {F::kZx81, with(Bytes(768, 0x88), {}), false},
      {F::kZx80, with(Bytes(793, 0x88), {}), false},
      {F::kSpecscii, Bytes{18, 1, 'A'}, true},
      {F::kSpecscii, Bytes{18, 1, 16, 7, 'A'}, false},  // white on white
      {F::kSpecscii, Bytes{18, 1, 13, 17, 1}, false},   // nothing printed while it flashes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FormatName(c.format)) + " of " + std::to_string(c.bytes.size()));
    EXPECT_EQ(PictureFlashes(c.format, c.bytes.data(), c.bytes.size(), Palette()), c.flashes);
    PictureRaster phase0, phase1;
    DecodePicture(
        c.format,
        {.data = c.bytes.data(), .size = c.bytes.size(), .palette = Palette(), .flash_phase = 0},
        &phase0);
    DecodePicture(
        c.format,
        {.data = c.bytes.data(), .size = c.bytes.size(), .palette = Palette(), .flash_phase = 1},
        &phase1);
    EXPECT_EQ(phase0.bgr != phase1.bgr, c.flashes);
  }
}

// A .bsp without border data is drawn at the screen's size, and has none of its own.
TEST(PictureFormatTest, OnlyBorderFormatsHaveTheirOwnBorder) {
  for (const FormatRow& row : FormatTable()) {
    const PictureFormat format = row.format;
    EXPECT_EQ(HasOwnBorder(format, 384), format == PictureFormat::kBorderScreen ||
                                             format == PictureFormat::kBorderMulticolour ||
                                             format == PictureFormat::kTrefiBorder ||
                                             format == PictureFormat::kSca)
        << FormatName(format);
    EXPECT_FALSE(HasOwnBorder(format, 256)) << FormatName(format);
  }
  EXPECT_TRUE(HasOwnBorder(PictureFormat::kSca, 320));  // its frames inside the header's border
}

// Written out here, apart from the table: a row added or an extension dropped is seen, since
// a folder walk and an archive take as pictures exactly these.
TEST(PictureFormatTest, PictureExtensionsAreEveryExtensionOfTheTableOnce) {
  const std::vector<std::string> expected = {
      "scr", "bmc4", "hrg", "img", "mg1", "mg2",  "mg4", "mg8", "ifl", "mc4", "mlt", "mc",
      "bsc", "atr",  "53c", "3",   "ch$", "chr$", "ch-", "rgb", "hlr", "stl", "nxi", "sl2",
      "slr", "rad",  "sca", "s81", "s80", "c",    "ss3", "ss4", "ssx", "sxg", "grf", "bsp"};
  EXPECT_EQ(PictureExtensions(), expected);
  // Each names a format by itself (.scr at any size).
  for (const std::string& ext : PictureExtensions())
    EXPECT_TRUE(PictureFormatOf("a." + ext, 6912).has_value()) << ext;
}

// Each frame alone, and the two interlaced, against the mix: the mix is the two frames' mean,
// an interlace takes whole rows from one frame or the other by the row's place, and a picture of
// one frame draws it whatever the choice.
TEST(PictureFormatTest, FrameChoicesDrawEachFrameOrTheirLines) {
  std::vector<std::pair<PictureFormat, Bytes>> pictures;
  for (const FormatRow& row : FormatTable()) {
    if (row.size == 0 || row.decode == nullptr) continue;
    Bytes b(row.size);
    FillPattern(b, 0, b.size());
    pictures.emplace_back(row.format, b);
  }
  Bytes mg(256 + 2 * 6144 + 2 * 3072);  // Multiartist mode 2
  FillPattern(mg, 0, mg.size());
  std::memcpy(mg.data(), "MGH\x01\x02", 5);
  pictures.emplace_back(PictureFormat::kMultiartist, mg);
  const std::vector<PictureFormat> two_frames = {
      PictureFormat::kHiResGiga, PictureFormat::kGigascreen, PictureFormat::kMultiartist,
      PictureFormat::kLowResGiga, PictureFormat::kStellar};
  for (const auto& [format, bytes] : pictures) {
    SCOPED_TRACE(FormatName(format));
    const auto draw = [&, &bytes = bytes, format = format](const FrameChoice& choice) {
      PictureRaster out;
      DecodePicture(format,
                    {.data = bytes.data(),
                     .size = bytes.size(),
                     .palette = Palette(),
                     .flash_phase = 0,
                     .frames = choice},
                    &out);
      return out;
    };
    const PictureRaster mix = draw({});
    const PictureRaster first = draw({.kind = FrameChoice::kFrame, .index = 0});
    const PictureRaster second = draw({.kind = FrameChoice::kFrame, .index = 1});
    const bool two = std::find(two_frames.begin(), two_frames.end(), format) != two_frames.end();
    EXPECT_EQ(first.bgr != second.bgr, two);
    for (std::size_t i = 0; i < mix.bgr.size(); ++i)
      ASSERT_EQ(mix.bgr[i], (first.bgr[i] + second.bgr[i]) / 2) << "byte " << i;
    for (int pitch : {1, 2}) {
      for (int start : {0, 1}) {
        const PictureRaster lines =
            draw({.kind = FrameChoice::kInterlace, .index = start, .pitch = pitch});
        // The picture's own lines: the hi-res pictures draw each twice.
        const int repeat = lines.height == 384 ? 2 : 1;
        const std::size_t row = 3 * static_cast<std::size_t>(lines.width);
        for (int y = 0; y < lines.height; ++y) {
          const bool from_second = (y / repeat / pitch + start) % 2 == 1;
          const PictureRaster& frame = from_second ? second : first;
          ASSERT_TRUE(std::equal(lines.bgr.begin() + y * row, lines.bgr.begin() + (y + 1) * row,
                                 frame.bgr.begin() + y * row))
              << "pitch " << pitch << ", start " << start << ", row " << y;
        }
      }
    }
  }
}

// "SCA", version 1, 256x192, border, `frames` frames, type 0, delays at 14; frame k's bytes
// the pattern from 1000 * k, its delay 10 + k.
Bytes Sca(int frames) {
  Bytes b(14 + frames + static_cast<std::size_t>(frames) * 6912);
  FillPattern(b, 0, b.size());
  const std::uint8_t header[14] = {'S', 'C', 'A', 1, 0, 1, 192, 0, 3, 0, 0, 0, 14, 0};
  std::memcpy(b.data(), header, sizeof header);
  b[9] = static_cast<std::uint8_t>(frames);
  for (int k = 0; k < frames; ++k) b[14 + k] = static_cast<std::uint8_t>(10 + k);
  return b;
}

TEST(PictureFormatTest, ScaFramesAndDelaysAsTheHeaderSays) {
  const Bytes sca = Sca(3);
  EXPECT_EQ(PictureFormatOf("A.SCA", sca.size()), PictureFormat::kSca);
  EXPECT_EQ(AnimationDelays(PictureFormat::kSca, sca.data(), sca.size()),
            (std::vector<int>{10, 11, 12}));
  EXPECT_TRUE(AnimationDelays(PictureFormat::kGigascreen, sca.data(), 13824).empty());
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Frame k as a screen of its own, drawn by the screen's probes.
    const Bytes screen(sca.begin() + 17 + k * 6912, sca.begin() + 17 + (k + 1) * 6912);
    PictureRaster frame;
    DecodePicture(PictureFormat::kSca,
                  {.data = sca.data(),
                   .size = sca.size(),
                   .palette = Palette(),
                   .flash_phase = 0,
                   .frames = {.kind = FrameChoice::kFrame, .index = k}},
                  &frame);
    // Inside the border of the header's byte 8: 32 pixels either side, 24 above and below.
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    const auto at = [&](int x, int y) {
      const std::uint8_t* p = &frame.bgr[3 * (320 * y + x)];
      return Bgr{p[0], p[1], p[2]};
    };
    for (const auto& [x, y] : {std::pair{0, 0}, {255, 191}, {100, 63}, {7, 64}}) {
      const std::uint8_t a = screen[6144 + 32 * (y / 8) + x / 8];
      const bool bit = screen[ScreenRow(y) + x / 8] & 0x80 >> (x % 8);
      EXPECT_EQ(at(32 + x, 24 + y), Shown(bit, a, 0)) << x << "," << y;
    }
    for (const auto& [x, y] :
         {std::pair{0, 0}, {319, 239}, {31, 100}, {288, 100}, {100, 23}, {100, 216}})
      EXPECT_EQ(at(x, y), Colour(3)) << "border " << x << "," << y;
  }
  PictureRaster mix, first;
  DecodePicture(PictureFormat::kSca,
                {.data = sca.data(), .size = sca.size(), .palette = Palette(), .flash_phase = 0},
                &mix);
  DecodePicture(PictureFormat::kSca,
                {.data = sca.data(),
                 .size = sca.size(),
                 .palette = Palette(),
                 .flash_phase = 0,
                 .frames = {.kind = FrameChoice::kFrame, .index = 0}},
                &first);
  EXPECT_EQ(mix.bgr, first.bgr);  // the still picture is the first frame
  Bytes lower = sca;
  lower[6] = 96;  // a picture of 256x96 in whole screens
  PictureRaster same;
  DecodePicture(
      PictureFormat::kSca,
      {.data = lower.data(), .size = lower.size(), .palette = Palette(), .flash_phase = 0}, &same);
  EXPECT_EQ(same.bgr, mix.bgr);
  // The border byte is a colour as port 254 takes one: bits 0-2.
  Bytes cyan = sca;
  cyan[8] = 0xFD;
  PictureRaster framed;
  DecodePicture(PictureFormat::kSca,
                {.data = cyan.data(), .size = cyan.size(), .palette = Palette(), .flash_phase = 0},
                &framed);
  EXPECT_EQ((Bgr{framed.bgr[0], framed.bgr[1], framed.bgr[2]}), Colour(5));
  EXPECT_TRUE(std::equal(framed.bgr.begin() + 3 * (320 * 24 + 32),
                         framed.bgr.begin() + 3 * (320 * 24 + 288),
                         mix.bgr.begin() + 3 * (320 * 24 + 32)));
}

TEST(PictureFormatTest, ScaHeaderThatDoesNotFitIsRefused) {
  const auto changed = [](std::size_t at, std::uint8_t value) {
    Bytes b = Sca(2);
    b.at(at) = value;
    return b;
  };
  Bytes longer = Sca(2);
  longer.push_back(0);
  Bytes shorter = Sca(2);
  shorter.pop_back();
  Bytes header = Sca(1);
  header.resize(13);
  const struct {
    const char* what;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"header only", header, "13 bytes; "},
      {"signature", changed(2, 'B'), "does not begin with \"SCA\""},
      {"version", changed(3, 2), "version 2"},
      {"width", changed(5, 2), "512x192 frames"},
      {"no height", changed(6, 0), "256x0 frames"},
      {"payload", changed(11, 1), "payload type 1"},
      {"no frames", changed(9, 0), "no frames"},
      {"delays in the header", changed(12, 4), "delays at byte 4"},
      {"a frame more", changed(9, 3), "a sca animation of 3 frames has 20753"},
      {"a byte short", shorter, "13839 bytes"},
      {"a byte long", longer, "13841 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      CheckPictureSize(PictureFormat::kSca, c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << "taken";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace zxpix
