// One file's whole road into memory, as zxpix-convert takes it per file: load, render, write.
// The plain PNG conversion against enlarged, framed and animated ones, on the sample screen that
// has flashing cells; and the decodes that a picture of two frames costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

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
    PictureFrames frames = FramesOf(screen, options, bitmap.Depth());
    WriteFrames(frames, bitmap, options, sink);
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
    PictureFrames frames = FramesOf(screen, options, bitmap.Depth());
    WriteUnscaledFrames(frames, bitmap, options, sink);
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.counters["file_bytes"] = static_cast<double>(sink.bytes.size());
  state.SetItemsProcessed(state.iterations());
}

// A two-frame picture's road as zxpix-convert takes it (scaled 0) or the window (scaled 1),
// counting its decodes: a gigascreen picture of two frames that differ, shown in turn
// (--gigascreen flicker), or the flashing sample screen animated (--animate); each in the
// picture's own colours (depth 0) or at 24 bits.
void BM_TwoFrameDecodes(benchmark::State& state) {
  const bool gigascreen = state.range(0) == 0;
  TConvertOptions options;
  options.Format = fmtPNG;
  options.PngCompression = 5;
  options.Scale = 2;
  options.AutoDepth = state.range(1) == 0;
  options.Gigascreen = gigascreen ? GigascreenMode::kFlicker : GigascreenMode::kMix;
  options.Animate = !gigascreen;
  const bool scaled = state.range(2) != 0;
  TConvertOptions drawn = options;
  if (!scaled) drawn.Scale = 1;
  SourceScreen source;
  source.source = ZXPIX_SAMPLES "/attributes.scr";
  if (gigascreen) {
    // Red ink on set pixels in the first frame, green paper on clear ones in the second.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(2 * kScreenBytes, 0);
    std::fill_n(bytes->begin(), kPixelBytes, 0xFF);
    std::fill_n(bytes->begin() + kPixelBytes, kAttrBytes, 0x02);
    std::fill_n(bytes->begin() + kScreenBytes + kPixelBytes, kAttrBytes, 0x20);
    source.source = "g.img";
    source.format = PictureFormat::kGigascreen;
    source.bytes = bytes;
  }
  TZXImage screen;
  WorkBitmap bitmap;
  MemorySink sink;
  std::uint64_t decodes = 0;
  for (auto _ : state) {
    sink.bytes.clear();
    const std::uint64_t before = screen.DecodeCount();
    if (!RenderSource(source, drawn, screen, bitmap)) {
      state.SkipWithError("no sample");
      break;
    }
    PictureFrames frames = FramesOf(screen, options, bitmap.Depth());
    if (scaled)
      WriteFrames(frames, bitmap, options, sink);
    else
      WriteUnscaledFrames(frames, bitmap, options, sink);
    decodes = screen.DecodeCount() - before;
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.counters["decodes"] = static_cast<double>(decodes);
  state.counters["file_bytes"] = static_cast<double>(sink.bytes.size());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TwoFrameDecodes)
    ->ArgNames({"flash", "depth24", "scaled"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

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
