#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "output/BmpWriter.h"
#include "output/Error.h"
#include "output/IndexedImage.h"
#include "test_util.h"

namespace zxpix {
namespace {

using test::TempDir;

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::vector<std::uint8_t> Encode(const WorkBitmap& b) {
  MemorySink sink;
  WriteBmp(b, sink);
  return sink.bytes;
}

TEST(BmpWriterTest, EveryDepthAndCarriedTable) {
  using D = TPixelDepth;
  const struct {
    std::vector<D> steps;
    int bits;
    std::uint32_t masks, entries, off_bits, file_size;
  } rows[] = {
      {{}, 24, 0, 0, 54, 147510},
      {{D::k4, D::k24}, 24, 0, 16, 118, 147574},
      {{D::k8, D::k24}, 24, 0, 256, 1078, 148534},
      {{D::k16}, 16, 12, 0, 66, 98370},
      {{D::k4, D::k16}, 16, 12, 16, 130, 98434},
      {{D::k8, D::k16}, 16, 12, 256, 1090, 99394},
      {{D::k8}, 8, 0, 256, 1078, 50230},
      {{D::k4}, 4, 0, 16, 118, 24694},
  };
  for (const auto& r : rows) {
    WorkBitmap b;
    for (D d : r.steps) b.SetPixelDepth(d);
    const std::vector<std::uint8_t> f = Encode(b);
    SCOPED_TRACE(testing::Message() << r.bits << " bits, " << r.entries << " entries");
    ASSERT_EQ(f.size(), r.file_size);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f, 2), r.file_size);
    EXPECT_EQ(U32(f, 6), 0u);
    EXPECT_EQ(U32(f, 10), r.off_bits);
    EXPECT_EQ(U32(f, 14), 40u);
    EXPECT_EQ(U32(f, 18), 256u);
    EXPECT_EQ(U32(f, 22), 192u);
    EXPECT_EQ(U16(f, 26), 1);
    EXPECT_EQ(U16(f, 28), r.bits);
    EXPECT_EQ(U32(f, 30), r.masks ? 3u : 0u);
    EXPECT_EQ(U32(f, 34), r.file_size - r.off_bits);
    EXPECT_EQ(U32(f, 38), 0u);
    EXPECT_EQ(U32(f, 42), 0u);
    EXPECT_EQ(U32(f, 46), r.entries);
    EXPECT_EQ(U32(f, 50), 0u);
    if (r.masks) {
      EXPECT_EQ(U32(f, 54), 0xF800u);
      EXPECT_EQ(U32(f, 58), 0x07E0u);
      EXPECT_EQ(U32(f, 62), 0x001Fu);
    }
    const std::size_t table = 54 + r.masks;
    const auto entries = r.entries == 16 ? std::span<const RgbColor>(StdPalette16())
                                         : std::span<const RgbColor>(HalftonePalette());
    for (std::size_t i = 0; i < r.entries; ++i) {
      const std::size_t at = table + 4 * i;
      ASSERT_EQ((RgbColor{f[at + 2], f[at + 1], f[at]}), entries[i]) << i;
      ASSERT_EQ(f[at + 3], 0);
    }
    EXPECT_TRUE(std::equal(b.Bits().begin(), b.Bits().end(), f.begin() + r.off_bits));
  }
}

// A raster of `width` x `height` pixels of noise in `colours` greys, drawn at `depth`.
WorkBitmap NoiseBitmap(int width, int height, int colours, TPixelDepth depth) {
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(width) * height);
  std::uint32_t seed = 5;
  for (std::size_t i = 0; i < bgr.size(); i += 3) {
    seed = seed * 1664525u + 1013904223u;
    const auto grey = static_cast<std::uint8_t>((seed >> 24) % colours * 7);
    bgr[i] = bgr[i + 1] = bgr[i + 2] = grey;
  }
  std::vector<const std::uint8_t*> lines;
  for (int y = 0; y < height; ++y) lines.push_back(bgr.data() + 3 * y * width);
  WorkBitmap bitmap;
  bitmap.SetSize(width, height);
  bitmap.DrawRaster(lines.data(), width, height);
  bitmap.SetPixelDepth(depth);
  return bitmap;
}

// Enlarged a row at a time as it is written: the bytes of the enlarged raster, at every depth
// and in the picture's own colours, rows ending inside a byte included.
TEST(BmpWriterTest, WrittenEnlargedRowByRowIsTheEnlargedRastersFile) {
  const struct {
    TPixelDepth depth;
    int width, height, colours, scale;
  } cases[] = {
      {TPixelDepth::k24, 13, 7, 2, 8},  {TPixelDepth::k24, 256, 192, 30, 3},
      {TPixelDepth::k16, 31, 5, 30, 2}, {TPixelDepth::k8, 37, 9, 30, 5},
      {TPixelDepth::k4, 37, 9, 3, 3},   {TPixelDepth::k4, 256, 192, 30, 1},
      {TPixelDepth::k24, 33, 4, 16, 7}, {TPixelDepth::k24, 2000, 300, 36, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth) * 10000 + c.width * 10 + c.scale);
    const WorkBitmap bitmap = NoiseBitmap(c.width, c.height, c.colours, c.depth);
    WorkBitmap enlarged = bitmap;
    enlarged.Scale(c.scale);
    MemorySink rows;
    WriteScaledBmp(bitmap, c.scale, rows);
    EXPECT_TRUE(rows.bytes == Encode(enlarged));
    if (c.depth != TPixelDepth::k24) continue;
    IndexedImage small, whole;
    ASSERT_TRUE(small.AddFrame(bitmap));
    ASSERT_TRUE(whole.AddFrame(enlarged));
    MemorySink indexed, expected;
    WriteBmp(small, indexed, c.scale);
    WriteBmp(whole, expected);
    EXPECT_TRUE(indexed.bytes == expected.bytes);
  }
}

// The enlarged raster is never made, so an image may be wider than a raster can be (a
// 4096-pixel picture at --scale 8): its header and rows are the enlarged ones.
TEST(BmpWriterTest, EnlargedPastTheLargestRasterAsWritten) {
  const WorkBitmap bitmap = NoiseBitmap(4096, 2, 30, TPixelDepth::k24);
  ASSERT_GT(4096 * 8, kMaxBitmapSide);
  IndexedImage image;
  ASSERT_TRUE(image.AddFrame(bitmap));
  MemorySink rows, indexed;
  WriteScaledBmp(bitmap, 8, rows);
  WriteBmp(image, indexed, 8);
  for (const std::vector<std::uint8_t>* file : {&rows.bytes, &indexed.bytes}) {
    ASSERT_GE(file->size(), 54u);
    EXPECT_EQ(U32(*file, 18), 32768u);
    EXPECT_EQ(U32(*file, 22), 16u);
    EXPECT_EQ(U32(*file, 2), file->size());
    const std::size_t row = U16(*file, 28) == 24 ? 3 * 32768 : 32768;
    EXPECT_EQ(file->size(), U32(*file, 10) + 16 * row);
  }
}

TEST(BmpWriterTest, PixelDataStartsWithTheBottomRow) {
  TZXImage screen;
  screen.Data[kPixelBytes + 32 * 23] = 0x4A;  // bottom-left cell: bright red ink on bright blue
  screen.Data[PixelOffset(191, 0)] = 0x80;    // bottom-left pixel is ink
  screen.Decode();
  WorkBitmap b24;
  b24.DrawRaster(screen.Lines.data());
  std::vector<std::uint8_t> f = Encode(b24);
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 54, f.begin() + 60),
            (std::vector<std::uint8_t>{0, 0, 254, 254, 0, 0}));
  WorkBitmap b4;
  b4.SetPixelDepth(TPixelDepth::k4);
  b4.DrawRaster(screen.Lines.data());
  f = Encode(b4);
  EXPECT_EQ(f[118], 0x9C);  // red (9) left in the high nibble, blue (12) right
}

// Forwards to another sink and fails on its n-th write.
class FailingSink : public ByteSink {
 public:
  FailingSink(ByteSink& inner, int fail_at) : inner_(inner), fail_at_(fail_at) {}
  void Write(const void* data, std::size_t size) override {
    if (++writes_ == fail_at_) throw ConvertError("", kStreamWriteError);
    inner_.Write(data, size);
  }
  int writes_ = 0;

 private:
  ByteSink& inner_;
  int fail_at_;
};

TEST(BmpWriterTest, FilesAppearWholeOrNotAtAll) {
  TempDir dir;
  const std::string target = dir / "x.scr.bmp";
  test::WriteFile(target, std::string(200000, 'o').data(), 200000);  // older and longer
  WorkBitmap b;
  WriteBmp(b, target);
  EXPECT_EQ(std::filesystem::file_size(target), 147510u);
  EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());

  const std::vector<std::uint8_t> good = test::ReadFile(target);
  b.SetPixelDepth(TPixelDepth::k8);
  for (int n = 1; n <= 2; ++n) {
    try {
      AtomicFile file(target);
      FailingSink failing(file, n);
      WriteBmp(b, failing);
      file.Commit();
      ADD_FAILURE() << "write " << n << " did not fail";
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.Text(), "Stream write error");
    }
    EXPECT_EQ(test::ReadFile(target), good) << n;
    EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty()) << n;
  }
}

TEST(BmpWriterTest, CannotCreateNamesThePath) {
  TempDir dir;
  WorkBitmap b;
  for (const std::string& target : {dir / "missing/x.bmp", dir.path().string()}) {
    try {
      WriteBmp(b, target);
      ADD_FAILURE() << target;
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.Text(), "Cannot create file " + target);
      EXPECT_NE(std::string(e.what()).find(target), std::string::npos);
      EXPECT_FALSE(e.Reason().empty());
    }
  }
  EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());
}

TEST(BmpWriterTest, FullDiskLeavesNothingBehind) {
  TempDir dir;
  const std::string mnt = dir / "small";
  std::filesystem::create_directory(mnt);
  test::SmallFileSystem small(mnt, "64k");
  if (!small.Mounted()) GTEST_SKIP() << small.Error();
  test::WriteFile(mnt + "/x.bmp", "old", 3);
  WorkBitmap b;  // 147510 bytes do not fit in 64 KiB
  try {
    WriteBmp(b, mnt + "/x.bmp");
    ADD_FAILURE() << "no error on a full disk";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.Text(), "Stream write error");
    EXPECT_NE(std::string(e.what()).find(mnt + "/x.bmp"), std::string::npos);
  }
  EXPECT_EQ(test::ReadFile(mnt + "/x.bmp"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_TRUE(test::TemporaryFiles(mnt).empty());
}

}  // namespace
}  // namespace zxpix
