#include <benchmark/benchmark.h>

#include <string>

#include "output/JpegWriter.h"
#include "output/WorkBitmap.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

WorkBitmap SampleBitmap(TPixelDepth depth) {
  TZXImage screen;
  screen.LoadFromFile(std::string(ZXPIX_SAMPLES) + "/rings.scr");
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(depth);
  bitmap.DrawRaster(screen.Lines.data());
  return bitmap;
}

void Compress(benchmark::State& state, TPixelDepth depth, bool progressive) {
  TJPEGImage image;
  image.Assign(SampleBitmap(depth));
  image.SetQuality(50);
  image.SetProgressive(progressive);
  for (auto _ : state) {
    image.Compress();
    benchmark::DoNotOptimize(image.Data().data());
  }
  state.counters["bytes"] = static_cast<double>(image.Data().size());
}

void BM_Compress24Baseline(benchmark::State& state) { Compress(state, TPixelDepth::k24, false); }
void BM_Compress24Progressive(benchmark::State& state) { Compress(state, TPixelDepth::k24, true); }
void BM_Compress8Baseline(benchmark::State& state) { Compress(state, TPixelDepth::k8, false); }

BENCHMARK(BM_Compress24Baseline);
BENCHMARK(BM_Compress24Progressive);
BENCHMARK(BM_Compress8Baseline);

}  // namespace
}  // namespace zxpix
