#include "convert/Gallery.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace zxpix {
namespace {

struct PlaceCase {
  const char* source;
  const char* origin;
  const char* group;
  const char* where;
};

// A tile's group is the folder of a plain file, the container, or the entry of an archive.
TEST(Gallery, GroupsByWhereAPictureCameFrom) {
  const PlaceCase cases[] = {
      {"pics/a.scr", "", "pics", "a.scr"},
      {"a.scr", "", ".", "a.scr"},
      {"t/x.tzx", "block 3", "t/x.tzx", "block 3"},
      {"s.z80", "bank 7", "s.z80", "bank 7"},
      {"d.trd", "entry 3, NAME", "d.trd", "entry 3, NAME"},
      {"t.zip", "Games/A/x.tzx, block 2", "t.zip \u203A Games/A/x.tzx", "block 2"},
      {"t.zip", "pics/a.scr", "t.zip \u203A pics", "a.scr"},
      {"t.zip", "a.scr", "t.zip", "a.scr"},
      {"t.zip", "in.zip, d.trd, entry 1, N", "t.zip \u203A in.zip, d.trd, entry 1", "N"},
  };
  for (const PlaceCase& c : cases) {
    const GalleryPlace place = PlaceOf(c.source, c.origin);
    EXPECT_EQ(place.group, c.group) << c.source << " " << c.origin;
    EXPECT_EQ(place.where, c.where) << c.source << " " << c.origin;
  }
}

// Names that are not UTF-8 reach the page as U+FFFD and their images by percent-encoded bytes;
// a quote or a control in a name stays inside its string.
TEST(Gallery, WritesAnyNameSafely) {
  test::TempDir dir;
  RunRecord shown;
  shown.source = "caf\xe9 \"x\"\n.scr";
  shown.output = dir / "out/caf\xe9 \"x\"\n.scr.png";
  shown.format = "screen";
  shown.width = 256;
  shown.height = 192;
  RunRecord failed = FailureRecord("bad\x01.tap", "damaged \"tape\"");
  const GalleryCounts counts = WriteGallery({shown, failed}, dir / "site");
  EXPECT_EQ(counts.tiles, 1u);
  EXPECT_EQ(counts.problems, 1u);
  const std::vector<std::uint8_t> bytes = test::ReadFile(dir / "site/data.js");
  const std::string data(bytes.begin(), bytes.end());
  EXPECT_NE(data.find("\"caf\xEF\xBF\xBD \\\"x\\\"\\u000a.scr\""), std::string::npos) << data;
  EXPECT_NE(data.find("\"../out/caf%E9%20%22x%22%0A.scr.png\""), std::string::npos) << data;
  EXPECT_NE(data.find("\"bad\\u0001.tap\""), std::string::npos) << data;
  EXPECT_NE(data.find("\"damaged \\\"tape\\\"\""), std::string::npos) << data;
  for (const char* file : {"index.html", "gallery.js", "gallery.css"})
    EXPECT_FALSE(test::ReadFile(dir / ("site/" + std::string(file))).empty()) << file;
}

// A TAP block: its length, then the flag, the data and their XOR.
std::vector<std::uint8_t> TapBlock(const test::Screen& screen) {
  std::vector<std::uint8_t> b = {0x02, 0x1B, 0xFF};  // 6914 bytes: flag, screen, checksum
  b.insert(b.end(), screen.begin(), screen.end());
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < b.size(); ++i) sum ^= b[i];
  b.push_back(sum);
  return b;
}

// --gallery-only makes the page of images an earlier run wrote, named back to their sources,
// the same pictures once, and a file that is no image listed as failed.
TEST(Gallery, ShowsTheImagesOfAnEarlierRun) {
  test::TempDir dir;
  test::Screen a{}, b{};
  test::FillAttributes(a, 0x38);
  test::FillAttributes(b, 0x38);
  test::SetPixel(b, 10, 10);
  std::filesystem::create_directories(dir / "in/t");
  test::WriteFile(dir / "in/a.scr", a);
  const std::vector<std::uint8_t> tape = test::Join({TapBlock(b), TapBlock(a)});
  test::WriteFile(dir / "in/t/x.tap", tape.data(), tape.size());
  ASSERT_EQ(test::Run({ZXPIX_CONVERT, "--quiet", "-r", "-o", dir / "out", dir / "in"}).status, 0);
  test::WriteFile(dir / "out/junk.png", "junk", 4);

  const test::RunResult run =
      test::Run({ZXPIX_CONVERT, "--gallery", dir / "site", "--gallery-only", dir / "out"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("junk.png: not a PNG, JPEG or BMP image"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("3 images shown, 1 failed"), std::string::npos) << run.err;
  const std::vector<std::uint8_t> bytes = test::ReadFile(dir / "site/data.js");
  const std::string data(bytes.begin(), bytes.end());
  const std::string out = (dir.path() / "out").string();
  // x.tap's second picture is a.scr's, one tile of two sources; its first a tile of its own.
  for (const std::string& text : std::vector<std::string>{
           "\"tiles\": [\n[0,\"../out/a.scr.png\",256,192,0,0,[0,\"\",2,\"picture 2\"]]",
           "[1,\"../out/t/x.tap.1.png\",256,192,1,0,[2,\"picture 1\"]]",
           "\"names\": [\"" + out + "/a.scr\",\"" + out + "/junk.png\",\"" + out + "/t/x.tap\"]",
           "[2,1,\"\",\"not a PNG, JPEG or BMP image\"]"})
    EXPECT_NE(data.find(text), std::string::npos) << text << "\n" << data;

  EXPECT_EQ(test::Run({ZXPIX_CONVERT, "--gallery-only", dir / "out"}).status, 2);
}

// Images read back take their size from their headers, whatever their format, and an animated
// PNG is marked so.
TEST(Gallery, ReadsTheSizeOfEveryImageWritten) {
  const struct {
    std::vector<std::string> options;
    const char* image;
    const char* tile;
  } cases[] = {
      {{"-f", "png", "--scale", "2"}, "a.scr.png", "512,384,0,0"},
      {{"-f", "jpg"}, "a.scr.jpg", "256,192,0,0"},
      {{"-f", "bmp", "--scale", "3"}, "a.scr.bmp", "768,576,0,0"},
      {{"--animate"}, "a.scr.png", "256,192,0,1"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::Screen a{};
    test::FillAttributes(a, 0xB8);  // flashing
    test::SetPixel(a, 0, 0);
    std::filesystem::create_directory(dir / "in");
    test::WriteFile(dir / "in/a.scr", a);
    std::vector<std::string> argv = {ZXPIX_CONVERT, "--quiet", "-o", dir / "out"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(dir / "in/a.scr");
    ASSERT_EQ(test::Run(argv).status, 0) << c.image;
    ASSERT_EQ(
        test::Run({ZXPIX_CONVERT, "--gallery", dir / "site", "--gallery-only", dir / "out"}).status,
        0);
    const std::vector<std::uint8_t> bytes = test::ReadFile(dir / "site/data.js");
    const std::string data(bytes.begin(), bytes.end());
    EXPECT_NE(data.find("[0,\"../out/" + std::string(c.image) + "\"," + c.tile + ","),
              std::string::npos)
        << c.image << "\n"
        << data;
  }
}

// A page that cannot be written is named with its reason; the run's images are written still,
// and the run fails.
TEST(Gallery, APageThatCannotBeWrittenFailsTheRunAfterIt) {
  test::TempDir dir;
  test::Screen a{};
  test::WriteFile(dir / "a.scr", a);
  test::WriteFile(dir / "file", "x", 1);
  const struct {
    const char* option;
    const char* path;
    const char* says;
  } cases[] = {
      {"--gallery", "file/site", "zxpix-convert: --gallery: Cannot create folder "},
      {"--contact-sheet", "file/sheet.png", "zxpix-convert: --contact-sheet: Cannot create file "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "a.scr.png");
    const test::RunResult run =
        test::Run({ZXPIX_CONVERT, "--quiet", c.option, dir / c.path, dir / "a.scr"});
    EXPECT_EQ(run.status, 1) << c.option;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "a.scr.png")) << c.option;
  }
}

}  // namespace
}  // namespace zxpix
