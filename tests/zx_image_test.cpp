#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "test_util.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

using test::Screen;
using test::TempDir;
using Bgr = std::array<int, 3>;

Bgr PixelAt(const TZXImage& image, int x, int y) {
  const std::uint8_t* p = image.Lines[y] + 3 * x;
  return {p[0], p[1], p[2]};
}

TEST(ZXImageTest, StartsBlackWithTheStandardPalette) {
  TZXImage image;
  for (std::uint8_t b : image.Data) ASSERT_EQ(b, 0);
  for (std::uint8_t b : image.Bitmap) ASSERT_EQ(b, 0);
  // Stored blue, red, green: colour bit 0 is blue, 1 red, 2 green.
  EXPECT_EQ(image.Palette[1], (std::array<std::uint8_t, 3>{198, 0, 0}));
  EXPECT_EQ(image.Palette[2], (std::array<std::uint8_t, 3>{0, 198, 0}));
  EXPECT_EQ(image.Palette[4], (std::array<std::uint8_t, 3>{0, 0, 198}));
  EXPECT_EQ(image.Palette[7], (std::array<std::uint8_t, 3>{198, 198, 198}));
  EXPECT_EQ(image.Palette[8], (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(image.Palette[15], (std::array<std::uint8_t, 3>{254, 254, 254}));
  EXPECT_EQ(image.Palette[14], (std::array<std::uint8_t, 3>{0, 254, 254}));
}

TEST(ZXImageTest, PaletteArithmeticTruncates) {
  TZXImage image;
  image.SetPalette(100, 50, 1, 128);
  // bright: L*255/256; normal: L*255*f/65536
  EXPECT_EQ(image.Palette[8 + 2][1], 100 * 255 / 256);
  EXPECT_EQ(image.Palette[2][1], 100 * 255 * 128 / 65536);
  EXPECT_EQ(image.Palette[8 + 4][2], 50 * 255 / 256);
  EXPECT_EQ(image.Palette[1][0], 0);  // 1*255*128/65536 truncates to 0
  EXPECT_EQ(image.Palette[8 + 1][0], 0);
}

TEST(ZXImageTest, PixelOffsetsFollowTheInterleavedRowOrder) {
  const struct {
    int y, x;
    std::size_t offset;
  } cases[] = {{0, 0, 0}, {1, 0, 256}, {8, 0, 32}, {64, 0, 2048}, {191, 31, 6143}, {7, 5, 1797}};
  for (const auto& c : cases) EXPECT_EQ(PixelOffset(c.y, c.x), c.offset) << c.y << "," << c.x;
}

TEST(ZXImageTest, DecodesADotInEachCornerAtTheRightRow) {
  TZXImage image;
  Screen s{};
  test::FillAttributes(s, 0x47);  // bright white ink on black
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 191}, {255, 191}, {9, 1}, {17, 8}, {3, 64}})
    test::SetPixel(s, x, y);
  std::copy(s.begin(), s.end(), image.Data.begin());
  image.Decode();
  int lit = 0;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x)
      if (PixelAt(image, x, y) == Bgr{254, 254, 254}) ++lit;
  EXPECT_EQ(lit, 7);
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 191}, {255, 191}, {9, 1}, {17, 8}, {3, 64}})
    EXPECT_EQ(PixelAt(image, x, y), (Bgr{254, 254, 254})) << x << "," << y;
}

TEST(ZXImageTest, AttributesGiveInkAndPaper) {
  const struct {
    std::uint8_t attribute;
    Bgr ink, paper;
  } cases[] = {
      {0x47, {254, 254, 254}, {0, 0, 0}},  // bright white on black
      {0xC7, {254, 254, 254}, {0, 0, 0}},  // flash changes nothing
      {0x38, {0, 0, 0}, {198, 198, 198}},  // black on white
      {0x0A, {0, 0, 198}, {198, 0, 0}},    // red on blue
      {0x4C, {0, 254, 0}, {254, 0, 0}},    // bright green on bright blue
      {0x56, {0, 254, 254}, {0, 0, 254}},  // bright yellow on bright red
  };
  for (const auto& c : cases) {
    TZXImage image;
    image.Data[kPixelBytes] = c.attribute;
    image.Data[0] = 0x81;  // leftmost and rightmost pixel of the first byte
    image.Decode();
    SCOPED_TRACE(static_cast<int>(c.attribute));
    EXPECT_EQ(PixelAt(image, 0, 0), c.ink);
    EXPECT_EQ(PixelAt(image, 7, 0), c.ink);
    for (int x = 1; x < 7; ++x) EXPECT_EQ(PixelAt(image, x, 0), c.paper);
    EXPECT_EQ(PixelAt(image, 8, 0), (Bgr{0, 0, 0}));  // next cell's attribute is 0
  }
}

TEST(ZXImageTest, EveryAttributeValueDecodesByTheRule) {
  TZXImage image;
  for (int i = 0; i < 768; ++i) image.Data[kPixelBytes + i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < kPixelBytes; ++i) image.Data[i] = 0xF0;
  image.Decode();
  for (int cell = 0; cell < 768; ++cell) {
    const int a = cell & 0xFF, base = a & 0x40 ? 8 : 0;
    const auto& ink = image.Palette[base + (a & 7)];
    const auto& paper = image.Palette[base + ((a >> 3) & 7)];
    const int x = 8 * (cell % 32), y = 8 * (cell / 32) + 3;
    ASSERT_EQ(PixelAt(image, x, y), (Bgr{ink[0], ink[2], ink[1]})) << cell;
    ASSERT_EQ(PixelAt(image, x + 4, y), (Bgr{paper[0], paper[2], paper[1]})) << cell;
  }
}

// Phase 1 must look exactly like the same screen with the flashing cells' ink and paper swapped
// by hand and their flash bit cleared; phase 0 like the screen with no flash bit at all.
TEST(ZXImageTest, FlashPhaseOneSwapsExactlyTheFlashingCells) {
  std::mt19937 rng(11);
  TZXImage screen, swapped, steady;
  for (auto& b : screen.Data) b = static_cast<std::uint8_t>(rng());
  swapped.Data = steady.Data = screen.Data;
  int flashing = 0;
  for (std::size_t i = kPixelBytes; i < kScreenBytes; ++i) {
    const std::uint8_t a = screen.Data[i];
    steady.Data[i] = a & 0x7F;
    // ink in bits 2-0, paper in bits 5-3
    if (a & 0x80) {
      swapped.Data[i] = static_cast<std::uint8_t>((a & 0x40) | (a & 7) << 3 | (a >> 3 & 7));
      ++flashing;
    } else {
      swapped.Data[i] = a;
    }
  }
  ASSERT_GT(flashing, 100);
  ASSERT_LT(flashing, 668);
  swapped.Decode();
  steady.Decode();
  screen.Decode();
  EXPECT_EQ(screen.Bitmap, steady.Bitmap);
  screen.FlashPhase = 1;
  screen.Decode();
  EXPECT_EQ(screen.Bitmap, swapped.Bitmap);
  EXPECT_NE(screen.Bitmap, steady.Bitmap);
}

TEST(ZXImageTest, FlashesOnlyWhenAFlashingCellHasTwoColours) {
  const struct {
    std::uint8_t attribute;  // of the last cell; the others are steady black on white
    bool flashes;
  } cases[] = {{0x38, false}, {0xB8, true},
               {0x81, true},  {0xBF, false},  // ink and paper both white
               {0xC0, false},                 // bright black on black
               {0x7A, false}};
  for (const auto& c : cases) {
    TZXImage screen;
    std::fill(screen.Data.begin() + kPixelBytes, screen.Data.end(), 0x38);
    screen.Data[kScreenBytes - 1] = c.attribute;
    EXPECT_EQ(screen.Flashes(), c.flashes) << static_cast<int>(c.attribute);
  }
}

class ZXImageLoadTest : public ::testing::Test {
 protected:
  // A full screen of bright white ink on black with every pixel set.
  static Screen Full() {
    Screen s{};
    std::fill(s.begin(), s.begin() + kPixelBytes, 0xFF);
    test::FillAttributes(s, 0x47);
    return s;
  }
  TempDir dir_;
};

TEST_F(ZXImageLoadTest, ShortLongAndMissingFiles) {
  TZXImage image;
  // Pixels only, loaded first: no colours yet, so black.
  const Screen full = Full();
  test::WriteFile(dir_ / "pixels.scr", full.data(), kPixelBytes);
  LoadInfo info;
  ASSERT_TRUE(image.LoadFromFile(dir_ / "pixels.scr", &info));
  EXPECT_EQ(info.bytes_read, kPixelBytes);
  EXPECT_EQ(PixelAt(image, 0, 0), (Bgr{0, 0, 0}));

  // A longer file: byte 6912 on is ignored.
  std::vector<std::uint8_t> longer(full.begin(), full.end());
  longer.resize(kScreenBytes + 100, 0x11);
  test::WriteFile(dir_ / "long.scr", longer.data(), longer.size());
  ASSERT_TRUE(image.LoadFromFile(dir_ / "long.scr", &info));
  EXPECT_EQ(info.bytes_read, kScreenBytes);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), image.Data.begin()));

  // A pixels-only file after a full screen is drawn as the fronts draw it, black on white, and
  // not in that screen's colours.
  Screen other{};
  test::SetPixel(other, 5, 5);
  test::WriteFile(dir_ / "dot.scr", other.data(), kPixelBytes);
  ASSERT_TRUE(image.LoadFromFile(dir_ / "dot.scr"));
  EXPECT_EQ(PixelAt(image, 5, 5), (Bgr{0, 0, 0}));
  EXPECT_EQ(PixelAt(image, 6, 5), (Bgr{198, 198, 198}));

  // Missing: false, Data kept, raster decoded afresh (a blur since is undone).
  image.Blur(bkSmooth);
  const auto before = image.Data;
  EXPECT_FALSE(image.LoadFromFile(dir_ / "missing.scr", &info));
  EXPECT_FALSE(info.error.empty());
  EXPECT_EQ(image.Data, before);
  EXPECT_EQ(PixelAt(image, 4, 5), (Bgr{198, 198, 198}));
  EXPECT_EQ(PixelAt(image, 5, 5), (Bgr{0, 0, 0}));
}

// A +3DOS header (signature, 0x1A, byte 127 the sum of bytes 0..126) is stepped over; without a
// valid one the file is read from its first byte as before.
TEST_F(ZXImageLoadTest, Plus3HeaderIsSteppedOver) {
  const Screen full = Full();
  std::vector<std::uint8_t> header(kPlus3HeaderBytes, 0);
  std::memcpy(header.data(), "PLUS3DOS\x1a\x01", 10);
  header[15] = 3;  // CODE
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < kPlus3HeaderBytes; ++i) sum += header[i];
  header[kPlus3HeaderBytes - 1] = static_cast<std::uint8_t>(sum);
  std::vector<std::uint8_t> no_marker = header;
  no_marker[8] = 0x1B;
  no_marker[kPlus3HeaderBytes - 1] += 1;  // the sum still holds
  std::vector<std::uint8_t> bad_sum = header;
  bad_sum[kPlus3HeaderBytes - 1] ^= 1;
  const struct {
    const char* name;
    const std::vector<std::uint8_t>& header;
    std::size_t screen_bytes;
    bool stepped_over;
  } cases[] = {
      {"header and screen", header, kScreenBytes, true},
      {"header and pixels", header, kPixelBytes, true},
      {"header and more", header, kScreenBytes + 50, true},
      {"0x1B after the signature", no_marker, kScreenBytes, false},
      {"wrong checksum", bad_sum, kScreenBytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> file = c.header;
    for (std::size_t i = 0; i < c.screen_bytes; ++i) file.push_back(full[i % kScreenBytes]);
    test::WriteFile(dir_ / "p3.scr", file.data(), file.size());
    TZXImage image;
    LoadInfo info;
    ASSERT_TRUE(image.LoadFromFile(dir_ / "p3.scr", &info));
    const std::size_t skip = c.stepped_over ? kPlus3HeaderBytes : 0;
    EXPECT_EQ(info.header_bytes, skip);
    EXPECT_EQ(info.bytes_read, std::min(file.size() - skip, kScreenBytes));
    EXPECT_TRUE(
        std::equal(image.Data.begin(), image.Data.begin() + info.bytes_read, file.begin() + skip));
  }
}

TEST_F(ZXImageLoadTest, FilesThatCannotBeOpenedLeaveDataAlone) {
  TZXImage image;
  const Screen full = Full();
  test::WriteFile(dir_ / "full.scr", full);
  ASSERT_TRUE(image.LoadFromFile(dir_ / "full.scr"));

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("missing-target", (dir_ / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
  test::WriteFile(dir_ / "secret.scr", full);
  ::chmod((dir_ / "secret.scr").c_str(), 0);
  std::vector<std::string> refused = {dir_.path().string(), dir_ / "fifo", dir_ / "dangling",
                                      dir_ / "loop", "/dev/null"};
  if (::geteuid() != 0) refused.push_back(dir_ / "secret.scr");  // root reads anything
  for (const std::string& path : refused) {
    LoadInfo info;
    EXPECT_FALSE(image.LoadFromFile(path, &info)) << path;  // a FIFO must not block either
    EXPECT_FALSE(info.error.empty()) << path;
    EXPECT_EQ(image.Data, full) << path;
  }
  EXPECT_EQ(PixelAt(image, 0, 0), (Bgr{254, 254, 254}));
}

}  // namespace
}  // namespace zxpix
