#include "output/WorkBitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace zxpix {
namespace {

// A 24-bit raster whose every row holds the values 0..255 cycling through its 768 bytes.
WorkBitmap Ramp() {
  WorkBitmap b;
  for (int y = 0; y < kBitmapHeight; ++y)
    for (int i = 0; i < 768; ++i) b.RowAddress(y)[i] = static_cast<std::uint8_t>(i);
  return b;
}

TEST(ScanlinesTest, DarkensEvenRowsByTheTable) {
  const int before[] = {0, 1, 2, 3, 128, 129, 130, 198, 254, 255};
  const struct {
    int level;
    int after[10];
  } rows[] = {
      {255, {0, 0, 2, 3, 128, 129, 130, 198, 254, 255}},
      {254, {0, 0, 0, 2, 127, 128, 129, 197, 253, 254}},
      {128, {0, 0, 0, 0, 0, 2, 3, 71, 127, 128}},
      {127, {0, 0, 0, 0, 0, 0, 2, 70, 126, 127}},
      {1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    WorkBitmap b = Ramp();
    ApplyScanlines(b, r.level);
    for (int k = 0; k < 10; ++k) {
      // byte i of row 0 held i & 255; the same value also stands at i + 256 and i + 512
      EXPECT_EQ(b.RowAddress(0)[before[k]], r.after[k]) << r.level << " " << before[k];
      EXPECT_EQ(b.RowAddress(190)[before[k] + 512], r.after[k]) << r.level << " " << before[k];
    }
    for (int y = 1; y < kBitmapHeight; y += 2)
      for (int i = 0; i < 768; ++i) ASSERT_EQ(b.RowAddress(y)[i], i & 0xFF) << y;
  }
}

TEST(ScanlinesTest, OtherDepthsAreLeftAsDrawn) {
  for (TPixelDepth d : {TPixelDepth::k16, TPixelDepth::k8, TPixelDepth::k4}) {
    WorkBitmap b;
    b.SetPixelDepth(d);
    const std::vector<std::uint8_t> before(b.Bits().begin(), b.Bits().end());
    ApplyScanlines(b, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), b.Bits().begin()));
  }
}

}  // namespace
}  // namespace zxpix
