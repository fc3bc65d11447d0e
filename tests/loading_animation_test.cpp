// --loading-animation: a made LOAD ""SCREEN$ tape loading in the machine, its animation read
// back with libpng frame by frame.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "container_builders.h"
#include "convert/LoadingAnimation.h"
#include "png_chunks.h"
#include "tape_builders.h"
#include "test_util.h"

namespace zxpix {
namespace {

using namespace test::build;
namespace fs = std::filesystem;

// A screen whose attributes are those the machine's screen has before it loads (white paper,
// black ink), so that each pixel line shows as loaded as soon as its bytes are in.
Screen PlainColouredScreen() {
  Screen s = LoadingScreen(7);
  for (std::size_t i = 6144; i < kScreenBytes; ++i) s[i] = 0x38;
  return s;
}

// LOAD ""SCREEN$: PAUSE 0, which keeps the ROM's report off the screen.
Bytes ScreenTape(const Screen& s) {
  std::vector<Bytes> blocks =
      Program({kLoad, '"', '"', kScreenToken, ':', kPause, '0', 0x0E, 0, 0, 0, 0, 0});
  blocks.push_back(CodeHeader("screen", 6912));
  blocks.push_back(TapeData(s));
  return Tap(blocks);
}

// An RGB image's row `y`, `x` to `x + width`.
std::vector<std::uint8_t> Row(const test::DecodedImage& image, int y, int x, int width) {
  const auto from = image.rgb.begin() + 3 * (y * image.width + x);
  return std::vector<std::uint8_t>(from, from + 3 * width);
}

std::set<std::vector<std::uint8_t>> BorderColours(const test::DecodedImage& frame) {
  std::set<std::vector<std::uint8_t>> colours;
  for (int y = 0; y < kLoadingHeight; ++y) colours.insert(Row(frame, y, 0, 1));
  return colours;
}

TEST(LoadingAnimation, TheScreenIsDrawnInTheMachinesOrderInsideLoadingStripes) {
  const test::TempDir dir;
  const Screen s = PlainColouredScreen();
  const Bytes tape = ScreenTape(s);
  test::WriteFile(dir / "game.tap", tape.data(), tape.size());
  test::WriteFile(dir / "s.scr", s);
  ASSERT_EQ(test::Run({ZXPIX_CONVERT, "-f", "png", "-o", dir / "ref", dir / "s.scr"}).status, 0);
  const test::DecodedImage screen = test::DecodePng(test::ReadFile(dir / "ref/s.scr.png"));
  ASSERT_EQ(screen.width, 256);

  const test::RunResult run = test::Run({ZXPIX_CONVERT, "-f", "png", "--loading-animation", "5",
                                         "-o", dir / "out", dir / "game.tap"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Hundreds of frames of 320x240, a frame held at a time: the whole would be 40 MiB and more.
  // The address sanitizer's quarantine keeps what each frame's compression frees, up to 256
  // MiB, so there the bound says nothing.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(run.max_rss_kib, 24 * 1024) << run.max_rss_kib;
#endif
  // The still picture is written as before, the animation beside it.
  EXPECT_TRUE(fs::exists(dir / "out/game.tap.png"));
  const std::vector<test::PngChunk> chunks =
      test::ParsePngChunks(test::ReadFile(dir / "out/game.tap.loading.png"));
  int controls = 0;
  std::uint32_t count = 0;
  for (const test::PngChunk& c : chunks) {
    if (c.type == "acTL") count = test::Be32(c.data.data());
    controls += c.type == "fcTL";
  }
  ASSERT_GT(count, 10u);
  EXPECT_LE(count, kMostLoadingFrames);
  EXPECT_EQ(controls, static_cast<int>(count));

  std::vector<test::DecodedImage> frames;
  for (std::uint32_t k = 0; k < count; ++k) {
    frames.push_back(test::DecodePng(test::StillFrame(chunks, static_cast<int>(k))));
    ASSERT_EQ(frames.back().error, "") << k;
    ASSERT_EQ(frames.back().width, kLoadingWidth) << k;
    ASSERT_EQ(frames.back().height, kLoadingHeight) << k;
  }
  // The last frame: the loaded screen inside a border of one colour.
  const test::DecodedImage& last = frames.back();
  for (int y = 0; y < 192; ++y)
    ASSERT_EQ(Row(last, 24 + y, 32, 256), Row(screen, y, 0, 256)) << "line " << y;
  EXPECT_EQ(BorderColours(last).size(), 1u);

  // Loading stripes: two border colours in one frame, while the tape plays.
  int striped = 0;
  for (const test::DecodedImage& f : frames) striped += BorderColours(f).size() >= 2;
  EXPECT_GT(striped, 0);

  // A frame partly drawn in the machine's order: the top third's first pixel line of every
  // character row (lines 0, 8, ... 56) before the second pixel line of the first (line 1),
  // and before the middle third (line 64).
  const auto drawn = [&](const test::DecodedImage& f, int line) {
    return Row(f, 24 + line, 32, 256) == Row(last, 24 + line, 32, 256);
  };
  int partly = 0;
  for (const test::DecodedImage& f : frames)
    partly += drawn(f, 0) && drawn(f, 56) && !drawn(f, 1) && !drawn(f, 64);
  EXPECT_GT(partly, 0);

  // -f gif: the same frames, as giflib reads them.
  ASSERT_EQ(test::Run({ZXPIX_CONVERT, "-f", "gif", "--loading-animation", "5", "-o", dir / "gif",
                       dir / "game.tap"})
                .status,
            0);
  int error = 0;
  GifFileType* gif = DGifOpenFileName((dir / "gif/game.tap.loading.gif").c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SWidth, kLoadingWidth);
  EXPECT_EQ(gif->SHeight, kLoadingHeight);
  EXPECT_EQ(gif->ImageCount, static_cast<int>(count));
  if (gif->ImageCount > 0) {
    const SavedImage& image = gif->SavedImages[gif->ImageCount - 1];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < image.ImageDesc.Width * image.ImageDesc.Height; ++i) {
      const GifColorType c = map->Colors[image.RasterBits[i]];
      rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
    }
    EXPECT_TRUE(rgb == last.rgb);
  }
  DGifCloseFile(gif, &error);
}

// The library's bound on the frames, and the border's colour of each line drawn.
TEST(LoadingAnimation, FramesStopAtTheBoundAndBorderLinesFollowTheirTStates) {
  const emu::Rom rom = emu::ReadRom(emu::DefaultRomPath());
  const Bytes tape = ScreenTape(PlainColouredScreen());
  TConvertOptions options;
  PictureFrames frames =
      LoadingFrames(rom, tape::Kind::kTap, tape.data(), tape.size(), 10, options, 7);
  EXPECT_EQ(frames.Count(), 7u);

  // Line 0 drawn is 24 lines above the screen's first (T-state 14336), from its left border
  // (16 T-states before the screen's left edge); a line takes 224 T-states.
  const struct {
    std::vector<emu::Spectrum48::BorderChange> changes;
    std::uint8_t line0, line1, line239;
  } cases[] = {
      {{}, 2, 2, 2},
      {{{14336 - 24 * 224 - 16, 5}}, 5, 5, 5},
      {{{14336 - 24 * 224 - 15, 5}}, 2, 5, 5},
      {{{100, 1}, {14336 - 23 * 224 - 16, 4}, {69000, 6}}, 1, 4, 4},
  };
  for (const auto& c : cases) {
    std::uint8_t lines[kLoadingHeight];
    BorderLines(2, c.changes, lines);
    EXPECT_EQ(lines[0], c.line0);
    EXPECT_EQ(lines[1], c.line1);
    EXPECT_EQ(lines[239], c.line239);
  }
}

}  // namespace
}  // namespace zxpix
