// Screens inside tapes, snapshots and disk images built here from the sample screens: the
// readers in process, then zxpix-convert end to end with its outputs checked against the render
// of each screen as a plain file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container_builders.h"
#include "sources/Container.h"
#include "test_util.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
namespace b = test::build;
using Bytes = std::vector<std::uint8_t>;
using test::RunResult;
using test::Screen;

Screen Sample(const char* name) {
  const Bytes bytes = test::ReadFile(std::string(ZXPIX_SAMPLES "/") + name);
  Screen s{};
  std::copy_n(bytes.begin(), kScreenBytes, s.begin());
  return s;
}
const Screen& Testcard() {
  static const Screen s = Sample("testcard.scr");
  return s;
}
const Screen& Rings() {
  static const Screen s = Sample("rings.scr");
  return s;
}

struct Found {
  std::vector<Screen> screens;
  std::vector<std::string> origins;
  std::vector<std::string> damages;
  std::string error;  // the ContainerError's reason, when one ended the reading
};

Found ReadAll(const std::string& name, const Bytes& bytes) {
  Found found;
  try {
    ContainerReader reader(name, bytes);
    ContainedScreen screen;
    std::string damage;
    for (;;) {
      const ContainerReader::Step step = reader.Next(&screen, &damage);
      if (step == ContainerReader::Step::kEnd) break;
      if (step == ContainerReader::Step::kScreen) {
        found.screens.push_back(screen.bytes);
        found.origins.push_back(screen.origin);
      } else {
        found.damages.push_back(damage);
      }
    }
  } catch (const ContainerError& e) {
    found.error = e.Reason();
  }
  return found;
}

b::Banks TwoScreens() { return b::Banks(Testcard(), Rings()); }

const b::DiskFile kBasic{"boot", 'B', 300, Bytes(300, 0x22)};
b::DiskFile ScreenFile(const std::string& name, const Screen& s) {
  return {name, 'C', kScreenBytes, Bytes(s.begin(), s.end())};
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
  };
}

TEST(ContainerReader, FindsEveryScreenInFileOrder) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    const Found found = ReadAll(c.file, c.bytes);
    EXPECT_EQ(found.error, "");
    EXPECT_TRUE(found.damages.empty());
    ASSERT_EQ(found.screens.size(), c.screens.size());
    for (std::size_t i = 0; i < c.screens.size(); ++i)
      EXPECT_TRUE(found.screens[i] == *c.screens[i]) << "screen " << i + 1;
    EXPECT_EQ(found.origins, c.origins);
  }
}

TEST(ContainerReader, TrdSkipsDeletedEntriesAndStopsAtTheEnd) {
  Bytes disk = b::Trd(
      {ScreenFile("gone", Rings()), ScreenFile("kept", Testcard()), ScreenFile("after", Rings())});
  disk[0] = 1;       // deleted
  disk[2 * 16] = 0;  // the catalogue ends before the third file
  const Found found = ReadAll("d.trd", disk);
  ASSERT_EQ(found.screens.size(), 1u);
  EXPECT_TRUE(found.screens[0] == Testcard());
  EXPECT_EQ(found.origins, std::vector<std::string>{"entry 2, kept.C"});
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(ContainerReader, DamageIsNamedAndDiskEntriesDoNotDependOnEachOther) {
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
  Bytes zip_damaged =
      b::Zip({{"a.tap", Cut(tap, tap.size() - 100)}, {"b.tap", tap}, {"c.tap", tap}});
  zip_damaged[tap.size() + 200] ^= 1;  // inside b.tap
  Bytes warajevo(79, 0xFF);  // first block at 0, last block at 0xFFFFFF00, Warajevo's marker
  std::fill_n(warajevo.begin(), 5, 0);
  const Bytes warajevo_overlap = {0,    0,   0,   0,   0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0,   0,   0,   0,    4,    0,    0x3F, 'c',  'o',  'n',
                                  'd',  ' ', ' ', 'C', 0,    0,    0,    0,    0,    0};
  Bytes tzx_bad = b::TzxHeader();
  tzx_bad[3] = 'X';

  const struct {
    const char* name;
    std::string file;
    Bytes bytes;
    std::size_t screens;
    std::vector<std::string> damages;
    std::string error;
    bool ours = true;  // the whole reason is ours; else only its start, the library's reason after
  } cases[] = {
      {"tap cut inside its second block",
       "t.tap",
       Cut(tap, tap.size() - 100),
       0,
       {},
       "damaged tape: ",
       false},
      // libspectrum itself reads a null pointer on this one.
      {"empty z80", "s.z80", {}, 0, {}, "empty file"},
      {"empty tap", "t.tap", {}, 0, {}, "empty file"},
      // libspectrum reads past the end of a snapshot shorter than its header.
      {"z80 shorter than its header",
       "s.z80",
       {0xAB, 0x23, 0x05},
       0,
       {},
       "damaged snapshot: 3 bytes, too short to hold a screen"},
      {"zip holding an empty tape",
       "t.zip",
       b::ZipStored("e.tap", {}),
       0,
       {"e.tap: empty file"},
       ""},
      // libspectrum crashes on these; Warajevo's format is not read at all.
      {"damaged Warajevo tape",
       "w.tap",
       warajevo,
       0,
       {},
       "a tape in Warajevo's format, which is not read"},
      {"Warajevo tape with an overlapping copy",
       "w.tap",
       warajevo_overlap,
       0,
       {},
       "a tape in Warajevo's format, which is not read"},
      {"tzx without its signature", "t.tzx", tzx_bad, 0, {}, "damaged tape: ", false},
      {"sna of no known size",
       "s.sna",
       Cut(b::Sna48(banks), 40000),
       0,
       {},
       "damaged snapshot: ",
       false},
      {"z80 run past the memory it fills",
       "s.z80",
       z80_overrun,
       0,
       {},
       "damaged snapshot: ",
       false},
      {"szx with a broken compressed page",
       "s.szx",
       szx_bad_zlib,
       0,
       {},
       "damaged snapshot: ",
       false},
      {"gzip cut short",
       "t.tap.gz",
       Cut(b::Gzip(tap), 200),
       0,
       {},
       "damaged archive: the gzip stream ends early"},
      // libspectrum would unpack this one itself for ever, its memory growing.
      {"bzip2 cut short",
       "t.tap.bz2",
       Cut(b::Bzip2(tap), 40),
       0,
       {},
       "damaged archive: the bzip2 stream ends early"},
      {"bzip2's signature at the start of a tape",
       "t.pzx",
       b::Text("BZh"),
       0,
       {},
       "damaged archive: the bzip2 stream ends early"},
      {"gzip twice",
       "t.tap.gz.gz",
       b::Gzip(b::Gzip(tap)),
       0,
       {},
       "damaged archive: compressed twice"},
      {"gzip inside a file named as a tape",
       "t.tap",
       Cut(b::Gzip(tap), 200),
       0,
       {},
       "damaged archive: the gzip stream ends early"},
      {"zip: a damaged tape, a corrupted entry, a good one",
       "t.zip",
       zip_damaged,
       2,
       {"a.tap: damaged tape: not enough data in buffer",
        "b.tap: damaged archive: its CRC does not match"},
       ""},
      {"zip without its directory",
       "t.zip",
       Cut(zip_damaged, 100),
       0,
       {},
       "damaged archive: no zip central directory"},
      {"trd entry past the end",
       "d.trd",
       trd_past_end,
       1,
       {"damaged disk image: entry 1, first.C runs past the end of the image"},
       ""},
      {"trd entry at sector 16",
       "d.trd",
       trd_bad_sector,
       1,
       {"damaged disk image: entry 1, first.C starts at sector 16 of a 16-sector track"},
       ""},
      {"trd entry too few sectors",
       "d.trd",
       trd_few_sectors,
       1,
       {"damaged disk image: entry 1, first.C holds 6912 bytes in 26 sectors"},
       ""},
      {"trd catalogue cut",
       "d.trd",
       Cut(trd_past_end, 20),
       0,
       {"damaged disk image: entry 1, first.C runs past the end of the image"},
       "damaged disk image: the catalogue runs past the end of the image at entry 2"},
      {"scl cut in its second file",
       "d.scl",
       Cut(scl, scl.size() - 1000),
       1,
       {"damaged disk image: entry 2, second.C runs past the end of the image"},
       ""},
      {"scl catalogue past the end",
       "d.scl",
       Cut(scl, 30),
       0,
       {},
       "damaged disk image: the catalogue of 2 files runs past the end of the image"},
      {"scl without its signature",
       "d.scl",
       Cut(scl, 5),
       0,
       {},
       "damaged disk image: no SINCLAIR signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Found found = ReadAll(c.file, c.bytes);
    EXPECT_EQ(found.screens.size(), c.screens);
    EXPECT_EQ(found.damages, c.damages);
    if (c.ours) {
      EXPECT_EQ(found.error, c.error);
    } else {
      EXPECT_EQ(found.error.substr(0, c.error.size()), c.error);
      EXPECT_GT(found.error.size(), c.error.size());
    }
  }
}

TEST(ContainerReader, NamesAndSignatures) {
  for (const char* name :
       {"a.tap", "A.TZX", "x/y.Sna", "g.z80", "g.szx", "d.trd", "d.SCL", "g.tzx.zip", "g.z80.gz",
        "g.tap.bz2", "g.pzx", "g.sp", "g.snp", "g.zxs", "g.csw"})
    EXPECT_TRUE(HasContainerExtension(name)) << name;
  for (const char* name : {"a.scr", "tap", ".tap", "dir.tap/x", "a.tapx", "a.png"})
    EXPECT_FALSE(HasContainerExtension(name)) << name;
  const std::string yes[] = {"ZXTape!\x1a", "PZXT", "ZXST", "SINCLAIR"};
  for (const std::string& s : yes)
    EXPECT_TRUE(HasContainerSignature(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  const std::string no[] = {"ZXTape!", "PLUS3DOS\x1a", "\x1f\x8b", "PK\x03\x04", "BZh9"};
  for (const std::string& s : no)
    EXPECT_FALSE(HasContainerSignature(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

RunResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), ZXPIX_CONVERT);
  return test::Run(args);
}

// What the converter writes for `screen` as a plain screen file.
Bytes Rendered(const test::TempDir& dir, const Screen& screen) {
  const std::string path = dir / "rendered.scr";
  test::WriteFile(path, screen);
  TConvertOptions options;
  options.Format = fmtPNG;
  return test::FreshRender(path, options);
}

TEST(CliContainers, EachScreenBecomesAnImageNamedByItsPlaceInTheFile) {
  test::TempDir dir;
  fs::create_directories(dir / "in/sub");
  Bytes two = b::TzxHeader();
  b::Append(two, b::TzxStandard(b::TapeData(Testcard())));
  b::Append(two, b::TzxStandard(b::TapeData(Rings())));
  Bytes disk = b::Trd({ScreenFile("bad", Rings()), kBasic, ScreenFile("good", Testcard())});
  disk[15] = 250;  // the first screen's track lies past the end
  const Bytes broken = b::Tap({b::TapeData(Testcard()), b::TapeData(Rings())});
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"in/one.tap", b::Tap({b::CodeHeader("t", kScreenBytes), b::TapeData(Testcard())})},
      {"in/sub/two.TZX", two},
      {"in/sub/none.tap", b::Tap({b::TapeData(0xFF, {1, 2, 3})})},
      {"in/broken.tap", Cut(broken, broken.size() - 10)},
      {"in/disk.trd", disk},
      {"in/snap.z80.gz", b::Gzip(b::Z80V3(TwoScreens(), 0x08, true))},
      {"in/other.zip", b::ZipStored("readme.txt", b::Text("no tape here"))},
      {"in/game.zip", b::ZipStored("game.tap", b::Tap({b::TapeData(Rings())}))},
      {"in/notes.txt", b::Tap({b::TapeData(Testcard())})},  // not walked
  };
  for (const auto& [name, bytes] : files) test::WriteFile(dir / name, bytes.data(), bytes.size());
  test::WriteFile(dir / "in/plain.scr", Rings());

  const RunResult r = Convert({"-j", "2", "-r", "-o", dir / "out", dir / "in"});
  const std::string in = "zxpix-convert: " + dir / "in/";
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.err.substr(at, end - at));
  ASSERT_EQ(lines.size(), 5u) << r.err;
  // The library's reason follows; it is not ours to spell out.
  EXPECT_EQ(lines[0].rfind(in + "broken.tap: damaged tape: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], in + "disk.trd: damaged disk image: entry 1, bad.C runs past the end of "
                           "the image");
  EXPECT_EQ(lines[2], in + "other.zip: no screen found");
  EXPECT_EQ(lines[3], in + "sub/none.tap: no screen found");
  EXPECT_EQ(lines[4], "7 converted, 2 skipped, 2 failed");
  EXPECT_EQ(r.status, 1);
  const struct {
    const char* output;
    const Screen* screen;
  } outputs[] = {
      {"out/one.tap.png", &Testcard()},    {"out/disk.trd.png", &Testcard()},
      {"out/game.zip.png", &Rings()},      {"out/snap.z80.gz.png", &Rings()},
      {"out/plain.scr.png", &Rings()},     {"out/sub/two.TZX.1.png", &Testcard()},
      {"out/sub/two.TZX.2.png", &Rings()},
  };
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.output);
    ASSERT_TRUE(fs::exists(dir / o.output));
    EXPECT_EQ(test::ReadFile(dir / o.output), Rendered(dir, *o.screen));
  }
  std::size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out")) count += e.is_regular_file();
  EXPECT_EQ(count, std::size(outputs));

  // Kept outputs are skipped one by one; a second naming of the same tape converts it once.
  const std::string tape = dir / "in/sub/two.TZX";
  const std::string out = dir / "out/sub";
  const RunResult kept = Convert({"-n", "-o", out, tape});
  EXPECT_EQ(kept.err, "zxpix-convert: " + tape + " (block 1): skipped, " + out +
                          "/two.TZX.1.png exists\n"
                          "zxpix-convert: " +
                          tape + " (block 2): skipped, " + out +
                          "/two.TZX.2.png exists\n"
                          "0 converted, 2 skipped, 0 failed\n");
  const RunResult twice = Convert({"-o", out, tape, tape});
  EXPECT_EQ(twice.err, "zxpix-convert: " + tape + " (block 1): named twice; converted once\n" +
                           "zxpix-convert: " + tape +
                           " (block 2): named twice; converted once\n"
                           "2 converted, 2 skipped, 0 failed\n");
  EXPECT_EQ(twice.status, 0);
}

TEST(CliContainers, OversizedContainerIsRefusedUnread) {
  test::TempDir dir;
  const std::string big = dir / "big.tzx";
  test::WriteFile(big, "ZXTape!\x1a", 8);
  fs::resize_file(big, kMaxContainerBytes + 1);  // sparse
  const RunResult r = Convert({big});
  EXPECT_EQ(r.err, "zxpix-convert: " + big + ": " + std::to_string(kMaxContainerBytes + 1) +
                       " bytes; tapes, snapshots and disk images over 64 MiB are not read\n"
                       "0 converted, 0 skipped, 1 failed\n");
  EXPECT_EQ(r.status, 1);
}

TEST(CliScreenFiles, Plus3HeaderAndMissingAttributes) {
  test::TempDir dir;
  Bytes header = b::Plus3Header(kScreenBytes);
  Bytes bad_sum = header;
  bad_sum[127] ^= 1;
  Screen pixels_only{};  // the testcard's pixels, attributes as the converter fills them in
  std::copy_n(Testcard().begin(), kPixelBytes, pixels_only.begin());
  test::FillAttributes(pixels_only, 0x38);
  Screen header_as_pixels{};
  std::copy(bad_sum.begin(), bad_sum.end(), header_as_pixels.begin());
  std::copy_n(Testcard().begin(), kScreenBytes - 128, header_as_pixels.begin() + 128);
  const struct {
    const char* name;
    Bytes header;
    std::size_t screen_bytes;
    const Screen* expected;
    std::string message;
  } cases[] = {
      {"+3DOS header and a screen", header, kScreenBytes, &Testcard(), ""},
      {"+3DOS header and pixels only", header, kPixelBytes, &pixels_only,
       "warning: only 6144 bytes of 6912; cells without attributes drawn black on white"},
      {"pixels only",
       {},
       kPixelBytes,
       &pixels_only,
       "warning: only 6144 bytes of 6912; cells without attributes drawn black on white"},
      {"+3DOS header with a wrong checksum", bad_sum, kScreenBytes, &header_as_pixels,
       "warning: 7040 bytes; only the first 6912 were used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "s.scr";
    Bytes file = c.header;
    file.insert(file.end(), Testcard().begin(), Testcard().begin() + c.screen_bytes);
    test::WriteFile(path, file.data(), file.size());
    const RunResult r = Convert({path});
    EXPECT_EQ(r.err, (c.message.empty() ? "" : "zxpix-convert: " + path + ": " + c.message + "\n") +
                         "1 converted, 0 skipped, 0 failed\n");
    EXPECT_EQ(test::ReadFile(path + ".png"), Rendered(dir, *c.expected));
  }
}

TEST(CliScreenFiles, PixelsOnlyFileShowsBlackOnWhite) {
  test::TempDir dir;
  Screen s{};
  test::SetPixel(s, 0, 0);
  const std::string path = dir / "p.scr";
  test::WriteFile(path, s.data(), kPixelBytes);
  ASSERT_EQ(Convert({path}).status, 0);
  const test::DecodedImage image = test::DecodePng(test::ReadFile(path + ".png"));
  ASSERT_EQ(image.error, "");
  const std::uint8_t* ink = &image.rgb[0];
  const std::uint8_t* paper = &image.rgb[3];
  EXPECT_EQ(std::vector<int>(ink, ink + 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(std::vector<int>(paper, paper + 3), (std::vector<int>{198, 198, 198}));
}

}  // namespace
}  // namespace zxpix
