// Images in the picture's own colours: the palette that IndexedImage builds, and the palette PNG
// and BMP written from it, read back with libpng and parsed by hand against the 24-bit image of
// the same raster.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/IndexedImage.h"
#include "output/OutputFile.h"
#include "output/PngWriter.h"
#include "png_chunks.h"
#include "test_util.h"
#include "zx/Formats.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// A 24-bit raster `width` pixels wide and one high whose pixel x has colour colours[x].
WorkBitmap Strip(const std::vector<RgbColor>& colours) {
  WorkBitmap bitmap;
  const int width = static_cast<int>(colours.size());
  bitmap.SetSize(width, 1);
  std::vector<std::uint8_t> bgr;
  for (const RgbColor& c : colours) bgr.insert(bgr.end(), {c.blue, c.green, c.red});
  const std::uint8_t* line = bgr.data();
  bitmap.DrawRaster(&line, width, 1);
  return bitmap;
}

RgbColor Grey(int k) {
  return {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k / 2),
          static_cast<std::uint8_t>(k & 7)};
}

TEST(IndexedImage, FewestBitsForEachNumberOfColours) {
  const struct {
    std::size_t colours;
    int png, bmp;
  } cases[] = {{1, 1, 1},  {2, 1, 1},  {3, 2, 4},   {4, 2, 4},  {5, 4, 4},
               {16, 4, 4}, {17, 8, 8}, {102, 8, 8}, {256, 8, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(PaletteBits(c.colours, false), c.png) << c.colours;
    EXPECT_EQ(PaletteBits(c.colours, true), c.bmp) << c.colours;
  }
}

// Colours are numbered as they first appear; a later frame adds its new ones after them, and a
// frame that would pass 256 leaves the image as it was.
TEST(IndexedImage, PaletteInOrderOfFirstAppearanceSharedByFrames) {
  IndexedImage image;
  const RgbColor red{200, 0, 0}, blue{0, 0, 200}, white{255, 255, 255};
  ASSERT_TRUE(image.AddFrame(Strip({red, blue, red, red})));
  ASSERT_TRUE(image.AddFrame(Strip({white, red, blue, white})));
  EXPECT_EQ(image.Palette(), (std::vector<RgbColor>{red, blue, white}));
  EXPECT_EQ(image.Frame(0), (Bytes{0, 1, 0, 0}));
  EXPECT_EQ(image.Frame(1), (Bytes{2, 0, 1, 2}));

  std::vector<RgbColor> many;
  for (int k = 0; k < 256; ++k) many.push_back(Grey(k));
  IndexedImage full;
  ASSERT_TRUE(full.AddFrame(Strip(many)));
  EXPECT_EQ(full.Palette().size(), 256u);
  many.front() = {1, 2, 3};  // one colour more than 256 over both frames
  EXPECT_FALSE(full.AddFrame(Strip(many)));
  EXPECT_EQ(full.FrameCount(), 1u);
  EXPECT_EQ(full.Palette().size(), 256u);
  EXPECT_THROW(full.AddFrame(Strip({red})), std::invalid_argument);
}

// A 24-bit raster of `width` x `height` pixels, each one of `colours` colours at random.
WorkBitmap RandomRaster(int width, int height, int colours, unsigned seed) {
  std::mt19937 random(seed);
  WorkBitmap bitmap;
  bitmap.SetSize(width, height);
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(width) * height);
  std::vector<const std::uint8_t*> lines;
  for (std::size_t i = 0; i < bgr.size(); i += 3) {
    // Runs of one colour, as pictures have, so that deflate finds matches.
    const RgbColor c = Grey(static_cast<int>(random() % 4 == 0 ? random() % colours : 0));
    bgr[i] = c.blue;
    bgr[i + 1] = c.green;
    bgr[i + 2] = c.red;
  }
  for (int y = 0; y < height; ++y) lines.push_back(bgr.data() + 3 * y * width);
  bitmap.DrawRaster(lines.data(), width, height);
  return bitmap;
}

// A picture indexed small and enlarged as it is packed, and an animation whose palette is
// gathered first and whose frames are then written one at a time, are the same bytes as the
// enlarged frames indexed and written together.
TEST(IndexedImage, FramesWrittenOneAtATimeAndEnlargedAsPackedAreTheSameBytes) {
  const struct {
    int colours, width, height, scale, frames, compression;
  } cases[] = {
      {2, 13, 5, 3, 1, 5},
      {4, 7, 3, 8, 2, 5},
      {16, 37, 9, 2, 3, 9},
      {16, 64, 48, 8, 1, 1},
      {200, 21, 11, 4, 3, 5},
      {200, 50, 40, 1, 2, 0},
      // Rows of more than 8 MiB, which are first deflated into less room than their bound.
      {200, 440, 330, 8, 1, 1},
      {16, 800, 400, 8, 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours * 1000 + c.width);
    std::vector<WorkBitmap> frames;
    for (int k = 0; k < c.frames; ++k)
      frames.push_back(RandomRaster(c.width, c.height, c.colours, 10 * k + c.colours));
    const std::vector<FrameDelay> delays(c.frames,
                                         FrameDelay{static_cast<std::uint16_t>(c.frames), 50});

    IndexedImage together;
    for (WorkBitmap frame : frames) {
      frame.Scale(c.scale);
      ASSERT_TRUE(together.AddFrame(frame));
    }
    MemorySink expected;
    WritePalettePng(together, c.compression, expected, delays);

    IndexedImage small;
    for (const WorkBitmap& frame : frames) ASSERT_TRUE(small.AddFrame(frame));
    MemorySink enlarged;
    WritePalettePng(small, c.compression, enlarged, delays, c.scale);
    EXPECT_TRUE(enlarged.bytes == expected.bytes);

    IndexedImage colours;
    for (const WorkBitmap& frame : frames) ASSERT_TRUE(colours.AddColours(frame));
    EXPECT_EQ(colours.FrameCount(), 0u);
    EXPECT_EQ(colours.Palette(), together.Palette());
    MemorySink streamed;
    PalettePng png(streamed, colours.Palette(), c.width, c.height, c.scale,
                   static_cast<std::size_t>(c.frames), c.compression);
    Bytes indices;
    for (int k = 0; k < c.frames; ++k) {
      ASSERT_TRUE(colours.IndexFrame(frames[k], indices));
      png.AddFrame(indices, delays[k]);
    }
    png.Finish();
    EXPECT_TRUE(streamed.bytes == expected.bytes);
  }
  // A colour that the palette lacks is not indexed.
  IndexedImage image;
  ASSERT_TRUE(image.AddColours(Strip({{1, 2, 3}})));
  Bytes indices;
  EXPECT_FALSE(image.IndexFrame(Strip({{1, 2, 3}, {4, 5, 6}}), indices));
}

// A frame of more packed rows than the writer holds whole is compressed as a stream, into other
// bytes that libpng reads as the same pixels, frame by frame, with the same frame controls.
TEST(IndexedImage, AFrameCompressedAsAStreamHasTheSamePixels) {
  const struct {
    int colours, width, height, scale, frames, compression;
  } cases[] = {
      {2, 13, 5, 3, 1, 5},    {3, 9, 7, 8, 2, 5},     {16, 37, 9, 2, 3, 9},  {16, 64, 48, 8, 1, 1},
      {200, 21, 11, 4, 3, 5}, {200, 50, 40, 1, 2, 0}, {256, 70, 3, 7, 1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours * 1000 + c.width);
    IndexedImage image;
    for (int k = 0; k < c.frames; ++k)
      ASSERT_TRUE(image.AddFrame(RandomRaster(c.width, c.height, c.colours, 7 * k + c.colours)));
    const auto write = [&](std::size_t most_held) {
      MemorySink sink;
      PalettePng png(sink, image.Palette(), c.width, c.height, c.scale,
                     static_cast<std::size_t>(c.frames), c.compression);
      png.MostHeldBytes = most_held;
      for (int k = 0; k < c.frames; ++k)
        png.AddFrame(image.Frame(k), {static_cast<std::uint16_t>(k + 1), 50});
      png.Finish();
      return test::ParsePngChunks(sink.bytes);
    };
    const std::vector<test::PngChunk> whole = write(kMostHeldPaletteBytes), streamed = write(0);
    const auto controls = [](const std::vector<test::PngChunk>& chunks) {
      std::vector<Bytes> framed;
      for (const test::PngChunk& chunk : chunks)
        if (chunk.type != "IDAT" && chunk.type != "fdAT") framed.push_back(chunk.framed);
      return framed;
    };
    EXPECT_EQ(controls(streamed), controls(whole));
    for (int k = 0; k < c.frames; ++k) {
      SCOPED_TRACE(k);
      const auto decode = [&](const std::vector<test::PngChunk>& chunks) {
        if (c.frames > 1) return test::DecodePng(test::StillFrame(chunks, k));
        Bytes file = {137, 80, 78, 71, 13, 10, 26, 10};
        for (const test::PngChunk& chunk : chunks)
          file.insert(file.end(), chunk.framed.begin(), chunk.framed.end());
        return test::DecodePng(file);
      };
      const test::DecodedImage a = decode(whole), b = decode(streamed);
      ASSERT_TRUE(a.error.empty()) << a.error;
      ASSERT_TRUE(b.error.empty()) << b.error;
      EXPECT_EQ(b.width, c.width * c.scale);
      EXPECT_EQ(b.height, c.height * c.scale);
      EXPECT_TRUE(b.rgb == a.rgb);
    }
  }
}

// More than 256 colours: auto writes what 24 bits writes.
TEST(IndexedImage, TooManyColoursWriteTheTwentyFourBitImage) {
  std::vector<RgbColor> many;
  for (int k = 0; k < 300; ++k) many.push_back(Grey(k % 256));
  many[299] = {9, 9, 9};
  many[298] = {8, 8, 8};
  many[297] = {7, 7, 7};
  std::set<std::uint32_t> distinct;
  for (const RgbColor& c : many) distinct.insert(c.red << 16 | c.green << 8 | c.blue);
  ASSERT_GT(distinct.size(), 256u);
  const WorkBitmap bitmap = Strip(many);
  for (const TOutputFormat format : {fmtPNG, fmtBMP}) {
    TConvertOptions full{.Format = format};
    TConvertOptions own = full;
    own.AutoDepth = true;
    MemorySink a, b;
    WriteImage(bitmap, own, a);
    WriteImage(bitmap, full, b);
    EXPECT_EQ(a.bytes, b.bytes) << OutputExtension(format);
  }
}

// The pixels of a BMP of 1, 4 or 8 bits as RGB rows, top row first, from its own headers.
test::DecodedImage ParseBmp(const Bytes& b) {
  test::DecodedImage out;
  out.width = static_cast<int>(Le(b, 18, 4));
  out.height = static_cast<int>(Le(b, 22, 4));
  const int bits = static_cast<int>(Le(b, 28, 2));
  const std::size_t colours = Le(b, 46, 4);
  const std::size_t table = 14 + Le(b, 14, 4);
  const std::size_t row = (static_cast<std::size_t>(bits) * out.width + 31) / 32 * 4;
  if (Le(b, 10, 4) != table + 4 * colours || b.size() != Le(b, 10, 4) + row * out.height) {
    out.error = "sizes do not add up";
    return out;
  }
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* src = &b[Le(b, 10, 4) + (out.height - 1 - y) * row];
    for (int x = 0; x < out.width; ++x) {
      const int per_byte = 8 / bits;
      const unsigned index =
          (src[x / per_byte] >> (8 - bits * (x % per_byte + 1))) & ((1u << bits) - 1);
      if (index >= colours) {
        out.error = "index past the colour table";
        return out;
      }
      const std::uint8_t* q = &b[table + 4 * index];  // blue, green, red, 0
      out.rgb.insert(out.rgb.end(), {q[2], q[1], q[0]});
    }
  }
  return out;
}

std::size_t DistinctColours(const std::vector<std::uint8_t>& rgb) {
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return colours.size();
}

struct FormatCase {
  const char* name;
  PictureFormat format;
  std::size_t size;
};

struct OptionCase {
  const char* name;
  TConvertOptions options;
};

// Random bytes of the format's size, with the header that the format needs.
Bytes PictureBytes(const FormatCase& f, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(f.size);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  if (f.format == PictureFormat::kMultiartist) std::memcpy(b.data(), "MGH\x01\x01", 5);
  if (f.format == PictureFormat::kChr) std::memcpy(b.data(), "chr$\x20\x18\x09", 7);
  return b;
}

// For every format and option: the PNG of the picture's own colours is a palette image of the
// fewest bits, its palette each colour once, and libpng reads from it exactly the pixels of the
// 24-bit PNG; the BMP likewise, parsed from its headers. A picture of more than 256 colours is
// the 24-bit image.
TEST(IndexedImage, OwnColoursHoldTheTwentyFourBitPixelsForEveryFormatAndOption) {
  const FormatCase formats[] = {
      {"screen", PictureFormat::kScreen, 6912},
      {"ulaplus", PictureFormat::kUlaPlus, 6976},
      {"timex hi-colour", PictureFormat::kTimexHiColour, 12288},
      {"timex hi-res", PictureFormat::kTimexHiRes, 12289},
      {"hi-res gigascreen", PictureFormat::kHiResGiga, 24578},
      {"gigascreen", PictureFormat::kGigascreen, 13824},
      {"multiartist", PictureFormat::kMultiartist, 19456},
      {"multicolour", PictureFormat::kMulticolour2, 9216},
      {"border screen", PictureFormat::kBorderScreen, 11136},
      {"53c", PictureFormat::kAttributes53c, 768},
      {"tricolor", PictureFormat::kTricolor, 18432},
      {"chr$", PictureFormat::kChr, 6919},
  };
  const OptionCase options[] = {
      {"plain", {}},
      {"blur", {.BlurOn = true, .BlurKind = bkSmooth}},
      {"scanlines", {.ScanlinesOn = true, .ScanlineLevel = 100}},
      {"border, scale 3", {.BorderOn = true, .BorderColour = 3, .Scale = 3}},
      {"flash phase 1", {.FlashPhase = 1}},
  };
  unsigned seed = 1;
  for (const FormatCase& f : formats) {
    const Bytes bytes = PictureBytes(f, seed++);
    for (const OptionCase& o : options) {
      SCOPED_TRACE(std::string(f.name) + ", " + o.name);
      TZXImage screen;
      screen.FlashPhase = o.options.FlashPhase;
      if (f.format == PictureFormat::kScreen)
        std::memcpy(screen.Data.data(), bytes.data(), kScreenBytes);
      else
        screen.SetPicture(f.format, bytes);
      WorkBitmap bitmap;
      RenderLoaded(o.options, screen, bitmap);

      TConvertOptions full = o.options;
      full.Format = fmtPNG;
      MemorySink full_png;
      WriteImage(bitmap, full, full_png);
      const test::DecodedImage expected = test::DecodePng(full_png.bytes);
      ASSERT_EQ(expected.error, "");
      const std::size_t colours = DistinctColours(expected.rgb);

      TConvertOptions own = full;
      own.AutoDepth = true;
      MemorySink png;
      WriteImage(bitmap, own, png);
      const test::DecodedImage got = test::DecodePng(png.bytes);
      ASSERT_EQ(got.error, "");
      EXPECT_EQ(got.width, expected.width);
      EXPECT_EQ(got.rgb, expected.rgb);
      const std::vector<test::PngChunk> chunks = test::ParsePngChunks(png.bytes);
      ASSERT_GE(chunks.size(), 3u);
      const Bytes& ihdr = chunks[0].data;
      if (colours > kMaxPaletteColours) {
        EXPECT_EQ(png.bytes, full_png.bytes);
      } else {
        EXPECT_EQ(ihdr[9], 3) << "colour type";
        EXPECT_EQ(ihdr[8], PaletteBits(colours, false)) << colours << " colours";
        ASSERT_EQ(chunks[1].type, "PLTE");
        EXPECT_EQ(chunks[1].data.size(), 3 * colours);
      }

      own.Format = fmtBMP;
      MemorySink bmp;
      WriteImage(bitmap, own, bmp);
      if (colours > kMaxPaletteColours) {
        EXPECT_EQ(Le(bmp.bytes, 28, 2), 24u);
        continue;
      }
      EXPECT_EQ(Le(bmp.bytes, 28, 2), static_cast<std::uint32_t>(PaletteBits(colours, true)));
      EXPECT_EQ(Le(bmp.bytes, 46, 4), colours);  // biClrUsed
      const test::DecodedImage parsed = ParseBmp(bmp.bytes);
      ASSERT_EQ(parsed.error, "");
      EXPECT_EQ(parsed.rgb, expected.rgb);
    }
  }
}

// Rows that end inside a byte, at every bit depth, read back as 24 bits writes them.
TEST(IndexedImage, RowsEndingInsideAByteReadBack) {
  for (const std::size_t colours : {2, 3, 5, 17}) {
    for (const int width : {1, 3, 5, 7, 9, 13}) {
      SCOPED_TRACE(std::to_string(colours) + " colours, " + std::to_string(width) + " wide");
      std::vector<RgbColor> strip;
      for (int x = 0; x < width; ++x) strip.push_back(Grey(static_cast<int>((x * 7) % colours)));
      const WorkBitmap bitmap = Strip(strip);
      MemorySink own, full, bmp;
      WriteImage(bitmap, {.Format = fmtPNG, .AutoDepth = true}, own);
      WriteImage(bitmap, {.Format = fmtPNG}, full);
      WriteImage(bitmap, {.Format = fmtBMP, .AutoDepth = true}, bmp);
      const test::DecodedImage a = test::DecodePng(own.bytes), b = test::DecodePng(full.bytes);
      ASSERT_EQ(a.error + b.error, "");
      EXPECT_EQ(a.rgb, b.rgb);
      const test::DecodedImage c = ParseBmp(bmp.bytes);
      ASSERT_EQ(c.error, "");
      EXPECT_EQ(c.rgb, b.rgb);
    }
  }
}

// Each option value keeps its place from none to smallest, and every level reads back the same.
TEST(IndexedImage, CompressionLevelsRunFromNoneToSmallest) {
  test::Screen s{};
  test::FillAttributes(s, 0x38);
  for (int y = 0; y < 192; y += 3)
    for (int x = y % 7; x < 256; x += 5) test::SetPixel(s, x, y);
  TZXImage screen;
  std::memcpy(screen.Data.data(), s.data(), kScreenBytes);
  WorkBitmap bitmap;
  RenderLoaded({}, screen, bitmap);
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> first;
  for (int level = 0; level <= 9; ++level) {
    MemorySink png;
    WriteImage(bitmap, {.Format = fmtPNG, .PngCompression = level, .AutoDepth = true}, png);
    const test::DecodedImage image = test::DecodePng(png.bytes);
    ASSERT_EQ(image.error, "") << level;
    if (level == 0) first = image.rgb;
    EXPECT_EQ(image.rgb, first) << level;
    sizes.push_back(png.bytes.size());
  }
  // 256 x 192 at 1 bit is 6144 bytes and a filter byte a row, stored.
  EXPECT_GT(sizes[0], 6144u + 192);
  EXPECT_LT(sizes[9], sizes[1]);
  EXPECT_LT(sizes[1], sizes[0] / 2);
}

}  // namespace
}  // namespace zxpix
