// One file's whole road into memory, as zxpix-convert takes it per file: load, render, write.
// The plain PNG conversion against enlarged, framed and animated ones, on the sample screen that
// has flashing cells.
#include <benchmark/benchmark.h>

#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/OutputFile.h"

namespace {

using namespace zxpix;

void BM_ConvertPng(benchmark::State& state) {
  TConvertOptions options;
  options.Format = fmtPNG;
  options.PngCompression = 5;  // zxpix-convert's default
  options.Scale = static_cast<int>(state.range(0));
  options.Animate = state.range(1) != 0;
  options.BorderOn = state.range(2) != 0;
  TZXImage screen;
  WorkBitmap bitmap;
  MemorySink sink;  // kept, so that its growth is not timed
  for (auto _ : state) {
    sink.bytes.clear();
    if (!RenderScreen(ZXPIX_SAMPLES "/attributes.scr", options, screen, bitmap)) {
      state.SkipWithError("no sample");
      break;
    }
    WriteScreen(screen, bitmap, options, sink);
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.counters["file_bytes"] = static_cast<double>(sink.bytes.size());
  state.counters["pixels"] = static_cast<double>(bitmap.Width()) * bitmap.Height();
  state.SetItemsProcessed(state.iterations());
}

// The same as zxpix-convert takes it: drawn small, enlarged as it is written.
void BM_ConvertPngUnscaled(benchmark::State& state) {
  TConvertOptions options;
  options.Format = fmtPNG;
  options.PngCompression = 5;
  options.Scale = static_cast<int>(state.range(0));
  options.Animate = state.range(1) != 0;
  options.BorderOn = state.range(2) != 0;
  TConvertOptions small = options;
  small.Scale = 1;
  TZXImage screen;
  WorkBitmap bitmap;
  MemorySink sink;
  for (auto _ : state) {
    sink.bytes.clear();
    if (!RenderScreen(ZXPIX_SAMPLES "/attributes.scr", small, screen, bitmap)) {
      state.SkipWithError("no sample");
      break;
    }
    WriteUnscaledScreen(screen, bitmap, options, sink);
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.counters["file_bytes"] = static_cast<double>(sink.bytes.size());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ConvertPngUnscaled)
    ->ArgNames({"scale", "animate", "border"})
    ->Args({1, 0, 0})
    ->Args({8, 0, 0})
    ->Args({8, 1, 0})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ConvertPng)
    ->ArgNames({"scale", "animate", "border"})
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Args({4, 0, 0})
    ->Args({8, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Args({2, 1, 1})
    ->Args({8, 1, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
