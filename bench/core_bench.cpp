// Per-file stages of the rendering road, on a busy synthetic screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "convert/Gallery.h"
#include "convert/Render.h"
#include "output/BmpWriter.h"
#include "output/WorkBitmap.h"
#include "zx/ZXImage.h"

namespace {

using namespace zxpix;

void Fill(TZXImage& screen) {
  std::mt19937 rng(7);
  for (auto& b : screen.Data) b = static_cast<std::uint8_t>(rng());
  screen.Decode();
}

void BM_Decode(benchmark::State& state) {
  TZXImage screen;
  Fill(screen);
  for (auto _ : state) {
    screen.Decode();
    benchmark::DoNotOptimize(screen.Bitmap.data());
  }
}
BENCHMARK(BM_Decode);

void BM_Blur(benchmark::State& state) {
  TZXImage screen;
  Fill(screen);
  for (auto _ : state) {
    screen.Blur(static_cast<TBlurKind>(state.range(0)));
    benchmark::DoNotOptimize(screen.Bitmap.data());
  }
}
BENCHMARK(BM_Blur)->DenseRange(0, 5);

// Arg 1: 0 an unblurred noise screen, 1 the same blurred (tens of thousands of colours),
// 2 a blurred sample screen (a few thousand, as real pictures have).
void BM_DrawRaster(benchmark::State& state) {
  TZXImage screen;
  Fill(screen);
  if (state.range(1) == 2 && !screen.LoadFromFile(ZXPIX_SAMPLES "/rings.scr"))
    state.SkipWithError("no sample");
  if (state.range(1)) screen.Blur(bkSmooth);
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(static_cast<TPixelDepth>(state.range(0)));
  for (auto _ : state) {
    bitmap.DrawRaster(screen.Lines.data());
    benchmark::DoNotOptimize(bitmap.Bits().data());
  }
}
BENCHMARK(BM_DrawRaster)->ArgsProduct({{24, 16, 8, 4}, {0, 1, 2}});

void BM_Scanlines(benchmark::State& state) {
  TZXImage screen;
  Fill(screen);
  WorkBitmap bitmap;
  for (auto _ : state) {
    bitmap.DrawRaster(screen.Lines.data());
    ApplyScanlines(bitmap, 127);
    benchmark::DoNotOptimize(bitmap.Bits().data());
  }
}
BENCHMARK(BM_Scanlines);

void BM_WriteBmp(benchmark::State& state) {
  TZXImage screen;
  Fill(screen);
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(static_cast<TPixelDepth>(state.range(0)));
  bitmap.DrawRaster(screen.Lines.data());
  MemorySink sink;
  for (auto _ : state) {
    sink.bytes.clear();
    WriteBmp(bitmap, sink);
    benchmark::DoNotOptimize(sink.bytes.data());
  }
}
BENCHMARK(BM_WriteBmp)->Arg(24)->Arg(8);

class ScreenFile {
 public:
  ScreenFile() {
    char name[] = "/tmp/zxpix-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    TZXImage screen;
    Fill(screen);
    if (::write(fd, screen.Data.data(), screen.Data.size()) != 6912) std::perror("write");
    ::close(fd);
  }
  ~ScreenFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_Load(benchmark::State& state) {
  ScreenFile file;
  TZXImage screen;
  for (auto _ : state) benchmark::DoNotOptimize(screen.LoadFromFile(file.path()));
}
BENCHMARK(BM_Load);

// A preview at the start-up settings: load, decode, draw at 24 bits.
void BM_RenderScreenPreview(benchmark::State& state) {
  ScreenFile file;
  TZXImage screen;
  WorkBitmap bitmap;
  const TConvertOptions options;
  for (auto _ : state) benchmark::DoNotOptimize(RenderScreen(file.path(), options, screen, bitmap));
}
BENCHMARK(BM_RenderScreenPreview);

// What --gallery adds to each picture converted: the sum of its 24-bit raster.
void BM_PixelsHash(benchmark::State& state) {
  WorkBitmap bitmap;
  for (auto _ : state) benchmark::DoNotOptimize(PixelsHash(bitmap, {}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bitmap.Bits().size()));
}
BENCHMARK(BM_PixelsHash);

// The page of a run of N pictures: folders of 100 screens, a tape of 10 blocks in each, one
// picture in 5 a duplicate, as a walked collection gives them.
void BM_WriteGallery(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<RunRecord> records(n);
  for (std::size_t i = 0; i < n; ++i) {
    RunRecord& r = records[i];
    const std::string folder = "collection/games/" + std::to_string(i / 100);
    const bool tape = i % 100 >= 90;
    r.source = folder + (tape ? "/tape.tzx" : "/screen" + std::to_string(i % 100) + ".scr");
    r.origin = tape ? "block " + std::to_string(i % 10) : "";
    r.output = "png/" + r.source + (tape ? "." + std::to_string(i % 10 + 1) : "") + ".png";
    r.format = "screen";
    r.width = 256;
    r.height = 192;
    r.pixels_hash = i % 5 == 4 ? i - 1 : i;
  }
  char dir[] = "/tmp/zxpix-bench-XXXXXX";
  if (!::mkdtemp(dir)) std::perror("mkdtemp");
  for (auto _ : state) WriteGallery(records, dir);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteGallery)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
