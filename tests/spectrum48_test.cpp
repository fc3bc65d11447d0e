// The emulated 48K Spectrum: our wiring of the Z80 library (flags of a few instruction groups,
// the interrupt's timing), and tapes of our own loaders, each of which must give exactly the
// picture its routine draws.
#include "emu/Spectrum48.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "container_builders.h"
#include "sources/Limits.h"
#include "sources/SourceReader.h"
#include "tape_builders.h"
#include "test_util.h"

namespace zxpix {
namespace {

using namespace test::build;
using emu::Z80;

emu::Rom FreeRom() { return emu::ReadRom(emu::DefaultRomPath()); }

// A program of bytes at 0x8000, run from there.
void RunAt8000(emu::Spectrum48& m, const Bytes& code, int steps) {
  std::copy(code.begin(), code.end(), m.Memory().begin() + 0x8000);
  m.Cpu().Set(Z80::Reg::kPC, 0x8000);
  for (int i = 0; i < steps; ++i) m.Cpu().Step();
}

struct FlagCase {
  const char* name;
  Bytes code;
  int steps;
  std::uint8_t a;
  std::uint8_t f_mask;  // the documented flags this group sets: S Z H P/V N C
  std::uint8_t f;
};

TEST(Z80Wiring, InstructionGroupsSetTheirDocumentedFlags) {
  const FlagCase cases[] = {
      // 0x7F + 1 overflows into the sign: S, H and V set.
      {"add", {0x3E, 0x7F, 0xC6, 0x01}, 2, 0x80, 0xD7, 0x94},
      // 0x10 - 0x20 borrows: S, N and C set, no half borrow, no overflow.
      {"sub", {0x3E, 0x10, 0xD6, 0x20}, 2, 0xF0, 0xD7, 0x83},
      // XOR A: zero, even parity.
      {"logic", {0xAF}, 1, 0x00, 0xD7, 0x44},
      // 0x15 + 0x27 = 0x3C, adjusted to BCD 42 with a half carry and even parity.
      {"daa", {0x3E, 0x15, 0xC6, 0x27, 0x27}, 3, 0x42, 0xD7, 0x14},
      // INC of 0xFF: zero and half carry, carry left alone (cleared before by AND A).
      {"inc", {0x3E, 0xFF, 0xA7, 0x3C}, 3, 0x00, 0xD7, 0x50},
      // SCF then CCF: carry clear, half carry the old carry.
      {"carry", {0xAF, 0x37, 0x3F}, 3, 0x00, 0x13, 0x10},
      // RLCA of 0x81: 0x03, carry from bit 7.
      {"rotate", {0x3E, 0x81, 0x07}, 2, 0x03, 0x13, 0x01},
      // LD A,0x40; CP 0x40 through the DD prefix of LD IXH does not matter: CP sets Z and N.
      {"compare", {0x3E, 0x40, 0xFE, 0x40}, 2, 0x40, 0xC3, 0x42},
  };
  for (const FlagCase& c : cases) {
    emu::Spectrum48 m(emu::Rom{});
    RunAt8000(m, c.code, c.steps);
    const std::uint16_t af = m.Cpu().Get(Z80::Reg::kAF);
    EXPECT_EQ(af >> 8, c.a) << c.name;
    EXPECT_EQ(af & c.f_mask, c.f) << c.name;
  }
}

TEST(Z80Wiring, OneInterruptEachFrameTakenAsItsModeTakes) {
  emu::Spectrum48 m(emu::Rom{});
  auto& mem = m.Memory();
  // IM 2 through a table of 0xFD bytes at 0xFE00: the handler at 0xFDFD is EI; RETI.
  std::fill(mem.begin() + 0xFE00, mem.begin() + 0xFF01, 0xFD);
  mem[0xFDFD] = 0xFB;
  mem[0xFDFE] = 0xED;
  mem[0xFDFF] = 0x4D;
  // LD A,0xFE; LD I,A; IM 2; XOR A; EI; loop: HALT; INC A; JR loop.
  const Bytes code{0x3E, 0xFE, 0xED, 0x47, 0xED, 0x5E, 0xAF, 0xFB, 0x76, 0x3C, 0x18, 0xFC};
  std::copy(code.begin(), code.end(), mem.begin() + 0x8000);
  m.Cpu().Set(Z80::Reg::kPC, 0x8000);
  m.Cpu().Set(Z80::Reg::kSP, 0xF000);
  for (int i = 0; i < 50; ++i) m.RunFrame();
  EXPECT_EQ(m.Now(), 50u * emu::kFrameTStates);
  // Set up inside the first frame's INT window, so one interrupt a frame after it.
  EXPECT_EQ(m.Cpu().Get(Z80::Reg::kAF) >> 8, 49);

  // The acknowledge takes 19 T-states in mode 2 and 13 in mode 1.
  for (const auto& [mode, t_states] : {std::pair{0x5E, 19}, std::pair{0x56, 13}}) {
    emu::Spectrum48 n(emu::Rom{});
    n.Memory()[0x8000] = 0xED;
    n.Memory()[0x8001] = static_cast<std::uint8_t>(mode);
    n.Memory()[0x8002] = 0xFB;
    n.Memory()[0x8003] = 0x00;
    n.Cpu().Set(Z80::Reg::kPC, 0x8000);
    n.Cpu().Set(Z80::Reg::kSP, 0xF000);
    for (int i = 0; i < 4; ++i) n.Cpu().Step();
    EXPECT_EQ(n.Cpu().Interrupt(), t_states) << mode;
  }
}

TEST(Spectrum48, ReadRomTakesOnly16384Bytes) {
  const std::string path = ::testing::TempDir() + "rom_of_8k.rom";
  std::ofstream(path, std::ios::binary) << std::string(8192, '\0');
  try {
    emu::ReadRom(path);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("8192 bytes"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_THROW(emu::ReadRom(path + ".none"), std::runtime_error);
}

Bytes Slice(const Screen& s, std::size_t from, std::size_t n) {
  return Bytes(s.begin() + from, s.begin() + from + n);
}

Bytes Loader(const char* name) {
  std::ifstream in(std::string(ZXPIX_LOADERS) + "/" + name + ".bin", std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Our turbo loader's timing (tests/emu/turbo.asm): pilot, sync, 0 and 1 pulses.
Bytes TzxOwnTurbo(const Bytes& data) {
  Bytes b{0x11};
  for (unsigned v : {2000u, 600u, 600u, 450u, 900u, 2000u}) Put16(b, v);
  b.push_back(8);
  Put16(b, 1000);
  Put24(b, static_cast<unsigned>(data.size()));
  Append(b, data);
  return b;
}

Bytes Tzx(const std::vector<Bytes>& blocks) {
  Bytes t = TzxHeader();
  for (const Bytes& b : blocks) Append(t, TzxStandard(b));
  return t;
}

struct Made {
  const char* name;
  tape::Kind kind;
  Bytes tape;
};

std::vector<Made> MadeTapes(const Screen& s) {
  std::vector<Made> made;
  const std::vector<Bytes> screen_load = [&] {
    std::vector<Bytes> b =
        Program({kLoad, '"', '"', kScreenToken, ':', kPause, '0', 0x0E, 0, 0, 0, 0, 0});
    b.push_back(CodeHeader("screen", 6912));
    b.push_back(TapeData(s));
    return b;
  }();
  made.push_back({"LOAD \"\"SCREEN$ as TAP", tape::Kind::kTap, Tap(screen_load)});
  made.push_back({"LOAD \"\"SCREEN$ as TZX", tape::Kind::kTzx, Tzx(screen_load)});

  // The same, with the screen's block as pulses: played to the ROM's own loader.
  Pulses p;
  for (const Bytes& b : screen_load) Encode(p, b, kStandardTiming);
  {
    Bytes t = TzxHeader();
    for (std::size_t i = 0; i + 1 < screen_load.size(); ++i) Append(t, TzxStandard(screen_load[i]));
    Pulses last;
    Encode(last, screen_load.back(), kStandardTiming);
    Append(t, TzxCsw(last, 44100, true));
    made.push_back({"a TZX CSW block played to the ROM's loader", tape::Kind::kTzx, t});
  }
  made.push_back({"CSW", tape::Kind::kCsw, CswV2(p, 44100, true)});
  {
    Bytes t = PzxHeader();
    for (const Bytes& b : screen_load) {
      Pulses pilot(kStandardTiming.pilot_pulses, kStandardTiming.pilot);
      pilot.push_back(kStandardTiming.sync1);
      pilot.push_back(kStandardTiming.sync2);
      Append(t, PzxPulses(pilot));
      // The bits begin high: the pilot and sync, from low, ended low.
      Bytes data = PzxData(b);
      data[8 + 3] |= 0x80;
      Append(t, data);
      Bytes pause;
      Put32(pause, kSecond);
      Append(t, PzxBlock("PAUS", pause));
    }
    made.push_back({"PZX", tape::Kind::kPzx, t});
  }

  {
    std::vector<Bytes> b = Program(LoadCode(1, 32768));
    const Bytes pieces = Loader("pieces");
    b.push_back(CodeHeader("pieces", static_cast<unsigned>(pieces.size()), 32768));
    b.push_back(TapeData(0xFF, pieces));
    b.push_back(TapeData(0xFF, Slice(s, 0, 3072)));
    b.push_back(TapeData(0xFF, Slice(s, 3072, 3840)));
    made.push_back({"a screen in two pieces", tape::Kind::kTap, Tap(b)});
  }
  {
    std::vector<Bytes> b = Program(LoadCode(1, 0));
    Bytes longer = Slice(s, 0, kScreenBytes);
    longer.resize(kScreenBytes + 256, 0);  // on into the printer buffer
    b.push_back(CodeHeader("longer", static_cast<unsigned>(longer.size())));
    b.push_back(TapeData(0xFF, longer));
    made.push_back({"a screen inside a longer block", tape::Kind::kTap, Tap(b)});
  }
  {
    std::vector<Bytes> b = Program(LoadCode(1, 32768));
    const Bytes turbo = Loader("turbo");
    b.push_back(CodeHeader("turbo", static_cast<unsigned>(turbo.size()), 32768));
    b.push_back(TapeData(0xFF, turbo));
    Bytes t = Tzx(b);
    Bytes data = Slice(s, 0, kScreenBytes);
    data.push_back(0);  // one more than a screen, so that no block of 6912 bytes is there
    Append(t, TzxOwnTurbo(data));
    made.push_back({"our turbo loader", tape::Kind::kTzx, t});
  }
  {
    std::vector<Bytes> b = Program(LoadCode(1, 40000));
    Bytes code = Loader("unpack");
    for (std::size_t i = 0; i < kScreenBytes;) {
      std::size_t run = 1;
      while (i + run < kScreenBytes && run < 255 && s[i + run] == s[i]) ++run;
      code.push_back(static_cast<std::uint8_t>(run));
      code.push_back(s[i]);
      i += run;
    }
    code.push_back(0);
    b.push_back(CodeHeader("packed", static_cast<unsigned>(code.size()), 40000));
    b.push_back(TapeData(0xFF, code));
    made.push_back({"a loader that unpacks a screen", tape::Kind::kTap, Tap(b)});
  }
  return made;
}

TEST(Spectrum48, EachLoaderGivesExactlyThePictureItDraws) {
  const emu::Rom rom = FreeRom();
  const Screen s = LoadingScreen(5);
  for (const Made& m : MadeTapes(s)) {
    const emu::LoadResult r = emu::LoadTape(rom, m.kind, m.tape.data(), m.tape.size(), nullptr);
    ASSERT_EQ(r.screens.size(), 1u) << m.name;
    EXPECT_TRUE(r.screens[0].screen == s) << m.name;
    EXPECT_TRUE(r.notes.empty()) << m.name << ": " << r.notes[0];
    EXPECT_FALSE(r.damage) << m.name;
  }
}

TEST(Spectrum48, SeveralPicturesInTurnButNotTheRomsMessagesOverThem) {
  const emu::Rom rom = FreeRom();
  const Screen a = LoadingScreen(1), b = LoadingScreen(2);
  // The ROM prints "Code: b" over the first picture before the second loads: the same picture.
  std::vector<Bytes> t = Program(LoadCode(2, 0));
  t.push_back(CodeHeader("a", 6912));
  t.push_back(TapeData(a));
  t.push_back(CodeHeader("b", 6912));
  t.push_back(TapeData(b));
  const Bytes tap = Tap(t);
  const emu::LoadResult r = emu::LoadTape(rom, tape::Kind::kTap, tap.data(), tap.size(), nullptr);
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(r.screens[0].screen == a);
  EXPECT_TRUE(r.screens[1].screen == b);
  EXPECT_LT(r.screens[0].t_states, r.screens[1].t_states);
}

TEST(Spectrum48, ALoadingErrorKeepsWhatWasShownWithANote) {
  const emu::Rom rom = FreeRom();
  const Screen a = LoadingScreen(3);
  std::vector<Bytes> t = Program(LoadCode(2, 0));
  t.push_back(CodeHeader("a", 6912));
  t.push_back(TapeData(a));
  t.push_back(CodeHeader("bad", 100, 32768));
  Bytes bad = TapeData(0xFF, Bytes(100, 0x55));
  bad.back() ^= 1;  // the checksum fails
  t.push_back(bad);
  const Bytes tap = Tap(t);
  const emu::LoadResult r = emu::LoadTape(rom, tape::Kind::kTap, tap.data(), tap.size(), nullptr);
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(r.screens[0].screen == a);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("tape loading error"), std::string::npos) << r.notes[0];
}

// Through the reader: the machine's pictures by default, the blocks' on request, and the
// blocks' too when the machine shows nothing (a tape of a bare screen block, no loader).
TEST(Spectrum48, SourceReaderTakesTheMachinesPicturesByDefault) {
  const Screen s = LoadingScreen(4);
  const Bytes longer = ScreenInALongerBlock(s);
  const Bytes bare = Tap({TapeData(s)});
  struct Case {
    const char* name;
    Bytes tape;
    TapeScreens::Way way;
    int screens;
    std::string origin;
  } cases[] = {
      {"machine", longer, TapeScreens::Way::kMachine, 1, "shown "},
      // The blocks give it too, from the header that announces it.
      {"blocks", longer, TapeScreens::Way::kBlocks, 1, "block "},
      {"no loader", bare, TapeScreens::Way::kMachine, 1, "block 1"},
  };
  for (const Case& c : cases) {
    SourceReader reader("t.tap", c.tape);
    TapeScreens way;
    way.way = c.way;
    reader.SetTapeScreens(way);
    SourceScreen screen;
    std::string message;
    int screens = 0;
    for (SourceReader::Step step;
         (step = reader.Next(&screen, &message)) != SourceReader::Step::kEnd;) {
      if (step != SourceReader::Step::kScreen) continue;
      ++screens;
      EXPECT_EQ(screen.name, "t.tap") << c.name;
      EXPECT_EQ(screen.origin.rfind(c.origin, 0), 0u) << c.name << ": " << screen.origin;
      EXPECT_TRUE(std::equal(s.begin(), s.end(), screen.bytes->begin())) << c.name;
    }
    EXPECT_EQ(screens, c.screens) << c.name;
  }
}

}  // namespace
}  // namespace zxpix

namespace zxpix {
namespace {

namespace fs = std::filesystem;

// The machine's picture along the command line's routes: a tape walked in a folder, inside an
// archive, and the thumbnail; each the same image as the screen itself gives.
TEST(Spectrum48, ThePictureTakesEveryRouteOfTheCommandLine) {
  using namespace test::build;
  const test::TempDir dir;
  const Screen s = LoadingScreen(6);
  const Bytes tape = ScreenInALongerBlock(s);
  fs::create_directories(dir / "in/tapes");
  test::WriteFile(dir / "in/tapes/game.tap", tape.data(), tape.size());
  const Bytes zip = Zip({{"game.tap", tape}});
  test::WriteFile(dir / "in/games.zip", zip.data(), zip.size());
  test::WriteFile(dir / "s.scr", s);
  ASSERT_EQ(test::Run({ZXPIX_CONVERT, "-o", dir / "ref", dir / "s.scr"}).status, 0);
  ASSERT_EQ(
      test::Run({ZXPIX_CONVERT, "--thumbnail", "128", dir / "s.scr", dir / "ref/t.png"}).status, 0);
  const test::DecodedImage screen = test::DecodePng(test::ReadFile(dir / "ref/s.scr.png"));
  const test::DecodedImage thumbnail = test::DecodePng(test::ReadFile(dir / "ref/t.png"));

  const test::RunResult walked = test::Run({ZXPIX_CONVERT, "-r", "-o", dir / "out", dir / "in"});
  EXPECT_EQ(walked.status, 0) << walked.err;
  const test::RunResult thumb =
      test::Run({ZXPIX_CONVERT, "--thumbnail", "128", dir / "in/tapes/game.tap", dir / "t.png"});
  EXPECT_EQ(thumb.status, 0) << thumb.err;
  const struct {
    std::string path;
    const test::DecodedImage& expected;
  } cases[] = {
      {dir / "out/tapes/game.tap.png", screen},
      {dir / "out/games.zip.png", screen},
      {dir / "t.png", thumbnail},
  };
  for (const auto& c : cases) {
    const test::DecodedImage got = test::DecodePng(test::ReadFile(c.path));
    EXPECT_EQ(got.error, "") << c.path;
    EXPECT_EQ(got.width, c.expected.width) << c.path;
    EXPECT_TRUE(got.rgb == c.expected.rgb) << c.path;
  }
  // Reading the blocks only, the screen comes from the block that its header announces.
  const test::RunResult blocks = test::Run(
      {ZXPIX_CONVERT, "--tape-screens", "blocks", "-o", dir / "blocks", dir / "in/tapes/game.tap"});
  EXPECT_NE(blocks.err.find("1 converted"), std::string::npos) << blocks.err;
}

}  // namespace
}  // namespace zxpix
