/*
 * Exercises a 256x192 work bitmap through its public calls: pick a depth, draw a 24-bit raster,
 * then compare headers, raw stored bytes, colour tables and attached palettes with expected
 * values. Sources reach the bitmap as 192 row pointers, top row first, with pixels in blue, green,
 * red order. Results are read either as stored bytes, which depend on depth and run bottom-up, or
 * through RowToBgr, which gives back 24-bit pixels at any depth. Later tests change the size and
 * enlarge the picture, so there the order of depth, size, draw and scale calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <vector>

#include "output/WorkBitmap.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

// A 24-bit source raster filled with one colour.
struct Source {
  // Fills the raster in blue, green, red order although the arguments come red first. The row
  // pointers aim into the vector's own storage, so the vector must not be resized while they are
  // in use.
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
  // 256 pixels of 3 bytes make a 768-byte row, and 192 such rows make 147456 bytes.
  EXPECT_EQ(b.Bits().size(), 147456u);
  for (std::uint8_t v : b.Bits()) ASSERT_EQ(v, 0xFF);
  EXPECT_EQ(b.PaletteKind(), AttachedPalette::kEmpty);
  EXPECT_TRUE(b.ColorTable().empty());
}

// Sizes follow from the row length: at 4 bits, 256 pixels take 128 bytes, and 128 * 192 = 24576.
// Compression 3 is the Windows bit-fields form, used here for 16 bits, while 0 is plain
// uncompressed data. A positive height marks a bottom-up bitmap.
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
    // In a Windows bitmap header, zero here means the full table for the depth, so it agrees with
    // the 256 and 16 entries expected below.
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
  // Packs a colour into one number, 0xRRGGBB, so the set drops duplicates; a size of 256 therefore
  // proves that no entry is repeated.
  for (const RgbColor& c : ht) distinct.insert(c.red << 16 | c.green << 8 | c.blue);
  EXPECT_EQ(distinct.size(), 256u);
  // Steps of 51 give six levels per channel, 0 to 255, so this looks up 6 * 6 * 6 = 216 colours.
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) EXPECT_TRUE(distinct.count(r << 16 | g << 8 | b));
  // Colours built from 198 (0xC6) and 254 (0xFE) are not on the 51-step grid, so they need entries
  // of their own.
  for (std::uint32_t zx : {0xC60000u, 0x00C6C6u, 0xFEFEFEu, 0xFE00FEu})
    EXPECT_TRUE(distinct.count(zx));
  WorkBitmap b;
  b.SetPixelDepth(TPixelDepth::k4);
  // The same dark red as entry 1 above, but RgbQuad lists blue first, so 128 moves to the third
  // place.
  EXPECT_EQ(b.ColorTable()[1], (RgbQuad{0, 0, 128, 0}));
}

// Expected bytes are in storage order. At 16 bits, 198 becomes 24 in five bits and 49 in six,
// giving 0xC638, stored low byte first. At 4 bits one byte holds two pixels, so silver, index 8,
// shows as 0x88. At 8 bits the grid index is 36 * red + 6 * green + blue in steps of 51, so 51,
// 102, 153 gives 36 + 12 + 3 = 51.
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
    // Stops at the first bytes of storage, which belong to the bottom row; with a uniform source
    // the row does not matter. The lengths used, 1, 2 and 6, divide the row length at their depth,
    // so the modulo check that follows stays in step from row to row.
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
  // A linear generator with a fixed seed, so a failing pixel comes back on the next run. Unsigned
  // arithmetic wraps by definition, and the cast keeps bits 16 to 23 of the seed.
  for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  // a few exact midpoints between table colours, where ties decide
  const std::uint8_t ties[][3] = {
      {0, 0, 64}, {25, 25, 25}, {26, 26, 26}, {96, 96, 96}, {160, 0, 0}};
  // Overwrites the first five pixels of the top row. The triples are copied as they stand, so {0,
  // 0, 64} is red 64, equally far from black and from red 128 in the 16-colour table.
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
        // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so entry 0
        // is accepted first.
        int best_distance = 1 << 30;
        for (std::size_t i = 0; i < table.size(); ++i) {
          const int db = px[0] - table[i].blue, dg = px[1] - table[i].green,
                    dr = px[2] - table[i].red;
          // The strict comparison keeps the lowest index on a tie. Changing it to <= would pick
          // the highest and disagree with the bitmap.
          if (dr * dr + dg * dg + db * db < best_distance) {
            best_distance = dr * dr + dg * dg + db * db;
            best = i;
          }
        }
        const std::uint8_t* row = b.RowAddress(y);
        // At 4 bits the left pixel of a pair sits in the high half of the byte: x = 4 reads row[2]
        // >> 4 and x = 5 reads row[2] & 15.
        const unsigned got =
            depth == TPixelDepth::k8 ? row[x] : (x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4);
        ASSERT_EQ(got, best) << static_cast<int>(depth) << " at " << x << "," << y;
      }
  }
}

TEST(WorkBitmapTest, EightBitsKeepsTheSpectrumColoursExact) {
  TZXImage screen;
  // The cast wraps at 256, so the 768 attribute cells run through the 256 attribute values three
  // times.
  for (int i = 0; i < 768; ++i) screen.Data[kPixelBytes + i] = static_cast<std::uint8_t>(i);
  // Half the bits of each pixel byte are set, so a cell shows both its ink and its paper, and both
  // colours get compared.
  for (std::size_t i = 0; i < kPixelBytes; ++i) screen.Data[i] = 0x0F;
  screen.Decode();
  WorkBitmap b;
  b.SetPixelDepth(TPixelDepth::k8);
  b.DrawRaster(screen.Lines.data());
  std::vector<std::uint8_t> row(768);
  for (int y = 0; y < 192; ++y) {
    // Expands the indices back through the colour table, so equality with the source means no
    // colour was moved to a neighbouring entry.
    b.RowToBgr(y, row.data());
    ASSERT_TRUE(std::equal(row.begin(), row.end(), screen.Lines[y])) << y;
  }
}

// Row 0 is the top of the picture but lies last in memory, 191 rows from the start. The offset
// uses the current row length, hence 128 instead of 768 once the depth is 4 bits.
TEST(WorkBitmapTest, RowsAreStoredBottomUp) {
  WorkBitmap b;
  EXPECT_EQ(b.RowAddress(0), b.Bits().data() + 191 * 768);
  EXPECT_EQ(b.RowAddress(191), b.Bits().data());
  for (int bad : {-1, 192, 1000}) {
    // Written as try and catch because the message is checked as well as the type; reaching
    // ADD_FAILURE means nothing was thrown. 192 is the first index past the end.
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

// Moving to 16 or 24 bits leaves the palette from the last 8- or 4-bit depth attached, although
// the colour table is empty at those depths. After 8, 4, 24 the 16-entry palette remains; with no
// indexed step there is none.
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
    // Byte 1 of a pixel is green, which keeps six bits at 16-bit depth; blue and red keep five.
    // For 198, 24 widens to 192 + 6 = 198 and 49 to 196 + 3 = 199.
    const int v = src[i], kept = (i % 3 == 1) ? Widen6(v >> 2) : Widen5(v >> 3);
    ASSERT_EQ(row[i], kept) << i;
  }
  EXPECT_EQ(Widen5(24), 198);
  EXPECT_EQ(Widen6(49), 199);
  EXPECT_EQ(Widen5(31), 255);
  // Same depth again changes nothing, not even the palette.
  b.SetPixelDepth(TPixelDepth::k8);
  // A copy is needed because Bits() exposes the bitmap's own storage, and comparing that with
  // itself would prove nothing.
  const std::vector<std::uint8_t> held(b.Bits().begin(), b.Bits().end());
  b.SetPixelDepth(TPixelDepth::k8);
  EXPECT_TRUE(std::equal(held.begin(), held.end(), b.Bits().begin()));
  // 8 -> 4 goes through the colours of the 8-bit table, as a draw of them would.
  std::vector<std::uint8_t> colours(768 * 192);
  const std::uint8_t* lines[192];
  for (int y = 0; y < 192; ++y) {
    // The 8-bit colours must be read out before the switch to 4 bits, which replaces the stored
    // picture.
    b.RowToBgr(y, colours.data() + 768 * y);
    lines[y] = colours.data() + 768 * y;
  }
  b.SetPixelDepth(TPixelDepth::k4);
  WorkBitmap direct;
  direct.SetPixelDepth(TPixelDepth::k4);
  direct.DrawRaster(lines);
  EXPECT_TRUE(std::equal(direct.Bits().begin(), direct.Bits().end(), b.Bits().begin()));
}

using Bgr = std::array<int, 3>;

// Reads one pixel as blue, green, red at whatever depth the bitmap has. A whole row is expanded
// per call, so it suits single points better than full scans.
Bgr PixelOf(const WorkBitmap& b, int x, int y) {
  std::vector<std::uint8_t> row(3 * b.Width());
  b.RowToBgr(y, row.data());
  return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

// A blue screen with white corners, framed in the Spectrum's normal red, then enlarged three
// times: the surround is reduced like the picture, and every pixel becomes a 3x3 block.
TEST(WorkBitmapTest, SurroundAndScaleAtEveryDepth) {
  const struct {
    TPixelDepth depth;
    // In blue, green, red order. At 4 bits 198 lies 57 from 255 and 70 from 128, so the bright red
    // wins.
    Bgr red;  // 198, 0, 0 at the depth
  } cases[] = {{TPixelDepth::k24, {0, 0, 198}},
               {TPixelDepth::k16, {0, 0, 198}},
               {TPixelDepth::k8, {0, 0, 198}},  // the table holds the Spectrum's colours
               {TPixelDepth::k4, {0, 0, 255}}};
  Source src(0, 0, 255);
  // Whitens the first and last pixels of the raster, top left and bottom right, so a shifted or
  // flipped picture would fail the point checks.
  for (std::size_t i : {std::size_t{0}, src.bytes.size() - 3})
    src.bytes[i] = src.bytes[i + 1] = src.bytes[i + 2] = 255;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    WorkBitmap b;
    b.SetPixelDepth(c.depth);
    b.SetSize(320, 240);
    EXPECT_EQ(b.Header().biWidth, 320);
    EXPECT_EQ(b.Header().biHeight, 240);
    EXPECT_EQ(b.BytesPerRow(), BytesPerRowFor(static_cast<int>(c.depth), 320));
    EXPECT_EQ(b.Bits().size(), b.BytesPerRow() * 240);
    EXPECT_EQ(b.Header().biSizeImage, b.Bits().size());
    b.DrawRaster(src.lines, RgbColor{198, 0, 0});
    // The picture is centred: (320 - 256) / 2 = 32 and (240 - 192) / 2 = 24, so it covers x 32 to
    // 287 and y 24 to 215. The points lie just inside and just outside those edges.
    const struct {
      int x, y;
      Bgr colour;
    } points[] = {{0, 0, c.red},         {319, 239, c.red},           {31, 24, c.red},
                  {32, 23, c.red},       {288, 215, c.red},           {32, 24, {255, 255, 255}},
                  {33, 24, {255, 0, 0}}, {287, 215, {255, 255, 255}}, {286, 215, {255, 0, 0}}};
    for (const auto& p : points) EXPECT_EQ(PixelOf(b, p.x, p.y), p.colour) << p.x << "," << p.y;

    // Recorded before Scale replaces the pixels, row by row with 320 entries to a row. Enlarged
    // pixel (100, 74) must then match entry 74 / 3 * 320 + 100 / 3 = 7713, which is pixel (33,
    // 24).
    std::vector<Bgr> before;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) before.push_back(PixelOf(b, x, y));
    b.Scale(3);
    ASSERT_EQ(b.Width(), 960);
    ASSERT_EQ(b.Height(), 720);
    EXPECT_EQ(b.Bits().size(), BytesPerRowFor(static_cast<int>(c.depth), 960) * 720);
    std::vector<std::uint8_t> row(3 * 960);
    for (int y = 0; y < 720; ++y) {
      b.RowToBgr(y, row.data());
      for (int x = 0; x < 960; ++x)
        ASSERT_EQ((Bgr{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), before[y / 3 * 320 + x / 3])
            << x << "," << y;
    }
    // Back to the screen's size for the next file: a new size starts black.
    b.SetSize(256, 192);
    EXPECT_EQ(PixelOf(b, 255, 191), (Bgr{0, 0, 0}));
    b.DrawRaster(src.lines);
    EXPECT_EQ(PixelOf(b, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelOf(b, 1, 0), (Bgr{255, 0, 0}));
  }
}

// Rows whose pixels do not fill whole 32-bit words keep their padding zero when enlarged.
TEST(WorkBitmapTest, ScaleRepeatsPackedPixelsAndPadsWithZeros) {
  const struct {
    TPixelDepth depth;
    std::vector<std::uint8_t> row;     // one row of three pixels, padded
    std::vector<std::uint8_t> scaled;  // the same row at factor 3
  } cases[] = {
      {TPixelDepth::k4, {0x12, 0x30, 0, 0}, {0x11, 0x12, 0x22, 0x33, 0x30, 0, 0, 0}},
      {TPixelDepth::k8, {1, 2, 3, 0}, {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0}},
      {TPixelDepth::k16, {1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 1, 2, 1, 2, 3, 4, 3, 4,
                                                    3, 4, 5, 6, 5, 6, 5, 6, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    WorkBitmap b;
    b.SetPixelDepth(c.depth);
    b.SetSize(3, 1);
    ASSERT_EQ(b.Bits().size(), c.row.size());
    // Writes the packed row straight into storage, bypassing colour reduction, so the test
    // controls the exact indices and bytes.
    std::copy(c.row.begin(), c.row.end(), b.RowAddress(0));
    b.Scale(3);
    ASSERT_EQ(b.Bits().size(), 3 * c.scaled.size());
    for (int y = 0; y < 3; ++y)
      EXPECT_TRUE(std::equal(c.scaled.begin(), c.scaled.end(), b.RowAddress(y))) << y;
  }
}

TEST(WorkBitmapTest, SizesOutOfRangeAreRefusedAndChangeNothing) {
  WorkBitmap b;
  const std::vector<std::uint8_t> white(b.Bits().begin(), b.Bits().end());
  b.SetSize(256, 192);  // the size it has: nothing changes
  EXPECT_TRUE(std::equal(white.begin(), white.end(), b.Bits().begin()));
  EXPECT_THROW(b.SetSize(0, 192), std::invalid_argument);
  EXPECT_THROW(b.SetSize(256, kMaxBitmapSide + 1), std::invalid_argument);
  EXPECT_THROW(b.Scale(0), std::invalid_argument);
  // The smallest factor that pushes a 256-pixel width past the limit. Were the limit 1000, the
  // factor would be 3 + 1 = 4 and the width 1024.
  EXPECT_THROW(b.Scale(kMaxBitmapSide / 256 + 1), std::invalid_argument);
  b.Scale(1);
  EXPECT_EQ(b.Width(), 256);
  EXPECT_EQ(b.Height(), 192);
  // Runs after the refused calls and the factor of 1, so it shows that none of them touched the
  // pixels.
  EXPECT_TRUE(std::equal(white.begin(), white.end(), b.Bits().begin()));

  Source src(1, 2, 3);
  // One pixel narrower than the picture, a size that SetSize accepts but DrawRaster refuses.
  b.SetSize(255, 192);
  EXPECT_THROW(b.DrawRaster(src.lines), std::invalid_argument);
  b.SetSize(320, 240);
  // The valid row range follows the current height: 239 was out of range at 192 rows and is now
  // the last one.
  EXPECT_NO_THROW(b.RowAddress(239));
  EXPECT_THROW(b.RowAddress(240), std::out_of_range);
}

}  // namespace
}  // namespace zxpix
