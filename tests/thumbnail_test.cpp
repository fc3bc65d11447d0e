// Thumbnails: the fitting of a size, the shrinking by area, and zxpix-convert --thumbnail over
// real files of every kind, read back with libpng.
#include "output/Thumbnail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container_builders.h"
#include "samples.h"
#include "test_util.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
namespace b = test::build;
using Bytes = std::vector<std::uint8_t>;
using test::Rings;
using test::Testcard;

TEST(FitWithin, KeepsTheAspectAndNeverGrows) {
  struct Case {
    int width, height, side;
    PixelSize fit;
  };
  const Case cases[] = {
      {256, 192, 256, {256, 192}},   // fits exactly: itself
      {256, 192, 1000, {256, 192}},  // never enlarged
      {256, 192, 128, {128, 96}},
      {512, 192, 256, {256, 96}},   // Timex hi-res
      {384, 304, 256, {256, 203}},  // a border screen: 202.67 rounds up
      {100, 2000, 128, {6, 128}},   // taller than wide: 6.4 rounds down
      {2000, 1, 128, {128, 1}},     // never below one pixel
      {1, 1, 1, {1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitWithin(c.width, c.height, c.side), c.fit)
        << c.width << "x" << c.height << " in " << c.side;
  EXPECT_THROW(FitWithin(256, 192, 0), std::invalid_argument);
}

// A raster of `width` x `height` whose pixel (x, y) is colour(x, y), as grey levels.
template <typename Colour>
WorkBitmap Grey(int width, int height, Colour colour) {
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(width) * height);
  std::vector<const std::uint8_t*> lines;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bgr.data() + 3 * static_cast<std::size_t>(width) * y;
    for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = colour(x, y);
    lines.push_back(row);
  }
  WorkBitmap bitmap;
  bitmap.SetSize(width, height);
  bitmap.DrawRaster(lines.data(), width, height);
  return bitmap;
}

std::vector<int> GreyLevels(const WorkBitmap& bitmap) {
  std::vector<int> levels;
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    bitmap.RowToBgr(y, row.data());
    for (int x = 0; x < bitmap.Width(); ++x) {
      EXPECT_TRUE(row[3 * x] == row[3 * x + 1] && row[3 * x] == row[3 * x + 2]);
      levels.push_back(row[3 * x]);
    }
  }
  return levels;
}

TEST(ShrinkToFit, EachPixelIsTheAverageOfTheAreaItCovers) {
  struct Case {
    const char* what;
    WorkBitmap bitmap;
    int side;
    int width, height;
    std::vector<int> levels;  // empty: every pixel `level`
    int level = 0;
  };
  const auto checker = [](int x, int y) { return (x + y) % 2 ? 255 : 0; };
  const auto stripes = [](int x, int) { return x % 3 == 1 ? 255 : 0; };
  Case cases[] = {
      // Half a pixel of each black one and all of the white one between: 255 / 3.
      {"a third of a pixel each way", Grey(3, 1, stripes), 2, 2, 1, {85, 85}},
      {"a checker halved", Grey(256, 192, checker), 128, 128, 96, {}, 128},
      {"one colour keeps its level",
       Grey(2040, 1020, [](int, int) { return 77; }),
       128,
       128,
       64,
       {},
       77},
      // Left half black, right half white, over an odd number of old pixels per new one.
      {"an edge inside a new pixel",
       Grey(9, 3, [](int x, int) { return x < 4 ? 0 : 255; }),
       3,
       3,
       1,
       {0, 170, 255}},
  };
  for (Case& c : cases) {
    ShrinkToFit(c.bitmap, c.side);
    ASSERT_EQ(c.bitmap.Width(), c.width) << c.what;
    ASSERT_EQ(c.bitmap.Height(), c.height) << c.what;
    EXPECT_EQ(c.bitmap.Depth(), TPixelDepth::k24) << c.what;
    const std::vector<int> levels = GreyLevels(c.bitmap);
    if (c.levels.empty())
      EXPECT_EQ(levels, std::vector<int>(levels.size(), c.level)) << c.what;
    else
      EXPECT_EQ(levels, c.levels) << c.what;
  }
}

TEST(ShrinkToFit, LeavesARasterThatFitsAsItIs) {
  WorkBitmap bitmap = Grey(256, 192, [](int x, int y) { return (x * 7 + y * 3) % 256; });
  bitmap.SetPixelDepth(TPixelDepth::k8);
  const std::vector<std::uint8_t> before(bitmap.Bits().begin(), bitmap.Bits().end());
  ShrinkToFit(bitmap, 256);
  EXPECT_EQ(bitmap.Depth(), TPixelDepth::k8);
  EXPECT_EQ(std::vector<std::uint8_t>(bitmap.Bits().begin(), bitmap.Bits().end()), before);
}

test::RunResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), ZXPIX_CONVERT);
  return test::Run(args);
}

test::DecodedImage DecodeFile(const std::string& path) {
  return test::DecodePng(test::ReadFile(path));
}

// Every kind of file gives its first picture, pixel for pixel what a conversion of the file
// writes for that picture when it fits, and the same shrunk when it does not.
TEST(ThumbnailMode, WritesTheFirstPictureOfEveryKindOfFile) {
  test::TempDir dir;
  Bytes tape = b::TzxHeader();
  b::Append(tape, b::TzxText("loading"));
  b::Append(tape, b::TzxStandard(b::TapeData(Testcard())));
  b::Append(tape, b::TzxStandard(b::TapeData(Rings())));
  // Damage after the first screen is never read.
  Bytes cut = b::Tap({b::TapeData(Testcard()), b::TapeData(Rings())});
  cut.resize(cut.size() - 10);
  Bytes gigascreen(Testcard().begin(), Testcard().end());
  b::Append(gigascreen, Rings());
  Bytes border(Rings().begin(), Rings().end());
  for (int i = 0; i < 4224; ++i) border.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0x11 : 0));
  struct Case {
    std::string name;
    Bytes bytes;
    std::string converted;  // what a plain conversion names the same picture
    int side;
    int width, height;
  };
  const std::vector<Case> cases = {
      {"card.scr", Bytes(Testcard().begin(), Testcard().end()), "card.scr.png", 256, 256, 192},
      {"game.tzx", tape, "game.tzx.1.png", 256, 256, 192},
      {"pair.img", gigascreen, "pair.img.png", 256, 256, 192},
      {"snap.z80", b::Z80V3(b::Banks(Testcard(), Rings()), 0x08, true), "snap.z80.png", 256, 256,
       192},
      {"disk.trd", b::Trd({{"pic", 'C', kScreenBytes, Bytes(Rings().begin(), Rings().end())}}),
       "disk.trd.png", 256, 256, 192},
      {"play.rzx", b::Rzx({{"z80", b::Z80V3(b::Banks(Testcard(), Rings()), 0x08, true)}}),
       "play.rzx.png", 256, 256, 192},
      {"cart.mdr", b::Mdr({{"pic", b::MdrCode(Bytes(Rings().begin(), Rings().end()))}}),
       "cart.mdr.png", 256, 256, 192},
      {"plusd.mgt", b::Mgt({{7, "pic", b::MdrCode(Bytes(Rings().begin(), Rings().end()))}}),
       "plusd.mgt.png", 256, 256, 192},
      {"disk.udi",
       b::Udi(b::Trd({{"pic", 'C', kScreenBytes, Bytes(Rings().begin(), Rings().end())}})),
       "disk.udi.png", 256, 256, 192},
      {"plus3.dsk",
       b::Dsk(b::Plus3Sectors({{"PIC.SCR", Bytes(Rings().begin(), Rings().end())}}), true),
       "plus3.dsk.png", 256, 256, 192},
      {"games.zip",
       b::Zip({{"readme.txt", b::Text("hello")},
               {"a/game.tap", b::Tap({b::TapeData(Rings())})},
               {"b/card.scr", Bytes(Testcard().begin(), Testcard().end())}}),
       "games/a/game.tap.png", 256, 256, 192},
      {"cut.tap", cut, "", 256, 256, 192},
      {"small.scr", Bytes(Rings().begin(), Rings().end()), "", 128, 128, 96},
      // A .scr of 12289 bytes is a Timex hi-res picture, 512x384, known by its size.
      {"hires.scr", Bytes(12289, 0x55), "", 1024, 512, 384},
      {"framed.bsc", border, "", 128, 128, 101},
  };
  for (const Case& c : cases) {
    const std::string in = dir / c.name, out = dir / (c.name + ".thumb.png");
    test::WriteFile(in, c.bytes.data(), c.bytes.size());
    const test::RunResult run = Convert({"--thumbnail", std::to_string(c.side), in, out});
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    const test::DecodedImage thumb = DecodeFile(out);
    ASSERT_EQ(thumb.error, "") << c.name;
    EXPECT_EQ(thumb.width, c.width) << c.name;
    EXPECT_EQ(thumb.height, c.height) << c.name;
    if (c.converted.empty()) continue;
    ASSERT_EQ(Convert({"--quiet", "-o", dir / "whole", in}).status, 0) << c.name;
    const test::DecodedImage whole = DecodeFile(dir / ("whole/" + c.converted));
    ASSERT_EQ(whole.error, "") << c.name;
    EXPECT_TRUE(thumb.rgb == whole.rgb) << c.name << " differs from " << c.converted;
  }
}

TEST(ThumbnailMode, WritesNothingForAFileWithoutAPicture) {
  test::TempDir dir;
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.resize(6912);
  Bytes saver = {'M', 'Z'};
  saver.resize(20000);
  saver[0x3C] = 0x80;
  std::copy_n("PE\0\0", 4, saver.begin() + 0x80);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"none.tap", b::Tap({b::CodeHeader("prog", 3), b::TapeData(0xFF, {1, 2, 3})}),
       "no screen found"},
      {"empty.scr", {}, "empty file"},
      {"photo.scr", png, "a PNG image, not a screen"},
      {"saver.scr", saver, "a Windows program, not a screen"},
      {"readme.zip", b::ZipStored("readme.txt", b::Text("no tape here")), "no screen found"},
      {"short.bsc", Bytes(100, 0), "100 bytes"},
      {"missing.tzx", {}, ""},
  };
  for (const Case& c : cases) {
    const std::string in = dir / c.name, out = dir / "out.png";
    if (c.name != "missing.tzx") test::WriteFile(in, c.bytes.data(), c.bytes.size());
    const test::RunResult run = Convert({"--thumbnail", "128", in, out});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find("zxpix-convert: " + in + ": " + c.says), std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty()) << c.name;
  }
}

// A thumbnailer service may make the output file empty and read it back through its own
// descriptor (tumbler does): such a file is filled in place, never replaced, and left empty when
// there is no picture. A file with bytes in it is replaced as any output is.
TEST(ThumbnailMode, FillsAnEmptyOutputFileInPlace) {
  test::TempDir dir;
  const struct {
    const char* name;
    Bytes bytes;
    Bytes before;  // what the output file holds when the caller opens it
    bool drawn;
  } cases[] = {
      {"card.scr", Bytes(Testcard().begin(), Testcard().end()), {}, true},
      {"old.scr", Bytes(Rings().begin(), Rings().end()), Bytes(5000, 'x'), true},
      {"none.tap", b::Tap({b::CodeHeader("prog", 3), b::TapeData(0xFF, {1, 2, 3})}), {}, false},
  };
  for (const auto& c : cases) {
    const std::string in = dir / c.name, out = dir / (std::string(c.name) + ".png");
    test::WriteFile(in, c.bytes.data(), c.bytes.size());
    test::WriteFile(out, c.before.data(), c.before.size());
    const int held = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0) << c.name;
    const test::RunResult run = Convert({"--thumbnail", "256", in, out});
    EXPECT_EQ(run.status, c.drawn ? 0 : 1) << c.name << ": " << run.err;
    // What the caller reads through the descriptor it kept, and what the name now holds.
    Bytes through_held(1 << 16);
    const ssize_t got = ::pread(held, through_held.data(), through_held.size(), 0);
    ::close(held);
    ASSERT_GE(got, 0) << c.name;
    through_held.resize(static_cast<std::size_t>(got));
    const Bytes named = test::ReadFile(out);
    EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty()) << c.name;
    if (!c.drawn) {
      EXPECT_TRUE(named.empty() && through_held.empty()) << c.name << ": something was written";
      continue;
    }
    const test::DecodedImage thumb = test::DecodePng(named);
    ASSERT_EQ(thumb.error, "") << c.name;
    EXPECT_EQ(thumb.width, 256) << c.name;
    if (c.before.empty())
      EXPECT_TRUE(through_held == named) << c.name << ": the caller's file was replaced";
    else
      EXPECT_TRUE(through_held == c.before) << c.name << ": a full file was written over in place";
  }
}

TEST(ThumbnailMode, RefusesWhatItCannotDo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--thumbnail", "0", "a.scr", "a.png"},
      {"--thumbnail", "128", "a.scr"},
      {"--thumbnail", "128", "a.scr", "b.scr", "c.png"},
      {"--thumbnail", "128", "-r", "dir", "a.png"},
      {"--thumbnail", "128", "-f", "jpg", "a.scr", "a.png"},
  };
  for (const auto& args : cases) {
    const test::RunResult run = Convert(args);
    EXPECT_EQ(run.status, 2) << args.size() << " " << run.err;
    EXPECT_NE(run.err.find("--thumbnail"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace zxpix
