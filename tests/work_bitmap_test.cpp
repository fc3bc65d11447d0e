#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "output/WorkBitmap.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

// A 24-bit source raster filled with one colour.
struct Source {
  explicit Source(int red, int green, int blue) : bytes(768 * 192) {
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      bytes[i] = static_cast<std::uint8_t>(blue);
      bytes[i + 1] = static_cast<std::uint8_t>(green);
      bytes[i + 2] = static_cast<std::uint8_t>(red);
    }
    for (int y = 0; y < 192; ++y) lines[y] = bytes.data() + 768 * y;
  }
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* lines[192];
};

TEST(WorkBitmapTest, StartsWhiteAt24BitsWithNoPalette) {
  WorkBitmap b;
  EXPECT_EQ(b.Depth(), TPixelDepth::k24);
  EXPECT_EQ(b.Bits().size(), 147456u);
  for (std::uint8_t v : b.Bits()) ASSERT_EQ(v, 0xFF);
  EXPECT_EQ(b.PaletteKind(), AttachedPalette::kEmpty);
  EXPECT_TRUE(b.ColorTable().empty());
}

TEST(WorkBitmapTest, FormsHaveTheirHeaders) {
  const struct {
    TPixelDepth depth;
    std::uint32_t compression, size_image;
    std::size_t row, table;
  } forms[] = {{TPixelDepth::k24, 0, 147456, 768, 0},
               {TPixelDepth::k16, 3, 98304, 512, 0},
               {TPixelDepth::k8, 0, 49152, 256, 256},
               {TPixelDepth::k4, 0, 24576, 128, 16}};
  for (const auto& f : forms) {
    WorkBitmap b;
    b.SetPixelDepth(f.depth);
    const BitmapInfoHeader& h = b.Header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 256);
    EXPECT_EQ(h.biHeight, 192);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, static_cast<int>(f.depth));
    EXPECT_EQ(h.biCompression, f.compression);
    EXPECT_EQ(h.biSizeImage, f.size_image);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(b.BytesPerRow(), f.row);
    EXPECT_EQ(b.ColorTable().size(), f.table);
    EXPECT_EQ(b.Bits().size(), f.size_image);
  }
}

TEST(WorkBitmapTest, TablesHoldTheirColours) {
  const auto& p16 = StdPalette16();
  EXPECT_EQ(p16[1], (RgbColor{128, 0, 0}));
  EXPECT_EQ(p16[8], (RgbColor{192, 192, 192}));
  EXPECT_EQ(p16[12], (RgbColor{0, 0, 255}));
  const auto& ht = HalftonePalette();
  std::set<std::uint32_t> distinct;
  for (const RgbColor& c : ht) distinct.insert(c.red << 16 | c.green << 8 | c.blue);
  EXPECT_EQ(distinct.size(), 256u);
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) EXPECT_TRUE(distinct.count(r << 16 | g << 8 | b));
  for (std::uint32_t zx : {0xC60000u, 0x00C6C6u, 0xFEFEFEu, 0xFE00FEu})
    EXPECT_TRUE(distinct.count(zx));
  WorkBitmap b;
  b.SetPixelDepth(TPixelDepth::k4);
  EXPECT_EQ(b.ColorTable()[1], (RgbQuad{0, 0, 128, 0}));
}

TEST(WorkBitmapTest, DrawReducesEachPixelToTheDepth) {
  const struct {
    TPixelDepth depth;
    int red, green, blue;
    std::vector<std::uint8_t> first_bytes;
  } cases[] = {
      {TPixelDepth::k24, 1, 2, 3, {3, 2, 1, 3, 2, 1}},
      {TPixelDepth::k16, 254, 254, 254, {0xFF, 0xFF}},
      {TPixelDepth::k16, 198, 198, 198, {0x38, 0xC6}},  // 0xC638
      {TPixelDepth::k16, 0, 0, 0, {0, 0}},
      {TPixelDepth::k16, 255, 0, 0, {0x00, 0xF8}},
      {TPixelDepth::k4, 0, 0, 0, {0x00}},
      {TPixelDepth::k4, 254, 254, 254, {0xFF}},
      {TPixelDepth::k4, 198, 198, 198, {0x88}},  // silver
      {TPixelDepth::k4, 0, 0, 198, {0xCC}},      // blue 198 is nearer 255 than 128
      {TPixelDepth::k4, 64, 0, 0, {0x00}},       // tie between black and 128: lowest index
      {TPixelDepth::k8, 0, 0, 0, {0}},
      {TPixelDepth::k8, 255, 255, 255, {215}},
      {TPixelDepth::k8, 51, 102, 153, {36 + 12 + 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.depth) << " " << c.red << "," << c.green << "," << c.blue);
    WorkBitmap b;
    b.SetPixelDepth(c.depth);
    Source src(c.red, c.green, c.blue);
    b.DrawRaster(src.lines);
    for (std::size_t i = 0; i < c.first_bytes.size(); ++i) EXPECT_EQ(b.Bits()[i], c.first_bytes[i]);
    // a uniform source gives a uniform raster
    for (std::size_t i = 0; i < b.Bits().size(); ++i)
      ASSERT_EQ(b.Bits()[i], b.Bits()[i % c.first_bytes.size()]);
  }
}

// Every pixel of a raster of random colours gets the entry that a full search finds.
TEST(WorkBitmapTest, ReductionPicksTheNearestEntry) {
  std::vector<std::uint8_t> bytes(768 * 192);
  std::uint32_t seed = 12345;
  for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  // a few exact midpoints between table colours, where ties decide
  const std::uint8_t ties[][3] = {
      {0, 0, 64}, {25, 25, 25}, {26, 26, 26}, {96, 96, 96}, {160, 0, 0}};
  for (std::size_t i = 0; i < std::size(ties); ++i)
    std::copy(ties[i], ties[i] + 3, bytes.begin() + 3 * i);
  const std::uint8_t* lines[192];
  for (int y = 0; y < 192; ++y) lines[y] = bytes.data() + 768 * y;
  for (TPixelDepth depth : {TPixelDepth::k8, TPixelDepth::k4}) {
    WorkBitmap b;
    b.SetPixelDepth(depth);
    b.DrawRaster(lines);
    const auto table = b.ColorTable();
    for (int y = 0; y < 192; ++y)
      for (int x = 0; x < 256; ++x) {
        const std::uint8_t* px = lines[y] + 3 * x;
        std::size_t best = 0;
        int best_distance = 1 << 30;
        for (std::size_t i = 0; i < table.size(); ++i) {
          const int db = px[0] - table[i].blue, dg = px[1] - table[i].green,
                    dr = px[2] - table[i].red;
          if (dr * dr + dg * dg + db * db < best_distance) {
            best_distance = dr * dr + dg * dg + db * db;
            best = i;
          }
        }
        const std::uint8_t* row = b.RowAddress(y);
        const unsigned got =
            depth == TPixelDepth::k8 ? row[x] : (x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4);
        ASSERT_EQ(got, best) << static_cast<int>(depth) << " at " << x << "," << y;
      }
  }
}

TEST(WorkBitmapTest, EightBitsKeepsTheSpectrumColoursExact) {
  TZXImage screen;
  for (int i = 0; i < 768; ++i) screen.Data[kPixelBytes + i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < kPixelBytes; ++i) screen.Data[i] = 0x0F;
  screen.Decode();
  WorkBitmap b;
  b.SetPixelDepth(TPixelDepth::k8);
  b.DrawRaster(screen.Lines.data());
  std::vector<std::uint8_t> row(768);
  for (int y = 0; y < 192; ++y) {
    b.RowToBgr(y, row.data());
    ASSERT_TRUE(std::equal(row.begin(), row.end(), screen.Lines[y])) << y;
  }
}

TEST(WorkBitmapTest, RowsAreStoredBottomUp) {
  WorkBitmap b;
  EXPECT_EQ(b.RowAddress(0), b.Bits().data() + 191 * 768);
  EXPECT_EQ(b.RowAddress(191), b.Bits().data());
  for (int bad : {-1, 192, 1000}) {
    try {
      b.RowAddress(bad);
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Scan line index out of range");
    }
  }
  b.SetPixelDepth(TPixelDepth::k4);
  EXPECT_EQ(b.RowAddress(0), b.Bits().data() + 191 * 128);
}

TEST(WorkBitmapTest, AttachedPaletteFollowsTheLastIndexedDepth) {
  using D = TPixelDepth;
  using P = AttachedPalette;
  const struct {
    std::vector<D> steps;
    P palette;
  } sequences[] = {
      {{D::k16}, P::kEmpty},
      {{D::k8, D::k24}, P::kHalftone},
      {{D::k4, D::k16}, P::kSixteen},
      {{D::k8, D::k4, D::k24}, P::kSixteen},
      {{D::k4, D::k8, D::k16, D::k24}, P::kHalftone},
      {{D::k24}, P::kEmpty},
  };
  for (const auto& s : sequences) {
    WorkBitmap b;
    for (D d : s.steps) b.SetPixelDepth(d);
    EXPECT_EQ(b.PaletteKind(), s.palette);
    EXPECT_EQ(b.PaletteEntries().size(), s.palette == P::kEmpty     ? 0u
                                         : s.palette == P::kSixteen ? 16u
                                                                    : 256u);
  }
}

TEST(WorkBitmapTest, DepthChangeConvertsTheHeldPicture) {
  TZXImage screen;
  for (int i = 0; i < 768; ++i) screen.Data[kPixelBytes + i] = static_cast<std::uint8_t>(i);
  screen.Data[0] = 0xF0;
  screen.Decode();
  WorkBitmap b;
  b.DrawRaster(screen.Lines.data());
  b.SetPixelDepth(TPixelDepth::k16);
  // 16 -> 24 widens by repeating the high bits: 198 -> 24/49 -> 198/199
  b.SetPixelDepth(TPixelDepth::k24);
  const std::uint8_t* row = b.RowAddress(0);
  const std::uint8_t* src = screen.Lines[0];
  for (int i = 0; i < 768; ++i) {
    const int v = src[i], kept = (i % 3 == 1) ? Widen6(v >> 2) : Widen5(v >> 3);
    ASSERT_EQ(row[i], kept) << i;
  }
  EXPECT_EQ(Widen5(24), 198);
  EXPECT_EQ(Widen6(49), 199);
  EXPECT_EQ(Widen5(31), 255);
  // Same depth again changes nothing, not even the palette.
  b.SetPixelDepth(TPixelDepth::k8);
  const std::vector<std::uint8_t> held(b.Bits().begin(), b.Bits().end());
  b.SetPixelDepth(TPixelDepth::k8);
  EXPECT_TRUE(std::equal(held.begin(), held.end(), b.Bits().begin()));
  // 8 -> 4 goes through the colours of the 8-bit table, as a draw of them would.
  std::vector<std::uint8_t> colours(768 * 192);
  const std::uint8_t* lines[192];
  for (int y = 0; y < 192; ++y) {
    b.RowToBgr(y, colours.data() + 768 * y);
    lines[y] = colours.data() + 768 * y;
  }
  b.SetPixelDepth(TPixelDepth::k4);
  WorkBitmap direct;
  direct.SetPixelDepth(TPixelDepth::k4);
  direct.DrawRaster(lines);
  EXPECT_TRUE(std::equal(direct.Bits().begin(), direct.Bits().end(), b.Bits().begin()));
}

}  // namespace
}  // namespace zxpix
