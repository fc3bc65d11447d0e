#include <gtest/gtest.h>

#include <string>

#include "convert/ContactSheet.h"
#include "test_util.h"
#include "zx/SpectrumFont.h"

namespace zxpix {
namespace {

using test::DecodedImage;
using test::Screen;
using test::TempDir;

// A screen of its own for each seed: one pixel set per seed, so no two are alike.
Screen SeededScreen(int seed) {
  Screen s{};
  test::FillAttributes(s, 0x38);  // black ink on white paper
  test::SetPixel(s, seed % 256, seed / 256);
  return s;
}

struct SheetCase {
  int distinct;      // screens of distinct pixels
  int repeats;       // further copies of the first of them
  int rows;          // of cells
  bool note;         // a last line saying how many more there were
  const char* says;  // on stderr, empty: nothing said
};

class ContactSheetRun : public testing::TestWithParam<SheetCase> {};

// The sheet of a run, read back with libpng: its grid, its captions in the ROM's characters, a
// picture repeated once, and a cap with a note past it.
TEST_P(ContactSheetRun, DrawsTheGridOfTheRunsPictures) {
  const SheetCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir / "in");
  for (int i = 0; i < c.distinct; ++i)
    test::WriteFile(dir / ("in/s" + std::to_string(1000 + i) + ".scr"), SeededScreen(i));
  for (int i = 0; i < c.repeats; ++i)
    test::WriteFile(dir / ("in/z" + std::to_string(i) + ".scr"), SeededScreen(0));
  const test::RunResult run = test::Run(
      {ZXPIX_CONVERT, "-r", "-o", dir / "out", "--contact-sheet", dir / "sheet.png", dir / "in"});
  ASSERT_EQ(run.status, 0) << run.err;
  if (*c.says) EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  const DecodedImage sheet = test::DecodePng(test::ReadFile(dir / "sheet.png"));
  ASSERT_TRUE(sheet.error.empty()) << sheet.error;
  EXPECT_EQ(sheet.width, kSheetColumns * kSheetCellWidth);
  EXPECT_EQ(sheet.height, c.rows * kSheetCellHeight + (c.note ? 16 : 0));

  const auto white = [&](int x, int y) {
    return sheet.rgb[3 * (static_cast<std::size_t>(y) * sheet.width + x)] == 0xFF;
  };
  // The first cell's caption begins with the 's' of s1000.scr, drawn from the ROM's glyph.
  const formats::Glyph& s = formats::kSpectrumFont['s' - 32];
  const int caption_y = kSheetMargin + kSheetThumbHeight + kSheetMargin;
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col)
      EXPECT_EQ(white(kSheetMargin + col, caption_y + row), (s[row] & (0x80 >> col)) != 0)
          << row << "," << col;
  // The first thumbnail is a screen halved: its paper (198, the Spectrum's white) in the middle
  // of its cell.
  EXPECT_EQ(
      sheet
          .rgb[3 * (static_cast<std::size_t>(kSheetMargin + 48) * sheet.width + kSheetMargin + 64)],
      198);
  // Cells past the last picture are black.
  const int shown = std::min<int>(c.distinct, kSheetMostPictures);
  if (shown % kSheetColumns != 0) {
    const int x = (shown % kSheetColumns) * kSheetCellWidth + kSheetMargin + 64;
    const int y = (c.rows - 1) * kSheetCellHeight + kSheetMargin + 48;
    EXPECT_EQ(sheet.rgb[3 * (static_cast<std::size_t>(y) * sheet.width + x)], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ContactSheetRun,
    testing::Values(SheetCase{3, 0, 1, false, ""}, SheetCase{9, 2, 2, false, ""},
                    SheetCase{kSheetMostPictures + 5, 0, 32, true,
                              "the first 256 pictures; 5 more are not shown"}));

}  // namespace
}  // namespace zxpix
