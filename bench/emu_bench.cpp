// The emulated 48K Spectrum loading tapes: a tape of standard blocks (loaded through the trap
// of LD-BYTES), the same as a CSW recording (played to the ROM's loader, its waiting rounds
// counted rather than run), and the start-up alone.
#include <benchmark/benchmark.h>

#include "container_builders.h"
#include "emu/Spectrum48.h"
#include "tape_builders.h"

namespace zxpix {
namespace {

using namespace test::build;

Screen Noise() {
  Screen s;
  std::uint32_t seed = 1;
  for (std::uint8_t& b : s) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  return s;
}

// 10 LOAD ""SCREEN$: PAUSE 0, then the screen's header and block.
std::vector<Bytes> ScreenLoad() {
  Bytes line{0xEF, '"', '"', 0xAA, ':', 0xF2, '0', 0x0E, 0, 0, 0, 0, 0, 0x0D};
  Bytes program{0x00, 0x0A};
  Put16(program, static_cast<unsigned>(line.size()));
  Append(program, line);
  Bytes h{0};
  Append(h, Text("loader    "));
  Put16(h, static_cast<unsigned>(program.size()));
  Put16(h, 10);
  Put16(h, static_cast<unsigned>(program.size()));
  return {TapeData(0x00, h), TapeData(0xFF, program), CodeHeader("screen", 6912),
          TapeData(Noise())};
}

void Load(benchmark::State& state, tape::Kind kind, const Bytes& tape) {
  const emu::Rom rom = emu::ReadRom(emu::DefaultRomPath());
  for (auto _ : state) {
    emu::LoadResult r = emu::LoadTape(rom, kind, tape.data(), tape.size(), nullptr);
    if (r.screens.size() != 1) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(r);
  }
}

void BM_LoadStandardTap(benchmark::State& state) {
  Load(state, tape::Kind::kTap, Tap(ScreenLoad()));
}
BENCHMARK(BM_LoadStandardTap)->Unit(benchmark::kMillisecond);

void BM_LoadCswThroughTheRomLoader(benchmark::State& state) {
  Pulses p;
  for (const Bytes& b : ScreenLoad()) Encode(p, b, kStandardTiming);
  Load(state, tape::Kind::kCsw, CswV2(p, 44100, true));
}
BENCHMARK(BM_LoadCswThroughTheRomLoader)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zxpix
