// Thousands of synthetic screens through the command-line converter with two jobs, in every
// format: every output is whole, decodes, and holds what an in-process render makes of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "test_util.h"

namespace zxpix {
namespace {

constexpr int kScreens = 5000;

TEST(SoakTest, ConvertsThousandsOfScreensInEveryFormat) {
  test::TempDir dir;
  const std::string in = dir / "in";
  std::filesystem::create_directory(in);
  ASSERT_EQ(test::Run({ZXPIX_MKSCREENS, "synthetic", std::to_string(kScreens), in}).status, 0);

  for (const char* format : {"png", "jpg", "bmp"}) {
    SCOPED_TRACE(format);
    const std::string out = dir / format;
    const test::RunResult r =
        test::Run({ZXPIX_CONVERT, "-f", format, "-j", "2", "-r", "-o", out, in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::to_string(kScreens) + " converted, 0 skipped, 0 failed"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(test::TemporaryFiles(out).empty());

    TConvertOptions options;
    options.Format = format[0] == 'p' ? fmtPNG : format[0] == 'j' ? fmtJPG : fmtBMP;
    // As the converter writes by default: PNG and BMP in the picture's own colours.
    options.AutoDepth = options.Format != fmtJPG;
    TZXImage screen;
    WorkBitmap bitmap;
    int outputs = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      ++outputs;
      const std::string name = e.path().filename().string();
      const std::string source = in + "/" + name.substr(0, name.size() - 4);
      screen.Data.fill(0);
      ASSERT_TRUE(RenderScreen(source, options, screen, bitmap)) << source;
      MemorySink expected;
      WriteImage(bitmap, options, expected);
      const std::vector<std::uint8_t> file = test::ReadFile(e.path().string());
      ASSERT_EQ(file, expected.bytes) << name;
      if (options.Format == fmtBMP) continue;
      const test::DecodedImage image =
          options.Format == fmtPNG ? test::DecodePng(file) : test::DecodeJpeg(file);
      ASSERT_EQ(image.error, "") << name;
      ASSERT_EQ(image.width, 256);
      ASSERT_EQ(image.height, 192);
      if (options.Format != fmtPNG) continue;
      for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) {
          const std::uint8_t* bgr = bitmap.RowAddress(y) + 3 * x;
          const std::uint8_t* rgb = image.rgb.data() + 3 * (256 * y + x);
          ASSERT_TRUE(rgb[0] == bgr[2] && rgb[1] == bgr[1] && rgb[2] == bgr[0]) << name;
        }
    }
    EXPECT_EQ(outputs, kScreens);
  }
}

}  // namespace
}  // namespace zxpix
