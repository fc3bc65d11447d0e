// zxpix-convert's flash, border and scale options end to end: files read back with libpng and
// libjpeg, BMP headers parsed, animated PNGs walked chunk by chunk, and every output compared
// with what the rendering road writes in process for the same settings.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "container_builders.h"
#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/OutputFile.h"
#include "png_chunks.h"
#include "screen_fixtures.h"
#include "test_util.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<int, 3>;
using test::ReadFile;
using test::RunResult;
using test::TempDir;

RunResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), ZXPIX_CONVERT);
  return test::Run(args);
}

// Black on white everywhere. Cell (0, 0) flashes and cell (1, 0) does not; in both the left
// half of every row is ink. The bottom-right pixel is ink.
test::Screen FlashScreen() {
  test::Screen s{};
  test::FillAttributes(s, 0x38);  // paper 7 (bits 5-3), ink 0
  s[kPixelBytes] = 0xB8;          // bit 7: flash
  for (int y = 0; y < 8; ++y) s[PixelOffset(y, 0)] = s[PixelOffset(y, 1)] = 0xF0;
  test::SetPixel(s, 255, 191);
  return s;
}

// What the rendering road writes in process for these settings.
Bytes Road(const std::string& path, const TConvertOptions& options) {
  TZXImage screen;
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(options.PixelDepth);
  if (!RenderScreen(path, options, screen, bitmap)) throw std::runtime_error("cannot read " + path);
  MemorySink sink;
  PictureFrames frames = FramesOf(screen, options, bitmap.Depth());
  WriteFrames(frames, bitmap, options, sink);
  return sink.bytes;
}

Rgb PixelAt(const test::DecodedImage& image, int x, int y) {
  const std::uint8_t* p = &image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
  return {p[0], p[1], p[2]};
}

using test::Be32;

std::uint32_t Le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

using Chunk = test::PngChunk;

std::vector<Chunk> Chunks(const Bytes& png) { return test::ParsePngChunks(png); }

void AppendChunk(Bytes& out, const std::string& type, const Bytes& data) {
  Bytes framed = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) framed[i] = static_cast<std::uint8_t>(data.size() >> (24 - 8 * i));
  framed.insert(framed.end(), type.begin(), type.end());
  framed.insert(framed.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, framed.data() + 4, static_cast<uInt>(4 + data.size()));
  for (int i = 0; i < 4; ++i) framed.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  out.insert(out.end(), framed.begin(), framed.end());
}

// The animation's second frame as a still PNG of its own: the header and palette, then the
// fdAT data without the sequence numbers as IDAT, for libpng to read.
Bytes SecondFrame(const std::vector<Chunk>& chunks) {
  Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes data;
  for (const Chunk& c : chunks) {
    if (c.type == "IHDR" || c.type == "PLTE") AppendChunk(png, c.type, c.data);
    if (c.type == "fdAT") data.insert(data.end(), c.data.begin() + 4, c.data.end());
  }
  AppendChunk(png, "IDAT", data);
  AppendChunk(png, "IEND", {});
  return png;
}

struct SizeCase {
  std::vector<std::string> args;
  int width, height;
  TConvertOptions options;
};

TEST(PictureOptions, EveryFormatTakesItsSizeFromTheRaster) {
  const SizeCase cases[] = {
      {{"--border", "0"}, 320, 240, {.BorderOn = true, .AutoDepth = true}},
      {{"-d", "24", "--border", "0"}, 320, 240, {.BorderOn = true}},
      {{"--scale", "2", "-d", "8"}, 512, 384, {.PixelDepth = TPixelDepth::k8, .Scale = 2}},
      {{"--border", "white", "--scale", "8", "-d", "16"},
       2560,
       1920,
       {.PixelDepth = TPixelDepth::k16, .BorderOn = true, .BorderColour = 7, .Scale = 8}},
  };
  TempDir dir;
  test::WriteFile(dir / "s.scr", FlashScreen());
  for (const SizeCase& c : cases) {
    for (const TOutputFormat format : {fmtPNG, fmtJPG, fmtBMP}) {
      const std::string name = OutputExtension(format) + 1;
      SCOPED_TRACE(c.args[1] + " " + name);
      std::vector<std::string> args = c.args;
      const std::string out_dir = dir / (c.args[1] + name);
      args.insert(args.end(), {"-f", name, "-o", out_dir, dir / "s.scr"});
      const RunResult r = Convert(args);
      ASSERT_EQ(r.status, 0) << r.err;
      const Bytes file = ReadFile(out_dir + "/s.scr." + name);
      TConvertOptions options = c.options;
      options.Format = format;
      EXPECT_EQ(file, Road(dir / "s.scr", options));
      if (format == fmtBMP) {
        const std::uint32_t bits = Le(file, 28, 2);
        const std::uint32_t row = (bits * c.width + 31) / 32 * 4;
        EXPECT_EQ(Le(file, 18, 4), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(Le(file, 22, 4), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(Le(file, 34, 4), row * c.height);                // biSizeImage
        EXPECT_EQ(file.size() - Le(file, 10, 4), row * c.height);  // the pixels after bfOffBits
        EXPECT_EQ(Le(file, 2, 4), file.size());
        continue;
      }
      const test::DecodedImage image =
          format == fmtPNG ? test::DecodePng(file) : test::DecodeJpeg(file);
      ASSERT_EQ(image.error, "");
      EXPECT_EQ(image.width, c.width);
      EXPECT_EQ(image.height, c.height);
    }
  }
}

// --border frames a picture unless it has a border of its own: a .bsp has one only when it
// carries border data.
TEST(PictureOptions, BorderFramesOnlyPicturesWithoutOneOfTheirOwn) {
  Bytes bare(70 + 6912), bordered(70 + 6912 + 496, 1);  // each border span a run to its end
  for (Bytes* b : {&bare, &bordered}) std::memcpy(b->data(), "bsp", 3);
  bare[3] = 0;
  bordered[3] = 0x40;
  const struct {
    const char* name;
    Bytes bytes;
    int width, height;
  } cases[] = {
      {"bare.bsp", bare, 320, 240},
      {"bordered.bsp", bordered, 384, 304},
      {"own.bsc", Bytes(11136), 384, 304},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(dir / c.name, c.bytes.data(), c.bytes.size());
    const RunResult r = Convert({"--border", "blue", "-o", dir / "out", dir / c.name});
    ASSERT_EQ(r.status, 0) << r.err;
    const test::DecodedImage image =
        test::DecodePng(ReadFile(dir / ("out/" + std::string(c.name) + ".png")));
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
  }
}

// With a red border at scale 2 the screen starts at (64, 48) of a 640 x 480 picture.
TEST(PictureOptions, BorderAndScalePixelsAtEveryDepth) {
  const struct {
    int depth;
    Rgb red, white;  // the normal (not bright) colours at the depth
  } depths[] = {{24, {198, 0, 0}, {198, 198, 198}},
                {16, {198, 0, 0}, {198, 199, 198}},  // green keeps 6 bits
                {8, {198, 0, 0}, {198, 198, 198}},
                {4, {255, 0, 0}, {192, 192, 192}}};  // nearest of the 16 colours
  TempDir dir;
  test::WriteFile(dir / "s.scr", FlashScreen());
  for (const auto& d : depths) {
    SCOPED_TRACE(d.depth);
    const std::string out = dir / ("d" + std::to_string(d.depth));
    const RunResult r = Convert({"--border", "red", "--scale", "2", "-d", std::to_string(d.depth),
                                 "-o", out, dir / "s.scr"});
    ASSERT_EQ(r.status, 0) << r.err;
    const test::DecodedImage image = test::DecodePng(ReadFile(out + "/s.scr.png"));
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    const Rgb black = {0, 0, 0};
    const struct {
      int x, y;
      Rgb colour;
    } points[] = {
        {0, 0, d.red},     {639, 479, d.red}, {63, 48, d.red},     {64, 47, d.red},
        {576, 431, d.red}, {575, 432, d.red}, {64, 48, black},     {65, 49, black},
        {71, 63, black},   {72, 48, d.white}, {79, 63, d.white},   {80, 48, black},
        {574, 430, black}, {575, 431, black}, {573, 431, d.white}, {574, 429, d.white},
    };
    for (const auto& p : points) EXPECT_EQ(PixelAt(image, p.x, p.y), p.colour) << p.x << "," << p.y;
  }
}

TEST(PictureOptions, ScanlinesAtScaleTwoStayOnTheScreensRows) {
  TempDir dir;
  test::Screen s{};
  test::FillAttributes(s, 0x38);  // white paper, not bright: 198 in each channel
  test::WriteFile(dir / "s.scr", s);
  ASSERT_EQ(Convert({"-s", "100", "--border", "1", "--scale", "2", dir / "s.scr"}).status, 0);
  const test::DecodedImage image = test::DecodePng(ReadFile(dir / "s.scr.png"));
  ASSERT_EQ(image.error, "");
  ASSERT_EQ(image.height, 480);
  const Rgb dark = {43, 43, 43}, white = {198, 198, 198}, blue = {0, 0, 198};
  // Screen row 0 becomes rows 48 and 49, row 1 rows 50 and 51, and so on down to 191.
  for (int x : {64, 300, 575}) {
    for (int y : {48, 49, 428, 429}) EXPECT_EQ(PixelAt(image, x, y), dark) << x << "," << y;
    for (int y : {50, 51, 430, 431}) EXPECT_EQ(PixelAt(image, x, y), white) << x << "," << y;
    for (int y : {0, 47, 432, 479}) EXPECT_EQ(PixelAt(image, x, y), blue) << x << "," << y;
  }
  for (int x : {0, 63, 576, 639}) EXPECT_EQ(PixelAt(image, x, 48), blue) << x;
}

TEST(PictureOptions, FlashPhaseOneSwapsTheFlashingCellOnly) {
  TempDir dir;
  test::WriteFile(dir / "s.scr", FlashScreen());
  ASSERT_EQ(Convert({"-o", dir / "plain", dir / "s.scr"}).status, 0);
  ASSERT_EQ(Convert({"--flash-phase", "0", "-o", dir / "p0", dir / "s.scr"}).status, 0);
  ASSERT_EQ(Convert({"--flash-phase", "1", "-o", dir / "p1", dir / "s.scr"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "p0/s.scr.png"), ReadFile(dir / "plain/s.scr.png"));
  EXPECT_EQ(ReadFile(dir / "p1/s.scr.png"),
            Road(dir / "s.scr", {.Format = fmtPNG, .FlashPhase = 1, .AutoDepth = true}));
  const test::DecodedImage plain = test::DecodePng(ReadFile(dir / "plain/s.scr.png"));
  const test::DecodedImage swapped = test::DecodePng(ReadFile(dir / "p1/s.scr.png"));
  ASSERT_EQ(plain.error + swapped.error, "");
  const Rgb black = {0, 0, 0}, white = {198, 198, 198};
  EXPECT_EQ(PixelAt(plain, 0, 0), black);
  EXPECT_EQ(PixelAt(plain, 4, 7), white);
  EXPECT_EQ(PixelAt(swapped, 0, 0), white);
  EXPECT_EQ(PixelAt(swapped, 4, 7), black);
  // Everything outside the flashing cell stays as it was.
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x)
      if (x >= 8 || y >= 8) {
        ASSERT_EQ(PixelAt(swapped, x, y), PixelAt(plain, x, y)) << x << "," << y;
      }
}

// --no-attributes draws a screen's pixels black on white, in a file and in a tape alike, and
// leaves the colours of other formats; without it a screen under attributes of 0 is all black,
// and a tape says why.
TEST(PictureOptions, NoAttributesDrawsScreensBlackOnWhite) {
  TempDir dir;
  test::Screen unlit = test::DrawnScreen(1);
  test::FillAttributes(unlit, 0);
  test::Screen plain = unlit;
  test::FillAttributes(plain, kPlainAttribute);
  test::WriteFile(dir / "unlit.scr", unlit);
  test::WriteFile(dir / "plain.scr", plain);
  const Bytes tap = test::build::Tap({test::build::TapeData(unlit)});
  test::WriteFile(dir / "game.tap", tap.data(), tap.size());
  const test::Screen drawn = test::DrawnScreen(2);
  Bytes ulaplus(drawn.begin(), drawn.end());
  for (int i = 0; i < 64; ++i) ulaplus.push_back(static_cast<std::uint8_t>(i * 37));
  test::WriteFile(dir / "ula.scr", ulaplus.data(), ulaplus.size());

  const RunResult as_stored = Convert({"-f", "png", "-o", dir / "stored", dir / "unlit.scr",
                                       dir / "plain.scr", dir / "game.tap", dir / "ula.scr"});
  ASSERT_EQ(as_stored.status, 0) << as_stored.err;
  EXPECT_NE((as_stored.out + as_stored.err)
                .find("block 1: every cell's ink and paper are one colour, which hides its pixels"),
            std::string::npos)
      << as_stored.out << as_stored.err;
  const RunResult shown = Convert({"--no-attributes", "-f", "png", "-o", dir / "shown",
                                   dir / "unlit.scr", dir / "game.tap", dir / "ula.scr"});
  ASSERT_EQ(shown.status, 0) << shown.err;

  const test::DecodedImage black = test::DecodePng(ReadFile(dir / "stored/unlit.scr.png"));
  const test::DecodedImage expected = test::DecodePng(ReadFile(dir / "stored/plain.scr.png"));
  ASSERT_EQ(black.error + expected.error, "");
  EXPECT_TRUE(std::all_of(black.rgb.begin(), black.rgb.end(), [](int v) { return v == 0; }));
  for (const char* image : {"shown/unlit.scr.png", "shown/game.tap.png"}) {
    const test::DecodedImage got = test::DecodePng(ReadFile(dir / image));
    ASSERT_EQ(got.error, "") << image;
    EXPECT_TRUE(got.rgb == expected.rgb) << image;
  }
  EXPECT_EQ(ReadFile(dir / "shown/ula.scr.png"), ReadFile(dir / "stored/ula.scr.png"));
  EXPECT_EQ(
      ReadFile(dir / "shown/unlit.scr.png"),
      Road(dir / "unlit.scr", {.Format = fmtPNG, .PlainAttributes = true, .AutoDepth = true}));
}

struct AnimateCase {
  const char* name;
  std::vector<std::string> args;  // besides --flash-phase
  int phase;                      // of the first frame
  TConvertOptions options;
};

// Each frame runs the whole road: the default image is the first phase as a still conversion
// writes it, the second frame the other phase.
TEST(PictureOptions, AnimatedPngHoldsBothPhasesThroughTheWholeRoad) {
  const AnimateCase cases[] = {
      {"plain", {}, 0, {.AutoDepth = true}},
      {"phase 1 first", {}, 1, {.FlashPhase = 1, .AutoDepth = true}},
      {"24 bits", {"-d", "24"}, 0, {}},
      {"border, scale, scanlines",
       {"--border", "cyan", "--scale", "2", "-s", "60"},
       0,
       {.ScanlinesOn = true,
        .ScanlineLevel = 60,
        .BorderOn = true,
        .BorderColour = 5,
        .Scale = 2,
        .AutoDepth = true}},
      {"4 bits, blur, scale 3",
       {"-d", "4", "-b", "smooth", "--scale", "3"},
       0,
       {.BlurOn = true, .BlurKind = bkSmooth, .PixelDepth = TPixelDepth::k4, .Scale = 3}},
  };
  TempDir dir;
  test::WriteFile(dir / "s.scr", FlashScreen());
  for (const AnimateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = [&](const std::string& out, int phase, bool animate) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--flash-phase", std::to_string(phase), "-o", dir / out});
      if (animate) args.push_back("--animate");
      args.push_back(dir / "s.scr");
      const RunResult r = Convert(args);
      EXPECT_EQ(r.status, 0) << r.err;
      return ReadFile(dir / (out + "/s.scr.png"));
    };
    const Bytes first = run("first", c.phase, false);
    const Bytes second = run("second", 1 - c.phase, false);
    const Bytes animated = run("animated", c.phase, true);
    TConvertOptions options = c.options;
    options.Format = fmtPNG;
    options.Animate = true;
    EXPECT_EQ(animated, Road(dir / "s.scr", options));

    const std::vector<Chunk> chunks = Chunks(animated);
    std::vector<std::string> types;
    for (const Chunk& k : chunks)
      if (types.empty() || types.back() != k.type) types.push_back(k.type);
    std::vector<std::string> expected = {"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "IEND"};
    if (options.PixelDepth == TPixelDepth::k4 || options.AutoDepth)
      expected.insert(expected.begin() + 1, "PLTE");
    ASSERT_EQ(types, expected);
    std::uint32_t sequence = 0;
    for (const Chunk& k : chunks) {
      if (k.type == "acTL") {
        EXPECT_EQ(k.data, (Bytes{0, 0, 0, 2, 0, 0, 0, 0}));
      }
      if (k.type != "fcTL" && k.type != "fdAT") continue;
      ASSERT_GE(k.data.size(), 4u);
      EXPECT_EQ(Be32(k.data.data()), sequence++);
      if (k.type != "fcTL") continue;
      ASSERT_EQ(k.data.size(), 26u);
      // width and height as IHDR's, at 0, 0; 16/50 s; dispose and blend op 0
      EXPECT_EQ(Bytes(k.data.begin() + 4, k.data.begin() + 12),
                Bytes(chunks[0].data.begin(), chunks[0].data.begin() + 8));
      EXPECT_EQ(Bytes(k.data.begin() + 12, k.data.end()),
                (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 50, 0, 0}));
    }

    const test::DecodedImage shown = test::DecodePng(animated);
    const test::DecodedImage still = test::DecodePng(first);
    const test::DecodedImage other = test::DecodePng(SecondFrame(chunks));
    const test::DecodedImage expected_other = test::DecodePng(second);
    ASSERT_EQ(shown.error + still.error + other.error + expected_other.error, "");
    EXPECT_EQ(shown.width, still.width);
    EXPECT_EQ(shown.rgb, still.rgb);
    EXPECT_EQ(other.width, expected_other.width);
    EXPECT_EQ(other.rgb, expected_other.rgb);
    EXPECT_NE(other.rgb, shown.rgb);
  }
}

// A text screen's FLASH 1 cells flash as a screen's do: --animate writes both phases, each the
// decoder's picture in that phase.
TEST(PictureOptions, ATextScreensFlashingCellsAnimate) {
  TempDir dir;
  const Bytes text = {16, 2, 17, 6, 'o', 'k', 18, 1, 'F', 'l', 'a', 's', 'h', 18, 0, '!'};
  test::WriteFile(dir / "t.C", text.data(), text.size());
  ASSERT_EQ(Convert({"--animate", "-o", dir / "out", dir / "t.C"}).status, 0);
  const std::vector<Chunk> chunks = Chunks(ReadFile(dir / "out/t.C.png"));
  int frames = 0;
  for (const Chunk& k : chunks)
    if (k.type == "acTL") frames = static_cast<int>(test::Be32(k.data.data()));
  EXPECT_EQ(frames, 2);
  const test::DecodedImage shown[] = {test::DecodePng(ReadFile(dir / "out/t.C.png")),
                                      test::DecodePng(SecondFrame(chunks))};
  for (int phase : {0, 1}) {
    SCOPED_TRACE(phase);
    PictureRaster raster;
    DecodePicture(PictureFormat::kSpecscii,
                  {.data = text.data(),
                   .size = text.size(),
                   .palette = TZXImage().Palette,
                   .flash_phase = phase},
                  &raster);
    for (std::size_t i = 0; i + 2 < raster.bgr.size(); i += 3)
      std::swap(raster.bgr[i], raster.bgr[i + 2]);
    ASSERT_EQ(shown[phase].error, "");
    EXPECT_TRUE(shown[phase].rgb == raster.bgr);
  }
  EXPECT_NE(shown[0].rgb, shown[1].rgb);
}

TEST(PictureOptions, AnimateWritesAStillPngWhenNothingFlashes) {
  TempDir dir;
  test::Screen steady = FlashScreen();
  steady[kPixelBytes] = 0x38;
  test::Screen one_colour = FlashScreen();
  one_colour[kPixelBytes] = 0xBF;  // flashing, but ink and paper are both white
  test::WriteFile(dir / "steady.scr", steady);
  test::WriteFile(dir / "one_colour.scr", one_colour);
  for (const char* name : {"steady.scr", "one_colour.scr"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Convert({"-o", dir / "plain", dir / name}).status, 0);
    ASSERT_EQ(Convert({"--animate", "-o", dir / "animated", dir / name}).status, 0);
    EXPECT_EQ(ReadFile(dir / "animated/" + name + ".png"),
              ReadFile(dir / "plain/" + name + ".png"));
  }
}

TEST(PictureOptions, BadValuesExitTwoAndConvertNothing) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "9"}, "--scale"},
      {{"--scale", "2.5"}, "--scale"},
      {{"--border", "8"}, "--border"},
      {{"--border", "pink"}, "--border"},
      {{"--animate", "-f", "jpg"}, "--animate"},
      {{"-f", "bmp", "--animate"}, "--animate"},
      {{"--flash-phase", "2"}, "--flash-phase"},
      {{"--gigascreen", "strobe"}, "--gigascreen"},
      {{"--gigascreen", "flicker", "-f", "jpg"}, "--gigascreen"},
      {{"-f", "bmp", "--gigascreen", "interlace1"}, "--gigascreen"},
      {{"--palette", "sepia"}, "--palette"},
      {{"--palette", "10,30,80,C0,F0:FF,00,00;00,80,00;33,00,CC"}, "--palette"},
  };
  TempDir dir;
  test::WriteFile(dir / "s.scr", FlashScreen());
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(dir / "s.scr");
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = Convert(args);
    // The message's first line names the option; what follows it is the parser's own hint.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(std::string("zxpix-convert: "), 0), 0u) << r.err;
    EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.named), std::string::npos) << r.err;
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"s.scr"});
}

// Two frames that tell their rows apart: the first all red ink, the second all green paper,
// both at the normal level.
Bytes TwoFrames() {
  Bytes b(2 * kScreenBytes, 0);
  std::fill_n(b.begin(), kPixelBytes, 0xFF);
  std::fill_n(b.begin() + kPixelBytes, kAttrBytes, 0x02);                 // ink 2
  std::fill_n(b.begin() + kScreenBytes + kPixelBytes, kAttrBytes, 0x20);  // paper 4
  return b;
}

TEST(PictureOptions, GigascreenModesAnimateTheTwoFrames) {
  const Rgb red = {198, 0, 0}, green = {0, 198, 0};
  const struct {
    const char* mode;
    GigascreenMode value;
    std::array<Rgb, 4> first, second;  // rows 0 to 3 of each frame
  } cases[] = {
      {"flicker", GigascreenMode::kFlicker, {red, red, red, red}, {green, green, green, green}},
      {"interlace1",
       GigascreenMode::kInterlace1,
       {red, green, red, green},
       {green, red, green, red}},
      {"interlace2",
       GigascreenMode::kInterlace2,
       {red, red, green, green},
       {green, green, red, red}},
  };
  const struct {
    std::vector<std::string> args;
    TConvertOptions options;
  } depths[] = {{{}, {.AutoDepth = true}}, {{"-d", "24"}, {}}};
  TempDir dir;
  test::WriteFile(dir / "g.img", TwoFrames().data(), TwoFrames().size());
  for (const auto& c : cases) {
    for (const auto& d : depths) {
      SCOPED_TRACE(std::string(c.mode) + (d.args.empty() ? "" : " -d 24"));
      std::vector<std::string> args = d.args;
      args.insert(args.end(), {"--gigascreen", c.mode, "-o", dir / "out", dir / "g.img"});
      const RunResult r = Convert(args);
      ASSERT_EQ(r.status, 0) << r.err;
      const Bytes png = ReadFile(dir / "out/g.img.png");
      TConvertOptions options = d.options;
      options.Format = fmtPNG;
      options.Gigascreen = c.value;
      SourceScreen source;
      source.source = dir / "g.img";
      source.format = PictureFormat::kGigascreen;
      TZXImage screen;
      WorkBitmap bitmap;
      bitmap.SetPixelDepth(options.PixelDepth);
      ASSERT_TRUE(RenderSource(source, options, screen, bitmap));
      MemorySink sink;
      PictureFrames frames = FramesOf(screen, options, bitmap.Depth());
      WriteFrames(frames, bitmap, options, sink);
      EXPECT_EQ(png, sink.bytes);

      const std::vector<Chunk> chunks = Chunks(png);
      int controls = 0;
      for (const Chunk& k : chunks) {
        if (k.type == "acTL") {
          EXPECT_EQ(k.data, (Bytes{0, 0, 0, 2, 0, 0, 0, 0}));
        }
        if (k.type != "fcTL") continue;
        ++controls;
        ASSERT_EQ(k.data.size(), 26u);
        // 1/50 s, dispose and blend op 0
        EXPECT_EQ(Bytes(k.data.begin() + 20, k.data.end()), (Bytes{0, 1, 0, 50, 0, 0}));
      }
      EXPECT_EQ(controls, 2);
      const test::DecodedImage first = test::DecodePng(png);
      const test::DecodedImage second = test::DecodePng(SecondFrame(chunks));
      ASSERT_EQ(first.error + second.error, "");
      ASSERT_EQ(first.width, 256);
      for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(PixelAt(first, 17, y), c.first[y]) << "row " << y;
        EXPECT_EQ(PixelAt(second, 17, y), c.second[y]) << "row " << y;
        EXPECT_EQ(PixelAt(first, 255, 188 + y), c.first[y]) << "row " << 188 + y;
      }
    }
  }
}

// The modes other than the mix animate only what has two frames that draw differently.
TEST(PictureOptions, GigascreenModesLeaveStillPicturesStill) {
  TempDir dir;
  Bytes same = TwoFrames();
  std::copy_n(same.begin(), kScreenBytes, same.begin() + kScreenBytes);
  test::WriteFile(dir / "same.img", same.data(), same.size());
  test::WriteFile(dir / "s.scr", FlashScreen());
  for (const char* name : {"same.img", "s.scr"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Convert({"-o", dir / "mix", dir / name}).status, 0);
    for (const char* mode : {"flicker", "interlace2"}) {
      ASSERT_EQ(Convert({"--gigascreen", mode, "-o", dir / mode, dir / name}).status, 0);
      EXPECT_EQ(ReadFile(dir / (std::string(mode) + "/" + name + ".png")),
                ReadFile(dir / (std::string("mix/") + name + ".png")));
    }
  }
}

// An animation of `frames` (up to 7) screens: "SCA", version 1, 256 x 192, border 0, the frame
// count, payload type 0, delays at 16 (two bytes unused before them), frame k shown 5 + k 50ths
// of a second, on paper k + 1.
// "SCA", version 1, 256 x 192, the border colour, the frames, payload type 0, delays at 16 (two
// bytes unused before them), frame k shown 5 + k 50ths of a second, on paper k + 1.
Bytes Sca(int frames, std::uint8_t border = 0) {
  Bytes sca = {'S', 'C', 'A', 1, 0,    1,   192, 0, border, static_cast<std::uint8_t>(frames),
               0,   0,   16,  0, 0xEE, 0xEE};
  for (int k = 0; k < frames; ++k) sca.push_back(static_cast<std::uint8_t>(5 + k));
  for (int k = 0; k < frames; ++k) {
    test::Screen s = FlashScreen();
    test::FillAttributes(s, static_cast<std::uint8_t>(8 * (k + 1)));
    s[PixelOffset(100, 10 + k)] = 0xA5;
    sca.insert(sca.end(), s.begin(), s.end());
  }
  return sca;
}

// FramesOf decides once what a picture's frames are, at no more decodes than its frames: frame 0
// of a picture whose first frame is the one rendered is that rendering, unenlarged, the frames of
// an animated picture differ, the two that were decoded to tell whether they differ are kept,
// and the screen is left as loaded.
TEST(PictureOptions, FramesOfGivesEachPicturesFramesAndTheirDelays) {
  TempDir dir;
  Bytes same = TwoFrames();
  std::copy_n(same.begin(), kScreenBytes, same.begin() + kScreenBytes);
  test::WriteFile(dir / "two.img", TwoFrames().data(), TwoFrames().size());
  test::WriteFile(dir / "same.img", same.data(), same.size());
  test::WriteFile(dir / "f.scr", FlashScreen());
  test::WriteFile(dir / "three.sca", Sca(3).data(), Sca(3).size());
  test::WriteFile(dir / "one.sca", Sca(1).data(), Sca(1).size());
  using G = GigascreenMode;
  const struct {
    const char* name;
    PictureFormat format;
    TOutputFormat output;
    G gigascreen;
    bool animate;
    bool own_colours;
    std::vector<int> delays;  // in 50ths of a second; empty: a still picture
    // Of FramesOf and the writing of the frames, drawn small (as zxpix-convert draws them) and
    // enlarged (as the window does).
    int small_decodes, enlarged_decodes;
  } cases[] = {
      {"f.scr", PictureFormat::kScreen, fmtPNG, G::kMix, true, false, {16, 16}, 1, 2},
      {"f.scr", PictureFormat::kScreen, fmtPNG, G::kMix, true, true, {16, 16}, 1, 2},
      {"f.scr", PictureFormat::kScreen, fmtPNG, G::kFlicker, false, false, {}, 0, 0},
      {"f.scr", PictureFormat::kScreen, fmtJPG, G::kMix, true, false, {}, 0, 0},
      {"two.img", PictureFormat::kGigascreen, fmtPNG, G::kFlicker, false, false, {1, 1}, 2, 2},
      {"two.img", PictureFormat::kGigascreen, fmtPNG, G::kFlicker, false, true, {1, 1}, 2, 2},
      {"two.img", PictureFormat::kGigascreen, fmtPNG, G::kInterlace2, false, false, {1, 1}, 2, 2},
      {"two.img", PictureFormat::kGigascreen, fmtPNG, G::kMix, false, false, {}, 0, 0},
      {"two.img", PictureFormat::kGigascreen, fmtBMP, G::kFlicker, false, false, {}, 0, 0},
      {"same.img", PictureFormat::kGigascreen, fmtPNG, G::kFlicker, false, false, {}, 2, 2},
      // An animation's frames are drawn as they are written, in its own colours twice.
      {"three.sca", PictureFormat::kSca, fmtPNG, G::kMix, false, false, {5, 6, 7}, 2, 3},
      {"three.sca", PictureFormat::kSca, fmtPNG, G::kMix, false, true, {5, 6, 7}, 4, 6},
      // A picture of one frame is still in any mode, without a decode.
      {"one.sca", PictureFormat::kSca, fmtPNG, G::kFlicker, false, false, {}, 0, 0},
  };
  for (const auto& c : cases) {
    for (const bool enlarged : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.gigascreen)) +
                   " " + std::to_string(c.output) + (c.own_colours ? " own" : "") +
                   (enlarged ? " enlarged" : ""));
      TConvertOptions options;
      options.Format = c.output;
      options.Gigascreen = c.gigascreen;
      options.Animate = c.animate;
      options.AutoDepth = c.own_colours;
      options.Scale = 2;
      SourceScreen source;
      source.source = dir / c.name;
      source.format = c.format;
      TZXImage screen;
      WorkBitmap rendered;
      rendered.SetPixelDepth(options.PixelDepth);
      TConvertOptions small = options;
      small.Scale = 1;
      ASSERT_TRUE(RenderSource(source, enlarged ? options : small, screen, rendered));
      const Bytes loaded = screen.Bitmap;
      const std::uint64_t decodes = screen.DecodeCount();
      PictureFrames frames = FramesOf(screen, options, rendered.Depth());
      EXPECT_EQ(frames.Animated(), !c.delays.empty());
      ASSERT_EQ(frames.Count(), c.delays.empty() ? 1u : c.delays.size());
      for (std::size_t k = 0; k < c.delays.size(); ++k) {
        EXPECT_EQ(frames.Delays()[k].num, c.delays[k]);
        EXPECT_EQ(frames.Delays()[k].den, 50);
      }
      WorkBitmap bitmap = rendered;
      MemorySink sink;
      if (enlarged)
        WriteFrames(frames, bitmap, options, sink);
      else
        WriteUnscaledFrames(frames, bitmap, options, sink);
      EXPECT_EQ(screen.DecodeCount() - decodes, enlarged ? c.enlarged_decodes : c.small_decodes);
      EXPECT_EQ(screen.Frames, FrameChoice{});
      EXPECT_EQ(screen.FlashPhase, 0);
      EXPECT_EQ(screen.Bitmap, loaded);
      if (!frames.Animated()) continue;
      // Asked again, the frames of two are kept ones, and a longer animation's drawn again.
      const std::uint64_t written = screen.DecodeCount();
      WorkBitmap room;
      room.SetPixelDepth(options.PixelDepth);
      const WorkBitmap& kept_first = frames.Frame(0, room);
      const Bytes first(kept_first.Bits().begin(), kept_first.Bits().end());
      const WorkBitmap& second = frames.Frame(1, room);
      EXPECT_EQ(second.Width(), screen.Width);
      EXPECT_FALSE(std::ranges::equal(first, second.Bits()));
      const bool first_in_bitmap = frames.FirstRendered() && !enlarged;
      if (first_in_bitmap) {
        EXPECT_TRUE(std::ranges::equal(first, rendered.Bits()));
      }
      EXPECT_EQ(screen.DecodeCount() - written, frames.Count() > 2 ? 2u
                                                : first_in_bitmap  ? 1u
                                                                   : 0u);
    }
  }
}

// Probes worked out by hand from the levels and the matrix: out = round(in . row / 255).
TEST(PictureOptions, PaletteColoursThroughTheConverter) {
  const char* model = "10,30,80,C0,F0,70:FF,00,00;00,80,00;33,00,CC";
  TempDir dir;
  test::Screen s{};
  test::FillAttributes(s, 0x02);  // red ink on black paper
  for (int y = 0; y < 8; ++y) s[PixelOffset(y, 0)] = 0xFF;
  test::WriteFile(dir / "s.scr", s);
  test::WriteFile(dir / "g.img", TwoFrames().data(), TwoFrames().size());
  for (const auto& depth : {std::vector<std::string>{}, std::vector<std::string>{"-d", "24"}}) {
    std::vector<std::string> args = depth;
    args.insert(args.end(), {"--palette", model, "-o", dir / "out", dir / "s.scr", dir / "g.img"});
    ASSERT_EQ(Convert(args).status, 0);
    const test::DecodedImage screen = test::DecodePng(ReadFile(dir / "out/s.scr.png"));
    const test::DecodedImage mixed = test::DecodePng(ReadFile(dir / "out/g.img.png"));
    ASSERT_EQ(screen.error + mixed.error, "");
    EXPECT_EQ(PixelAt(screen, 0, 0), (Rgb{128, 8, 38}));  // red N, green and blue Z
    EXPECT_EQ(PixelAt(screen, 8, 0), (Rgb{16, 8, 16}));   // black
    EXPECT_EQ(PixelAt(mixed, 0, 0), (Rgb{48, 24, 22}));   // red and green ZN, blue ZZ
  }
  // Named, the default draws today's bytes.
  ASSERT_EQ(Convert({"-o", dir / "plain", dir / "s.scr", dir / "g.img"}).status, 0);
  ASSERT_EQ(
      Convert({"--palette", "zxpix", "-o", dir / "named", dir / "s.scr", dir / "g.img"}).status, 0);
  for (const char* name : {"s.scr.png", "g.img.png"})
    EXPECT_EQ(ReadFile(dir / (std::string("named/") + name)),
              ReadFile(dir / (std::string("plain/") + name)));
}

// Frame k (from 1) of an animated PNG as a still PNG of its own: the header and palette, then
// the fdAT data after the k-th frame control, without the sequence numbers, as IDAT.
Bytes LaterFrame(const std::vector<Chunk>& chunks, int k) {
  Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes data;
  int controls = -1;
  for (const Chunk& c : chunks) {
    if (c.type == "IHDR" || c.type == "PLTE") AppendChunk(png, c.type, c.data);
    if (c.type == "fcTL") ++controls;
    if (c.type == "fdAT" && controls == k)
      data.insert(data.end(), c.data.begin() + 4, c.data.end());
  }
  AppendChunk(png, "IDAT", data);
  AppendChunk(png, "IEND", {});
  return png;
}

// An animation of three frames, each its own screen: a PNG animates them with the file's
// delays, any other image is the first frame.
TEST(PictureOptions, ScaAnimationKeepsItsFramesAndDelays) {
  constexpr int kFrames = 3;
  // Border 2 (red): each frame is drawn in its border as a screen is with --border red, and
  // --border draws no second one round it.
  const Bytes sca = Sca(kFrames, 2);
  TempDir dir;
  test::WriteFile(dir / "a.sca", sca.data(), sca.size());
  for (int k = 0; k < kFrames; ++k) {
    const auto at = sca.begin() + 16 + kFrames + k * kScreenBytes;
    test::WriteFile(dir / ("f" + std::to_string(k) + ".scr"), &*at, kScreenBytes);
  }
  for (const auto& depth : {std::vector<std::string>{}, std::vector<std::string>{"-d", "24"}}) {
    SCOPED_TRACE(depth.empty() ? "auto" : "24 bits");
    std::vector<std::string> args = depth;
    args.insert(args.end(), {"--border", "red"});
    args.insert(args.end(),
                {"-o", dir / "out", dir / "a.sca", dir / "f0.scr", dir / "f1.scr", dir / "f2.scr"});
    ASSERT_EQ(Convert(args).status, 0);
    const Bytes png = ReadFile(dir / "out/a.sca.png");
    const std::vector<Chunk> chunks = Chunks(png);
    std::vector<int> delays;
    for (const Chunk& c : chunks) {
      if (c.type == "acTL") {
        EXPECT_EQ(c.data, (Bytes{0, 0, 0, kFrames, 0, 0, 0, 0}));
      }
      if (c.type != "fcTL") continue;
      ASSERT_EQ(c.data.size(), 26u);
      EXPECT_EQ(Le(Bytes{c.data[23], c.data[22]}, 0, 2), 50u);  // denominator
      delays.push_back(c.data[20] << 8 | c.data[21]);
    }
    EXPECT_EQ(delays, (std::vector<int>{5, 6, 7}));
    // Its frames are not two frames of one picture.
    args.insert(args.begin(), {"--gigascreen", "flicker", "--animate"});
    args[args.size() - 5] = dir / "other";
    ASSERT_EQ(Convert(args).status, 0);
    EXPECT_EQ(ReadFile(dir / "other/a.sca.png"), png);
    for (int k = 0; k < kFrames; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const test::DecodedImage frame = test::DecodePng(k == 0 ? png : LaterFrame(chunks, k));
      const test::DecodedImage screen =
          test::DecodePng(ReadFile(dir / ("out/f" + std::to_string(k) + ".scr.png")));
      ASSERT_EQ(frame.error + screen.error, "");
      EXPECT_EQ(frame.width, 320);
      EXPECT_EQ(frame.height, 240);
      EXPECT_EQ(frame.rgb, screen.rgb);
    }
  }
  for (const char* format : {"bmp", "jpg"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Convert({"-f", format, "--border", "red", "-o", dir / "still", dir / "a.sca",
                       dir / "f0.scr"})
                  .status,
              0);
    EXPECT_EQ(ReadFile(dir / (std::string("still/a.sca.") + format)),
              ReadFile(dir / (std::string("still/f0.scr.") + format)));
  }
}

}  // namespace
}  // namespace zxpix
