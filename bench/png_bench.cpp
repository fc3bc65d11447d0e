#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "output/PngWriter.h"
#include "zx/ZXImage.h"

namespace {

// The rings sample, decoded and drawn at `depth`.
zxpix::WorkBitmap SampleBitmap(zxpix::TPixelDepth depth) {
  zxpix::TZXImage screen;
  if (!screen.LoadFromFile(ZXPIX_SAMPLES "/rings.scr")) {
    std::cerr << "cannot read " ZXPIX_SAMPLES "/rings.scr\n";
    std::exit(1);
  }
  zxpix::WorkBitmap bitmap;
  bitmap.SetPixelDepth(depth);
  bitmap.DrawRaster(screen.Lines.data());
  return bitmap;
}

// One whole file per iteration, as the batch makes it: import, set the level, save.
void BM_PngEncode(benchmark::State& state) {
  const auto depth = static_cast<zxpix::TPixelDepth>(state.range(0));
  const zxpix::WorkBitmap bitmap = SampleBitmap(depth);
  zxpix::MemorySink sink;  // kept, so that its growth is not timed
  for (auto _ : state) {
    sink.bytes.clear();
    zxpix::TPNGFile png;
    png.Assign(bitmap);
    png.InterlaceMode = 0;
    png.DeflateLevel = static_cast<std::uint8_t>(state.range(1));
    png.SaveToStream(sink);
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.counters["file_bytes"] = static_cast<double>(sink.bytes.size());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PngEncode)
    ->ArgNames({"depth", "level"})
    ->Args({24, 0})
    ->Args({24, 5})
    ->Args({24, 9})
    ->Args({8, 5})
    ->Args({4, 5})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
