#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "zx/ZXImage.h"

namespace zxpix {
namespace {

using Point = std::pair<int, int>;  // x, y
using Values = std::map<Point, int>;

// Runs one blur on a raster whose green channel holds `before` and zero elsewhere, and returns
// every non-zero green value afterwards. Blue and red must stay zero: channels never mix.
Values BlurOneChannel(TBlurKind kind, const Values& before) {
  TZXImage image;
  for (const auto& [p, v] : before)
    image.Lines[p.second][3 * p.first + 1] = static_cast<std::uint8_t>(v);
  image.Blur(kind);
  Values after;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t* px = image.Lines[y] + 3 * x;
      EXPECT_EQ(px[0], 0);
      EXPECT_EQ(px[2], 0);
      if (px[1]) after[{x, y}] = px[1];
    }
  return after;
}

Values Row(int y, int first_x, std::vector<int> values) {
  Values v;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i]) v[{first_x + static_cast<int>(i), y}] = values[i];
  return v;
}

Values Merge(std::initializer_list<Values> parts) {
  Values all;
  for (const Values& p : parts) all.insert(p.begin(), p.end());
  return all;
}

struct WorkedExample {
  const char* name;
  TBlurKind kind;
  Values before, after;
};

const Values kDot = {{{10, 10}, 255}};

const WorkedExample kExamples[] = {
    {"wind from pixel 0",
     bkHorzWind,
     {{{0, 40}, 200}},
     Row(40, 0, {200, 100, 50, 25, 12, 6, 3, 1})},
    {"wind over a bar", bkHorzWind, Row(7, 2, {100, 100, 100, 100}),
     Row(7, 1, {50, 75, 87, 93, 46, 23, 11, 5, 2, 1})},
    {"wind on row 0 and row 191",
     bkHorzWind,
     {{{0, 0}, 200}, {{0, 191}, 200}},
     Merge({Row(0, 0, {200, 100, 50, 25, 12, 6, 3, 1}),
            Row(191, 0, {200, 100, 50, 25, 12, 6, 3, 1})})},
    {"horizontal wind dot", bkHorzWind, kDot, Row(10, 9, {127, 63, 31, 15, 7, 3, 1})},
    {"vertical wind dot",
     bkVertWind,
     kDot,
     {{{10, 9}, 127},
      {{10, 10}, 63},
      {{10, 11}, 31},
      {{10, 12}, 15},
      {{10, 13}, 7},
      {{10, 14}, 3},
      {{10, 15}, 1}}},
    {"diagonal down dot",
     bkDiagDown,
     kDot,
     {{{9, 9}, 127},
      {{10, 10}, 63},
      {{11, 11}, 31},
      {{12, 12}, 15},
      {{13, 13}, 7},
      {{14, 14}, 3},
      {{15, 15}, 1}}},
    {"diagonal up dot",
     bkDiagUp,
     kDot,
     {{{11, 9}, 127},
      {{10, 10}, 63},
      {{9, 11}, 31},
      {{8, 12}, 15},
      {{7, 13}, 7},
      {{6, 14}, 3},
      {{5, 15}, 1}}},
    {"smooth dot", bkSmooth, kDot,
     Merge({Row(9, 10, {51, 10, 2}), Row(10, 9, {51, 71, 16, 3}), Row(11, 9, {10, 16, 6, 1}),
            Row(12, 9, {2, 3, 1})})},
    {"diffuse dot", bkDiffuse, kDot,
     Merge({Row(9, 9, {51, 0, 51}), Row(10, 8, {10, 0, 71, 0, 10}),
            Row(11, 7, {2, 0, 16, 0, 16, 0, 2}), Row(12, 8, {3, 0, 6, 0, 3}),
            Row(13, 9, {1, 0, 1})})},
    {"vertical kinds never write rows 0 and 191",
     bkVertWind,
     {{{20, 0}, 90}, {{20, 191}, 90}},
     {{{20, 0}, 90},
      {{20, 1}, 45},
      {{20, 2}, 22},
      {{20, 3}, 11},
      {{20, 4}, 5},
      {{20, 5}, 2},
      {{20, 6}, 1},
      {{20, 190}, 45},
      {{20, 191}, 90}}},
    {"columns 0 and 255 are never written",
     bkSmooth,
     {{{0, 50}, 100}, {{255, 50}, 100}},
     {{{0, 50}, 100},
      {{1, 50}, 20},
      {{1, 51}, 4},
      {{2, 50}, 4},
      {{2, 51}, 1},
      {{255, 50}, 100},
      {{254, 50}, 20},
      {{254, 51}, 4}}},
    {"kind 6 changes nothing", 6, kDot, kDot},
    {"kind 255 changes nothing", 255, kDot, kDot},
};

TEST(BlurTest, WorkedExamples) {
  for (const WorkedExample& e : kExamples) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(BlurOneChannel(e.kind, e.before), e.after);
  }
}

TEST(BlurTest, UniformRasterStaysUniformUnderEveryKind) {
  for (int kind = 0; kind < 8; ++kind) {
    TZXImage image;
    std::fill(image.Bitmap.begin(), image.Bitmap.end(), 198);
    image.Blur(static_cast<TBlurKind>(kind));
    for (std::uint8_t b : image.Bitmap) ASSERT_EQ(b, 198) << kind;
  }
}

TEST(BlurTest, SecondCallStrengthensAndALoadUndoes) {
  TZXImage image;
  image.Data[kPixelBytes + 32 * 2 + 2] = 0x07;  // white ink on black in cell (2, 2)
  image.Data[PixelOffset(20, 2)] = 0x10;        // the dot at x 19, y 20
  image.Decode();
  const std::vector<std::uint8_t> decoded = image.Bitmap;
  image.Blur(bkHorzWind);
  const std::vector<std::uint8_t> once = image.Bitmap;
  image.Blur(bkHorzWind);
  EXPECT_NE(image.Bitmap, once);
  EXPECT_LT(image.Lines[20][3 * 18], once.data()[20 * kRasterRowBytes + 3 * 18]);
  image.Decode();
  EXPECT_EQ(image.Bitmap, decoded);
}

}  // namespace
}  // namespace zxpix
