// Our tape readers over tapes built here from our own bytes: data blocks read directly, every
// other TZX and PZX block stepped over by its own length, damage reported after the screens
// before it, and pulse recordings decoded at the standard and at a turbo timing.
#include "sources/Tape.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "screen_fixtures.h"
#include "sources/Pulses.h"
#include "tape_builders.h"
#include "test_util.h"

namespace zxpix::tape {
namespace {

namespace b = test::build;
using Bytes = std::vector<std::uint8_t>;
using test::Screen;

// Drawings: a block of random bytes is no picture.
const Screen& ScreenA() {
  static const Screen s = test::DrawnScreen(1);
  return s;
}
// A solid top row, then the rest of the top third blank, as on many loading screens: long runs
// of equal bits, which after flag 0xFF begin with 1 for some 300 bits.
const Screen& ScreenB() {
  static const Screen s = [] {
    Screen s = test::DrawnScreen(2);
    std::fill_n(s.begin(), 2048, 0);
    std::fill_n(s.begin(), 32, 0xFF);
    return s;
  }();
  return s;
}
Bytes Data(const Screen& s, std::uint8_t flag = 0xFF) {
  return b::TapeData(flag, Bytes(s.begin(), s.end()));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) b::Append(all, p);
  return all;
}
std::string Damage(int block, std::size_t at) {
  return "block " + std::to_string(block) + " at byte " + std::to_string(at) +
         " runs past the end of the file";
}

struct Found {
  std::vector<Screen> screens;
  std::vector<std::string> origins;
  std::string error;
  std::vector<std::string> notes;
};

Found ReadAll(Kind kind, const Bytes& bytes) {
  Found found;
  try {
    TapeReader reader(kind, bytes.data(), bytes.size());
    Screen screen;
    std::string origin;
    try {
      while (reader.Next(&screen, &origin)) {
        found.screens.push_back(screen);
        found.origins.push_back(origin);
      }
    } catch (const Error& e) {
      found.error = e.what();
      // Damage stays: a later call throws it again.
      EXPECT_THROW(reader.Next(&screen, &origin), Error);
    }
    for (std::string& note : reader.TakeNotes()) found.notes.push_back(std::move(note));
  } catch (const Error& e) {
    found.error = e.what();
  }
  return found;
}

struct ReadCase {
  const char* name;
  Kind kind;
  Bytes bytes;
  std::vector<const Screen*> screens;
  std::vector<std::string> origins;
  std::string error;
  std::vector<std::string> notes = {};
};

void ExpectRead(const ReadCase& c) {
  SCOPED_TRACE(c.name);
  const Found found = ReadAll(c.kind, c.bytes);
  EXPECT_EQ(found.error, c.error);
  EXPECT_EQ(found.notes, c.notes);
  EXPECT_EQ(found.origins, c.origins);
  ASSERT_EQ(found.screens.size(), c.screens.size());
  for (std::size_t i = 0; i < c.screens.size(); ++i)
    EXPECT_TRUE(found.screens[i] == *c.screens[i]) << "screen " << i;
}

TEST(TapeKind, SignatureFirstThenExtension) {
  const Bytes tzx = b::TzxHeader();
  const Bytes pzx = b::PzxHeader();
  const Bytes csw = b::CswSignature(1, 1);
  const struct {
    const char* name;
    Bytes head;
    std::optional<Kind> kind;
  } cases[] = {
      {"game.tap", {}, Kind::kTap},
      {"GAME.TZX", {}, Kind::kTzx},
      {"side b.Pzx", {}, Kind::kPzx},
      {"dir/rec.CSW", {}, Kind::kCsw},
      {"screen.scr", tzx, Kind::kTzx},
      {"noname", pzx, Kind::kPzx},
      {"game.tap", csw, Kind::kCsw},
      {"game.tzx", Bytes(csw.begin(), csw.begin() + 22), Kind::kTzx},  // signature cut: by name
      {"game.csw", b::Text("ZXTape!"), Kind::kCsw},
      {"dir.tap/game", {}, std::nullopt},
      {"game.tap.gz", {}, std::nullopt},
      {"tap", {}, std::nullopt},
      {"dir/.tap", {}, std::nullopt},  // a hidden file, as LowerExtension has it
      {"game.txt", b::Text("PZX"), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KindOf(c.name, c.head.data(), c.head.size()), c.kind) << c.name;
}

TEST(TapReader, ScreensThenDamage) {
  const Bytes two = b::Tap({Data(ScreenA()), Data(ScreenB())});
  const Bytes cut = b::Tap({Data(ScreenA()), b::CodeHeader("x", 6912), Data(ScreenB())});
  const ReadCase cases[] = {
      {"headers, screens and other blocks",
       Kind::kTap,
       b::Tap({b::CodeHeader("title", 6912),
               Data(ScreenA()),
               b::TapeData(0xFF, {1, 2, 3}),
               {},
               Data(ScreenB(), 0x00),
               Bytes(6913, 0),
               Bytes(6915, 0)}),
       {&ScreenA(), &ScreenB()},
       {"block 2", "block 5"},
       "",
       {"block 7: 6913 bytes that are no picture (code or data)"}},
      {"cut inside its last block",
       Kind::kTap,
       Bytes(cut.begin(), cut.end() - 100),
       {&ScreenA()},
       {"block 1"},
       Damage(3, 2 + 6914 + 2 + 19)},
      {"a stray byte at the end",
       Kind::kTap,
       Cat({two, {0x07}}),
       {&ScreenA(), &ScreenB()},
       {"block 1", "block 2"},
       Damage(3, 2 * (2 + 6914))},
      {"a length alone at the end",
       Kind::kTap,
       Cat({two, {0x02, 0x1B}}),
       {&ScreenA(), &ScreenB()},
       {"block 1", "block 2"},
       Damage(3, 2 * (2 + 6914))},
      {"empty", Kind::kTap, {}, {}, {}, ""},
      {"the last block a byte short: its checksum",
       Kind::kTap,
       Bytes(two.begin(), two.end() - 1),
       {&ScreenA(), &ScreenB()},
       {"block 1", "block 2"},
       "",
       {"block 2 at byte 6916 ends before its checksum byte; its screen is taken without it"}},
      {"the only block a byte short",
       Kind::kTap,
       Bytes(two.begin(), two.begin() + 2 + 6913),
       {&ScreenA()},
       {"block 1"},
       "",
       {"block 1 at byte 0 ends before its checksum byte; its screen is taken without it"}},
      {"the last block two bytes short: a screen byte",
       Kind::kTap,
       Bytes(two.begin(), two.end() - 2),
       {&ScreenA()},
       {"block 1"},
       Damage(2, 2 + 6914)},
  };
  for (const ReadCase& c : cases) ExpectRead(c);
}

// Blocks of every kind that holds no screen, each made to the length its kind defines. Their
// contents are 0xEE, an unknown ID with a huge length, so that a wrong step is damage.
Bytes Of(const Screen& s, std::size_t from = 0, std::size_t to = kScreenBytes) {
  return Bytes(s.begin() + from, s.begin() + to);
}
Bytes Pixels(const Screen& s) { return Of(s, 0, kPixelBytes); }
Bytes Attributes(const Screen& s) { return Of(s, kPixelBytes); }
// `s`, then the first `n` bytes of code, as a block that loads on past the screen.
Bytes Longer(const Screen& s, std::size_t n) { return Cat({Of(s), Of(test::CodeScreen(3), 0, n)}); }
Screen PixelsOnly(const Screen& s) {
  Screen plain = s;
  std::fill(plain.begin() + kPixelBytes, plain.end(), kPlainAttribute);
  return plain;
}
Screen Unlit(const Screen& s) {
  Screen unlit = s;
  std::fill(unlit.begin() + kPixelBytes, unlit.end(), 0);
  return unlit;
}
std::string NoPicture(const std::string& blocks, int bytes, bool noise) {
  return blocks + ": " + std::to_string(bytes) + " bytes that are no picture (" +
         (noise ? "encrypted or packed" : "code or data") + ")";
}

// Each shape of block a screen comes in, and the code and noise of the same sizes.
TEST(TapReader, ScreensByTheShapeAndBytesOfTheirBlocks) {
  static const Screen code = test::CodeScreen(5);
  static const Screen noise = test::RandomScreen(5);
  static const Screen plain = PixelsOnly(ScreenA());
  static const Screen unlit = Unlit(ScreenA());
  static const Screen scrambled = test::Scrambled(ScreenB());
  const auto data = [](const Bytes& d) { return b::TapeData(0xFF, d); };
  const ReadCase cases[] = {
      {"a header at 16384 over a longer block",
       Kind::kTap,
       b::Tap({b::CodeHeader("s", 7412), data(Longer(ScreenA(), 500))}),
       {&ScreenA()},
       {"block 2, the first 6912 of 7412 bytes"},
       ""},
      {"a header of 6912 over a longer block",
       Kind::kTap,
       b::Tap({b::CodeHeader("s", 6912), data(Longer(ScreenA(), 34))}),
       {&ScreenA()},
       {"block 2, the first 6912 of 6946 bytes"},
       ""},
      {"a header of 6144: pixels drawn black on white",
       Kind::kTap,
       b::Tap({b::CodeHeader("s", 6144), data(Pixels(ScreenA()))}),
       {&plain},
       {"block 2, a picture without attributes"},
       ""},
      {"a header elsewhere than 16384",
       Kind::kTap,
       b::Tap({b::CodeHeader("s", 7412, 32768), data(Longer(ScreenA(), 500))}),
       {},
       {},
       ""},
      {"a header over code: kept",
       Kind::kTap,
       b::Tap({b::CodeHeader("s", 6912), data(Of(code))}),
       {&code},
       {"block 2"},
       ""},
      {"a header over random bytes",
       Kind::kTap,
       b::Tap({b::CodeHeader("s", 6912), data(Of(noise))}),
       {},
       {},
       "",
       {NoPicture("block 2", 6912, true)}},
      {"6912 bytes of code: kept", Kind::kTap, b::Tap({data(Of(code))}), {&code}, {"block 1"}, ""},
      {"6912 random bytes",
       Kind::kTap,
       b::Tap({data(Of(noise))}),
       {},
       {},
       "",
       {NoPicture("block 1", 6912, true)}},
      {"a near-screen block of a drawing",
       Kind::kTap,
       b::Tap({data(Longer(ScreenA(), 88))}),
       {&ScreenA()},
       {"block 1, the first 6912 of 7000 bytes"},
       ""},
      {"near-screen blocks of code and of random bytes",
       Kind::kTap,
       b::Tap({data(Cat({Of(code), {1}})), data(Cat({Of(noise), {1, 2, 3}}))}),
       {},
       {},
       "",
       {NoPicture("block 1", 6913, false), NoPicture("block 2", 6915, true)}},
      {"7001 bytes: no near-screen block",
       Kind::kTap,
       b::Tap({data(Longer(ScreenA(), 89))}),
       {},
       {},
       ""},
      {"picture and attributes side by side",
       Kind::kTap,
       b::Tap({data(Pixels(ScreenA())), data(Attributes(ScreenA()))}),
       {&ScreenA()},
       {"blocks 1 and 2, picture and attributes"},
       ""},
      {"attributes, another block, then the picture",
       Kind::kTap,
       b::Tap({data(Attributes(ScreenB())), data({1, 2, 3}), data(Pixels(ScreenB()))}),
       {&ScreenB()},
       {"blocks 1 and 3, attributes and picture"},
       ""},
      {"bare picture and attributes, without flag and checksum, apart",
       Kind::kTap,
       b::Tap({Pixels(ScreenB()), b::TapeData(0xFF, {1, 2, 3}), Attributes(ScreenB())}),
       {&ScreenB()},
       {"blocks 1 and 3, picture and attributes"},
       ""},
      {"a picture alone", Kind::kTap, b::Tap({data(Pixels(ScreenA()))}), {}, {}, ""},
      {"a scrambled picture and its attributes",
       Kind::kTap,
       b::Tap({data(Pixels(scrambled)), data(Attributes(scrambled))}),
       {},
       {},
       "",
       {NoPicture("blocks 1 and 2", 6912, false)}},
      {"a drawing under attributes of 0",
       Kind::kTap,
       b::Tap({data(Of(unlit))}),
       {&unlit},
       {"block 1"},
       "",
       {"block 1: every cell's ink and paper are one colour, which hides its pixels "
        "(--no-attributes shows them)"}},
  };
  for (const ReadCase& c : cases) ExpectRead(c);
}

// The same shapes in every kind of tape: TZX standard, turbo and pure data blocks, PZX data
// blocks and a CSW recording.
TEST(TapeReader, ScreenShapesInEveryKindOfTape) {
  const std::vector<Bytes> blocks = {
      b::CodeHeader("s", 7412), b::TapeData(0xFF, Longer(ScreenA(), 500)),
      b::TapeData(0xFF, Pixels(ScreenB())), b::TapeData(0xFF, Attributes(ScreenB()))};
  const auto tzx = [&](Bytes (*block)(const Bytes&)) {
    Bytes t = b::TzxHeader();
    for (const Bytes& d : blocks) b::Append(t, block(d));
    return t;
  };
  Bytes pzx = b::PzxHeader();
  for (const Bytes& d : blocks) b::Append(pzx, b::PzxData(d));
  b::Pulses pulses{b::kSecond};
  for (const Bytes& d : blocks) b::Encode(pulses, d, b::kStandardTiming);
  const struct {
    const char* name;
    Kind kind;
    Bytes tape;
  } tapes[] = {
      {"TZX standard", Kind::kTzx, tzx(b::TzxStandard)},
      {"TZX turbo", Kind::kTzx, tzx(b::TzxTurbo)},
      {"TZX pure data", Kind::kTzx, tzx(b::TzxPureData)},
      {"PZX", Kind::kPzx, pzx},
      {"CSW", Kind::kCsw, b::CswV1(pulses, 44100)},
  };
  for (const auto& t : tapes)
    ExpectRead({t.name,
                t.kind,
                t.tape,
                {&ScreenA(), &ScreenB()},
                {"block 2, the first 6912 of 7412 bytes", "blocks 3 and 4, picture and attributes"},
                ""});
}

struct OtherBlock {
  const char* name;
  Bytes bytes;
};

Bytes Id(std::uint8_t id, const Bytes& rest) { return Cat({{id}, rest}); }
Bytes Fill(std::size_t n) { return Bytes(n, 0xEE); }
Bytes Le(std::uint64_t v, int bytes) {
  Bytes out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

std::vector<OtherBlock> OtherBlocks() {
  b::Pulses noise = b::Noise(3000);
  return {
      {"0x12 pure tone", Id(0x12, Cat({Le(2168, 2), Le(3223, 2)}))},
      {"0x13 pulses", Id(0x13, Cat({{3}, Le(667, 2), Le(735, 2), Le(0xEEEE, 2)}))},
      {"0x15 recording of noise", b::TzxDirect(noise, 79)},
      {"0x16 old C64 data", Id(0x16, Cat({Le(40, 4), Fill(40)}))},
      {"0x17 old C64 turbo data", Id(0x17, Cat({Le(30, 4), Fill(30)}))},
      {"0x18 recording of noise", b::TzxCsw(noise, 44100, true)},
      {"0x19 of four symbols", b::TzxGeneralized(Fill(6914 * 2), 6914 * 8, 4)},
      {"0x19 too short for a screen", b::TzxGeneralized(Fill(19), 19 * 8, 2)},
      {"0x20 pause", Id(0x20, Le(1000, 2))},
      {"0x21 group start", Id(0x21, Cat({{5}, b::Text("Intro")}))},
      {"0x22 group end", {0x22}},
      {"0x23 jump", Id(0x23, Le(2, 2))},
      {"0x24 loop start", Id(0x24, Le(3, 2))},
      {"0x25 loop end", {0x25}},
      {"0x26 call sequence", Id(0x26, Cat({Le(3, 2), Fill(6)}))},
      {"0x27 return", {0x27}},
      {"0x28 select", Id(0x28, Cat({Le(9, 2), {1}, Le(1, 2), {5}, b::Text("Start")}))},
      {"0x2A stop in 48K mode", Id(0x2A, Le(0, 4))},
      {"0x2B signal level", Id(0x2B, Cat({Le(1, 4), {1}}))},
      {"0x30 text", b::TzxText("made here")},
      {"0x31 message", Id(0x31, Cat({{5, 7}, b::Text("Press a")}))},
      {"0x32 archive info",
       Id(0x32, Cat({Le(13, 2), {2, 0x00, 4}, b::Text("Game"), {0x02, 4}, b::Text("Zxpx")}))},
      {"0x33 hardware", Id(0x33, Cat({{2}, Fill(6)}))},
      {"0x34 old emulation info", Id(0x34, Fill(8))},
      {"0x35 custom info", Id(0x35, Cat({b::Text("POKEs           "), Le(12, 4), Fill(12)}))},
      {"0x40 old snapshot", Id(0x40, Cat({{0}, Le(300, 3), Fill(300)}))},
      {"0x5A glue", Id(0x5A, Cat({b::Text("XTape!"), {0x1A, 1, 20}}))},
      {"unknown 0x7E", Id(0x7E, Cat({Le(25, 4), Fill(25)}))},
  };
}

std::string Unknown(int block, std::size_t at) {
  return "block " + std::to_string(block) + " at byte " + std::to_string(at) +
         ": unknown TZX block 0x7E passed over";
}

// Only a block of an unknown kind, which might have held a screen, is worth a note.
TEST(TzxReader, StepsOverEveryOtherKindOfBlock) {
  const Bytes a = b::TzxStandard(Data(ScreenA()));
  for (const OtherBlock& other : OtherBlocks()) {
    std::vector<std::string> notes;
    if (other.bytes[0] == 0x7E)
      notes = {Unknown(1, 10), "1 more TZX block of an unknown kind passed over"};
    ExpectRead({other.name,
                Kind::kTzx,
                Cat({b::TzxHeader(), other.bytes, a, other.bytes, b::TzxTurbo(Data(ScreenB()))}),
                {&ScreenA(), &ScreenB()},
                {"block 2", "block 4"},
                "",
                notes});
  }
}

TEST(TzxReader, ScreensAmongOtherBlocksThenDamage) {
  const Bytes tape = Cat({b::TzxHeader(),
                          b::TzxText("made here"),
                          b::TzxStandard(b::CodeHeader("title", 6912)),
                          b::TzxStandard(Data(ScreenA())),
                          Id(0x32, Cat({Le(7, 2), {1, 0x00, 4}, b::Text("Game")})),
                          Id(0x21, Cat({{4}, b::Text("Main")})),
                          b::TzxTurbo(Data(ScreenB())),
                          b::TzxTurbo(b::TapeData(0x42, Bytes(100, 1))),
                          {0x22},
                          Id(0x20, Le(2000, 2)),
                          Id(0x7E, Cat({Le(3, 4), Fill(3)})),
                          b::TzxPureData(Data(ScreenA(), 0x17))});
  const std::vector<const Screen*> all = {&ScreenA(), &ScreenB(), &ScreenA()};
  const std::vector<std::string> origins = {"block 3", "block 6", "block 11"};
  const std::vector<std::string> unknown = {
      Unknown(10, tape.size() - b::TzxPureData(Data(ScreenA(), 0x17)).size() - 8)};
  const Bytes last = b::TzxStandard(Data(ScreenB()));
  const ReadCase cases[] = {
      {"whole", Kind::kTzx, tape, all, origins, "", unknown},
      {"cut inside a data block", Kind::kTzx, Cat({tape, Bytes(last.begin(), last.end() - 1)}), all,
       origins, Damage(12, tape.size()), unknown},
      {"cut inside the fixed fields", Kind::kTzx, Cat({tape, {0x11, 0x78, 0x08, 0x9B}}), all,
       origins, Damage(12, tape.size()), unknown},
      {"an ID alone", Kind::kTzx, Cat({tape, {0x32}}), all, origins, Damage(12, tape.size()),
       unknown},
      {"an unknown block longer than the file", Kind::kTzx,
       Cat({tape, Id(0x7E, Cat({Le(1000, 4), Fill(10)}))}), all, origins,
       "block 12 at byte " + std::to_string(tape.size()) +
           ", an unknown TZX block 0x7E, runs past the end of the file",
       unknown},
      {"an unknown block cut in its length", Kind::kTzx, Cat({tape, {0x7E, 0x10, 0x00}}), all,
       origins,
       "block 12 at byte " + std::to_string(tape.size()) +
           ", an unknown TZX block 0x7E, runs past the end of the file",
       unknown},
      {"header only", Kind::kTzx, b::TzxHeader(), {}, {}, ""},
      {"header cut",
       Kind::kTzx,
       b::Text("ZXTape!\x1a\x01"),
       {},
       {},
       "the TZX header runs past the end of the file"},
      {"not a TZX",
       Kind::kTzx,
       b::Tap({Data(ScreenA())}),
       {},
       {},
       "not a TZX file: no ZXTape! signature"},
  };
  for (const ReadCase& c : cases) ExpectRead(c);
}

TEST(TzxReader, GeneralizedDataOfTwoSymbolsIsReadAsBits) {
  ExpectRead({"two-symbol screen",
              Kind::kTzx,
              Cat({b::TzxHeader(), b::TzxGeneralized(Data(ScreenA()), 6914 * 8, 2),
                   b::TzxGeneralized(Data(ScreenB()), 6914 * 8, 2)}),
              {&ScreenA(), &ScreenB()},
              {"block 1", "block 2"},
              ""});
}

TEST(PzxReader, DataAndPulseBlocksThenDamage) {
  b::Pulses pilot;
  b::Encode(pilot, {}, b::kStandardTiming);
  pilot.pop_back();  // the pilot and sync before a DATA block, as PZX files store them
  b::Pulses puls{b::kSecond};
  b::Encode(puls, Data(ScreenB()), b::kStandardTiming);
  const Bytes tape =
      Cat({b::PzxHeader(), b::PzxBlock("BRWS", b::Text("Side A")), b::PzxPulses(pilot),
           b::PzxData(Data(ScreenA())), b::PzxBlock("PAUS", Le(3500000, 4)), b::PzxPulses(puls),
           b::PzxData(b::TapeData(0x42, Bytes(100, 1))), b::PzxBlock("XTRA", Fill(9)),
           b::PzxData(Data(ScreenA(), 0x00))});
  const std::vector<const Screen*> all = {&ScreenA(), &ScreenB(), &ScreenA()};
  const std::vector<std::string> origins = {"block 3", "block 5", "block 8"};
  const ReadCase cases[] = {
      {"whole", Kind::kPzx, tape, all, origins, ""},
      {"cut inside a block", Kind::kPzx, Cat({tape, b::PzxBlock("BRWS", Fill(9)), {'P', 'U'}}), all,
       origins, Damage(10, tape.size() + 17)},
      {"a block longer than the file", Kind::kPzx,
       Cat({tape, b::Text("DATA"), Le(20, 4), Fill(19)}), all, origins, Damage(9, tape.size())},
      {"DATA of a screen's bits but cut short",
       Kind::kPzx,
       Cat({b::PzxHeader(),
            [] {
              Bytes d = b::PzxData(Data(ScreenA()));
              d.resize(d.size() - 1);
              d[4] = static_cast<std::uint8_t>(d[4] - 1);  // the block's size, still in the file
              return d;
            }()}),
       {},
       {},
       ""},
      {"header only", Kind::kPzx, b::PzxHeader(), {}, {}, ""},
      {"header cut",
       Kind::kPzx,
       Bytes(tape.begin(), tape.begin() + 12),
       {},
       {},
       "the PZX header runs past the end of the file"},
      {"not a PZX", Kind::kPzx, b::TzxHeader(), {}, {}, "not a PZX file: no PZXT header"},
  };
  for (const ReadCase& c : cases) ExpectRead(c);
}

// A recording of a header, screen A, a short block and screen B, after a second of silence;
// `timing` is the loader's.
b::Pulses Recording(const b::Timing& timing) {
  b::Pulses p{b::kSecond};
  b::Encode(p, b::CodeHeader("title", 6912), timing);
  b::Encode(p, Data(ScreenA()), timing);
  b::Encode(p, b::TapeData(0x42, Bytes(100, 1)), timing);
  b::Encode(p, Data(ScreenB()), timing);
  return p;
}

struct Container {
  const char* name;
  Kind kind;
  Bytes (*make)(const b::Pulses&);
  // The screens of the recording are A and B; a TZX has screen A after it, in a data block.
  std::vector<std::string> origins;
};

const Container kContainers[] = {
    {"CswV1Rle44100",
     Kind::kCsw,
     [](const b::Pulses& p) { return b::CswV1(p, 44100); },
     {"block 2", "block 4"}},
    {"CswV2Rle44100",
     Kind::kCsw,
     [](const b::Pulses& p) { return b::CswV2(p, 44100, false); },
     {"block 2", "block 4"}},
    {"CswV2ZRle48000",
     Kind::kCsw,
     [](const b::Pulses& p) { return b::CswV2(p, 48000, true); },
     {"block 2", "block 4"}},
    {"Tzx15At79TStates",
     Kind::kTzx,
     [](const b::Pulses& p) {
       return Cat({b::TzxHeader(), b::TzxText("rec"), b::TzxDirect(p, 79),
                   b::TzxStandard(Data(ScreenA()))});
     },
     {"block 2", "block 2", "block 3"}},
    {"Tzx18Rle",
     Kind::kTzx,
     [](const b::Pulses& p) {
       return Cat({b::TzxHeader(), b::TzxCsw(p, 44100, false), b::TzxStandard(Data(ScreenA()))});
     },
     {"block 1", "block 1", "block 2"}},
    {"Tzx18ZRle",
     Kind::kTzx,
     [](const b::Pulses& p) {
       return Cat({b::TzxHeader(), b::TzxText("rec"), b::TzxCsw(p, 44100, true),
                   b::TzxStandard(Data(ScreenA()))});
     },
     {"block 2", "block 2", "block 3"}},
    {"PzxPuls",
     Kind::kPzx,
     [](const b::Pulses& p) {
       return Cat({b::PzxHeader(), b::PzxPulses(p), b::PzxData(Data(ScreenA()))});
     },
     {"block 1", "block 1", "block 2"}},
};

struct NamedTiming {
  const char* name;
  b::Timing timing;
};
void PrintTo(const Container& c, std::ostream* os) { *os << c.name; }
void PrintTo(const NamedTiming& t, std::ostream* os) { *os << t.name; }
const NamedTiming kTimings[] = {{"Standard", b::kStandardTiming}, {"Turbo", b::kTurboTiming}};

class Recordings : public ::testing::TestWithParam<std::tuple<Container, NamedTiming>> {};

TEST_P(Recordings, DecodeToTheScreensEncoded) {
  const auto& [container, timing] = GetParam();
  std::vector<const Screen*> screens = {&ScreenA(), &ScreenB()};
  if (container.origins.size() == 3) screens.push_back(&ScreenA());
  ExpectRead({container.name, container.kind, container.make(Recording(timing.timing)), screens,
              container.origins, ""});
}

INSTANTIATE_TEST_SUITE_P(ContainersAndTimings, Recordings,
                         ::testing::Combine(::testing::ValuesIn(kContainers),
                                            ::testing::ValuesIn(kTimings)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

TEST(Recordings, DecodeThroughCoarseSamplingAndJitter) {
  const struct {
    const char* name;
    b::Timing timing;
    std::uint32_t rate;
    int jitter;  // percent
  } cases[] = {
      {"standard at 22050 Hz, 10%", b::kStandardTiming, 22050, 10},
      {"turbo at 22050 Hz, 10%", b::kTurboTiming, 22050, 10},
      {"turbo at 44100 Hz, 15%", b::kTurboTiming, 44100, 15},
  };
  for (const auto& c : cases) {
    b::Pulses p = Recording(c.timing);
    b::Jitter(p, c.jitter);
    ExpectRead({c.name,
                Kind::kCsw,
                b::CswV1(p, c.rate),
                {&ScreenA(), &ScreenB()},
                {"block 2", "block 4"},
                ""});
  }
}

TEST(Recordings, NothingDecodableIsNoScreenAndNoError) {
  const b::Pulses noise = b::Noise(200000);
  b::Pulses tone_then_noise;
  b::Encode(tone_then_noise, {}, b::kStandardTiming);
  tone_then_noise.pop_back();
  tone_then_noise.insert(tone_then_noise.end(), noise.begin(), noise.end());
  b::Pulses long_block{b::kSecond};
  b::Encode(long_block, b::TapeData(0xFF, Bytes(6913, 0x5A)), b::kStandardTiming);
  const ReadCase cases[] = {
      {"CSW of noise", Kind::kCsw, b::CswV1(noise, 44100), {}, {}, ""},
      {"Z-RLE CSW of noise", Kind::kCsw, b::CswV2(noise, 44100, true), {}, {}, ""},
      {"CSW of a tone, sync and noise", Kind::kCsw, b::CswV1(tone_then_noise, 44100), {}, {}, ""},
      {"CSW of a block one byte too long, all one byte",
       Kind::kCsw,
       b::CswV1(long_block, 44100),
       {},
       {},
       "",
       {"block 1: 6913 bytes that are no picture (code or data)"}},
      {"CSW of nothing", Kind::kCsw, b::CswV1({}, 44100), {}, {}, ""},
      {"TZX 0x15 of noise", Kind::kTzx, Cat({b::TzxHeader(), b::TzxDirect(noise, 79)}), {}, {}, ""},
      {"TZX 0x15 of 0 T-states a sample",
       Kind::kTzx,
       Cat({b::TzxHeader(),
            [&] {
              Bytes block = b::TzxDirect(Recording(b::kStandardTiming), 79);
              block[1] = block[2] = 0;
              return block;
            }()}),
       {},
       {},
       ""},
      {"TZX 0x18 of noise",
       Kind::kTzx,
       Cat({b::TzxHeader(), b::TzxCsw(noise, 44100, false)}),
       {},
       {},
       ""},
      {"PZX PULS of noise", Kind::kPzx, Cat({b::PzxHeader(), b::PzxPulses(noise)}), {}, {}, ""},
  };
  for (const ReadCase& c : cases) ExpectRead(c);
}

Bytes CutAt(const Bytes& bytes, int percent) {
  return Bytes(bytes.begin(), bytes.begin() + bytes.size() * percent / 100);
}

// Three screens at the standard timing, each after a second of silence, the last `end` long
// (a second of silence, or none when the recording stops with its last bit).
b::Pulses ThreeScreens(std::uint32_t end = b::kSecond) {
  b::Pulses p{b::kSecond};
  b::Encode(p, Data(ScreenA()), b::kStandardTiming);
  b::Encode(p, Data(ScreenB()), b::kStandardTiming);
  b::Encode(p, Data(ScreenA(), 0x00), b::kStandardTiming, end);
  return p;
}

// A file cut inside its recording still gives the screens before the cut; a CSW, which has no
// length to cut, is known cut by a last block that stops before its end (inside its pilot, before
// its first byte, or failing the loader's XOR check) or by Z-RLE data that stops short.
TEST(Recordings, ACutOrDamagedRecordingGivesTheScreensBeforeItThenDamage) {
  const b::Pulses three = ThreeScreens();
  const std::size_t third_pilot = three.size() - 1 - (6914 * 16 + 2) - 3223;
  const auto cut_pulses = [&](std::size_t n) {
    return b::CswV1(b::Pulses(three.begin(), three.begin() + n), 44100);
  };
  const Bytes tzx_csw = Cat({b::TzxHeader(), b::TzxCsw(three, 44100, false)});
  const Bytes tzx_zrle = Cat({b::TzxHeader(), b::TzxCsw(three, 44100, true)});
  const Bytes tzx_direct = Cat({b::TzxHeader(), b::TzxDirect(three, 79)});
  const Bytes pzx = Cat({b::PzxHeader(), b::PzxPulses(three)});
  const Bytes csw = b::CswV1(three, 44100);
  Bytes bad_check = b::CswV2(three, 44100, true);
  bad_check.back() ^= 1;  // zlib's check of the inflated bytes
  Bytes tzx_bad_check = tzx_zrle;
  tzx_bad_check.back() ^= 1;
  const std::vector<const Screen*> two = {&ScreenA(), &ScreenB()};
  const std::vector<const Screen*> all = {&ScreenA(), &ScreenB(), &ScreenA()};
  const std::string tzx_cut = Damage(1, 10);
  const std::string csw_cut = "block 3 runs past the end of the file";
  const ReadCase cases[] = {
      {"TZX 0x18 at 90%", Kind::kTzx, CutAt(tzx_csw, 90), two, {"block 1", "block 1"}, tzx_cut},
      {"TZX 0x18 of Z-RLE at 90%",
       Kind::kTzx,
       CutAt(tzx_zrle, 90),
       two,
       {"block 1", "block 1"},
       tzx_cut},
      {"TZX 0x18 inside its CSW fields",
       Kind::kTzx,
       Bytes(tzx_csw.begin(), tzx_csw.begin() + 20),
       {},
       {},
       tzx_cut},
      {"TZX 0x18 of Z-RLE failing zlib's check",
       Kind::kTzx,
       tzx_bad_check,
       all,
       {"block 1", "block 1", "block 1"},
       "block 1 at byte 10: its CSW data is damaged"},
      {"TZX 0x15 at 90%", Kind::kTzx, CutAt(tzx_direct, 90), two, {"block 1", "block 1"}, tzx_cut},
      {"PZX PULS at 90%", Kind::kPzx, CutAt(pzx, 90), two, {"block 1", "block 1"}, Damage(1, 16)},
      {"CSW at 99%", Kind::kCsw, CutAt(csw, 99), two, {"block 1", "block 2"}, csw_cut},
      {"CSW at 90%",
       Kind::kCsw,
       CutAt(b::CswV2(three, 44100, false), 90),
       two,
       {"block 1", "block 2"},
       csw_cut},
      {"CSW at 30%", Kind::kCsw, CutAt(csw, 30), {}, {}, "block 1 runs past the end of the file"},
      {"CSW of Z-RLE at 90%",
       Kind::kCsw,
       CutAt(b::CswV2(three, 44100, true), 90),
       two,
       {"block 1", "block 2"},
       csw_cut},
      {"CSW of Z-RLE failing zlib's check",
       Kind::kCsw,
       bad_check,
       all,
       {"block 1", "block 2", "block 3"},
       "the Z-RLE data is damaged at block 4"},
      {"CSW inside a pilot tone",
       Kind::kCsw,
       cut_pulses(third_pilot + 1000),
       two,
       {"block 1", "block 2"},
       csw_cut},
      {"CSW just after a sync",
       Kind::kCsw,
       cut_pulses(third_pilot + 3225),
       two,
       {"block 1", "block 2"},
       csw_cut},
      {"CSW inside the long pulse of a pause",
       Kind::kCsw,
       Bytes(csw.begin(), csw.end() - 2),
       all,
       {"block 1", "block 2", "block 3"},
       "the recording runs past the end of the file"},
      {"CSW that stops with a pulse of 1 ms after the last bit",
       Kind::kCsw,
       b::CswV1(ThreeScreens(3500), 44100),
       all,
       {"block 1", "block 2", "block 3"},
       ""},
      {"CSW that stops with the last bit",
       Kind::kCsw,
       b::CswV1(ThreeScreens(0), 44100),
       all,
       {"block 1", "block 2", "block 3"},
       ""},
  };
  for (const ReadCase& c : cases) ExpectRead(c);
}

// The standard pilot pulse is only 1.27 one-bit pulses long, so a pilot that follows the last
// bit without a pause of its own must be told from more bits by its length and evenness.
TEST(Recordings, BlocksWithNoPauseBetweenThemAreEachRead) {
  const struct {
    const char* name;
    b::Timing timing;
    std::uint32_t gap;  // T-states of silence between the blocks
    std::uint32_t rate;
    int jitter;  // percent
  } cases[] = {
      {"standard, no pause", b::kStandardTiming, 0, 44100, 0},
      {"standard, 1 ms", b::kStandardTiming, 3500, 44100, 0},
      {"standard, 2 ms", b::kStandardTiming, 7000, 44100, 0},
      {"turbo, no pause", b::kTurboTiming, 0, 44100, 0},
      {"turbo, 1 ms", b::kTurboTiming, 3500, 44100, 0},
      {"standard, no pause, 22050 Hz and 10% jitter", b::kStandardTiming, 0, 22050, 10},
      {"turbo, 1 ms, 10% jitter", b::kTurboTiming, 3500, 44100, 10},
  };
  for (const auto& c : cases) {
    b::Pulses p{b::kSecond};
    b::Encode(p, b::CodeHeader("", 6912), c.timing, c.gap);
    b::Encode(p, Data(ScreenA()), c.timing, c.gap);
    b::Encode(p, b::TapeData(0x42, Bytes(100, 1)), c.timing, c.gap);
    b::Encode(p, Data(ScreenB()), c.timing);
    b::Jitter(p, c.jitter);
    const std::string name = c.name;
    ExpectRead({(name + ", CSW").c_str(),
                Kind::kCsw,
                b::CswV1(p, c.rate),
                {&ScreenA(), &ScreenB()},
                {"block 2", "block 4"},
                ""});
    ExpectRead({(name + ", PZX").c_str(),
                Kind::kPzx,
                Cat({b::PzxHeader(), b::PzxPulses(p)}),
                {&ScreenA(), &ScreenB()},
                {"block 1", "block 1"},
                ""});
  }
}

// Z-RLE of screen A, `long_pulses` pulses of 256 samples each, then screen B, deflated piece by
// piece.
Bytes ZRleWithLongPulses(std::size_t long_pulses) {
  b::Pulses a{b::kSecond};
  b::Encode(a, Data(ScreenA()), b::kStandardTiming);
  b::Pulses b_pulses{b::kSecond};
  b::Encode(b_pulses, Data(ScreenB()), b::kStandardTiming);
  Bytes piece;
  for (int i = 0; i < 4096; ++i) piece.insert(piece.end(), {0, 0, 1, 0, 0});
  z_stream z{};
  deflateInit(&z, 1);
  Bytes out;
  const auto put = [&](const Bytes& in, int flush) {
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    std::uint8_t buffer[16384];
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
  };
  put(b::CswRle(a, 44100), Z_NO_FLUSH);
  for (std::size_t n = 0; n < long_pulses; n += 4096) put(piece, Z_NO_FLUSH);
  put(b::CswRle(b_pulses, 44100), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// Recordings past a bound are not decoded, and the tape is not damaged for that.
TEST(Recordings, ALimitIsANoteNotDamage) {
  Bytes csw = b::CswV2({}, 44100, true);
  csw.resize(csw.size() - b::Zlib(b::CswRle({}, 44100)).size());
  b::Append(csw, ZRleWithLongPulses(kMaxEntryBytes / 5));
  ExpectRead({"CSW of Z-RLE inflating past its bound",
              Kind::kCsw,
              csw,
              {&ScreenA()},
              {"block 1"},
              "",
              {"the recording inflates past the limit of 64 MiB; the rest is not decoded"}});

  b::Pulses a{b::kSecond};
  b::Encode(a, Data(ScreenA()), b::kStandardTiming);
  b::Pulses b_pulses{b::kSecond};
  b::Encode(b_pulses, Data(ScreenB()), b::kStandardTiming);
  Bytes endless;  // a tone of 1000-T-state pulses, each word pair 32767 of them
  for (std::uint64_t n = 0; n <= PulseDecoder::kMaxPulses; n += 0x7FFF) {
    b::Put16(endless, 0xFFFF);
    b::Put16(endless, 1000);
  }
  ExpectRead(
      {"PZX past the bound on pulses",
       Kind::kPzx,
       Cat({b::PzxHeader(), b::PzxPulses(a), b::PzxBlock("PULS", endless), b::PzxPulses(b_pulses)}),
       {&ScreenA()},
       {"block 1"},
       "",
       {"the recordings reach the limit of 67108864 pulses (six hours of loading); the "
        "rest is not decoded"}});
}

TEST(CswReader, HeaderProblemsAreErrors) {
  const Bytes good = b::CswV2({1000, 1000}, 44100, false);
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const std::string cut = "the CSW header runs past the end of the file";
  const ReadCase cases[] = {
      {"no signature",
       Kind::kCsw,
       b::Text("Compressed Square Wav!\x1a"),
       {},
       {},
       "not a CSW file: no Compressed Square Wave signature"},
      {"signature only", Kind::kCsw, b::CswSignature(2, 0), {}, {}, cut},
      {"version 1 header cut", Kind::kCsw, Cat({b::CswSignature(1, 1), Fill(6)}), {}, {}, cut},
      {"extension past the end", Kind::kCsw, Bytes(good.begin(), good.begin() + 0x36), {}, {}, cut},
      {"version 3", Kind::kCsw, with(0x17, 3), {}, {}, "CSW version 3 is not read"},
      {"compression 3", Kind::kCsw, with(0x21, 3), {}, {}, "CSW compression type 3 is not read"},
      {"sample rate 0",
       Kind::kCsw,
       Cat({b::CswSignature(1, 1), {0, 0, 1, 0, 0, 0, 0}}),
       {},
       {},
       "the CSW sample rate is 0"},
      {"no pulses", Kind::kCsw, good, {}, {}, ""},
  };
  for (const ReadCase& c : cases) ExpectRead(c);
}

// The readers keep no record per block, so a tape of many tiny blocks is walked to its end.
TEST(TapeReader, WalksManyTinyBlocks) {
  constexpr std::size_t kBlocks = 300000;
  Bytes tap(2 * kBlocks, 0);  // blocks of length 0
  b::Append(tap, b::Tap({Data(ScreenA())}));
  Bytes tzx = b::TzxHeader();
  tzx.resize(tzx.size() + kBlocks, 0x22);  // group ends
  b::Append(tzx, b::TzxStandard(Data(ScreenB())));
  Bytes unknown = b::TzxHeader();
  for (std::size_t i = 0; i < kBlocks; ++i) unknown.insert(unknown.end(), {0x7E, 0, 0, 0, 0});
  b::Append(unknown, b::TzxStandard(Data(ScreenB())));
  const ReadCase cases[] = {
      {"tap", Kind::kTap, tap, {&ScreenA()}, {"block 300001"}, ""},
      {"tzx", Kind::kTzx, tzx, {&ScreenB()}, {"block 300001"}, ""},
      {"tzx of unknown blocks",
       Kind::kTzx,
       unknown,
       {&ScreenB()},
       {"block 300001"},
       "",
       {Unknown(1, 10), "299999 more TZX blocks of unknown kinds passed over"}},
  };
  for (const ReadCase& c : cases) ExpectRead(c);
}

}  // namespace
}  // namespace zxpix::tape
