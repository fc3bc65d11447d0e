// Every picture format, from a file on disk through each route of zxpix-convert: named, walked
// with -r and inside a zip. Each route must write the same image, and that image must be the
// decoder's picture as libpng reads it back.
#include "picture_routes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "convert/Render.h"
#include "sources/SourceList.h"
#include "test_util.h"

namespace zxpix::test {
namespace {

namespace fs = std::filesystem;
using routes::Bytes;
using routes::PictureRow;

// The one image written under `dir`, wherever the route put it.
std::string OnlyImage(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) found.push_back(e.path().string());
  EXPECT_EQ(found.size(), 1u) << dir;
  return found.empty() ? std::string() : found.front();
}

class PictureRouteTest : public ::testing::TestWithParam<PictureRow> {};

TEST_P(PictureRouteTest, EveryRouteWritesTheDecodersPicture) {
  const PictureRow& row = GetParam();
  TempDir dir;
  fs::create_directories(dir / "named");
  fs::create_directories(dir / "walked");
  WriteFile(dir / ("named/" + row.name), row.bytes.data(), row.bytes.size());
  WriteFile(dir / ("walked/" + row.name), row.bytes.data(), row.bytes.size());
  const Bytes zip = routes::ZipOf({{"pics/" + row.name, row.bytes}});
  WriteFile(dir / "pics.zip", zip.data(), zip.size());

  // The source list decides the format once, from the name and the size on disk.
  SourceReader reader(dir / ("named/" + row.name));
  SourceScreen listed;
  std::string message;
  ASSERT_EQ(reader.Next(&listed, &message), SourceReader::Step::kScreen) << message;
  EXPECT_EQ(listed.format, row.format);

  const struct {
    const char* route;
    std::vector<std::string> args;
  } routes[] = {
      {"named", {dir / ("named/" + row.name)}},
      {"walked", {"-r", dir / "walked"}},
      {"zip", {dir / "pics.zip"}},
  };
  // A short or long screen file is told of; no other picture is.
  const bool warned = row.name == "short.scr" || row.name == "long.scr";
  std::vector<Bytes> images;
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    const std::string out = dir / (std::string("out-") + r.route);
    std::vector<std::string> argv = {ZXPIX_CONVERT, "-f", "png", "-o", out};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const RunResult run = test::Run(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("warning") != std::string::npos, warned) << run.err;
    images.push_back(ReadFile(OnlyImage(out)));
  }
  EXPECT_EQ(images[1], images[0]) << "walked";
  EXPECT_EQ(images[2], images[0]) << "zip";

  const DecodedImage png = DecodePng(images[0]);
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.width, row.width);
  ASSERT_EQ(png.height, row.height);
  EXPECT_TRUE(png.rgb == routes::ExpectedRgb(row)) << "not the decoder's picture";
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureRouteTest, ::testing::ValuesIn(routes::PictureRows()),
                         [](const auto& info) { return routes::RowId(info.param); });

// A file's format is decided when it is listed; one that has changed size by the time it is
// read is refused with both sizes rather than read as something else.
TEST(PictureRouteChangeTest, AFileThatChangedSizeSinceItWasListedIsRefused) {
  const struct {
    const char* name;
    std::size_t listed, now;
  } cases[] = {
      {"a.scr", 6912, 6976},    // would now be a ULAplus picture
      {"b.scr", 12289, 6912},   // was a Timex hi-res picture
      {"c.img", 13824, 13823},  // a gigascreen picture cut short
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    const Bytes before = routes::Patterned(c.listed, 1), after = routes::Patterned(c.now, 2);
    WriteFile(path, before.data(), before.size());
    SourceReader reader(path);
    SourceScreen listed;
    std::string message;
    ASSERT_EQ(reader.Next(&listed, &message), SourceReader::Step::kScreen) << message;
    WriteFile(path, after.data(), after.size());
    TZXImage screen;
    LoadInfo info;
    EXPECT_FALSE(LoadSource(listed, TConvertOptions{}, screen, &info));
    EXPECT_EQ(info.error, "changed from " + std::to_string(c.listed) + " to " +
                              std::to_string(c.now) + " bytes since it was listed");
  }
}

}  // namespace
}  // namespace zxpix::test
