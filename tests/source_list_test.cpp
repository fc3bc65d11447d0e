// What a path becomes in the source list: which pictures, named how, from where; and what is
// passed over or refused. Every file is built here from our own bytes.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "samples.h"
#include "screen_fixtures.h"
#include "sources/SourceReader.h"
#include "tape_builders.h"
#include "test_util.h"

namespace zxpix {
namespace {

namespace b = test::build;
using Bytes = std::vector<std::uint8_t>;
using test::Screen;

using test::Rings;
using test::Testcard;

Screen Filled(std::uint8_t pixels, std::uint8_t attribute) {
  Screen s;
  std::fill_n(s.begin(), kPixelBytes, pixels);
  std::fill(s.begin() + kPixelBytes, s.end(), attribute);
  return s;
}
Bytes Of(const Screen& s) { return Bytes(s.begin(), s.end()); }

struct Listed {
  std::vector<std::string> names;         // "name | origin", or "! problem", or "- note"
  std::vector<Bytes> bytes;               // of each picture, empty for a file read later
  std::vector<std::uint64_t> full_sizes;  // of each picture
};

Listed List(const std::string& path, std::optional<Bytes> in_memory = std::nullopt,
            std::function<bool()> stop = {}) {
  Listed listed;
  std::unique_ptr<SourceReader> reader =
      in_memory ? std::make_unique<SourceReader>(path, std::move(*in_memory))
                : std::make_unique<SourceReader>(path);
  if (stop) reader->SetStop(std::move(stop));
  SourceScreen screen;
  std::string message;
  for (;;) {
    switch (reader->Next(&screen, &message)) {
      case SourceReader::Step::kEnd:
        return listed;
      case SourceReader::Step::kScreen:
        listed.names.push_back(screen.name + " | " + screen.origin);
        listed.bytes.push_back(screen.bytes ? *screen.bytes : Bytes());
        listed.full_sizes.push_back(screen.full_size);
        break;
      case SourceReader::Step::kProblem:
        listed.names.push_back("! " + message);
        break;
      case SourceReader::Step::kNote:
        listed.names.push_back("- " + message);
        break;
    }
  }
}

Bytes TwoScreenTap() {
  return b::Tap({b::TapeData(Filled(1, 0x07)), b::TapeData(Filled(2, 0x38))});
}
Bytes OneScreenTap() {
  return b::Tap({b::CodeHeader("s", kScreenBytes), b::TapeData(Filled(3, 0x47))});
}

b::Banks TwoScreens() { return b::Banks(Testcard(), Rings()); }

const b::DiskFile kBasic{"boot", 'B', 300, Bytes(300, 0x22)};
b::DiskFile ScreenFile(const std::string& name, const Screen& s) {
  return {name, 'C', kScreenBytes, Bytes(s.begin(), s.end())};
}

// SCREEN$ (a CODE file with its +3DOS header), a BASIC program, a headerless screen, a CODE
// file of a screen's size loaded elsewhere, a 48K snapshot kept as a file, and a blank file of a
// screen's size.
std::vector<b::Plus3File> Plus3Files() {
  Bytes screen = b::Plus3Header(kScreenBytes);
  b::Append(screen, Testcard());
  Bytes elsewhere = b::Plus3Header(kScreenBytes);
  elsewhere[18] = 0x00;
  elsewhere[19] = 0x80;
  elsewhere[127] += 0x40;  // the checksum, as the start address 0x4000 becomes 0x8000
  b::Append(elsewhere, Rings());
  Bytes basic = b::Plus3Header(300);
  basic[15] = 0;
  basic[127] -= 3;
  basic.resize(128 + 300, 0x22);
  return {{"SCREEN$", screen},
          {"DISK", basic},
          {"PIC.SCR", Of(Rings())},
          {"CODE.BIN", elsewhere},
          {"GAME.SNA", b::Sna48(b::Banks(Rings(), Rings()))},
          {"BLANK.BIN", Bytes(kScreenBytes, 0)}};
}

// The 48K from 16384 on, the screen first.
Bytes Snapshot48Memory(const Screen& s) {
  Bytes memory = Of(s);
  memory.resize(49152, 0x5A);
  return memory;
}

struct ReadCase {
  const char* name;
  std::string file;
  Bytes bytes;
  std::vector<const Screen*> screens;
  std::vector<std::string> origins;
};

std::vector<ReadCase> ReadCases() {
  const Bytes one_tap = b::Tap({b::CodeHeader("title", kScreenBytes), b::TapeData(Testcard())});
  const b::Banks banks = TwoScreens();
  const std::vector<b::DiskFile> files = {ScreenFile("first", Testcard()), kBasic,
                                          ScreenFile("second", Rings())};
  Bytes tzx = b::TzxHeader();
  b::Append(tzx, b::TzxText("made here"));
  b::Append(tzx, b::TzxStandard(b::CodeHeader("title", kScreenBytes)));
  b::Append(tzx, b::TzxStandard(b::TapeData(Testcard())));
  b::Append(tzx, b::TzxTurbo(b::TapeData(0x42, Bytes(100, 1))));  // a short loader block
  b::Append(tzx, b::TzxTurbo(b::TapeData(Rings())));
  b::Append(tzx, b::TzxPureData(b::TapeData(0x17, Bytes(Testcard().begin(), Testcard().end()))));
  Bytes no_screen_tzx = b::TzxHeader();
  b::Append(no_screen_tzx, b::TzxStandard(b::CodeHeader("game", 100)));
  b::Append(no_screen_tzx, b::TzxStandard(b::TapeData(0xFF, Bytes(100, 7))));
  return {
      {"tap, header and screen", "game.tap", one_tap, {&Testcard()}, {"block 2"}},
      {"tap, two screens",
       "two.TAP",
       b::Tap({b::TapeData(Testcard()), b::CodeHeader("x", 3), b::TapeData(0xFF, {1, 2, 3}),
               b::TapeData(Rings())}),
       {&Testcard(), &Rings()},
       {"block 1", "block 4"}},
      {"tap, no screen",
       "none.tap",
       b::Tap({b::CodeHeader("x", 3), b::TapeData(0xFF, {1, 2, 3})}),
       {},
       {}},
      {"tzx, standard, turbo and pure data blocks",
       "game.tzx",
       tzx,
       {&Testcard(), &Rings(), &Testcard()},
       {"block 3", "block 5", "block 6"}},
      {"tzx by its signature under another name",
       "game.scr",
       tzx,
       {&Testcard(), &Rings(), &Testcard()},
       {"block 3", "block 5", "block 6"}},
      {"tzx, no screen", "none.tzx", no_screen_tzx, {}, {}},
      {"gzipped tzx",
       "game.tzx.gz",
       b::Gzip(tzx),
       {&Testcard(), &Rings(), &Testcard()},
       {"block 3", "block 5", "block 6"}},
      {"bzip2 tap", "game.tap.bz2", b::Bzip2(one_tap), {&Testcard()}, {"block 2"}},
      {"gzipped trd",
       "disk.TRD.gz",
       b::Gzip(b::Trd(files)),
       {&Testcard(), &Rings()},
       {"entry 1, first.C", "entry 3, second.C"}},
      {"zip of two tapes, a snapshot and a text",
       "game.zip",
       b::Zip({{"readme.txt", b::Text("side A first")},
               {"side A.tap", one_tap},
               {"side B.TZX", no_screen_tzx},
               {"saved.z80", b::Z80V3(banks, 0x08, false)}}),
       {&Testcard(), &Rings()},
       {"side A.tap, block 2", "saved.z80, bank 7"}},
      {"sna 48K", "game.sna", b::Sna48(banks), {&Testcard()}, {"bank 5"}},
      {"sna 128K, bank 7 on display", "game.sna", b::Sna128(banks, 0x08), {&Rings()}, {"bank 7"}},
      {"sna 128K, bank 5 on display",
       "game.sna",
       b::Sna128(banks, 0x03),
       {&Testcard()},
       {"bank 5"}},
      {"z80 v1 compressed", "game.z80", b::Z80V1(banks, true), {&Testcard()}, {"bank 5"}},
      {"z80 v1 uncompressed", "game.z80", b::Z80V1(banks, false), {&Testcard()}, {"bank 5"}},
      {"z80 v3 128K compressed, bank 7",
       "game.z80",
       b::Z80V3(banks, 0x08, true),
       {&Rings()},
       {"bank 7"}},
      {"z80 v3 128K uncompressed, bank 5",
       "game.z80",
       b::Z80V3(banks, 0x10, false),
       {&Testcard()},
       {"bank 5"}},
      {"szx 128K, compressed bank 7 on display",
       "game.szx",
       b::Szx128(banks, 0x08),
       {&Rings()},
       {"bank 7"}},
      {"trd",
       "disk.trd",
       b::Trd(files),
       {&Testcard(), &Rings()},
       {"entry 1, first.C", "entry 3, second.C"}},
      {"scl",
       "disk.scl",
       b::Scl(files),
       {&Testcard(), &Rings()},
       {"entry 1, first.C", "entry 3, second.C"}},
      {"+3 dsk",
       "disk.dsk",
       b::Dsk(b::Plus3Sectors(Plus3Files()), false),
       {&Testcard(), &Rings(), &Rings()},
       {"file 1, SCREEN$", "file 3, PIC.SCR", "file 5, GAME.SNA, bank 5"}},
      // Real images list tracks that they leave unformatted at the end.
      {"+3 extended dsk, unformatted tracks at the end, no format in its first sector",
       "disk.DSK",
       b::Dsk(b::Plus3Sectors(Plus3Files(), false), true, 1, 2),
       {&Testcard(), &Rings(), &Rings()},
       {"file 1, SCREEN$", "file 3, PIC.SCR", "file 5, GAME.SNA, bank 5"}},
      {"+3 dsk, tracks listed but not stored",
       "disk.dsk",
       b::Dsk(b::Plus3Sectors(Plus3Files()), false, 1, 2),
       {&Testcard(), &Rings(), &Rings()},
       {"file 1, SCREEN$", "file 3, PIC.SCR", "file 5, GAME.SNA, bank 5"}},
      {"+3 dsk in a zip",
       "disks.zip",
       b::Zip({{"readme.txt", b::Text("disks")},
               {"a/disk.dsk", b::Dsk(b::Plus3Sectors(Plus3Files()), false)}}),
       {&Testcard(), &Rings(), &Rings()},
       {"a/disk.dsk, file 1, SCREEN$", "a/disk.dsk, file 3, PIC.SCR",
        "a/disk.dsk, file 5, GAME.SNA, bank 5"}},
      {"rzx of a compressed 128K z80 and an sna as it is",
       "play.rzx",
       b::Rzx({{"z80", b::Z80V3(banks, 0x08, true)}, {"sna", b::Sna48(banks), false}}),
       {&Rings(), &Testcard()},
       {"snapshot 1 (block 2), bank 7", "snapshot 2 (block 4), bank 5"}},
      {"rzx by its signature under another name",
       "play.bin",
       b::Rzx({{"szx", b::Szx128(banks, 0x00)}}),
       {&Testcard()},
       {"snapshot 1 (block 2), bank 5"}},
      {"mdr: SCREEN$, a program, CODE elsewhere, a second screen",
       "cart.mdr",
       b::Mdr({{"title", b::MdrCode(Of(Testcard()))},
               {"run", Bytes{0, 10, 0, 10, 0, 10, 0, 0x80, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
               {"code", b::MdrCode(Of(Rings()), 32768)},
               {"pic", b::MdrCode(Of(Rings()))}}),
       {&Testcard(), &Rings()},
       {"file 1, title", "file 4, pic"}},
      {"mgt: SCREEN$, CODE elsewhere, a 48K snapshot, CODE of a screen",
       "disk.mgt",
       b::Mgt({{7, "title", b::MdrCode(Of(Testcard()))},
               {4, "code", b::MdrCode(Of(Rings()), 32768)},
               {5, "game", Snapshot48Memory(Rings())},
               {4, "pic", b::MdrCode(Of(Rings()))}}),
       {&Testcard(), &Rings(), &Rings()},
       {"file 1, title", "file 3, game", "file 4, pic"}},
      {"fdi",
       "disk.fdi",
       b::Fdi(b::Trd(files)),
       {&Testcard(), &Rings()},
       {"entry 1, first.C", "entry 3, second.C"}},
      {"udi",
       "disk.udi",
       b::Udi(b::Trd(files)),
       {&Testcard(), &Rings()},
       {"entry 1, first.C", "entry 3, second.C"}},
      {"udi by its signature under another name",
       "disk.bin",
       b::Udi(b::Trd(files)),
       {&Testcard(), &Rings()},
       {"entry 1, first.C", "entry 3, second.C"}},
      {"+3 dsk by its signature under another name",
       "disk.bin",
       b::Dsk(b::Plus3Sectors(Plus3Files()), true),
       {&Testcard(), &Rings(), &Rings()},
       {"file 1, SCREEN$", "file 3, PIC.SCR", "file 5, GAME.SNA, bank 5"}},
  };
}

// Bytes listed as the file at `path`, and what the list must say of them.
struct ListCase {
  const char* name;
  std::string path;
  Bytes bytes;
  std::vector<std::string> names;
};

template <std::size_t N>
void ExpectListed(const ListCase (&cases)[N]) {
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(List(c.path, c.bytes).names, c.names);
  }
}

TEST(SourceList, FindsEveryScreenInFileOrder) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    Listed listed = List(c.file, c.bytes);
    if (c.screens.empty()) {
      EXPECT_EQ(listed.names, std::vector<std::string>{"- no screen found"});
      continue;
    }
    std::vector<std::string> origins;
    ASSERT_EQ(listed.names.size(), c.screens.size()) << testing::PrintToString(listed.names);
    for (std::size_t i = 0; i < c.screens.size(); ++i) {
      EXPECT_EQ(listed.bytes[i], Of(*c.screens[i])) << "screen " << i + 1;
      origins.push_back(listed.names[i].substr(listed.names[i].find(" | ") + 3));
    }
    EXPECT_EQ(origins, c.origins);
  }
}

TEST(SourceList, TrdSkipsDeletedEntriesAndStopsAtTheEnd) {
  Bytes disk = b::Trd(
      {ScreenFile("gone", Rings()), ScreenFile("kept", Testcard()), ScreenFile("after", Rings())});
  disk[0] = 1;       // deleted
  disk[2 * 16] = 0;  // the catalogue ends before the third file
  EXPECT_EQ(List("d.trd", disk).names, std::vector<std::string>{"d.trd | entry 2, kept.C"});
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(SourceList, DamageIsNamedAndDiskEntriesDoNotDependOnEachOther) {
  const b::Banks banks = TwoScreens();
  const Bytes tap = b::Tap({b::TapeData(Testcard()), b::TapeData(Rings())});
  Bytes z80_overrun = b::Z80V1(banks, true);
  // A run of 255 bytes just before the end marker: past the 48K it fills.
  z80_overrun.insert(z80_overrun.end() - 4, {0xED, 0xED, 0xFF, 0x00});
  Bytes szx_bad_zlib = b::Szx128(banks, 0x08);
  szx_bad_zlib[szx_bad_zlib.size() - 20] ^= 0xFF;  // inside the compressed bank 7
  Bytes trd_past_end = b::Trd({ScreenFile("first", Testcard()), ScreenFile("second", Rings())});
  trd_past_end[15] = 200;  // the first file's track lies past the end of the image
  Bytes trd_bad_sector = b::Trd({ScreenFile("first", Testcard()), ScreenFile("second", Rings())});
  trd_bad_sector[14] = 16;
  Bytes trd_few_sectors = b::Trd({ScreenFile("first", Testcard()), ScreenFile("second", Rings())});
  trd_few_sectors[13] = 26;
  Bytes scl = b::Scl({ScreenFile("first", Testcard()), ScreenFile("second", Rings())});
  Bytes tzx_bad = b::TzxHeader();
  tzx_bad[3] = 'X';
  const Bytes plus3 = b::Plus3Sectors({{"ONE.SCR", Of(Testcard())}, {"TWO.SCR", Of(Rings())}});
  // The CPC's data format has no reserved track: its directory is on track 0.
  const auto cpc_data = [](Bytes sectors) {
    sectors.erase(sectors.begin(), sectors.begin() + 9 * 512);
    sectors.resize(sectors.size() + 9 * 512, 0xE5);
    return b::Dsk(sectors, true, 0xC1);
  };
  Bytes amsdos(128 + 1000, 0x11);  // a CPC binary file behind its AMSDOS header
  std::fill(amsdos.begin(), amsdos.begin() + 128, 0);
  std::copy_n("GAME    BIN", 11, amsdos.begin() + 1);
  amsdos[18] = 2;
  amsdos[64] = 1000 & 0xFF, amsdos[65] = 1000 >> 8;
  unsigned sum = 0;
  for (int i = 0; i < 67; ++i) sum += amsdos[i];
  amsdos[67] = sum & 0xFF, amsdos[68] = (sum >> 8) & 0xFF;
  Bytes plus3_code = b::Plus3Header(6912);
  for (std::uint8_t v : Of(Rings())) plus3_code.push_back(v);
  constexpr std::size_t kDirectory = 9 * 512;  // track 1
  Bytes plus3_twice = plus3;
  plus3_twice[kDirectory + 16 + 5] = plus3_twice[kDirectory + 16];  // its 6th block is its 1st
  Bytes plus3_outside = plus3;
  plus3_outside[kDirectory + 16 + 2] = 200;  // past the 175 blocks of the disk
  Bytes plus3_in_directory = plus3;
  plus3_in_directory[kDirectory + 16] = 1;
  Bytes plus3_short = plus3;
  plus3_short[kDirectory + 16 + 6] = 0;  // the blocks end before its 54 records do
  // A snapshot of three extents, the second of them missing; and one of 63 extents, longer than
  // any snapshot, which is passed over.
  Bytes plus3_extents = plus3;
  Bytes plus3_long = plus3;
  for (std::size_t e = 0; e < 63; ++e) {  // every entry but TWO.SCR's
    std::uint8_t* entry = plus3_long.data() + kDirectory + 32 * (e == 0 ? 0 : e + 1);
    std::copy_n(plus3.begin() + kDirectory, 32, entry);
    std::copy_n("SNA", 3, entry + 9);
    entry[12] = static_cast<std::uint8_t>(e);
    if (e > 0) std::fill_n(entry + 16, 16, 0);
    if (e == 0 || e == 2 || e == 3)
      std::copy_n(entry, 32, plus3_extents.data() + (entry - plus3_long.data()));
  }
  const Bytes rzx = b::Rzx({{"z80", b::Z80V3(banks, 0x08, true)}, {"sna", b::Sna48(banks), false}});
  Bytes rzx_says_more = rzx;
  rzx_says_more[10 + 29 + 5 + 8] += 1;  // after the header and creator: the unpacked length
  Bytes rzx_unknown = rzx;
  rzx_unknown[10 + 29 + 5 + 4] = 'x';  // "x80"
  const Bytes mdr = b::Mdr({{"one", b::MdrCode(Of(Testcard()))}, {"two", b::MdrCode(Of(Rings()))}});
  Bytes mdr_missing = mdr;
  mdr_missing[3 * 543 + 15] = 0;  // the fourth record of "one": freed
  mdr_missing[3 * 543 + 17] = 0;
  mdr_missing[3 * 543 + 18] = 0;
  Bytes mdr_short = mdr;
  mdr_short[2 * 543 + 15] = 0x06;  // its third record marked its last
  const Bytes mgt =
      b::Mgt({{7, "one", b::MdrCode(Of(Testcard()))}, {7, "two", b::MdrCode(Of(Rings()))}});
  Bytes mgt_loop = mgt;
  mgt_loop[(4 * 2 * 10 + 2) * 512 + 510] = 4;  // its third sector leads back to its first
  mgt_loop[(4 * 2 * 10 + 2) * 512 + 511] = 1;
  Bytes mgt_past = mgt;
  mgt_past[(4 * 2 * 10 + 2) * 512 + 510] = 90;
  Bytes mgt_ends = mgt;
  mgt_ends[(4 * 2 * 10 + 2) * 512 + 510] = 0;
  mgt_ends[(4 * 2 * 10 + 2) * 512 + 511] = 0;
  const Bytes fdi =
      b::Fdi(b::Trd({ScreenFile("first", Testcard()), ScreenFile("second", Rings())}));
  const Bytes udi =
      b::Udi(b::Trd({ScreenFile("first", Testcard()), ScreenFile("second", Rings())}));
  // Track 1 numbered as the rest are not: the directory is not where +3DOS keeps it.
  Bytes protected_dsk = b::Dsk(plus3, true);
  for (std::size_t s = 0; s < 9; ++s) protected_dsk[256 + 9 * 512 + 256 + 0x18 + 8 * s + 2] += 0x20;

  const std::string past = " runs past the end of the file";
  const std::string block2 = "block 2 at byte " + std::to_string(2 + kScreenBytes + 2);

  const struct {
    const char* name;
    std::string file;
    Bytes bytes;
    std::vector<std::string> listed;
    bool ours = true;  // the last line is ours in full; else only its start, the library's after
  } cases[] = {
      {"tap cut inside its second block",
       "t.tap",
       Cut(tap, tap.size() - 100),
       {"t.tap | block 1", "! damaged tape: " + block2 + past}},
      // libspectrum itself reads a null pointer on this one.
      {"empty z80", "s.z80", {}, {"! empty file"}},
      {"empty tap", "t.tap", {}, {"! empty file"}},
      // libspectrum reads past the end of a snapshot shorter than its header.
      {"z80 shorter than its header",
       "s.z80",
       {0xAB, 0x23, 0x05},
       {"! damaged snapshot: 3 bytes, too short to hold a screen"}},
      {"zip holding an empty tape", "t.zip", b::ZipStored("e.tap", {}), {"! empty file"}},
      {"zip holding an empty tape and a screen",
       "t.zip",
       b::Zip({{"e.tap", {}}, {"s.scr", Of(Testcard())}}),
       {"! e.tap: empty file", "t/s.scr | s.scr"}},
      {"tzx without its signature", "t.tzx", tzx_bad, {"! damaged tape: "}, false},
      {"sna of no known size",
       "wrong_size.sna",
       Cut(b::Sna48(banks), 40000),
       {"! damaged snapshot: 40000 bytes, not the size of any snapshot"}},
      {"z80 run past the memory it fills", "s.z80", z80_overrun, {"! "}, false},
      {"szx with a broken compressed page", "s.szx", szx_bad_zlib, {"! "}, false},
      {"gzip cut short", "t.tap.gz", Cut(b::Gzip(tap), 200), {"! damaged archive: "}, false},
      {"bzip2 cut short", "t.tap.bz2", Cut(b::Bzip2(tap), 40), {"! damaged archive: "}, false},
      {"gzip inside a file named as a tape",
       "t.tap",
       Cut(b::Gzip(tap), 200),
       {"! damaged tape: block 1 at byte 0" + past}},
      {"gzip twice",
       "t.tap.gz.gz",
       b::Gzip(b::Gzip(tap)),
       {"t.tap.gz.gz.1 | block 1", "t.tap.gz.gz.2 | block 2"}},
      {"trd entry past the end",
       "d.trd",
       trd_past_end,
       {"! damaged disk image: entry 1, first.C runs past the end of the image",
        "d.trd | entry 2, second.C"}},
      {"trd entry at sector 16",
       "d.trd",
       trd_bad_sector,
       {"! damaged disk image: entry 1, first.C starts at sector 16 of a 16-sector track",
        "d.trd | entry 2, second.C"}},
      {"trd entry too few sectors",
       "d.trd",
       trd_few_sectors,
       {"! damaged disk image: entry 1, first.C holds 6912 bytes in 26 sectors",
        "d.trd | entry 2, second.C"}},
      {"trd catalogue cut",
       "d.trd",
       Cut(trd_past_end, 20),
       {"! damaged disk image: entry 1, first.C runs past the end of the image",
        "! damaged disk image: the catalogue runs past the end of the image at entry 2"}},
      {"scl cut in its second file",
       "d.scl",
       Cut(scl, scl.size() - 1000),
       {"d.scl | entry 1, first.C",
        "! damaged disk image: entry 2, second.C runs past the end of the image"}},
      {"scl catalogue past the end",
       "d.scl",
       Cut(scl, 30),
       {"! damaged disk image: the catalogue of 2 files runs past the end of the image"}},
      {"+3 dsk, a block used twice",
       "d.dsk",
       b::Dsk(plus3_twice, false),
       {"! damaged disk image: file 1, ONE.SCR: block 2 is used twice", "d.dsk | file 2, TWO.SCR"}},
      {"+3 dsk, a block past the disk",
       "d.dsk",
       b::Dsk(plus3_outside, true),
       {"! damaged disk image: file 1, ONE.SCR: block 200 lies outside its data",
        "d.dsk | file 2, TWO.SCR"}},
      {"+3 dsk, a block in the directory",
       "d.dsk",
       b::Dsk(plus3_in_directory, true),
       {"! damaged disk image: file 1, ONE.SCR: block 1 lies outside its data",
        "d.dsk | file 2, TWO.SCR"}},
      {"+3 dsk, fewer blocks than records",
       "d.dsk",
       b::Dsk(plus3_short, true),
       {"! damaged disk image: file 1, ONE.SCR: its blocks hold 6144 of 6912 bytes",
        "d.dsk | file 2, TWO.SCR"}},
      {"+3 dsk, an extent missing",
       "d.dsk",
       b::Dsk(plus3_extents, true),
       {"! damaged disk image: file 1, ONE.SNA: extent 1 is missing", "d.dsk | file 2, TWO.SCR"}},
      {"+3 dsk, a directory of one long file",
       "d.dsk",
       b::Dsk(plus3_long, false),
       {"d.dsk | file 2, TWO.SCR"}},
      {"+3 dsk cut inside its second file",
       "d.dsk",
       Cut(b::Dsk(plus3, false), 256 + 4 * (256 + 9 * 512)),
       {"d.dsk | file 1, ONE.SCR",
        "! damaged disk image: file 2, TWO.SCR: track 4 is not in the image"}},
      {"+3 dsk cut before its directory",
       "d.dsk",
       Cut(b::Dsk(plus3, false), 256 + 256 + 9 * 512),
       {"! damaged disk image: its directory cannot be read: track 1 is not in the image"}},
      {"+3 dsk, directory on sectors +3DOS does not use",
       "d.dsk",
       protected_dsk,
       {"- its directory is not on the sectors +3DOS uses (track 1 has no sector 1), as on a "
        "copy-protected disk; not read"}},
      {"rzx, a snapshot that unpacks to less than it says",
       "r.rzx",
       rzx_says_more,
       {"! damaged input recording: snapshot 1 (block 2): its compressed data does not unpack to "
        "the " +
            std::to_string(b::Z80V3(banks, 0x08, true).size() + 1) + " bytes it says",
        "r.rzx | snapshot 2 (block 4), bank 5"}},
      {"rzx, a snapshot of no known kind",
       "r.rzx",
       rzx_unknown,
       {"! damaged input recording: snapshot 1 (block 2): a snapshot of no kind that zxpix reads "
        "(\"x80\")",
        "r.rzx | snapshot 2 (block 4), bank 5"}},
      {"rzx cut in its last block",
       "r.rzx",
       Cut(rzx, rzx.size() - 3),
       {"r.rzx.1 | snapshot 1 (block 2), bank 7", "r.rzx.2 | snapshot 2 (block 4), bank 5",
        "! damaged input recording: block 5 at byte " + std::to_string(rzx.size() - 25) +
            " runs past the end of the file"}},
      {"rzx without its signature",
       "r.rzx",
       Cut(rzx, 3),
       {"! damaged input recording: no RZX! signature"}},
      {"mdr, a record missing",
       "c.mdr",
       mdr_missing,
       {"! damaged cartridge: file 1, one: record 3 is missing", "c.mdr | file 2, two"}},
      {"mdr, a file that ends early",
       "c.mdr",
       mdr_short,
       {"! damaged cartridge: file 1, one: its records hold 1527 of 6912 bytes",
        "c.mdr | file 2, two"}},
      {"mdr of no whole number of sectors",
       "c.mdr",
       Cut(mdr, 1000),
       {"! damaged cartridge: 1000 bytes, no whole number of 543-byte sectors"}},
      {"mgt, a chain that loops",
       "d.mgt",
       mgt_loop,
       {"! damaged disk image: file 1, one: its chain of sectors loops at track 4 sector 1",
        "d.mgt | file 2, two"}},
      {"mgt, a chain past the disk",
       "d.mgt",
       mgt_past,
       {"! damaged disk image: file 1, one: its chain of sectors leads to track 90 sector 4, "
        "past the disk",
        "d.mgt | file 2, two"}},
      {"mgt, a chain that ends early",
       "d.mgt",
       mgt_ends,
       {"! damaged disk image: file 1, one: its chain of sectors ends before the screen does",
        "d.mgt | file 2, two"}},
      {"mgt of the wrong size",
       "d.mgt",
       Cut(mgt, 819199),
       {"! damaged disk image: 819199 bytes, not the 819200 of a +D disk"}},
      {"fdi cut in its table of tracks",
       "d.fdi",
       Cut(fdi, 100),
       {"! damaged disk image: the table of tracks runs past the end at cylinder 0 head 0"}},
      {"fdi cut in its data",
       "d.fdi",
       Cut(fdi, fdi.size() - 100),
       {"! damaged disk image: cylinder 2 head 1 sector 16 runs past the end of the image"}},
      {"udi cut in a track",
       "d.udi",
       Cut(udi, 3000),
       {"! damaged disk image: cylinder 0 head 0 runs past the end of the image"}},
      {"Amstrad CPC data disk",
       "d.dsk",
       cpc_data(b::Plus3Sectors({{"GAME.BIN", amsdos}}, false)),
       {"- an Amstrad CPC disk, not a +3 one; not read"}},
      // +3 software comes on disks of the CPC's formats too, which +3DOS reads.
      {"+3 files on a disk of the CPC's data format",
       "d.dsk",
       cpc_data(b::Plus3Sectors({{"GAME.BIN", amsdos}, {"SCREEN.SCR", plus3_code}}, false)),
       {"d.dsk | file 2, SCREEN.SCR"},
       true},
      // Other machines name their disk images .dsk too.
      {"dsk without a signature",
       "d.dsk",
       Cut(plus3, 4000),
       {"- no +3 disk image (no DSK signature); not read"}},
      {"scl without its signature",
       "d.scl",
       Cut(scl, 5),
       {"! damaged disk image: no SINCLAIR signature"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> listed = List(c.file, c.bytes).names;
    if (!c.ours && listed.size() == c.listed.size()) {
      const std::string& last = c.listed.back();
      EXPECT_EQ(listed.back().substr(0, last.size()), last);
      EXPECT_GT(listed.back().size(), last.size());
      listed.back() = last;
    }
    EXPECT_EQ(listed, c.listed);
  }
}

// Every byte of the directories, tables and headers of the newer media, and bytes all over
// their data, set to values a check may miss: each reading ends, whatever it finds.
TEST(SourceList, DisksCartridgesAndRecordingsOfAnyBytesAreReadToTheirEnd) {
  const b::Banks banks = TwoScreens();
  const std::vector<b::Plus3File> plus3_files = Plus3Files();
  const struct {
    const char* file;
    Bytes bytes;
    std::size_t head;  // bytes from the start that hold the structure
  } cases[] = {
      {"d.dsk", b::Dsk(b::Plus3Sectors(plus3_files), true), 256 + 2 * (256 + 9 * 512)},
      {"d.dsk", b::Dsk(b::Plus3Sectors(plus3_files), false), 256 + 2 * (256 + 9 * 512)},
      {"r.rzx", b::Rzx({{"z80", b::Z80V3(banks, 0x08, true)}, {"sna", b::Sna48(banks), false}}),
       120},
      {"c.mdr", b::Mdr({{"one", b::MdrCode(Of(Testcard()))}, {"two", b::MdrCode(Of(Rings()))}}),
       3 * 543},
      {"d.mgt",
       b::Mgt({{7, "one", b::MdrCode(Of(Testcard()))}, {5, "two", Snapshot48Memory(Rings())}}),
       4 * 20 * 512},
      {"d.fdi", b::Fdi(b::Trd({ScreenFile("one", Testcard())})), 600},
      {"d.udi", b::Udi(b::Trd({ScreenFile("one", Testcard())})), 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::uint32_t random = 12345;
    for (int round = 0; round < 300; ++round) {
      random = random * 1103515245 + 12345;
      Bytes bytes = c.bytes;
      // Most rounds inside the structure, the rest anywhere.
      const std::size_t span = round % 4 == 3 ? bytes.size() : std::min(c.head, bytes.size());
      const std::size_t at = (random >> 8) % span;
      const std::uint8_t values[] = {0x00, 0xFF, 0x80,
                                     0x01, 0xE5, static_cast<std::uint8_t>(random)};
      bytes[at] = values[round % 6];
      const Listed listed = List(c.file, std::move(bytes));
      EXPECT_LE(listed.names.size(), 16u) << "byte " << at;
    }
  }
}

TEST(SourceList, AnEntryThatDoesNotCheckOutIsNamedAndTheNextAreRead) {
  const Bytes tap = b::Tap({b::TapeData(Testcard()), b::TapeData(Rings())});
  Bytes zip = b::Zip({{"a.tap", Cut(tap, tap.size() - 100)}, {"b.tap", tap}, {"c.tap", tap}});
  zip[tap.size() + 200] ^= 1;  // inside b.tap
  const std::vector<std::string> listed = List("t.zip", zip).names;
  ASSERT_EQ(listed.size(), 5u) << testing::PrintToString(listed);
  EXPECT_EQ(listed[0], "t/a.tap | a.tap, block 1");
  EXPECT_EQ(listed[1], "! a.tap: damaged tape: block 2 at byte " +
                           std::to_string(2 + kScreenBytes + 2) + " runs past the end of the file");
  EXPECT_EQ(listed[2].rfind("! b.tap: damaged archive: ", 0), 0u) << listed[2];
  EXPECT_EQ(listed[3], "t/c.tap.1 | c.tap, block 1");
  EXPECT_EQ(listed[4], "t/c.tap.2 | c.tap, block 2");
}

TEST(SourceList, ArchivesAreReadLikeFoldersAndSingleFilesKeepTheirNames) {
  const Bytes pack = b::Zip({
      {"Games/", {}},
      {"Games/A/x.tzx",
       [] {
         Bytes t = b::TzxHeader();
         b::Append(t, b::TzxStandard(b::TapeData(Filled(4, 0x07))));
         return t;
       }()},
      {"Games/A/y.tap", TwoScreenTap()},
      {"README.TXT", b::Text("screens from our club")},
      {"Pics/Über.SCR", Of(Filled(5, 0x38))},
      {"../../escape.scr", Of(Filled(6, 0x38))},
      {"/abs/root.scr", Of(Filled(7, 0x38))},
      {"C:\\win\\drive.scr", Of(Filled(8, 0x38))},
      {"inner.zip", b::Zip({{"deep/a.scr", Of(Filled(9, 0x38))}, {"b.scr", Of(Filled(10, 0x38))}})},
      {"one.tzx.zip", b::Zip({{"one.tap", OneScreenTap()}})},
      {"z.scr.gz", b::Gzip(Of(Filled(11, 0x38)))},
  });
  const ListCase cases[] = {
      {"screen pack",
       "sub/tapes.zip",
       pack,
       {"tapes/Games/A/x.tzx | Games/A/x.tzx, block 1",
        "tapes/Games/A/y.tap.1 | Games/A/y.tap, block 1",
        "tapes/Games/A/y.tap.2 | Games/A/y.tap, block 2", "tapes/Pics/Über.SCR | Pics/Über.SCR",
        "tapes/escape.scr | ../../escape.scr", "tapes/abs/root.scr | /abs/root.scr",
        "tapes/win/drive.scr | C:/win/drive.scr",  // the zip reader turns separators round
        "tapes/inner/deep/a.scr | inner.zip, deep/a.scr", "tapes/inner/b.scr | inner.zip, b.scr",
        "tapes/one.tzx.zip | one.tzx.zip, block 2", "tapes/z.scr.gz | z.scr.gz"}},
      {"gzipped screen", "a.scr.gz", b::Gzip(Of(Filled(1, 0x38))), {"a.scr.gz | "}},
      {"bzip2 tape of two",
       "t.tap.bz2",
       b::Bzip2(TwoScreenTap()),
       {"t.tap.bz2.1 | block 1", "t.tap.bz2.2 | block 2"}},
      {"zip of one tape",
       "game.tap.zip",
       b::Zip({{"game.tap", OneScreenTap()}}),
       {"game.tap.zip | block 2"}},
      {"zip of readme files only",
       "docs.zip",
       b::Zip({{"a.txt", b::Text("x")}, {"b.txt", b::Text("y")}}),
       {"- no screen found"}},
  };
  ExpectListed(cases);
  // A screen in an archive is its entry's bytes; one in a tape exactly its 6912.
  const Listed listed = List("tapes.zip", pack);
  ASSERT_EQ(listed.bytes.size(), 11u);
  EXPECT_EQ(listed.bytes[1], Of(Filled(1, 0x07)));
  EXPECT_EQ(listed.bytes[3], Of(Filled(5, 0x38)));
}

// A tape's screens of every shape, named where they came from, the same read alone, gzipped or
// inside an archive, with the notes of the blocks that hold none.
TEST(SourceList, TapeScreensSayWhichBlocksTheyCameFrom) {
  const Screen a = test::DrawnScreen(1);
  const Screen c = test::DrawnScreen(3);
  Bytes longer = Of(a);
  b::Append(longer, Bytes(500, 0xC9));
  const Bytes noise = Of(test::RandomScreen(3));
  Bytes tzx = b::TzxHeader();
  for (const Bytes& block :
       {b::CodeHeader("screen", 7412), b::TapeData(0xFF, longer),
        b::TapeData(0xFF, Bytes(c.begin(), c.begin() + kPixelBytes)),
        b::TapeData(0xFF, Bytes(c.begin() + kPixelBytes, c.end())), b::TapeData(0xFF, noise)})
    b::Append(tzx, b::TzxTurbo(block));
  const std::string no_picture = "block 5: 6912 bytes that are no picture (encrypted or packed)";
  const ListCase cases[] = {
      {"alone",
       "game.tzx",
       tzx,
       {"game.tzx.1 | block 2, the first 6912 of 7412 bytes",
        "game.tzx.2 | blocks 3 and 4, picture and attributes", "- " + no_picture}},
      {"gzipped",
       "game.tzx.gz",
       b::Gzip(tzx),
       {"game.tzx.gz.1 | block 2, the first 6912 of 7412 bytes",
        "game.tzx.gz.2 | blocks 3 and 4, picture and attributes", "- " + no_picture}},
      {"in a zip with another file",
       "tapes.zip",
       b::Zip({{"Games/game.tzx", tzx}, {"a.txt", b::Text("x")}}),
       {"tapes/Games/game.tzx.1 | Games/game.tzx, block 2, the first 6912 of 7412 bytes",
        "tapes/Games/game.tzx.2 | Games/game.tzx, blocks 3 and 4, picture and attributes",
        "- Games/game.tzx: " + no_picture}},
  };
  ExpectListed(cases);
  const Listed listed = List("game.tzx", tzx);
  ASSERT_EQ(listed.bytes.size(), 2u);
  EXPECT_EQ(listed.bytes[0], Of(a));
  EXPECT_EQ(listed.bytes[1], Of(c));
}

TEST(SourceList, NestingStopsAtFourArchivesDeep) {
  Bytes zip = b::Zip({{"a.scr", Of(Filled(1, 0x38))}, {"b.scr", Of(Filled(2, 0x38))}});
  for (int depth = 2; depth <= 5; ++depth)
    zip = b::Zip({{"level" + std::to_string(depth) + ".zip", zip}, {"x.scr", Of(Filled(3, 0x38))}});
  const std::vector<std::string> names = List("top.zip", zip).names;
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(),
            "- level5.zip: level4.zip: level3.zip: level2.zip: archives nested more than 4 deep; "
            "not read")
      << testing::PrintToString(names);
}

la_ssize_t Collect(struct archive*, void* out, const void* data, size_t size) {
  auto* bytes = static_cast<Bytes*>(out);
  bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
  return static_cast<la_ssize_t>(size);
}

// A 7z of stored files, written by libarchive itself: as large as what it holds.
Bytes Stored7z(const std::vector<std::pair<std::string, Bytes>>& files) {
  Bytes out;
  struct archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_options(a, "7zip:compression=store"), ARCHIVE_OK);
  EXPECT_EQ(archive_write_open2(a, &out, nullptr, Collect, nullptr, nullptr), ARCHIVE_OK);
  for (const auto& [name, data] : files) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
  return out;
}

// A 7z is read by seeking, not as a stream: inside another archive it is held while it fits
// beside the archives it is in (b.7z, beside a.7z in memory), and otherwise copied to a
// temporary file first (c.7z, which does not fit beside those two).
TEST(SourceList, A7zInsideAnotherIsHeldOrReadFromATemporaryFile) {
  Bytes top;
  {
    const Bytes c = Stored7z({{"c.scr", Of(Filled(3, 0x38))}, {"pad.bin", Bytes(44u << 20, 0)}});
    top = Stored7z({{"b.7z", Stored7z({{"c.7z", c}, {"b.scr", Of(Filled(2, 0x38))}})},
                    {"a.scr", Of(Filled(1, 0x38))}});
  }
  const Listed listed = List("a.7z", std::move(top));
  EXPECT_EQ(listed.names, (std::vector<std::string>{"a/b/c/c.scr | b.7z, c.7z, c.scr",
                                                    "a/b/b.scr | b.7z, b.scr", "a/a.scr | a.scr"}));
  ASSERT_EQ(listed.bytes.size(), 3u);
  EXPECT_EQ(listed.bytes[0], Of(Filled(3, 0x38)));
}

TEST(SourceList, DamageComesAfterTheScreensBeforeIt) {
  const Bytes tap = TwoScreenTap();
  Bytes cut(tap.begin(), tap.end() - 100);
  Bytes stray = tap;
  stray.push_back(0x13);
  const std::string block2 = std::to_string(2 + kScreenBytes + 2);
  b::Pulses pulses{b::kSecond};
  for (const Screen* s : {&Testcard(), &Rings(), &Testcard()})
    b::Encode(pulses, b::TapeData(*s), b::kStandardTiming);
  const Bytes csw = b::CswV1(pulses, 44100);
  const ListCase cases[] = {
      {"csw cut in its third screen",
       "c.csw",
       Cut(csw, csw.size() * 9 / 10),
       {"c.csw.1 | block 1", "c.csw.2 | block 2",
        "! damaged tape: block 3 runs past the end of the file"}},
      {"cut csw in a zip",
       "p.zip",
       b::Zip({{"x/c.csw", Cut(csw, csw.size() * 9 / 10)}, {"u.scr", Of(Filled(1, 0x38))}}),
       {"p/x/c.csw.1 | x/c.csw, block 1", "p/x/c.csw.2 | x/c.csw, block 2",
        "! x/c.csw: damaged tape: block 3 runs past the end of the file", "p/u.scr | u.scr"}},
      {"tzx recording cut in its third screen",
       "c.tzx",
       [&] {
         Bytes tzx = b::TzxHeader();
         b::Append(tzx, b::TzxCsw(pulses, 44100, true));
         return Cut(tzx, tzx.size() * 9 / 10);
       }(),
       {"c.tzx.1 | block 1", "c.tzx.2 | block 1",
        "! damaged tape: block 1 at byte 10 runs past the end of the file"}},
      // A note follows its screen, the first one too while it is held.
      {"tap of one screen short of its checksum",
       "t.tap",
       Cut(tap, 2 + kScreenBytes + 1),
       {"t.tap | block 1",
        "- block 1 at byte 0 ends before its checksum byte; its screen is taken without it"}},
      {"tap of two, the last short of its checksum",
       "t.tap",
       Cut(tap, tap.size() - 1),
       {"t.tap.1 | block 1", "t.tap.2 | block 2",
        "- block 2 at byte " + block2 +
            " ends before its checksum byte; its screen is taken without it"}},
      {"tap cut in its last block",
       "t.tap",
       cut,
       {"t.tap | block 1",
        "! damaged tape: block 2 at byte " + block2 + " runs past the end of the file"}},
      {"tap with a stray byte",
       "t.tap",
       stray,
       {"t.tap.1 | block 1", "t.tap.2 | block 2",
        "! damaged tape: block 3 at byte " + std::to_string(tap.size()) +
            " runs past the end of the file"}},
      {"cut tap in a zip",
       "p.zip",
       b::Zip({{"x/t.tap", cut}, {"u.scr", Of(Filled(1, 0x38))}}),
       {"p/x/t.tap | x/t.tap, block 1",
        "! x/t.tap: damaged tape: block 2 at byte " + block2 + " runs past the end of the file",
        "p/u.scr | u.scr"}},
  };
  ExpectListed(cases);
}

TEST(SourceList, ALongScreenInAnArchiveKeepsOnlyWhatAScreenUses) {
  const Bytes screen = Of(Testcard());
  const auto longer = [&](const Bytes& head, std::size_t zeros) {
    Bytes b = head;
    b::Append(b, screen);
    b.resize(b.size() + zeros, 0);
    return b;
  };
  const Bytes long_screen = longer({}, 3u << 20);  // past what is read before its kind is known
  const Bytes a_bit_long = longer({}, 1000);
  const Bytes headed = longer(b::Plus3Header(kScreenBytes), 3u << 20);
  const Bytes rings = Of(Rings());
  const struct {
    const char* name;
    std::string file;
    Bytes bytes;
    const Bytes* entry;  // the first one's
  } cases[] = {
      // A zip and a plain tar pass over the rest unread; a compressed tar reads through it.
      {"zip", "p.zip", b::Zip({{"s.scr", long_screen}, {"t.scr", rings}}), &long_screen},
      {"tar", "p.tar", b::Tar({{"s.scr", headed}, {"t.scr", rings}}), &headed},
      {"tar.gz", "p.tar.gz", b::Gzip(b::Tar({{"s.scr", long_screen}, {"t.scr", rings}})),
       &long_screen},
      {"read whole", "p.zip", b::Zip({{"s.scr", a_bit_long}, {"t.scr", rings}}), &a_bit_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Listed listed = List(c.file, c.bytes);
    ASSERT_EQ(listed.names, (std::vector<std::string>{"p/s.scr | s.scr", "p/t.scr | t.scr"}));
    // A +3DOS header and a screen after it.
    EXPECT_EQ(listed.bytes[0], Bytes(c.entry->begin(), c.entry->begin() + 128 + kScreenBytes));
    EXPECT_EQ(listed.full_sizes[0], c.entry->size());
    EXPECT_EQ(listed.bytes[1], rings);
    EXPECT_EQ(listed.full_sizes[1], 0u);
  }
  // A picture of another kind is all its bytes, which may not be many.
  const Bytes big(3u << 20, 0);
  EXPECT_EQ(List("p.zip", b::Zip({{"a.mg1", big}, {"t.scr", rings}})).names,
            (std::vector<std::string>{"! a.mg1: 3145728 bytes; too large for a picture",
                                      "p/t.scr | t.scr"}));
}

// Each file holds, before its screen, far more than one step of the reader: the stop asked
// from the fifth question on ends the reading before the screen, so it must have been asked
// inside the loop that walks that part.
TEST(SourceList, AStopIsHeardInsideEveryLoop) {
  const Bytes screen_block = b::TapeData(Testcard());
  Bytes empty_blocks = b::Tap(std::vector<Bytes>(100000));
  b::Append(empty_blocks, b::Tap({screen_block}));
  Bytes texts = b::TzxHeader();
  for (int i = 0; i < 100000; ++i) b::Append(texts, b::TzxText("x"));
  b::Append(texts, b::TzxStandard(screen_block));
  b::Pulses pulses = b::Noise(400000);
  b::Encode(pulses, screen_block, b::kStandardTiming);
  const Bytes pad(10u << 20, 0);
  const struct {
    const char* name;
    std::string file;
    Bytes bytes;
  } cases[] = {
      {"tape blocks", "t.tap", empty_blocks},
      {"tzx blocks", "t.tzx", texts},
      {"pulses", "t.csw", b::CswV1(pulses, 44100)},
      {"an entry read whole", "p.zip", b::Zip({{"pad.tap", pad}, {"s.scr", Of(Testcard())}})},
      {"an entry passed over", "p.tar.gz",
       b::Gzip(b::Tar({{"pad.bin", pad}, {"s.scr", Of(Testcard())}}))},
      {"entries without screens", "p.zip",
       [] {
         std::vector<std::pair<std::string, Bytes>> files(200, {"read.me", b::Text("x")});
         files.push_back({"s.scr", Of(Testcard())});
         return b::Zip(files);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    const Listed listed = List(c.file, c.bytes, [&] { return ++asked >= 5; });
    EXPECT_EQ(listed.names, std::vector<std::string>{});
    EXPECT_EQ(asked, 5);
    // Without a stop, the screen is there.
    EXPECT_EQ(List(c.file, c.bytes).names.size(), 1u);
  }
}

TEST(SourceList, ImagesAreNotScreens) {
  test::TempDir dir;
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  const Bytes gif = b::Text("GIF89a and more");
  // "MZ", the offset of the PE header at 0x3C, and the header there.
  const auto program = [](std::uint32_t pe_at, std::size_t size) {
    Bytes bytes(size, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<std::uint8_t>(pe_at >> 8 * i);
    if (pe_at + 4 <= size) std::copy_n("PE\0\0", 4, bytes.begin() + pe_at);
    return bytes;
  };
  const struct {
    std::string name;
    Bytes bytes;
    std::string note;
  } cases[] = {
      {"shot.png", Of(Filled(0, 0x38)), "- a PNG image, not a screen"},
      {"shot.scr", png, "- a PNG image, not a screen"},
      {"anim.scr", gif, "- a GIF image, not a screen"},
      {"old.JPG", Of(Filled(0, 0x38)), "- a JPEG image, not a screen"},
      {"page.bmp", Of(Filled(0, 0x38)), "- a BMP image, not a screen"},
      {"saver.scr", program(0x80, 30000), "- a Windows program, not a screen"},
      {"SAVER.SCR", program(0x1FC, 600), "- a Windows program, not a screen"},
      // Screens that begin "MZ" without the rest of a program's header.
      {"mz.scr", program(0x2000, kScreenBytes), "mz.scr | "},
      {"mz-short.scr", program(0x80, 0x80), "mz-short.scr | "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    test::WriteFile(path, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(List(path).names, std::vector<std::string>{c.note});
  }
  // A screen whose first bytes happen to spell "BM" is still a screen.
  Screen bm = Filled(0, 0x38);
  bm[0] = 'B';
  bm[1] = 'M';
  test::WriteFile(dir / "bm.scr", bm);
  EXPECT_EQ(List(dir / "bm.scr").names, std::vector<std::string>{"bm.scr | "});
}

TEST(SourceList, ArchivesAreKnownByTheirFirstBytesUnderAnyOtherName) {
  const Bytes tar = b::Tar({{"a.scr", Of(Filled(1, 0x38))}, {"b.scr", Of(Filled(2, 0x38))}});
  const auto in = [&](const std::string& folder) {
    return std::vector<std::string>{folder + "/a.scr | a.scr", folder + "/b.scr | b.scr"};
  };
  Screen gzip_like = Filled(3, 0x38);  // pixels that begin as a gzip stream does
  gzip_like[0] = 0x1F;
  gzip_like[1] = 0x8B;
  gzip_like[2] = 0x08;
  const ListCase cases[] = {
      {"tar.gz renamed .dat", "pics.dat", b::Gzip(tar), in("pics.dat")},
      {"tbz2", "set.tbz2", b::Bzip2(tar), in("set")},
      {"tbz", "set.TBZ", b::Bzip2(tar), in("set")},
      {"zip without an extension", "pack",
       b::Zip({{"a.scr", Of(Filled(1, 0x38))}, {"b.scr", Of(Filled(2, 0x38))}}), in("pack")},
      {"a screen's name wins over its first bytes", "g.scr", Of(gzip_like), {"g.scr | "}},
  };
  ExpectListed(cases);
  for (const char* name : {"t.tzst", "t.tbz2", "t.txz", "t.tbz", "t.TAR.ZST", "t.tar.xz"}) {
    EXPECT_TRUE(IsSourceName(name)) << name;
    EXPECT_EQ(KindOfSource(name, nullptr, 0), SourceKind::kArchive) << name;
  }
}

TEST(SourceList, EntryNamesBecomeSafeOutputNames) {
  const Bytes s = Of(Filled(1, 0x38));
  const ListCase cases[] = {
      {"control characters",
       "c.zip",
       b::Zip({{"a\x1B[31m.scr", s}, {"b\nc/d\te.scr", s}, {"f\x7F.scr", s}}),
       {"c/a_[31m.scr | a\x1B[31m.scr", "c/b_c/d_e.scr | b\nc/d\te.scr", "c/f_.scr | f\x7F.scr"}},
      // A tar's names are bytes as stored; what is no UTF-8 is no name to write.
      {"bytes that are no UTF-8 and C1 controls",
       "c.tar",
       b::Tar({{"g\xFF.scr", s}, {"h\xC2\x85.scr", s}, {"i\xE2\x82.scr", s}, {"Über.scr", s}}),
       {"c/g_.scr | g\xFF.scr", "c/h_.scr | h\xC2\x85.scr", "c/i__.scr | i\xE2\x82.scr",
        "c/Über.scr | Über.scr"}},
  };
  ExpectListed(cases);
}

// The code page reaches every archive of the file, a nested one read as a stream included, and
// only the reader it is given to.
TEST(SourceList, ArchiveNamesAreReadInTheCodePageTheReaderIsGiven) {
  const Bytes s = Of(Filled(1, 0x38));
  const std::string cp866 = "\x88\xA3\xE0\xA0.scr";  // "Игра.scr"
  const Bytes zip = b::ZipFiles({{cp866, s}, {"b.scr", s}});
  const struct {
    const char* name;
    Bytes bytes;
  } kCases[] = {
      {"z.zip", zip},
      {"t.tar", b::Tar({{cp866, s}, {"b.scr", s}})},
      {"n.tar", b::Tar({{"in.zip", zip}, {"b.scr", s}})},
  };
  for (const auto& c : kCases) {
    for (const std::string charset : {"", "cp866"}) {
      SourceReader reader(c.name, c.bytes);
      reader.SetArchiveCharset(charset);
      SourceScreen screen;
      std::string message, names;
      for (SourceReader::Step step;
           (step = reader.Next(&screen, &message)) != SourceReader::Step::kEnd;)
        names += (step == SourceReader::Step::kScreen ? screen.name : message) + "\n";
      EXPECT_EQ(names.find("Игра.scr") != std::string::npos, !charset.empty())
          << c.name << " in '" << charset << "':\n"
          << names;
    }
  }
}

// A tape's signature or extension goes before a disk image's, and that before a snapshot's; the
// reader of the kind told reads the file, on its own or in an archive.
TEST(SourceList, ATapeGoesBeforeADiskImageBeforeASnapshot) {
  Bytes scl = b::Text("SINCLAIR");
  scl.push_back(0);  // no files
  Bytes szx = b::Text("ZXST");
  szx.resize(8);
  const struct {
    const char* name;
    Bytes bytes;
    const char* reader;  // a word of what it says
  } kCases[] = {
      {"a.tap", scl, "tape"},       {"a.sna", scl, "no screen"}, {"a.bin", scl, "no screen"},
      {"a.trd", szx, "disk image"}, {"a.bin", szx, "snapshot"},  {"a.tzx", szx, "tape"},
  };
  for (const auto& c : kCases) {
    for (const bool zipped : {false, true}) {
      const Bytes bytes = zipped ? b::Zip({{c.name, c.bytes}}) : c.bytes;
      const Listed listed = List(zipped ? "z.zip" : c.name, bytes);
      ASSERT_EQ(listed.names.size(), 1u) << c.name;
      EXPECT_NE(listed.names[0].find(c.reader), std::string::npos)
          << c.name << (zipped ? " zipped: " : ": ") << listed.names[0];
    }
  }
}

TEST(SourceList, WhatCannotBeReadInAnArchiveIsAProblem) {
  const Bytes s = Of(Filled(1, 0x38));
  const ListCase cases[] = {
      {"deflate64 entry",
       "old.zip",
       b::ZipFiles({{"m.scr", s, 9}, {"ok.scr", s}}),
       {"! m.scr: unsupported ZIP compression method (9: deflation-64-bit); not read",
        "old/ok.scr | ok.scr"}},
      // Only what would have been read is worth a word.
      {"deflate64 readme",
       "old.zip",
       b::ZipFiles({{"m.txt", s, 9}, {"ok.scr", s}}),
       {"old/ok.scr | ok.scr"}},
      {"encrypted list of entries",
       "locked.7z",
       b::Encrypted7z(),
       {"! encrypted archive; not read"}},
      {"gzip of nothing", "e.scr.gz", b::Gzip({}), {"e.scr.gz | "}},
      {"hard link to nothing before it",
       "hl.tar",
       b::Tar({{"a.scr", s}, {"b.scr", {}, '1', "c.scr"}}),
       {"hl/a.scr | a.scr", "! b.scr: a hard link to c.scr, which is no file before it; not read"}},
      {"damage inside an entry",
       "cut.tar",
       Cut(b::Tar({{"a.scr", s}, {"b.scr", s}}), 512 + kScreenBytes + 512 + 1000),
       {"cut/a.scr | a.scr", "! b.scr: damaged archive: truncated tar archive"}},
  };
  ExpectListed(cases);
}

TEST(SourceList, NamesTakenByTheWalk) {
  for (const char* name : {"a.scr", "A.SCR", "g.tzx", "x.Zip", "t.tar.gz", "t.7z", "p.img", "p.mg1",
                           "p.bsc", "p.3", "p.ch$", "s.sp", "d.trd", "x.xz"})
    EXPECT_TRUE(IsSourceName(name)) << name;
  for (const char* name : {".scr", "a.png", "readme.txt", "a.scrx", "dir.tap/x"})
    EXPECT_FALSE(IsSourceName(name)) << name;
}

}  // namespace
}  // namespace zxpix
