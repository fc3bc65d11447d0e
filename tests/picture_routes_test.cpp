// Every picture format, from a file on disk through each route of zxpix-convert: named, walked
// with -r and inside a zip. Each route must write the same image, and that image must be the
// decoder's picture as libpng reads it back.
#include "picture_routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "convert/Render.h"
#include "screen_fixtures.h"
#include "sources/SourceReader.h"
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
  if (!row.read_as.empty()) reader.ReadAs(row.format);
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
    if (!row.read_as.empty()) argv.insert(argv.end(), {"--read-as", row.read_as});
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

// A format added to the table travels every route only once it has a file here.
TEST(PictureRouteTableTest, EveryFormatHasAFileThatTakesTheRoutes) {
  const std::vector<routes::PictureRow> rows = routes::PictureRows();
  for (const FormatRow& format : FormatTable())
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const routes::PictureRow& r) {
      return r.format == format.format;
    })) << format.key;
}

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

// --read-as decides for every picture file, named, walked or in an archive, where the name and
// size would have decided otherwise; a walk and an archive still take only the names they take.
TEST(ReadAsTest, EveryPictureFileIsReadAsTheFormatNamed) {
  using F = PictureFormat;
  const Bytes giga = routes::Patterned(13824, 31);
  const struct {
    const char* name;
    Bytes bytes;
    const char* read_as;
    F format;
    Bytes shown;             // for a screen: what it shows
    bool walked_and_zipped;  // the name is one that a walk and an archive take
  } cases[] = {
      {"colour.scr", routes::Patterned(12288, 32), "mlt", F::kMulticolour1, {}, true},
      {"linear.SCR", routes::Patterned(12288, 33), "mc", F::kMulticolourLinear, {}, true},
      {"noextension", routes::Patterned(12288, 34), "mlt", F::kMulticolour1, {}, false},
      {"giga.img", giga, "screen", F::kScreen, Bytes(giga.begin(), giga.begin() + 6912), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "walked");
    WriteFile(dir / c.name, c.bytes.data(), c.bytes.size());
    WriteFile(dir / ("walked/" + std::string(c.name)), c.bytes.data(), c.bytes.size());
    const Bytes zip = routes::ZipOf({{std::string("pics/") + c.name, c.bytes}});
    WriteFile(dir / "pics.zip", zip.data(), zip.size());

    SourceReader reader(dir / c.name);
    reader.ReadAs(c.format);
    SourceScreen listed;
    std::string message;
    ASSERT_EQ(reader.Next(&listed, &message), SourceReader::Step::kScreen) << message;
    EXPECT_EQ(listed.format, c.format);

    const Bytes expected =
        routes::ExpectedRgb({c.name, c.format, c.bytes, 256, 192, c.shown, c.read_as});
    const struct {
      const char* route;
      std::string arg;
    } routes[] = {{"named", dir / c.name}, {"walked", dir / "walked"}, {"zip", dir / "pics.zip"}};
    for (const auto& r : routes) {
      SCOPED_TRACE(r.route);
      const std::string out = dir / (std::string("out-") + r.route);
      const RunResult run =
          test::Run({ZXPIX_CONVERT, "-r", "-f", "png", "-o", out, "--read-as", c.read_as, r.arg});
      ASSERT_EQ(run.status, 0) << run.err;
      if (!c.walked_and_zipped && r.arg != dir / c.name) {
        EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out)) << "a name no walk takes was taken";
        continue;
      }
      const DecodedImage png = DecodePng(ReadFile(OnlyImage(out)));
      ASSERT_EQ(png.error, "");
      EXPECT_TRUE(png.rgb == expected) << "not read as " << c.read_as;
    }
    // A thumbnail as large as the picture is the picture, read as the format named too.
    const std::string thumbnail = dir / "thumbnail.png";
    const RunResult run = test::Run(
        {ZXPIX_CONVERT, "--thumbnail", "256", "--read-as", c.read_as, dir / c.name, thumbnail});
    ASSERT_EQ(run.status, 0) << run.err;
    const DecodedImage png = DecodePng(ReadFile(thumbnail));
    ASSERT_EQ(png.error, "");
    EXPECT_TRUE(png.rgb == expected) << "thumbnail not read as " << c.read_as;
  }
}

// A file without an extension is read as the format whose signature it begins with (a +3DOS
// screen's header too), by a conversion and by a thumbnail alike; without one, as a screen.
TEST(SignatureTest, AFileWithoutAnExtensionIsReadByItsSignature) {
  for (const PictureRow& row : routes::PictureRows()) {
    const bool signed_format = !FormatRowOf(row.format).signature.empty();
    if (!signed_format && row.name != "plus3.scr") continue;
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFile(dir / "picture", row.bytes.data(), row.bytes.size());
    const RunResult run =
        test::Run({ZXPIX_CONVERT, "-f", "png", "-o", dir / "out", dir / "picture"});
    ASSERT_EQ(run.status, 0) << run.err;
    const DecodedImage png = DecodePng(ReadFile(dir / "out/picture.png"));
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, row.width);
    EXPECT_EQ(png.height, row.height);
    EXPECT_TRUE(png.rgb == routes::ExpectedRgb(row)) << "not read as " << row.name;
    const RunResult thumbnail =
        test::Run({ZXPIX_CONVERT, "--thumbnail", "1024", dir / "picture", dir / "thumb.png"});
    ASSERT_EQ(thumbnail.status, 0) << thumbnail.err;
    const DecodedImage thumb = DecodePng(ReadFile(dir / "thumb.png"));
    ASSERT_EQ(thumb.error, "");
    EXPECT_TRUE(thumb.rgb == png.rgb) << "thumbnail not read as " << row.name;
  }
}

// Each format is bounded by what its header can ask for: a long animation and a large SXG
// picture are read, and a header that asks for more bytes than the file has is refused.
TEST(LargePictureTest, EachFormatIsBoundedByItsOwnHeader) {
  Bytes lying_sca = routes::ScaFile(400);
  lying_sca.resize(lying_sca.size() - kScreenBytes);
  Bytes lying_sxg = routes::SxgFile(2048, 1536, 256);
  lying_sxg[11] = 0x0C;  // 3072 lines
  const struct {
    const char* name;
    Bytes bytes;
    int width, height;  // 0: refused
    const char* cause;
  } cases[] = {
      {"long.sca", routes::ScaFile(400), 320, 240, ""},
      {"large.sxg", routes::SxgFile(2048, 1536, 256), 2048, 1536, ""},
      {"lying.sca", lying_sca, 0, 0, "a sca animation of 400 frames has"},
      {"lying.sxg", lying_sxg, 0, 0, "2048x3072 pixels at"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / c.name, c.bytes.data(), c.bytes.size());
    const RunResult run = test::Run({ZXPIX_CONVERT, "-f", "png", "-o", dir / "out", dir / c.name});
    if (c.width == 0) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const DecodedImage png = DecodePng(ReadFile(dir / ("out/" + std::string(c.name) + ".png")));
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
  }
}

// .c is also the extension of C sources: a walk and an archive pass one over without a word,
// beside the text screens they convert; named, it fails with the reason.
TEST(SpecsciiTest, CSourcesArePassedOverInWalksAndArchivesAndRefusedWhenNamed) {
  TempDir dir;
  fs::create_directories(dir / "walked");
  const std::string source = "#include <stdio.h>\nint main(void) { return 0; }\n";
  const Bytes c_source(source.begin(), source.end()), screen = routes::SpecsciiFile();
  for (const char* name : {"walked/main.c", "main.c"})
    WriteFile(dir / name, c_source.data(), c_source.size());
  WriteFile(dir / "walked/text.C", screen.data(), screen.size());
  const Bytes zip = routes::ZipOf({{"src/main.c", c_source}, {"art/text.C", screen}});
  WriteFile(dir / "pics.zip", zip.data(), zip.size());
  const Bytes expected =
      routes::ExpectedRgb({"text.C", PictureFormat::kSpecscii, screen, 256, 192, {}, {}});

  const struct {
    const char* route;
    std::string arg;
    const char* image;  // the one written
  } cases[] = {{"walked", dir / "walked", "text.C.png"},
               {"zip", dir / "pics.zip", "pics/art/text.C.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const std::string out = dir / (std::string("out-") + c.route);
    const RunResult run = test::Run({ZXPIX_CONVERT, "-r", "-f", "png", "-o", out, c.arg});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("main.c"), std::string::npos) << run.err;
    EXPECT_EQ(OnlyImage(out), out + "/" + c.image);
    const DecodedImage png = DecodePng(ReadFile(out + "/" + c.image));
    ASSERT_EQ(png.error, "");
    EXPECT_TRUE(png.rgb == expected);
  }
  const RunResult named =
      test::Run({ZXPIX_CONVERT, "-f", "png", "-o", dir / "out", dir / "main.c"});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find(dir / "main.c" + ": a line feed at byte 18"), std::string::npos)
      << named.err;
  EXPECT_FALSE(fs::exists(dir / "out/main.c.png"));
}

// A file that does not fit the format named fails with that format's own reason, naming the
// file, and nothing is written; the screens of a tape are found by its blocks and stay screens.
TEST(ReadAsTest, AFileThatDoesNotFitFailsAndTapesKeepTheirScreens) {
  TempDir dir;
  const Screen drawn = DrawnScreen(35);
  const Bytes screen(drawn.begin(), drawn.end());
  WriteFile(dir / "plain.scr", screen.data(), screen.size());
  const Bytes tap =
      build::Tap({build::CodeHeader("pic", kScreenBytes), build::TapeData(0xFF, screen)});
  WriteFile(dir / "game.tap", tap.data(), tap.size());
  const Bytes zip = routes::ZipOf({{"game.tap", tap}});
  WriteFile(dir / "tapes.zip", zip.data(), zip.size());

  const std::string out = dir / "out";
  const RunResult run = test::Run({ZXPIX_CONVERT, "-f", "png", "-o", out, "--read-as", "mlt",
                                   dir / "plain.scr", dir / "game.tap", dir / "tapes.zip"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("zxpix-convert: " + dir / "plain.scr" +
                         ": 6912 bytes; a multicolour 8x1 picture has 12288"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(out + "/plain.scr.png"));
  const Bytes expected =
      routes::ExpectedRgb({"game.tap", PictureFormat::kScreen, tap, 256, 192, screen, {}});
  for (const char* image : {"/game.tap.png", "/tapes.zip.png"}) {
    SCOPED_TRACE(image);
    const DecodedImage png = DecodePng(ReadFile(out + image));
    ASSERT_EQ(png.error, "");
    EXPECT_TRUE(png.rgb == expected);
  }
}

}  // namespace
}  // namespace zxpix::test
