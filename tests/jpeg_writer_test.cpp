#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "output/JpegWriter.h"

// After <cstdio>: jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "output/Error.h"
#include "output/OutputFile.h"
#include "output/WorkBitmap.h"
#include "test_util.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 192 top-down rows of blue, green, red.
using Raster = std::vector<std::uint8_t>;

WorkBitmap BitmapOf(const Raster& raster, TPixelDepth depth) {
  std::array<const std::uint8_t*, kBitmapHeight> lines{};
  for (int y = 0; y < kBitmapHeight; ++y) lines[y] = raster.data() + y * kRasterRowBytes;
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(depth);
  bitmap.DrawRaster(lines.data());
  return bitmap;
}

Raster SampleRaster() {
  TZXImage screen;
  EXPECT_TRUE(screen.LoadFromFile(std::string(ZXPIX_SAMPLES) + "/rings.scr"));
  return screen.Bitmap;
}

// Smooth ramps in all three channels, so 16-bit widening and palette lookups see many values.
Raster GradientRaster() {
  Raster raster(kBitmapHeight * kRasterRowBytes);
  for (int y = 0; y < kBitmapHeight; ++y)
    for (int x = 0; x < kBitmapWidth; ++x) {
      std::uint8_t* p = &raster[y * kRasterRowBytes + 3 * x];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y + 32);
      p[2] = static_cast<std::uint8_t>((x * y) >> 6);
    }
  return raster;
}

Raster SolidRaster(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  Raster raster(kBitmapHeight * kRasterRowBytes);
  for (std::size_t i = 0; i < raster.size(); i += 3) {
    raster[i] = blue;
    raster[i + 1] = green;
    raster[i + 2] = red;
  }
  return raster;
}

Bytes Compressed(const WorkBitmap& bitmap, int quality, bool progressive) {
  TJPEGImage image;
  image.Assign(bitmap);
  image.SetQuality(quality);
  image.SetProgressive(progressive);
  image.Compress();
  return image.Data();
}

// What libjpeg itself makes of the bitmap's colours handed over as plain RGB rows.
Bytes ReferenceEncoding(const WorkBitmap& bitmap, int quality, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kBitmapWidth;
  cinfo.image_height = kBitmapHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::array<std::uint8_t, kRasterRowBytes> bgr{}, rgb{};
  for (int y = 0; y < kBitmapHeight; ++y) {
    bitmap.RowToBgr(y, bgr.data());
    for (std::size_t i = 0; i < bgr.size(); i += 3) {
      rgb[i] = bgr[i + 2];
      rgb[i + 1] = bgr[i + 1];
      rgb[i + 2] = bgr[i];
    }
    JSAMPROW row = rgb.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

struct Decoded {
  int width = 0, height = 0, components = 0;
  J_COLOR_SPACE color_space = JCS_UNKNOWN;
  bool progressive = false;
  std::vector<std::array<int, 2>> sampling;  // horizontal, vertical per component
  Bytes rgb;                                 // rows top-down
  std::array<std::uint8_t, 3> Pixel(int x, int y) const {
    const std::uint8_t* p = &rgb[(y * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

struct DecodeErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void DecodeErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrorManager*>(cinfo->err)->jump, 1);
}

bool RunDecoder(jpeg_decompress_struct* cinfo, DecodeErrorManager* err, const Bytes& bytes,
                Decoded* out) {
  if (setjmp(err->jump) != 0) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, bytes.data(), bytes.size());
  jpeg_read_header(cinfo, TRUE);
  out->width = static_cast<int>(cinfo->image_width);
  out->height = static_cast<int>(cinfo->image_height);
  out->components = cinfo->num_components;
  out->color_space = cinfo->jpeg_color_space;
  out->progressive = cinfo->progressive_mode;
  for (int c = 0; c < cinfo->num_components; ++c)
    out->sampling.push_back({cinfo->comp_info[c].h_samp_factor, cinfo->comp_info[c].v_samp_factor});
  cinfo->out_color_space = JCS_RGB;
  jpeg_start_decompress(cinfo);
  out->rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = &out->rgb[cinfo->output_scanline * out->width * 3];
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

Decoded Decode(const Bytes& bytes) {
  jpeg_decompress_struct cinfo{};
  DecodeErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = DecodeErrorExit;
  Decoded out;
  const bool ok = RunDecoder(&cinfo, &err, bytes, &out);
  jpeg_destroy_decompress(&cinfo);
  EXPECT_TRUE(ok) << "libjpeg error #" << err.pub.msg_code;
  return out;
}

struct Segment {
  std::uint8_t marker;
  Bytes payload;  // without the length field
};

// The marker segments after SOI, skipping the entropy-coded data behind each SOS.
std::vector<Segment> Segments(const Bytes& b) {
  std::vector<Segment> segments;
  std::size_t i = 2;
  while (i + 1 < b.size()) {
    if (b[i] != 0xFF) {
      ADD_FAILURE() << "no marker at offset " << i;
      break;
    }
    const std::uint8_t marker = b[i + 1];
    i += 2;
    if (marker == 0xD9) {
      segments.push_back({marker, {}});
      break;
    }
    const std::size_t length = (b[i] << 8) | b[i + 1];
    segments.push_back({marker, Bytes(b.begin() + i + 2, b.begin() + i + length)});
    i += length;
    if (marker == 0xDA) {
      // Entropy-coded data runs to the next FF that is neither stuffing nor a restart marker.
      while (i + 1 < b.size() &&
             !(b[i] == 0xFF && b[i + 1] != 0x00 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7)))
        ++i;
    }
  }
  return segments;
}

int CountMarkers(const std::vector<Segment>& segments, std::uint8_t marker) {
  int n = 0;
  for (const Segment& s : segments) n += s.marker == marker;
  return n;
}

// Enlarged a row at a time as it is compressed: the bytes of the enlarged raster's JPEG, at
// every depth, baseline and progressive.
TEST(JpegWriterTest, CompressedEnlargedRowByRowIsTheEnlargedRastersJpeg) {
  const struct {
    TPixelDepth depth;
    int scale, quality;
    bool progressive;
  } cases[] = {
      {TPixelDepth::k24, 2, 50, false}, {TPixelDepth::k24, 3, 90, true},
      {TPixelDepth::k16, 2, 75, false}, {TPixelDepth::k8, 5, 50, true},
      {TPixelDepth::k4, 3, 20, false},  {TPixelDepth::k24, 1, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth) * 100 + c.scale);
    const WorkBitmap bitmap = BitmapOf(GradientRaster(), c.depth);
    WorkBitmap enlarged = bitmap;
    enlarged.Scale(c.scale);
    TJPEGImage image;
    image.Assign(bitmap, c.scale);
    image.SetQuality(c.quality);
    image.SetProgressive(c.progressive);
    image.Compress();
    EXPECT_TRUE(image.Data() == Compressed(enlarged, c.quality, c.progressive));
    MemorySink written;
    WriteScaledJpeg(bitmap, c.scale, c.quality, c.progressive, written);
    EXPECT_TRUE(written.bytes == image.Data());
  }
}

// The enlarged raster is never made, so an image may be wider than a raster can be (a
// 4096-pixel picture at --scale 8), up to libjpeg's 65500; libjpeg reads it back so.
TEST(JpegWriterTest, EnlargedPastTheLargestRasterUpToLibjpegsLimit) {
  WorkBitmap bitmap;
  bitmap.SetSize(4096, 2);
  ASSERT_GT(4096 * 8, kMaxBitmapSide);
  MemorySink written;
  WriteScaledJpeg(bitmap, 8, 50, false, written);
  const Decoded decoded = Decode(written.bytes);
  EXPECT_EQ(decoded.width, 32768);
  EXPECT_EQ(decoded.height, 16);
  EXPECT_THROW(WriteScaledJpeg(bitmap, 16, 50, false, written), std::invalid_argument);
}

TEST(JpegWriterTest, ConstructsWithQuality90BaselineAndNoData) {
  TJPEGImage image;
  EXPECT_EQ(image.Quality(), 90);
  EXPECT_FALSE(image.Progressive());
  EXPECT_TRUE(image.Data().empty());

  const WorkBitmap bitmap = BitmapOf(SampleRaster(), TPixelDepth::k24);
  image.Assign(bitmap);
  image.Compress();
  EXPECT_EQ(image.Data(), ReferenceEncoding(bitmap, 90, false));
}

struct LayoutCase {
  int quality;
  bool progressive;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << "quality " << c.quality << (c.progressive ? " progressive" : " baseline");
}

class JpegLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(JpegLayoutTest, IsAColourJfifFileOf256By192At420) {
  const LayoutCase c = GetParam();
  const Bytes file =
      Compressed(BitmapOf(SampleRaster(), TPixelDepth::k24), c.quality, c.progressive);
  ASSERT_GT(file.size(), 22u);

  const Bytes head(file.begin(), file.begin() + 20);
  EXPECT_EQ(head, (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                         0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file[file.size() - 1], 0xD9);

  const std::vector<Segment> segments = Segments(file);
  const std::uint8_t sof = c.progressive ? 0xC2 : 0xC0;
  EXPECT_EQ(CountMarkers(segments, sof), 1);
  EXPECT_EQ(CountMarkers(segments, c.progressive ? 0xC0 : 0xC2), 0);
  EXPECT_EQ(CountMarkers(segments, 0xC1), 0);
  EXPECT_EQ(CountMarkers(segments, 0xDD), 0) << "restart interval";
  if (c.progressive)
    EXPECT_GT(CountMarkers(segments, 0xDA), 1);
  else
    EXPECT_EQ(CountMarkers(segments, 0xDA), 1);
  for (const Segment& s : segments) {
    if (s.marker != sof) continue;
    // precision, height, width, then id, sampling and table of each component
    EXPECT_EQ(s.payload, (Bytes{8, 0, 192, 1, 0, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
  }

  const Decoded d = Decode(file);
  EXPECT_EQ(d.width, 256);
  EXPECT_EQ(d.height, 192);
  EXPECT_EQ(d.components, 3);
  EXPECT_EQ(d.color_space, JCS_YCbCr);
  EXPECT_EQ(d.progressive, c.progressive);
  EXPECT_EQ(d.sampling, (std::vector<std::array<int, 2>>{{2, 2}, {1, 1}, {1, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Settings, JpegLayoutTest,
                         testing::Values(LayoutCase{50, false}, LayoutCase{50, true},
                                         LayoutCase{1, false}, LayoutCase{99, true}));

// The example tables of the JPEG standard, Annex K, in natural order.
constexpr std::array<int, 64> kLuminanceBase = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominanceBase = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural position of the k-th coefficient in zig-zag order, the order of a DQT segment.
constexpr std::array<int, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::array<int, 64> Scaled(const std::array<int, 64>& base, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::array<int, 64> table{};
  for (int i = 0; i < 64; ++i) table[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
  return table;
}

TEST(JpegWriterTest, QuantisationTablesAreTheStandardOnesScaledByQuality) {
  TJPEGImage image;
  image.Assign(BitmapOf(GradientRaster(), TPixelDepth::k24));
  for (int quality : {1, 50, 99}) {
    SCOPED_TRACE(quality);
    image.SetQuality(quality);
    image.Compress();
    std::array<std::array<int, 64>, 2> tables{};
    std::array<bool, 2> seen{};
    for (const Segment& s : Segments(image.Data())) {
      if (s.marker != 0xDB) continue;
      for (std::size_t i = 0; i + 65 <= s.payload.size(); i += 65) {
        const int precision = s.payload[i] >> 4, id = s.payload[i] & 0x0F;
        ASSERT_EQ(precision, 0);
        ASSERT_LT(id, 2);
        seen[id] = true;
        for (int k = 0; k < 64; ++k) tables[id][kZigZag[k]] = s.payload[i + 1 + k];
      }
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    EXPECT_EQ(tables[0], Scaled(kLuminanceBase, quality));
    EXPECT_EQ(tables[1], Scaled(kChrominanceBase, quality));
  }
}

TEST(JpegWriterTest, ColoursKeepTheirChannels) {
  struct Case {
    std::uint8_t blue, green, red;
  };
  for (const Case& c : {Case{0, 0, 255}, Case{255, 0, 0}, Case{0x30, 0x90, 0xE0}}) {
    SCOPED_TRACE(testing::Message()
                 << "blue " << +c.blue << " green " << +c.green << " red " << +c.red);
    const Decoded d = Decode(
        Compressed(BitmapOf(SolidRaster(c.blue, c.green, c.red), TPixelDepth::k24), 90, false));
    for (auto [x, y] : {std::array<int, 2>{0, 0}, {128, 96}, {255, 191}}) {
      const std::array<std::uint8_t, 3> rgb = d.Pixel(x, y);
      EXPECT_NEAR(rgb[0], c.red, 6);
      EXPECT_NEAR(rgb[1], c.green, 6);
      EXPECT_NEAR(rgb[2], c.blue, 6);
    }
  }
}

struct SameBytesCase {
  const char* name;
  bool sample;  // the sample screen, else the gradient
  TPixelDepth depth;
  int quality;
  bool progressive;
};

void PrintTo(const SameBytesCase& c, std::ostream* os) { *os << c.name; }

class JpegSameBytesTest : public testing::TestWithParam<SameBytesCase> {};

// Handing the raster over in its own blue, green, red order changes nothing in the file, and a
// narrower raster is coded from its 24-bit colours.
TEST_P(JpegSameBytesTest, EqualsLibjpegOnTheRgbRowsOfTheColours) {
  const SameBytesCase c = GetParam();
  const WorkBitmap bitmap = BitmapOf(c.sample ? SampleRaster() : GradientRaster(), c.depth);
  const Bytes ours = Compressed(bitmap, c.quality, c.progressive);
  EXPECT_EQ(ours, ReferenceEncoding(bitmap, c.quality, c.progressive));
  EXPECT_EQ(bitmap.Depth(), c.depth);
}

INSTANTIATE_TEST_SUITE_P(
    Rasters, JpegSameBytesTest,
    testing::Values(SameBytesCase{"Sample24", true, TPixelDepth::k24, 50, false},
                    SameBytesCase{"Sample24Progressive", true, TPixelDepth::k24, 50, true},
                    SameBytesCase{"Gradient24", false, TPixelDepth::k24, 75, false},
                    SameBytesCase{"Gradient24Progressive", false, TPixelDepth::k24, 20, true},
                    SameBytesCase{"Gradient16", false, TPixelDepth::k16, 75, false},
                    SameBytesCase{"Gradient8", false, TPixelDepth::k8, 75, false},
                    SameBytesCase{"Gradient4", false, TPixelDepth::k4, 75, true},
                    SameBytesCase{"Sample8", true, TPixelDepth::k8, 99, true},
                    SameBytesCase{"Sample4", true, TPixelDepth::k4, 1, false}),
    [](const testing::TestParamInfo<SameBytesCase>& info) { return info.param.name; });

TEST(JpegWriterTest, AssignKeepsACopyAndDropsTheOldData) {
  WorkBitmap bitmap = BitmapOf(SampleRaster(), TPixelDepth::k8);
  const Bytes expected = ReferenceEncoding(bitmap, 50, false);

  TJPEGImage image;
  image.SetQuality(50);
  image.Assign(BitmapOf(GradientRaster(), TPixelDepth::k24));
  image.Compress();
  image.Assign(bitmap);
  EXPECT_TRUE(image.Data().empty());

  // The working raster is reused for the next screen before this one is saved.
  const Raster other = GradientRaster();
  std::array<const std::uint8_t*, kBitmapHeight> lines{};
  for (int y = 0; y < kBitmapHeight; ++y) lines[y] = other.data() + y * kRasterRowBytes;
  bitmap.DrawRaster(lines.data());

  MemorySink sink;
  image.SaveToStream(sink);
  EXPECT_EQ(sink.bytes, expected);
  EXPECT_EQ(image.Data(), expected);
}

TEST(JpegWriterTest, SaveToFileReplacesAnExistingFile) {
  test::TempDir dir;
  const std::string path = dir / "rings.scr.jpg";
  const Bytes old(200000, 0xAB);
  test::WriteFile(path, old.data(), old.size());

  TJPEGImage image;
  image.Assign(BitmapOf(SampleRaster(), TPixelDepth::k24));
  image.SaveToFile(path);

  EXPECT_FALSE(image.Data().empty());
  EXPECT_EQ(test::ReadFile(path), image.Data());
  EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());
  EXPECT_EQ(Decode(test::ReadFile(path)).width, 256);
}

// Without a bitmap the library is given an empty image, which it refuses with a fatal error:
// the one fatal error that the writer's own settings can reach.
TEST(JpegWriterTest, FatalLibraryErrorBecomesEjpegAndLeavesNoFile) {
  const std::string text = "JPEG error #" + std::to_string(JERR_EMPTY_IMAGE);
  TJPEGImage image;
  try {
    image.Compress();
    FAIL() << "no exception";
  } catch (const EJPEG& e) {
    EXPECT_EQ(e.Code(), JERR_EMPTY_IMAGE);
    EXPECT_EQ(e.Text(), text);
    EXPECT_TRUE(e.Path().empty());
  }
  EXPECT_TRUE(image.Data().empty());

  test::TempDir dir;
  const std::string fresh = dir / "fresh.jpg";
  const std::string existing = dir / "existing.jpg";
  const Bytes old = {1, 2, 3};
  test::WriteFile(existing, old.data(), old.size());
  for (const std::string& path : {fresh, existing}) {
    SCOPED_TRACE(path);
    try {
      image.SaveToFile(path);
      FAIL() << "no exception";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.Text(), text);
      EXPECT_EQ(e.Path(), path);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(test::ReadFile(existing), old);
  EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());
}

// libjpeg keeps a progressive image's coefficients whole: one that would pass 128 MiB of them
// (here 7936 x 5952 pixels, 141 MB) fails before compressing, naming its size and what to write
// instead, and leaves no file.
TEST(JpegWriterTest, ProgressiveImageTooLargeToHoldFailsAndLeavesNoFile) {
  const std::string text =
      "Image too large for a progressive JPEG within 256 MiB (47 megapixels); write it as a "
      "baseline JPEG or PNG";
  TJPEGImage image;
  image.Assign(BitmapOf(GradientRaster(), TPixelDepth::k24), 31);
  image.SetProgressive(true);
  try {
    image.Compress();
    FAIL() << "no exception";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.Text(), text);
    EXPECT_TRUE(e.Path().empty());
  }
  EXPECT_TRUE(image.Data().empty());
  test::TempDir dir;
  const std::string path = dir / "large.jpg";
  try {
    image.SaveToFile(path);
    FAIL() << "no exception";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.Text(), text);
    EXPECT_EQ(e.Path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());
}

}  // namespace
}  // namespace zxpix
