// GIF output: the writer alone, and zxpix-convert -f gif read back by giflib's decoder against
// the PNG that the same options write, decoded by libpng.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/Error.h"
#include "output/GifWriter.h"
#include "png_chunks.h"
#include "test_util.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What giflib's decoder reads of a GIF: each frame's pixels as RGB, top row first, with its
// delay in hundredths (-1 without a graphics control block), and whether it loops forever.
struct DecodedGif {
  int width = 0, height = 0;
  std::vector<Bytes> frames;
  std::vector<int> delays;
  bool loops = false;
  std::string error;
};

struct Reader {
  const Bytes* bytes;
  std::size_t at = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int size) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(size), r->bytes->size() - r->at);
  std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
  return static_cast<int>(n);
}

DecodedGif DecodeGif(const Bytes& file) {
  DecodedGif out;
  Reader reader{&file};
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, ReadBytes, &code);
  if (gif == nullptr) {
    out.error = GifErrorString(code);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    out.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &code);
    return out;
  }
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  // giflib gives the blocks before an image to the image, the sub-block after the
  // application's name as a block of its own.
  const auto find_loop = [&](const ExtensionBlock* blocks, int count) {
    for (int e = 0; e + 1 < count; ++e) {
      const ExtensionBlock& b = blocks[e];
      const ExtensionBlock& loop = blocks[e + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0)
        out.loops = loop.ByteCount == 3 && loop.Bytes[0] == 1 && loop.Bytes[1] == 0 &&
                    loop.Bytes[2] == 0;
    }
  };
  find_loop(gif->ExtensionBlocks, gif->ExtensionBlockCount);
  if (gif->ImageCount > 0)
    find_loop(gif->SavedImages[0].ExtensionBlocks, gif->SavedImages[0].ExtensionBlockCount);
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& image = gif->SavedImages[k];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    EXPECT_EQ(image.ImageDesc.Width, out.width);
    EXPECT_EQ(image.ImageDesc.Height, out.height);
    Bytes rgb;
    for (int i = 0; i < image.ImageDesc.Width * image.ImageDesc.Height; ++i) {
      const GifColorType c = map->Colors[image.RasterBits[i]];
      rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
    }
    out.frames.push_back(std::move(rgb));
    GraphicsControlBlock control;
    out.delays.push_back(DGifSavedExtensionToGCB(gif, k, &control) == GIF_OK ? control.DelayTime
                                                                             : -1);
  }
  DGifCloseFile(gif, &code);
  return out;
}

// The frames of a PNG as libpng decodes them, with each one's delay from its fcTL (num, den).
struct DecodedPng {
  std::vector<test::DecodedImage> frames;
  std::vector<std::pair<int, int>> delays;
};

DecodedPng DecodeAnyPng(const Bytes& file) {
  DecodedPng out;
  const std::vector<test::PngChunk> chunks = test::ParsePngChunks(file);
  for (const test::PngChunk& c : chunks)
    if (c.type == "fcTL")
      out.delays.push_back({c.data[20] << 8 | c.data[21], c.data[22] << 8 | c.data[23]});
  if (out.delays.empty()) {
    out.frames.push_back(test::DecodePng(file));
    return out;
  }
  for (std::size_t k = 0; k < out.delays.size(); ++k)
    out.frames.push_back(test::DecodePng(test::StillFrame(chunks, static_cast<int>(k))));
  return out;
}

test::RunResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), ZXPIX_CONVERT);
  return test::Run(args);
}

// A screen of black ink on white paper with a ring of dots, its top-left quarter flashing
// (attribute bit 7) and bright (bit 6) in colours that vary with the cell.
test::Screen FlashingScreen() {
  test::Screen s{};
  for (int i = 0; i < kAttrBytes; ++i)
    s[kPixelBytes + i] = static_cast<std::uint8_t>(0x38 | (i % 7));
  for (int row = 0; row < 12; ++row)
    for (int col = 0; col < 16; ++col)
      s[kPixelBytes + row * 32 + col] = static_cast<std::uint8_t>(0xC0 | (col % 8) << 3 | row % 8);
  for (int y = 0; y < 192; y += 3) test::SetPixel(s, (y * 5 + 7) % 256, y);
  return s;
}

Bytes Joined(const test::Screen& a, const test::Screen& b) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A gigascreen .img: two screens whose cells differ in colour and whose dots differ in place.
Bytes Gigascreen() {
  test::Screen a{}, b{};
  test::FillAttributes(a, 0x0A);  // paper 1, ink 2
  test::FillAttributes(b, 0x66);  // bright, paper 4, ink 6
  for (int y = 0; y < 192; ++y) {
    test::SetPixel(a, y, y);
    test::SetPixel(b, 255 - y, y);
  }
  return Joined(a, b);
}

// An .sca animation of three screens shown for 1, 5 and 255 50ths of a second: "SCA", version
// 1, 256 x 192, border 0, the frame count, payload type 0, the delays from byte 14 on.
Bytes Sca() {
  Bytes b = {'S', 'C', 'A', 1, 0, 1, 192, 0, 0, 3, 0, 0, 14, 0, 1, 5, 255};
  for (int k = 0; k < 3; ++k) {
    test::Screen s{};
    test::FillAttributes(s, static_cast<std::uint8_t>(0x38 | k));
    for (int x = 0; x < 256; ++x) test::SetPixel(s, x, 40 * k + 10);
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}

// A text screen: INK 2, FLASH 1, then text, FLASH 0 and a block graphic.
Bytes TextScreen() { return {16, 2, 18, 1, 'Z', 'X', 18, 0, ' ', 'p', 'i', 'x', 143}; }

// Through zxpix-convert: every picture that becomes an animated PNG becomes an animated GIF of
// the same frames, pixel for pixel, each shown for its delay in hundredths (16/50 s is 32,
// 1/50 s is 2), looping forever; a still picture a GIF of one frame.
TEST(CliGif, HoldsThePngsFramesColoursAndDelays) {
  test::TempDir dir;
  const test::Screen flashing = FlashingScreen();
  test::WriteFile(dir / "flash.scr", flashing);
  test::WriteFile(dir / "plain.scr", test::Screen{});
  const Bytes giga = Gigascreen(), sca = Sca(), text = TextScreen();
  test::WriteFile(dir / "giga.img", giga.data(), giga.size());
  test::WriteFile(dir / "anim.sca", sca.data(), sca.size());
  test::WriteFile(dir / "text.C", text.data(), text.size());
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> options;
    std::vector<int> delays;  // in hundredths; empty for a still image
  } cases[] = {
      {"a still screen", "flash.scr", {}, {}},
      {"a still screen at 8 bits", "flash.scr", {"-d", "8"}, {}},
      {"a still screen at 16 bits", "flash.scr", {"-d", "16", "--border", "3"}, {}},
      {"an empty screen", "plain.scr", {}, {}},
      {"flash phases", "flash.scr", {"--animate"}, {32, 32}},
      {"flash phases from phase 1, at 4 bits",
       "flash.scr",
       {"--animate", "--flash-phase", "1", "-d", "4"},
       {32, 32}},
      {"flash phases enlarged in a border",
       "flash.scr",
       {"--animate", "--scale", "3", "--border", "red"},
       {32, 32}},
      {"gigascreen flicker", "giga.img", {"--gigascreen", "flicker"}, {2, 2}},
      {"gigascreen interlace2", "giga.img", {"--gigascreen", "interlace2", "--scale", "2"}, {2, 2}},
      {"gigascreen mix", "giga.img", {}, {}},
      {"an animation", "anim.sca", {}, {2, 10, 510}},
      {"an animation with --animate at 24 bits",
       "anim.sca",
       {"--animate", "-d", "24"},
       {2, 10, 510}},
      {"a text screen that flashes", "text.C", {"--animate"}, {32, 32}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir / std::to_string(n++);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", out, dir / c.file});
    std::vector<std::string> png_args = args, gif_args = args;
    gif_args.insert(gif_args.begin(), {"-f", "gif"});
    const test::RunResult png_run = Convert(png_args), gif_run = Convert(gif_args);
    ASSERT_EQ(png_run.status, 0) << png_run.err;
    ASSERT_EQ(gif_run.status, 0) << gif_run.err;
    const DecodedPng png = DecodeAnyPng(test::ReadFile(out + "/" + c.file + ".png"));
    const DecodedGif gif = DecodeGif(test::ReadFile(out + "/" + c.file + ".gif"));
    ASSERT_TRUE(gif.error.empty()) << gif.error;
    ASSERT_EQ(gif.frames.size(), png.frames.size());
    EXPECT_EQ(gif.width, png.frames[0].width);
    EXPECT_EQ(gif.height, png.frames[0].height);
    for (std::size_t k = 0; k < png.frames.size(); ++k) {
      ASSERT_TRUE(png.frames[k].error.empty()) << png.frames[k].error;
      EXPECT_TRUE(gif.frames[k] == png.frames[k].rgb) << "frame " << k;
    }
    if (c.delays.empty()) {
      EXPECT_TRUE(png.delays.empty());
      EXPECT_EQ(gif.delays, std::vector<int>{-1});
      EXPECT_FALSE(gif.loops);
      continue;
    }
    ASSERT_EQ(png.delays.size(), c.delays.size());
    for (std::size_t k = 0; k < c.delays.size(); ++k)
      EXPECT_EQ(png.delays[k].first * 100, c.delays[k] * png.delays[k].second) << k;
    EXPECT_EQ(gif.delays, c.delays);
    EXPECT_TRUE(gif.loops);
  }
}

// A blurred picture has more colours than a GIF holds: it fails with the reason and leaves no
// file, and the run goes on with the next.
TEST(CliGif, APictureOfMoreThan256ColoursFailsAndTheRunGoesOn) {
  test::TempDir dir;
  test::WriteFile(dir / "a.scr", FlashingScreen());
  test::WriteFile(dir / "b.scr", test::Screen{});
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {{"still", {}}, {"animated", {"--animate"}}, {"at 24 bits", {"-d", "24"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "out");
    std::vector<std::string> args = {"-f", "gif", "-b", "smooth", "-j", "1", "-o", dir / "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir / "a.scr", dir / "b.scr"});
    const test::RunResult r = Convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zxpix-convert: " + dir / "a.scr" + ": " + dir / "out/a.scr.gif" + ": " +
                         kTooManyGifColours + "\n1 converted, 0 skipped, 1 failed\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out/a.scr.gif"));
    EXPECT_TRUE(DecodeGif(test::ReadFile(dir / "out/b.scr.gif")).error.empty());
    EXPECT_TRUE(test::TemporaryFiles(dir / "out").empty());
  }
}

TEST(GifDelay, HundredthsOfASecondRoundedToTheNearest) {
  const struct {
    FrameDelay delay;
    std::uint16_t hundredths;
  } cases[] = {{{16, 50}, 32}, {{1, 50}, 2}, {{255, 50}, 510}, {{1, 3}, 33},
               {{2, 3}, 67},   {{0, 1}, 0},  {{1, 0}, 0},      {{65535, 1}, 65535}};
  for (const auto& c : cases)
    EXPECT_EQ(GifDelay(c.delay), c.hundredths) << c.delay.num << "/" << c.delay.den;
}

class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  void Write(const void*, std::size_t size) override {
    if (size > room_) throw ConvertError({}, kStreamWriteError);
    room_ -= size;
  }

 private:
  std::size_t room_;
};

// The writer alone: a palette padded to a power of two, the sink's failure passed through
// giflib as the sink's own error, wrong calls refused.
TEST(GifWriter, WritesFramesAndPassesTheSinksErrorsOn) {
  const std::vector<RgbColor> palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  MemorySink sink;
  {
    GifWriter gif(sink, palette, 3, 2, 2, 2);
    gif.AddFrame({0, 1, 2, 2, 1, 0}, {1, 50});
    EXPECT_THROW(gif.AddFrame({0}), std::invalid_argument);
    gif.AddFrame({2, 2, 2, 0, 0, 0}, {16, 50});
    EXPECT_THROW(gif.AddFrame({0, 0, 0, 0, 0, 0}), ConvertError);
    gif.Finish();
  }
  const DecodedGif decoded = DecodeGif(sink.bytes);
  ASSERT_TRUE(decoded.error.empty()) << decoded.error;
  EXPECT_EQ(decoded.width, 6);
  EXPECT_EQ(decoded.height, 4);
  EXPECT_EQ(decoded.delays, (std::vector<int>{2, 32}));
  ASSERT_EQ(decoded.frames.size(), 2u);
  const Bytes row0 = {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8, 9, 7, 8, 9};
  EXPECT_TRUE(Bytes(decoded.frames[0].begin(), decoded.frames[0].begin() + 18) == row0);
  EXPECT_TRUE(Bytes(decoded.frames[0].begin() + 18, decoded.frames[0].begin() + 36) == row0);

  for (std::size_t room : {0, 10, 40}) {
    FailingSink failing(room);
    try {
      GifWriter gif(failing, palette, 300, 200, 1, 1);
      gif.AddFrame(std::vector<std::uint8_t>(300 * 200, 1));
      gif.Finish();
      ADD_FAILURE() << "no error with room for " << room;
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.Text(), kStreamWriteError) << room;
    }
  }
  EXPECT_THROW(GifWriter(sink, {}, 1, 1, 1, 1), std::invalid_argument);
  EXPECT_THROW(GifWriter(sink, palette, 40000, 1, 2, 1), ConvertError);
  MemorySink short_sink;
  GifWriter missing(short_sink, palette, 1, 1, 1, 2);
  missing.AddFrame({0});
  EXPECT_THROW(missing.Finish(), ConvertError);
}

}  // namespace
}  // namespace zxpix
