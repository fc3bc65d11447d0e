#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "output/Error.h"
#include "output/PngWriter.h"
#include "png_chunks.h"
#include "test_util.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kIendBytes = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A 24-bit raster, rows top-down, blue, green, red.
struct Raster {
  explicit Raster(void (*paint)(int x, int y, std::uint8_t* bgr))
      : pixels(kBitmapHeight * 3 * kBitmapWidth) {
    for (int y = 0; y < kBitmapHeight; ++y) {
      std::uint8_t* row = pixels.data() + y * 3 * kBitmapWidth;
      lines[y] = row;
      for (int x = 0; x < kBitmapWidth; ++x) paint(x, y, row + 3 * x);
    }
  }
  Bytes pixels;
  const std::uint8_t* lines[kBitmapHeight];
};

// A different colour almost everywhere, yet well under 64 KiB compressed: red = x, green = y,
// blue = x ^ y.
const Raster& Gradient() {
  static const Raster raster([](int x, int y, std::uint8_t* bgr) {
    bgr[0] = static_cast<std::uint8_t>(x ^ y);
    bgr[1] = static_cast<std::uint8_t>(y);
    bgr[2] = static_cast<std::uint8_t>(x);
  });
  return raster;
}

// Bytes without order, which reach every branch of the Paeth predictor and need several
// compressed IDAT chunks at 24 bits.
const Raster& Noise() {
  static const Raster raster([](int x, int y, std::uint8_t* bgr) {
    for (int i = 0; i < 3; ++i) {
      std::uint32_t h = static_cast<std::uint32_t>((y * 256 + x) * 3 + i) * 2654435761u;
      h ^= h >> 15;
      h *= 2246822519u;
      bgr[i] = static_cast<std::uint8_t>(h >> 24);
    }
  });
  return raster;
}

// `raster` drawn into a working raster that has passed through `depths`, the last one kept.
WorkBitmap BitmapOf(const Raster& raster, std::initializer_list<TPixelDepth> depths) {
  WorkBitmap bitmap;
  for (TPixelDepth d : depths) bitmap.SetPixelDepth(d);
  bitmap.DrawRaster(raster.lines);
  return bitmap;
}

WorkBitmap GradientBitmap(std::initializer_list<TPixelDepth> depths) {
  return BitmapOf(Gradient(), depths);
}

Bytes Encode(const WorkBitmap& bitmap, int level = 7, std::uint8_t filters = 1 << kFilterSub) {
  TPNGFile png;
  png.Assign(bitmap);
  png.RowFilters = filters;
  png.DeflateLevel = static_cast<std::uint8_t>(level);
  MemorySink sink;
  png.SaveToStream(sink);
  return sink.bytes;
}

using Chunk = test::PngChunk;
using test::Be32;

std::vector<Chunk> ParseChunks(const Bytes& png) { return test::ParsePngChunks(png); }

std::vector<std::string> Types(const std::vector<Chunk>& chunks) {
  std::vector<std::string> types;
  for (const Chunk& c : chunks) types.push_back(c.type);
  return types;
}

Bytes ImageData(const std::vector<Chunk>& chunks) {
  Bytes data;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
  return data;
}

Bytes Inflate(const Bytes& compressed, std::size_t expected_size) {
  Bytes out(expected_size + 1);
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, compressed.data(), compressed.size()), Z_OK);
  out.resize(size);
  return out;
}

// Row `y` of the raster as the PNG stores it: red, green, blue for 24 and 16 bits, the packed
// palette indices for 8 and 4.
Bytes RawRow(const WorkBitmap& bitmap, int y) {
  const int bits = static_cast<int>(bitmap.Depth());
  if (bits <= 8) {
    const std::uint8_t* row = bitmap.RowAddress(y);
    return Bytes(row, row + kBitmapWidth * bits / 8);
  }
  Bytes row(3 * kBitmapWidth);
  bitmap.RowToBgr(y, row.data());
  for (std::size_t i = 0; i < row.size(); i += 3) std::swap(row[i], row[i + 2]);
  return row;
}

// The image data before compression with filter type 1 on every row.
Bytes SubFilteredRows(const WorkBitmap& bitmap) {
  const std::size_t u = bitmap.Depth() >= TPixelDepth::k16 ? 3 : 1;
  Bytes out;
  for (int y = 0; y < kBitmapHeight; ++y) {
    const Bytes raw = RawRow(bitmap, y);
    out.push_back(1);
    for (std::size_t i = 0; i < raw.size(); ++i)
      out.push_back(static_cast<std::uint8_t>(raw[i] - (i < u ? 0 : raw[i - u])));
  }
  return out;
}

// What libpng makes of a file: header fields, rows with one byte per sample (4-bit indices
// unpacked) and the palette.
struct Decoded {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  std::vector<Bytes> rows;
  std::vector<RgbColor> palette;
};

struct MemoryReader {
  const Bytes* bytes;
  std::size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t size) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (size > reader->bytes->size() - reader->pos) png_error(png, "read past the end");
  std::memcpy(out, reader->bytes->data() + reader->pos, size);
  reader->pos += size;
}

// Only plain data lives across setjmp: libpng longjmps out of png_read_png on an error.
void DecodeWithLibpng(const Bytes& file, Decoded* out) {
  MemoryReader reader{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->bit_depth = png_get_bit_depth(png, info);
  out->color_type = png_get_color_type(png, info);
  out->interlace = png_get_interlace_type(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  png_bytepp rows = png_get_rows(png, info);
  for (png_uint_32 y = 0; y < out->height; ++y)
    out->rows.emplace_back(rows[y], rows[y] + row_bytes);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0)
    for (int i = 0; i < entries; ++i)
      out->palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
  out->ok = true;
  png_destroy_read_struct(&png, &info, nullptr);
}

Decoded Decode(const Bytes& file) {
  Decoded d;
  DecodeWithLibpng(file, &d);
  EXPECT_TRUE(d.ok) << "libpng refused the file";
  return d;
}

// Every pixel of the decoded file against the raster: colours at 24 and 16 bits (16-bit pixels
// widened as the project widens them), indices and palette at 8 and 4.
void ExpectSamePicture(const Decoded& d, const WorkBitmap& bitmap) {
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.width, 256u);
  ASSERT_EQ(d.height, 192u);
  ASSERT_EQ(d.rows.size(), 192u);
  const int bits = static_cast<int>(bitmap.Depth());
  Bytes bgr(3 * kBitmapWidth);
  for (int y = 0; y < kBitmapHeight; ++y) {
    const Bytes& row = d.rows[y];
    if (bits >= 16) {
      ASSERT_EQ(row.size(), 768u);
      bitmap.RowToBgr(y, bgr.data());
      for (int x = 0; x < kBitmapWidth; ++x)
        ASSERT_TRUE(row[3 * x] == bgr[3 * x + 2] && row[3 * x + 1] == bgr[3 * x + 1] &&
                    row[3 * x + 2] == bgr[3 * x])
            << "pixel " << x << "," << y;
    } else {
      ASSERT_EQ(row.size(), 256u);
      const std::uint8_t* src = bitmap.RowAddress(y);
      for (int x = 0; x < kBitmapWidth; ++x) {
        const int index = bits == 8 ? src[x] : (x & 1 ? src[x / 2] & 0x0F : src[x / 2] >> 4);
        ASSERT_EQ(row[x], index) << "pixel " << x << "," << y;
      }
    }
  }
  const auto table = bitmap.ColorTable();
  ASSERT_EQ(d.palette.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(d.palette[i], (RgbColor{table[i].red, table[i].green, table[i].blue})) << i;
}

const Bytes kIhdrTruecolour = {0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
                               0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x08, 0x02,
                               0x00, 0x00, 0x00, 0x64, 0x8F, 0x2A, 0x31};
const Bytes kIhdrIndexed8 = {0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
                             0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x08, 0x03,
                             0x00, 0x00, 0x00, 0xDC, 0x33, 0x4D, 0x54};
const Bytes kIhdrIndexed4 = {0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
                             0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x04, 0x03,
                             0x00, 0x00, 0x00, 0x19, 0xC3, 0xA0, 0x55};

struct DepthCase {
  const char* name;
  std::initializer_list<TPixelDepth> depths;  // the raster's road; it ends at the last
  const Bytes* ihdr;
  std::size_t palette_bytes;  // 0: no PLTE
  std::size_t row_length;
};

const DepthCase kDepthCases[] = {
    {"Depth24", {TPixelDepth::k24}, &kIhdrTruecolour, 0, 768},
    {"Depth16", {TPixelDepth::k16}, &kIhdrTruecolour, 0, 768},
    {"Depth8", {TPixelDepth::k8}, &kIhdrIndexed8, 768, 256},
    {"Depth4", {TPixelDepth::k4}, &kIhdrIndexed4, 48, 128},
    // A palette carried from an earlier depth is not written.
    {"Depth24After8", {TPixelDepth::k8, TPixelDepth::k24}, &kIhdrTruecolour, 0, 768},
    {"Depth16After4", {TPixelDepth::k4, TPixelDepth::k16}, &kIhdrTruecolour, 0, 768},
};

class PngDepthTest : public testing::TestWithParam<DepthCase> {};

TEST_P(PngDepthTest, LibpngReadsBackEveryPixelAndPaletteEntry) {
  const WorkBitmap bitmap = GradientBitmap(GetParam().depths);
  const Decoded d = Decode(Encode(bitmap));
  EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
  ExpectSamePicture(d, bitmap);
}

TEST_P(PngDepthTest, ChunksAreFramedInOrderWithTheirExactBytes) {
  const DepthCase& c = GetParam();
  const WorkBitmap bitmap = GradientBitmap(c.depths);
  const Bytes file = Encode(bitmap);
  const std::vector<Chunk> chunks = ParseChunks(file);

  // A compressed stream under 64 KiB fits one IDAT.
  std::vector<std::string> expected_types = {"IHDR", "PLTE", "IDAT", "IEND"};
  if (c.palette_bytes == 0) expected_types.erase(expected_types.begin() + 1);
  ASSERT_EQ(Types(chunks), expected_types);
  EXPECT_EQ(chunks.front().framed, *c.ihdr);
  if (c.palette_bytes != 0) {
    EXPECT_EQ(chunks[1].data.size(), c.palette_bytes);
    const auto table = bitmap.ColorTable();
    ASSERT_EQ(table.size() * 3, c.palette_bytes);
    for (std::size_t i = 0; i < table.size(); ++i)
      EXPECT_EQ(Bytes(chunks[1].data.begin() + 3 * i, chunks[1].data.begin() + 3 * i + 3),
                (Bytes{table[i].red, table[i].green, table[i].blue}))
          << "entry " << i;
  }
  EXPECT_EQ(Bytes(file.end() - 12, file.end()), kIendBytes);

  const Bytes rows = Inflate(ImageData(chunks), 192 * (1 + c.row_length));
  ASSERT_EQ(rows.size(), 192 * (1 + c.row_length));
  for (int y = 0; y < kBitmapHeight; ++y) EXPECT_EQ(rows[y * (1 + c.row_length)], 1) << "row " << y;
}

TEST_P(PngDepthTest, ImageDataIsTheZlibStreamOfTheSubFilteredRows) {
  const WorkBitmap bitmap = GradientBitmap(GetParam().depths);
  const Bytes filtered = SubFilteredRows(bitmap);
  for (int level : {1, 5, 7, 9}) {
    Bytes expected(compressBound(filtered.size()));
    uLongf size = expected.size();
    ASSERT_EQ(compress2(expected.data(), &size, filtered.data(), filtered.size(), level), Z_OK);
    expected.resize(size);
    EXPECT_EQ(ImageData(ParseChunks(Encode(bitmap, level))), expected) << "level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(AllDepths, PngDepthTest, testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriterTest, LevelZeroSplitsStoredDataIntoFullIdatChunks) {
  const WorkBitmap bitmap = GradientBitmap({TPixelDepth::k24});
  const std::vector<Chunk> chunks = ParseChunks(Encode(bitmap, 0));
  ASSERT_EQ(Types(chunks), (std::vector<std::string>{"IHDR", "IDAT", "IDAT", "IDAT", "IEND"}));
  EXPECT_EQ(chunks[1].data.size(), 65535u);
  EXPECT_EQ(chunks[2].data.size(), 65535u);
  EXPECT_GT(chunks[3].data.size(), 0u);
  EXPECT_LT(chunks[3].data.size(), 65535u);
  EXPECT_EQ(Inflate(ImageData(chunks), 192 * 769), SubFilteredRows(bitmap));
}

TEST(PngWriterTest, InterlaceModeIsWrittenAsTheHeaderSaysNothingElse) {
  TPNGFile png;
  png.Assign(GradientBitmap({TPixelDepth::k4}));
  png.InterlaceMode = 1;
  MemorySink sink;
  png.SaveToStream(sink);
  const std::vector<Chunk> chunks = ParseChunks(sink.bytes);
  ASSERT_FALSE(chunks.empty());
  ASSERT_EQ(chunks[0].data.size(), 13u);
  EXPECT_EQ(chunks[0].data[12], 1);
  EXPECT_EQ(png.Header()->InterlaceMethod(), 0);
}

// Raster rows that make the filters score differently, each repeated on all 192 rows of an
// 8-bit raster, so that Up sees zero above the first row and the same row above the others.
Bytes Ramp() {
  Bytes r(256);
  for (int i = 0; i < 256; ++i) r[i] = static_cast<std::uint8_t>(i);
  return r;
}

// Sub gives 0, 1, 2, ... and the row itself never repeats within two places: nothing scores
// until a row lies above.
Bytes Triangular() {
  Bytes r(256);
  for (int i = 0; i < 256; ++i) r[i] = static_cast<std::uint8_t>(i * (i + 1) / 2);
  return r;
}

struct FilterCase {
  const char* name;
  std::uint8_t filters;
  Bytes (*row)();
  int first_row_type;
  int other_rows_type;
};

const FilterCase kFilterCases[] = {
    {"EmptySetGivesNone", 0x00, Ramp, 0, 0},
    {"NoneAlone", 1 << kFilterNone, Ramp, 0, 0},
    {"PaethAloneIsNotScored", 1 << kFilterPaeth, Ramp, 4, 4},
    {"UpAloneIsNotScored", 1 << kFilterUp, Ramp, 2, 2},
    {"HighestScoreWins", 1 << kFilterNone | 1 << kFilterSub, Ramp, 1, 1},
    // Sub, Up and Paeth all reach the top score; the earliest type keeps the row.
    {"TiesKeepTheEarlierType", 0x1F, Ramp, 1, 1},
    // Nothing scores on the first row, so None is used though the set lacks it; below it Up
    // scores and replaces Sub.
    {"NoScoreGivesNoneLaterTypeNeedsHigherScore", 1 << kFilterSub | 1 << kFilterUp, Triangular, 0,
     2},
};

class PngFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(PngFilterTest, ChoosesTheRowFilterAndLibpngUndoesIt) {
  const FilterCase& c = GetParam();
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(TPixelDepth::k8);
  const Bytes row = c.row();
  for (int y = 0; y < kBitmapHeight; ++y) std::memcpy(bitmap.RowAddress(y), row.data(), 256);

  const Bytes file = Encode(bitmap, 5, c.filters);
  const Bytes rows = Inflate(ImageData(ParseChunks(file)), 192 * 257);
  ASSERT_EQ(rows.size(), 192u * 257);
  EXPECT_EQ(rows[0], c.first_row_type);
  for (int y = 1; y < kBitmapHeight; ++y)
    ASSERT_EQ(rows[y * 257], c.other_rows_type) << "row " << y;
  ExpectSamePicture(Decode(file), bitmap);
}

INSTANTIATE_TEST_SUITE_P(Rules, PngFilterTest, testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every filter's arithmetic, with a unit of three bytes and of one, undone by libpng.
class PngFilterRoundTripTest
    : public testing::TestWithParam<std::tuple<std::uint8_t, TPixelDepth>> {};

TEST_P(PngFilterRoundTripTest, LibpngReadsBackTheRaster) {
  const auto [filters, depth] = GetParam();
  const WorkBitmap bitmap = BitmapOf(Noise(), {depth});
  const Bytes file = Encode(bitmap, 5, filters);
  const std::size_t row_length = depth == TPixelDepth::k24 ? 768 : 128;
  const std::vector<Chunk> chunks = ParseChunks(file);
  std::vector<std::size_t> idat_sizes;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") idat_sizes.push_back(c.data.size());
  ASSERT_FALSE(idat_sizes.empty());
  for (std::size_t i = 0; i + 1 < idat_sizes.size(); ++i) EXPECT_EQ(idat_sizes[i], 65535u);
  const Bytes rows = Inflate(ImageData(chunks), 192 * (1 + row_length));
  ASSERT_EQ(rows.size(), 192 * (1 + row_length));
  for (int y = 0; y < kBitmapHeight; ++y) {
    const int type = rows[y * (1 + row_length)];
    ASSERT_TRUE(type == 0 || (filters >> type & 1)) << "row " << y << " type " << type;
  }
  ExpectSamePicture(Decode(file), bitmap);
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, PngFilterRoundTripTest,
                         testing::Combine(testing::Values(1 << kFilterSub, 1 << kFilterUp,
                                                          1 << kFilterAverage, 1 << kFilterPaeth,
                                                          0x1F),
                                          testing::Values(TPixelDepth::k24, TPixelDepth::k4)),
                         [](const auto& info) {
                           return "Filters" + std::to_string(std::get<0>(info.param)) + "Depth" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

TEST(PngWriterTest, ImportTakesACopyAndSavingRepeatsTheSameBytes) {
  WorkBitmap bitmap = GradientBitmap({TPixelDepth::k8});
  TPNGFile png;
  png.Assign(GradientBitmap({TPixelDepth::k24}));
  png.Assign(bitmap);  // replaces every chunk of the first import
  std::vector<std::string> types;
  for (const auto& chunk : png.Chunks()) types.emplace_back(chunk->TypeName());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));

  MemorySink first;
  png.SaveToStream(first);
  const WorkBitmap before = bitmap;
  std::memset(bitmap.RowAddress(0), 0, bitmap.BytesPerRow());
  bitmap.SetPixelDepth(TPixelDepth::k4);
  MemorySink second;
  png.SaveToStream(second);
  EXPECT_EQ(first.bytes, second.bytes);
  ExpectSamePicture(Decode(second.bytes), before);
}

// Enlarged a row at a time as it is compressed: the same bytes as the enlarged raster imported
// and saved, at every depth (odd widths end rows inside a byte at 4 bits) and level, still and
// as the frames of an animation.
TEST(PngWriterTest, WrittenEnlargedRowByRowIsTheEnlargedRastersFile) {
  const struct {
    TPixelDepth depth;
    int width, height, scale, level;
  } cases[] = {
      {TPixelDepth::k24, 256, 192, 2, 7}, {TPixelDepth::k24, 13, 7, 8, 0},
      {TPixelDepth::k16, 31, 20, 3, 5},   {TPixelDepth::k8, 256, 192, 5, 9},
      {TPixelDepth::k4, 37, 9, 3, 5},     {TPixelDepth::k4, 256, 192, 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth) * 1000 + c.width * 10 + c.scale);
    WorkBitmap bitmap;
    bitmap.SetSize(c.width, c.height);
    bitmap.SetPixelDepth(TPixelDepth::k24);
    const Raster& noise = Noise();
    bitmap.DrawRaster(noise.lines, c.width, c.height);
    bitmap.SetPixelDepth(c.depth);
    WorkBitmap enlarged = bitmap;
    enlarged.Scale(c.scale);
    MemorySink rows;
    WriteScaledPng(bitmap, c.scale, static_cast<std::uint8_t>(c.level), rows);
    EXPECT_TRUE(rows.bytes == Encode(enlarged, c.level));
    // Two frames of an animation, the second the first flipped upside down.
    WorkBitmap flipped = bitmap;
    for (int y = 0; y < c.height; ++y)
      std::memcpy(flipped.RowAddress(y), bitmap.RowAddress(c.height - 1 - y), bitmap.BytesPerRow());
    WorkBitmap flipped_enlarged = flipped;
    flipped_enlarged.Scale(c.scale);
    MemorySink animated, expected;
    TAnimatedPNG by_rows(animated, 2, 1, 50), whole(expected, 2, 1, 50);
    by_rows.DeflateLevel = whole.DeflateLevel = static_cast<std::uint8_t>(c.level);
    by_rows.AddFrame(bitmap, 1, 50, c.scale);
    by_rows.AddFrame(flipped, 3, 50, c.scale);
    by_rows.Finish();
    whole.AddFrame(enlarged, 1, 50);
    whole.AddFrame(flipped_enlarged, 3, 50);
    whole.Finish();
    EXPECT_TRUE(animated.bytes == expected.bytes);
  }
}

TEST(PngWriterTest, SaveToFileReplacesAnOlderFileAndLeavesNoTemporary) {
  test::TempDir dir;
  const std::string path = dir / "screen.scr.png";
  test::WriteFile(path, "older", 5);
  TPNGFile png;
  png.Assign(GradientBitmap({TPixelDepth::k16}));
  png.DeflateLevel = 5;
  png.SaveToFile(path);
  MemorySink sink;
  png.SaveToStream(sink);
  EXPECT_EQ(test::ReadFile(path), sink.bytes);
  EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());
}

// Takes `limit` bytes, then fails as a full disk does.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::size_t limit) : limit_(limit) {}
  void Write(const void*, std::size_t size) override {
    if (size > limit_ - written_) throw ConvertError({}, kStreamWriteError);
    written_ += size;
  }

 private:
  std::size_t limit_;
  std::size_t written_ = 0;
};

TEST(PngWriterTest, SinkErrorsPropagateFromEveryChunk) {
  const WorkBitmap bitmap = GradientBitmap({TPixelDepth::k8});
  const std::size_t total = Encode(bitmap).size();
  TPNGFile png;
  png.Assign(bitmap);
  // In the signature, in PLTE, in IDAT, in IEND.
  for (std::size_t limit : {std::size_t{0}, std::size_t{8 + 25 + 100}, total - 100, total - 1}) {
    FailingSink sink(limit);
    EXPECT_THROW(png.SaveToStream(sink), ConvertError) << "limit " << limit;
  }
}

// Makes the next writes past `bytes` fail with EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST(PngWriterTest, FailedSaveLeavesTheOlderFileAndNoTemporary) {
  struct Case {
    const char* name;
    int level;
    rlim_t file_size_limit;  // 0: none
  };
  const Case cases[] = {
      {"zlib refuses the level", 10, 0},
      {"the disk fills", 5, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir / "screen.scr.png";
    test::WriteFile(path, "older", 5);
    TPNGFile png;
    png.Assign(GradientBitmap({TPixelDepth::k24}));
    png.DeflateLevel = static_cast<std::uint8_t>(c.level);
    try {
      std::unique_ptr<FileSizeLimit> limit;
      if (c.file_size_limit != 0) limit = std::make_unique<FileSizeLimit>(c.file_size_limit);
      png.SaveToFile(path);
      ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.Path(), path);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFile(path), (Bytes{'o', 'l', 'd', 'e', 'r'}));
    EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());
  }
}

TEST(PngWriterTest, SavingWithoutAnImportFails) {
  TPNGFile png;
  MemorySink sink;
  EXPECT_THROW(png.SaveToStream(sink), ConvertError);
}

Bytes Animate(std::initializer_list<const WorkBitmap*> frames, int level) {
  MemorySink sink;
  TAnimatedPNG png(sink, static_cast<std::uint32_t>(frames.size()), 16, 50);
  png.DeflateLevel = static_cast<std::uint8_t>(level);
  for (const WorkBitmap* frame : frames) png.AddFrame(*frame);
  png.Finish();
  return sink.bytes;
}

// fcTL data: sequence number, 256 x 192 at 0, 0, 16/50 s, dispose and blend op 0.
Bytes FrameControl(std::uint8_t sequence) {
  return {0, 0, 0, sequence, 0, 0, 1, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 50, 0, 0};
}

// The first frame is the still image itself, chunk for chunk; the second follows in fdAT chunks
// numbered on from its fcTL and cut like IDAT.
TEST(AnimatedPngTest, FramesFollowTheStillImageInNumberedChunks) {
  for (TPixelDepth depth : {TPixelDepth::k24, TPixelDepth::k8, TPixelDepth::k4}) {
    SCOPED_TRACE(static_cast<int>(depth));
    const WorkBitmap first = BitmapOf(Gradient(), {depth});
    const WorkBitmap second = BitmapOf(Noise(), {depth});
    const Bytes file = Animate({&first, &second}, 5);
    const std::vector<Chunk> chunks = ParseChunks(file);
    const std::vector<Chunk> still = ParseChunks(Encode(first, 5));

    std::size_t at = 0, s = 0;
    for (; still[s].type != "IDAT"; ++s, ++at) {
      ASSERT_LT(at, chunks.size());
      EXPECT_EQ(chunks[at].framed, still[s].framed) << still[s].type;
    }
    ASSERT_GT(chunks.size(), at + 5);
    EXPECT_EQ(chunks[at].type, "acTL");
    EXPECT_EQ(chunks[at++].data, (Bytes{0, 0, 0, 2, 0, 0, 0, 0}));  // 2 frames, played forever
    EXPECT_EQ(chunks[at].type, "fcTL");
    EXPECT_EQ(chunks[at++].data, FrameControl(0));
    for (; still[s].type == "IDAT"; ++s, ++at) EXPECT_EQ(chunks[at].framed, still[s].framed);
    EXPECT_EQ(chunks[at].type, "fcTL");
    EXPECT_EQ(chunks[at++].data, FrameControl(1));

    Bytes frame_data;
    std::vector<std::size_t> sizes;
    for (std::uint32_t sequence = 2; chunks[at].type == "fdAT"; ++sequence, ++at) {
      ASSERT_GE(chunks[at].data.size(), 4u);
      EXPECT_EQ(Be32(chunks[at].data.data()), sequence);
      frame_data.insert(frame_data.end(), chunks[at].data.begin() + 4, chunks[at].data.end());
      sizes.push_back(chunks[at].data.size() - 4);
    }
    ASSERT_FALSE(sizes.empty());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 65535u);
    if (depth == TPixelDepth::k24) {
      EXPECT_GT(sizes.size(), 1u);
    }
    EXPECT_EQ(Inflate(frame_data, 192 * (1 + 768)), SubFilteredRows(second));
    EXPECT_EQ(at + 1, chunks.size());
    EXPECT_EQ(chunks.back().framed, kIendBytes);
    // A reader that knows no animation shows the first frame.
    ExpectSamePicture(Decode(file), first);
  }
}

TEST(AnimatedPngTest, FramesMustMatchAndAllBeGiven) {
  const WorkBitmap first = GradientBitmap({TPixelDepth::k8});
  WorkBitmap larger = first;
  larger.SetSize(320, 240);
  const WorkBitmap deeper = GradientBitmap({TPixelDepth::k24});
  for (const WorkBitmap* other : std::initializer_list<const WorkBitmap*>{&larger, &deeper}) {
    MemorySink sink;
    TAnimatedPNG png(sink, 2, 16, 50);
    png.AddFrame(first);
    EXPECT_THROW(png.AddFrame(*other), ConvertError);
  }
  MemorySink sink;
  TAnimatedPNG png(sink, 2, 16, 50);
  png.AddFrame(first);
  EXPECT_THROW(png.Finish(), ConvertError);
  png.AddFrame(first);
  EXPECT_THROW(png.AddFrame(first), ConvertError);
  EXPECT_NO_THROW(png.Finish());
}

}  // namespace
}  // namespace zxpix
