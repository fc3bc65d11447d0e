// zxpix-convert over tapes, snapshots, disk images and archives built here from the sample
// screens: outputs checked against the render of each screen as a plain file, names, messages,
// and the bounds on what one file may cost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "png_chunks.h"
#include "samples.h"
#include "screen_fixtures.h"
#include "sources/Limits.h"
#include "tape_builders.h"
#include "test_util.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
namespace b = test::build;
using Bytes = std::vector<std::uint8_t>;
using test::RunResult;
using test::Screen;

using test::Rings;
using test::Testcard;
b::Banks TwoScreens() { return b::Banks(Testcard(), Rings()); }

const b::DiskFile kBasic{"boot", 'B', 300, Bytes(300, 0x22)};
b::DiskFile ScreenFile(const std::string& name, const Screen& s) {
  return {name, 'C', kScreenBytes, Bytes(s.begin(), s.end())};
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

RunResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), ZXPIX_CONVERT);
  return test::Run(args);
}

// What the converter writes by default for `screen` as a plain screen file.
Bytes Rendered(const test::TempDir& dir, const Screen& screen) {
  const std::string path = dir / "rendered.scr";
  test::WriteFile(path, screen);
  TConvertOptions options;
  options.Format = fmtPNG;
  options.AutoDepth = true;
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
  Bytes plus3 = b::Plus3Sectors({{"A.SCR", Bytes(Testcard().begin(), Testcard().end())},
                                 {"B.SCR", Bytes(Rings().begin(), Rings().end())}});
  plus3[9 * 512 + 32 + 16] = 250;  // B.SCR's first block lies past the disk's 175
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"in/one.tap", b::Tap({b::CodeHeader("t", kScreenBytes), b::TapeData(Testcard())})},
      {"in/sub/two.TZX", two},
      {"in/sub/none.tap", b::Tap({b::TapeData(0xFF, {1, 2, 3})})},
      {"in/broken.tap", Cut(broken, broken.size() - 10)},
      {"in/disk.trd", disk},
      {"in/sub/plus3.dsk", b::Dsk(plus3, false)},
      {"in/snap.z80.gz", b::Gzip(b::Z80V3(TwoScreens(), 0x08, true))},
      {"in/other.zip", b::ZipStored("readme.txt", b::Text("no tape here"))},
      {"in/game.zip", b::ZipStored("game.tap", b::Tap({b::TapeData(Rings())}))},
      {"in/notes.txt", b::Tap({b::TapeData(Testcard())})},  // not walked
  };
  for (const auto& [name, bytes] : files) test::WriteFile(dir / name, bytes.data(), bytes.size());
  test::WriteFile(dir / "in/plain.scr", Rings());

  const RunResult r = Convert({"-j", "2", "-r", "-o", dir / "out", dir / "in"});
  const std::string in = "zxpix-convert: " + dir / "in/";
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                in + "broken.tap: damaged tape: block 2 at byte " +
                    std::to_string(2 + kScreenBytes + 2) + " runs past the end of the file",
                in + "disk.trd: damaged disk image: entry 1, bad.C runs past the end of the image",
                in + "other.zip: no screen found", in + "sub/none.tap: no screen found",
                in + "sub/plus3.dsk: damaged disk image: file 2, B.SCR: block 250 lies outside "
                     "its data",
                "9 converted, 2 skipped, 3 failed"}));
  EXPECT_EQ(r.status, 1);
  const struct {
    const char* output;
    const Screen* screen;
  } outputs[] = {
      {"out/one.tap.png", &Testcard()},       {"out/disk.trd.png", &Testcard()},
      {"out/broken.tap.png", &Testcard()},    {"out/game.zip.png", &Rings()},
      {"out/snap.z80.gz.png", &Rings()},      {"out/plain.scr.png", &Rings()},
      {"out/sub/two.TZX.1.png", &Testcard()}, {"out/sub/two.TZX.2.png", &Rings()},
      {"out/sub/plus3.dsk.png", &Testcard()},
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
  EXPECT_EQ(twice.err, "zxpix-convert: " + tape +
                           ": named twice; converted once\n"
                           "2 converted, 1 skipped, 0 failed\n");
  EXPECT_EQ(twice.status, 0);
}

// The screens of every shape of block, walked, named and inside an archive: each image is what
// its screen writes as a plain file, and the block of noise is named with its reason.
TEST(CliContainers, ScreensOfEveryBlockShapeThroughEveryRoute) {
  test::TempDir dir;
  fs::create_directories(dir / "in");
  const Screen a = test::DrawnScreen(1), c = test::DrawnScreen(3), d = test::DrawnScreen(4);
  Bytes longer(a.begin(), a.end());
  b::Append(longer, Bytes(500, 0xC9));
  Bytes near(d.begin(), d.end());
  b::Append(near, Bytes(40, 0));
  const Bytes tap = b::Tap({b::CodeHeader("screen", 7412), b::TapeData(0xFF, longer),
                            b::TapeData(0xFF, Bytes(c.begin() + kPixelBytes, c.end())),
                            b::TapeData(0xFF, {1, 2, 3}),
                            b::TapeData(0xFF, Bytes(c.begin(), c.begin() + kPixelBytes)),
                            b::TapeData(test::RandomScreen(4)), b::TapeData(0xFF, near)});
  test::WriteFile(dir / "in/shapes.tap", tap.data(), tap.size());
  const Bytes zip = b::Zip({{"Games/shapes.tap", tap}, {"readme.txt", b::Text("three screens")}});
  test::WriteFile(dir / "in/pack.zip", zip.data(), zip.size());

  const std::string noise = "block 6: 6912 bytes that are no picture (encrypted or packed)";
  const RunResult walked = Convert({"-j", "1", "-r", "-o", dir / "walked", dir / "in"});
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_NE(walked.err.find(dir / "in/shapes.tap: " + noise), std::string::npos) << walked.err;
  EXPECT_NE(walked.err.find(dir / "in/pack.zip: Games/shapes.tap: " + noise), std::string::npos)
      << walked.err;
  const RunResult named = Convert({"-o", dir / "named", dir / "in/shapes.tap"});
  EXPECT_EQ(named.status, 0) << named.err;
  const struct {
    const char* output;
    const Screen* screen;
  } outputs[] = {
      {"walked/shapes.tap.1.png", &a},
      {"walked/shapes.tap.2.png", &c},
      {"walked/shapes.tap.3.png", &d},
      {"walked/pack/Games/shapes.tap.1.png", &a},
      {"walked/pack/Games/shapes.tap.2.png", &c},
      {"walked/pack/Games/shapes.tap.3.png", &d},
      {"named/shapes.tap.1.png", &a},
      {"named/shapes.tap.2.png", &c},
      {"named/shapes.tap.3.png", &d},
  };
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.output);
    ASSERT_TRUE(fs::exists(dir / o.output));
    EXPECT_EQ(test::ReadFile(dir / o.output), Rendered(dir, *o.screen));
  }
  std::size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    count += name.size() > 4 && name.substr(name.size() - 4) == ".png";
  }
  EXPECT_EQ(count, std::size(outputs));
}

// Screen bytes that happen to begin like a +3DOS header are still the screen, all of them.
TEST(CliContainers, AScreenInATapeIsTakenWholeWhateverItsFirstBytes) {
  test::TempDir dir;
  const Bytes header = b::Plus3Header(kScreenBytes);
  Screen s = Testcard();
  std::copy(header.begin(), header.end(), s.begin());
  const Bytes tap = b::Tap({b::TapeData(s)});
  test::WriteFile(dir / "t.tap", tap.data(), tap.size());
  Bytes file = header;  // the same screen behind a header of its own
  b::Append(file, s);
  test::WriteFile(dir / "h.scr", file.data(), file.size());
  ASSERT_EQ(Convert({"--quiet", "-o", dir / "out", dir / "t.tap", dir / "h.scr"}).status, 0);
  EXPECT_EQ(test::ReadFile(dir / "out/t.tap.png"), test::ReadFile(dir / "out/h.scr.png"));
}

// A recording cut short fails after the screens before the cut are written, walked with -r and
// inside an archive too; a tape short of only its last checksum byte is converted whole, with a
// word about it.
TEST(CliContainers, CutTapesGiveTheScreensBeforeTheCutAndTheirDamage) {
  test::TempDir dir;
  b::Pulses three{b::kSecond};
  b::Pulses no_pauses{b::kSecond};
  for (const Screen* s : {&Testcard(), &Rings(), &Testcard()}) {
    b::Encode(three, b::TapeData(*s), b::kStandardTiming);
    b::Encode(no_pauses, b::TapeData(*s), b::kStandardTiming, 0);
  }
  const auto cut = [](const Bytes& bytes, int percent) {
    return Cut(bytes, bytes.size() * percent / 100);
  };
  Bytes tzx = b::TzxHeader();
  b::Append(tzx, b::TzxCsw(three, 44100, false));
  const Bytes csw = b::CswV2(three, 44100, false);
  const Bytes tap = b::Tap({b::TapeData(Testcard()), b::TapeData(Rings())});
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"cut.tzx", cut(tzx, 90)},
      {"end.csw", cut(csw, 99)},
      {"early.csw", cut(csw, 30)},
      {"gaps.csw", b::CswV1(no_pauses, 44100)},
      {"short.tap", Cut(tap, tap.size() - 1)},
      {"tapes.zip", b::Zip({{"x/end.csw", cut(csw, 99)}, {"u.tap", tap}})},
  };
  fs::create_directories(dir / "in");
  for (const auto& [name, bytes] : files)
    test::WriteFile(dir / ("in/" + name), bytes.data(), bytes.size());
  const RunResult r = Convert({"-j", "2", "-r", "-o", dir / "out", dir / "in"});
  const std::string in = "zxpix-convert: " + dir / "in/";
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                in + "cut.tzx: damaged tape: block 1 at byte 10 runs past the end of the file",
                in + "early.csw: damaged tape: block 1 runs past the end of the file",
                in + "end.csw: damaged tape: block 3 runs past the end of the file",
                in + "short.tap: block 2 at byte " + std::to_string(2 + kScreenBytes + 2) +
                    " ends before its checksum byte; its screen is taken without it",
                in + "tapes.zip: x/end.csw: damaged tape: block 3 runs past the end of the file",
                "13 converted, 1 skipped, 4 failed"}));
  EXPECT_EQ(r.status, 1);
  const struct {
    const char* output;
    const Screen* screen;
  } outputs[] = {
      {"out/cut.tzx.1.png", &Testcard()},      {"out/cut.tzx.2.png", &Rings()},
      {"out/end.csw.1.png", &Testcard()},      {"out/end.csw.2.png", &Rings()},
      {"out/gaps.csw.1.png", &Testcard()},     {"out/gaps.csw.2.png", &Rings()},
      {"out/gaps.csw.3.png", &Testcard()},     {"out/short.tap.1.png", &Testcard()},
      {"out/short.tap.2.png", &Rings()},       {"out/tapes/x/end.csw.1.png", &Testcard()},
      {"out/tapes/x/end.csw.2.png", &Rings()}, {"out/tapes/u.tap.1.png", &Testcard()},
      {"out/tapes/u.tap.2.png", &Rings()},
  };
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.output);
    ASSERT_TRUE(fs::exists(dir / o.output));
    EXPECT_EQ(test::ReadFile(dir / o.output), Rendered(dir, *o.screen));
  }
  std::size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out")) count += e.is_regular_file();
  EXPECT_EQ(count, std::size(outputs));

  // The note alone does not fail the run.
  const RunResult alone = Convert({"--quiet", "-o", dir / "again", dir / "in/short.tap"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_TRUE(fs::exists(dir / "again/short.tap.2.png"));
}

TEST(CliContainers, OversizedContainerIsRefusedUnread) {
  test::TempDir dir;
  const std::string big = dir / "big.tzx";
  test::WriteFile(big, "ZXTape!\x1a", 8);
  fs::resize_file(big, kMaxEntryBytes + 1);  // sparse
  const RunResult r = Convert({big});
  EXPECT_EQ(r.err, "zxpix-convert: " + big + ": " + std::to_string(kMaxEntryBytes + 1) +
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

// One deflated zip entry: `head`, then `zeros` bytes of `fill`. Packed once, it may be stored
// under many names.
struct Packed {
  std::string name;
  std::uint64_t size = 0;
  unsigned crc = 0;
  Bytes packed;
  unsigned method = 8;  // deflated; 0: stored
};

Packed Pack(const std::string& name, const Bytes& head, std::uint64_t zeros = 0,
            std::uint8_t fill = 0) {
  Packed p{name, head.size() + zeros, 0, {}};
  z_stream d{};
  deflateInit2(&d, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const Bytes chunk(1 << 20, fill);
  uLong crc = crc32(0, head.data(), static_cast<uInt>(head.size()));
  Bytes out(1 << 16);
  const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
    d.next_in = const_cast<Bytef*>(data);
    d.avail_in = static_cast<uInt>(size);
    do {
      d.next_out = out.data();
      d.avail_out = static_cast<uInt>(out.size());
      deflate(&d, flush);
      p.packed.insert(p.packed.end(), out.data(), out.data() + (out.size() - d.avail_out));
    } while (d.avail_out == 0);
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  for (std::uint64_t left = zeros; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    feed(chunk.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&d);
  p.crc = static_cast<unsigned>(crc);
  return p;
}

Packed Stored(const std::string& name, const Bytes& data) {
  return {name, data.size(), static_cast<unsigned>(crc32(0, data.data(), data.size())), data, 0};
}

Packed Renamed(Packed p, const std::string& name) {
  p.name = name;
  return p;
}

// A zip of deflated entries, as archivers write them.
Bytes ZipOf(const std::vector<Packed>& files) {
  Bytes z, central;
  const auto put16 = [](Bytes& b, unsigned v) {
    b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  const auto put32 = [&](Bytes& b, unsigned v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  };
  for (const Packed& f : files) {
    const auto fields = [&](Bytes& b) {
      put16(b, 20);
      put16(b, 0);
      put16(b, f.method);
      put16(b, 0);
      put16(b, 0x21);
      put32(b, f.crc);
      put32(b, static_cast<unsigned>(f.packed.size()));
      put32(b, static_cast<unsigned>(f.size));
      put16(b, static_cast<unsigned>(f.name.size()));
      put16(b, 0);
    };
    const auto offset = static_cast<unsigned>(z.size());
    z.insert(z.end(), {'P', 'K', 3, 4});
    fields(z);
    z.insert(z.end(), f.name.begin(), f.name.end());
    z.insert(z.end(), f.packed.begin(), f.packed.end());
    central.insert(central.end(), {'P', 'K', 1, 2});
    put16(central, 20);
    fields(central);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), f.name.begin(), f.name.end());
  }
  const auto at = static_cast<unsigned>(z.size());
  z.insert(z.end(), central.begin(), central.end());
  Bytes end{'P', 'K', 5, 6, 0, 0, 0, 0};
  put16(end, static_cast<unsigned>(files.size()));
  put16(end, static_cast<unsigned>(files.size()));
  put32(end, static_cast<unsigned>(central.size()));
  put32(end, at);
  put16(end, 0);
  z.insert(z.end(), end.begin(), end.end());
  return z;
}

Bytes ZipDeflated(const std::vector<std::pair<std::string, Bytes>>& files) {
  std::vector<Packed> packed;
  for (const auto& [name, data] : files) packed.push_back(Pack(name, data));
  return ZipOf(packed);
}

Bytes OneTap(const Screen& s) { return b::Tap({b::CodeHeader("s", kScreenBytes), b::TapeData(s)}); }

TEST(CliArchives, EntriesGoIntoAFolderNamedAfterTheArchive) {
  test::TempDir dir;
  fs::create_directories(dir / "in");
  const Bytes zip = ZipDeflated({
      {"Games/A/x.tzx",
       [] {
         Bytes t = b::TzxHeader();
         b::Append(t, b::TzxStandard(b::TapeData(Testcard())));
         return t;
       }()},
      {"Games/A/y.tap", b::Tap({b::TapeData(Rings()), b::TapeData(Testcard())})},
      {"readme.txt", b::Text("two tapes")},
      {"../../outside.scr", Bytes(Rings().begin(), Rings().end())},
  });
  test::WriteFile(dir / "in/tapes.zip", zip.data(), zip.size());
  const Bytes single = b::Gzip(OneTap(Rings()));
  test::WriteFile(dir / "in/game.tap.gz", single.data(), single.size());

  const struct {
    std::string output;
    const Screen* screen;
  } outputs[] = {
      {"tapes/Games/A/x.tzx.png", &Testcard()},
      {"tapes/Games/A/y.tap.1.png", &Rings()},
      {"tapes/Games/A/y.tap.2.png", &Testcard()},
      {"tapes/outside.scr.png", &Rings()},
      {"game.tap.gz.png", &Rings()},
  };
  // Under -o, and beside the archive.
  for (const std::string& out : {dir / "out/", dir / "in/"}) {
    SCOPED_TRACE(out);
    std::vector<std::string> args = {dir / "in/tapes.zip", dir / "in/game.tap.gz"};
    if (out != dir / "in/") args.insert(args.begin(), {"-o", out});
    const RunResult r = Convert(args);
    EXPECT_EQ(r.err, "5 converted, 0 skipped, 0 failed\n");
    for (const auto& o : outputs) {
      SCOPED_TRACE(o.output);
      ASSERT_TRUE(fs::exists(out + o.output));
      EXPECT_EQ(test::ReadFile(out + o.output), Rendered(dir, *o.screen));
    }
  }
  EXPECT_FALSE(fs::exists(dir / "outside.scr.png"));

  // Named twice: one note for the whole archive.
  const RunResult twice =
      Convert({"-o", dir / "again", dir / "in/tapes.zip", dir / "in/tapes.zip"});
  EXPECT_EQ(twice.err, "zxpix-convert: " + dir / "in/tapes.zip" +
                           ": named twice; converted once\n4 converted, 1 skipped, 0 failed\n");

  // A file where the archive's folder should be.
  fs::create_directories(dir / "clash");
  test::WriteFile(dir / "clash/tapes", "x", 1);
  const RunResult clash = Convert({"-o", dir / "clash", dir / "in/tapes.zip"});
  EXPECT_EQ(clash.status, 1);
  EXPECT_NE(clash.err.find("zxpix-convert: " + dir / "in/tapes.zip" +
                           " (Games/A/x.tzx, block 1): " + "Cannot create directory " +
                           dir / "clash/tapes/Games/A" + ": Not a directory\n"),
            std::string::npos)
      << clash.err;
}

TEST(CliArchives, EveryJobWorksOnOneArchiveWithTheSameResult) {
  test::TempDir dir;
  std::vector<std::pair<std::string, Bytes>> tapes;
  for (int k = 0; k < 40; ++k)
    tapes.push_back({"t" + std::to_string(k) + ".tap", OneTap(k % 2 ? Rings() : Testcard())});
  const Bytes zip = ZipDeflated(tapes);
  test::WriteFile(dir / "all.zip", zip.data(), zip.size());
  const RunResult one = Convert({"-j", "1", "-f", "bmp", "-o", dir / "one", dir / "all.zip"});
  const RunResult four = Convert({"-j", "4", "-f", "bmp", "-o", dir / "four", dir / "all.zip"});
  EXPECT_EQ(one.err, "40 converted, 0 skipped, 0 failed\n");
  EXPECT_EQ(four.err, one.err);
  for (int k = 0; k < 40; ++k) {
    const std::string name = "/all/t" + std::to_string(k) + ".tap.bmp";
    EXPECT_EQ(test::ReadFile(dir / "four" + name), test::ReadFile(dir / "one" + name)) << name;
  }
}

// The address sanitizer's shadow and quarantine add their own memory; there only a looser
// bound is held.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerFactor = 2;
#else
constexpr long kSanitizerFactor = 1;
#endif
constexpr long kMostKib = 256 * 1024 * kSanitizerFactor;

// Archives of a few kilobytes to megabytes that expand to hundreds of megabytes or more:
// every screen in them is converted, within the bound on memory whatever the options.
TEST(CliArchives, ArchivesThatExpandFarStayWithinTheMemoryBound) {
  test::TempDir dir;
  const Bytes screen(Testcard().begin(), Testcard().end());
  const Packed pad = Pack("pad.bin", {}, 50u << 20);
  // A 50 MiB pad beside the archive inside at every level, read ahead of it.
  Bytes nested = ZipOf({Pack("s.scr", screen), pad});
  for (int level = 3; level >= 1; --level)
    nested =
        ZipOf({Pack("inner" + std::to_string(level) + ".zip", nested), pad, Pack("s.scr", screen)});
  // Screens, each followed by 60 MiB of zeros: 70 of them, and 8 for a slow conversion, which
  // lets them wait.
  const Packed long_screen = Pack("s.scr", screen, 60u << 20);
  std::vector<Packed> seventy;
  for (int i = 0; i < 70; ++i) seventy.push_back(Renamed(long_screen, std::to_string(i) + ".scr"));
  const std::vector<Packed> eight(seventy.begin(), seventy.begin() + 8);
  // Archives of 50 MiB deflated inside one another, four deep, each with a pad stored in it:
  // held in memory, the innermost would not fit beside the three around it. Made in a scope of
  // their own, so that the test's own memory, which the converter starts with, stays small.
  const Bytes padded = [&] {
    const Bytes zeros(50u << 20, 0);
    Bytes level = ZipOf({Pack("s.scr", screen), Stored("pad.bin", zeros)});
    for (int depth = 3; depth >= 2; --depth)
      level = ZipOf({Pack("inner" + std::to_string(depth + 1) + ".zip", level),
                     Stored("pad.bin", zeros), Pack("s.scr", screen)});
    return ZipOf({Pack("inner2.zip", level), pad, Pack("s.scr", screen)});
  }();
  // Archives of 63 MiB stored inside one another, with a tape of 63 MiB and a screen in the
  // innermost: read as streams, none of them is held.
  const Bytes inside = [&] {
    Bytes held = b::Zip({{"big.tap", Bytes((63u << 20) - 4096, 0)}, {"deep.scr", screen}});
    for (int level = 0; level < 2; ++level)
      held = b::Zip({{"l" + std::to_string(level) + ".zip", held}});
    return ZipOf({Pack("top.zip", held), Pack("a.scr", screen)});
  }();
  // A tar of 70 MiB inside a zip: too large to hold, but it streams. Its screen, then a pad of
  // zeros to its end, packed as it is made, since a test that holds much memory under the
  // address sanitizer would count it in the converter's peak.
  const Bytes over_cap = [&] {
    Bytes head = b::Tar({{"s.scr", screen}, {"pad.bin", {}}});
    head.resize(head.size() - 1024);  // its two closing blocks are zeros like the pad
    const auto header = head.end() - 512;
    const std::uint64_t pad = std::uint64_t{70} << 20;
    char field[12];
    std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(pad));
    std::copy(field, field + 11, header + 124);
    std::fill(header + 148, header + 156, ' ');  // the checksum counts itself as spaces
    unsigned sum = 0;
    for (auto at = header; at != head.end(); ++at) sum += *at;
    std::snprintf(field, sizeof field, "%06o", sum);
    std::copy(field, field + 7, header + 148);
    return ZipOf({Pack("big.tar", head, pad + 1024), Pack("a.scr", screen)});
  }();
  const std::string zip = dir / "in.zip";
  const struct {
    const char* name;
    Bytes zip;
    std::vector<std::string> options;
    std::string first_line;
    std::string summary;
    long most_kib;
  } cases[] = {
      // 63 MiB of zero-length tape blocks deflate to about 64 KB; the tape is held once.
      {"millions of empty blocks",
       ZipOf({Pack("empty.tap", {}, 63u << 20), Pack("a.scr", screen)}),
       {},
       "1 converted, 0 skipped, 0 failed",
       "1 converted, 0 skipped, 0 failed",
       128 * 1024 * kSanitizerFactor},
      {"nested with pads",
       nested,
       {},
       "4 converted, 0 skipped, 0 failed",
       "4 converted, 0 skipped, 0 failed",
       128 * 1024 * kSanitizerFactor},
      // A long screen tells of its length, as a long file does.
      {"long screens",
       ZipOf(seventy),
       {},
       "zxpix-convert: " + zip + " (0.scr): warning: " +
           std::to_string(kScreenBytes + (60u << 20)) + " bytes; only the first 6912 were used",
       "70 converted, 0 skipped, 0 failed",
       128 * 1024 * kSanitizerFactor},
      {"archives inside one another",
       inside,
       {},
       "2 converted, 0 skipped, 0 failed",
       "2 converted, 0 skipped, 0 failed",
       kMostKib},
      {"nested with large pads",
       padded,
       {},
       "4 converted, 0 skipped, 0 failed",
       "4 converted, 0 skipped, 0 failed",
       128 * 1024 * kSanitizerFactor},
      {"an archive over 64 MiB inside another",
       over_cap,
       {},
       "2 converted, 0 skipped, 0 failed",
       "2 converted, 0 skipped, 0 failed",
       128 * 1024 * kSanitizerFactor},
      {"long screens, slowly",
       ZipOf(eight),
       {"-j", "1", "--scale", "8", "-z", "9", "--blur", "smooth"},
       "zxpix-convert: " + zip + " (0.scr): warning: " +
           std::to_string(kScreenBytes + (60u << 20)) + " bytes; only the first 6912 were used",
       "8 converted, 0 skipped, 0 failed",
       kMostKib},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.zip.size(), 8u << 20);
    const std::string out = dir / c.name;
    test::WriteFile(zip, c.zip.data(), c.zip.size());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", out, zip});
    const RunResult r = Convert(args);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first_line) << r.err;
    EXPECT_EQ(lines.back(), c.summary) << r.err;
    EXPECT_LT(r.max_rss_kib, c.most_kib) << r.max_rss_kib;
  }
  const std::string first = dir / "long screens/in/0.scr.png";
  ASSERT_TRUE(fs::exists(first));
  EXPECT_EQ(test::ReadFile(first), Rendered(dir, Testcard()));
  for (const std::string& deepest :
       {dir / "archives inside one another/in/top/deep.scr.png",
        dir / "nested with large pads/in/inner2/inner3/inner4/s.scr.png",
        dir / "an archive over 64 MiB inside another/in/big/s.scr.png"}) {
    ASSERT_TRUE(fs::exists(deepest)) << deepest;
    EXPECT_EQ(test::ReadFile(deepest), Rendered(dir, Testcard()));
  }
}

// `size` bytes of noise from `seed`, a different picture for every seed.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  for (std::uint8_t& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<std::uint8_t>(seed >> 24);
  }
  return b;
}

// An animation of `frames` 256x192 screens of noise, frame k shown for 1 + k % 7 50ths of a
// second: "SCA", version 1, 256 x 192, border 0, the frame count in two bytes, payload type 0,
// the delays at 14.
Bytes NoiseSca(int frames) {
  Bytes b = {'S', 'C', 'A', 1, 0, 1, 192, 0, 0, 0, 0, 0, 14, 0};
  b[9] = static_cast<std::uint8_t>(frames);
  b[10] = static_cast<std::uint8_t>(frames >> 8);
  for (int k = 0; k < frames; ++k) b.push_back(static_cast<std::uint8_t>(1 + k % 7));
  for (int k = 0; k < frames; ++k) {
    const Bytes frame = Noise(kScreenBytes, static_cast<std::uint32_t>(k));
    b.insert(b.end(), frame.begin(), frame.end());
  }
  return b;
}

// The header and palette of a ZX Evolution picture of `width` x `height` pixels in 16 colours,
// two a byte, as real ones are laid out: the palette at 16 (2 on from byte 14), the pixels
// right after it (32 on from byte 16), each row width / 2 bytes rounded down.
Bytes SxgHead(int width, int height) {
  Bytes b = {0x7F, 'S', 'X', 'G', 2, 0, 0, 1, 0, 0, 0, 0, 2, 0, 32, 0};
  b[8] = static_cast<std::uint8_t>(width);
  b[9] = static_cast<std::uint8_t>(width >> 8);
  b[10] = static_cast<std::uint8_t>(height);
  b[11] = static_cast<std::uint8_t>(height >> 8);
  const Bytes palette = Noise(32, 98);
  b.insert(b.end(), palette.begin(), palette.end());
  return b;
}

std::size_t SxgPixelBytes(int width, int height) {
  return static_cast<std::size_t>(width / 2) * height;
}

// Such a picture of noise.
Bytes NoiseSxg(int width, int height) {
  Bytes b = SxgHead(width, height);
  const Bytes pixels = Noise(SxgPixelBytes(width, height), 99);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Writes the largest picture read, a ZX Evolution picture of 4096 x 4096 pixels in 256
// colours (16 MiB), a row at a time, so that the test does not hold it: the palette at 16 (2 on
// from byte 14), the pixels right after it (512 on from byte 16), the rows diagonal stripes of
// every colour.
void WriteLargestSxg(const std::string& path) {
  constexpr int kSide = 4096;
  Bytes b = {0x7F, 'S', 'X', 'G', 2, 0, 0, 2, 0, kSide >> 8, 0, kSide >> 8, 2, 0, 0, 2};
  const Bytes palette = Noise(512, 97);
  b.insert(b.end(), palette.begin(), palette.end());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  Bytes row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) row[x] = static_cast<std::uint8_t>((x + y) / 8 + (x >> 9));
    ASSERT_EQ(std::fwrite(row.data(), 1, row.size(), f), row.size());
  }
  ASSERT_EQ(std::fclose(f), 0);
}

// Many jobs, an animation of many frames and a picture of many pixels, each enlarged eight
// times: the pictures in hand are bounded by bytes, frames are written as they are drawn, and
// a picture is enlarged row by row as it is packed, the largest compressed as a stream. A
// progressive JPEG, whose coefficients libjpeg keeps whole, fails when they would not fit,
// and the run goes on.
TEST(CliLargePictures, EnlargedPicturesStayWithinTheMemoryBound) {
  test::TempDir dir;
  const Bytes screen(Testcard().begin(), Testcard().end());
  const Packed long_screen = Pack("s.scr", screen, 60u << 20);
  std::vector<Packed> seventy;
  for (int i = 0; i < 70; ++i) seventy.push_back(Renamed(long_screen, std::to_string(i) + ".scr"));
  // Pictures of 4 megapixels, each read and drawn before it is enlarged.
  const Packed large = Pack("a.sxg", SxgHead(4095, 1023), SxgPixelBytes(4095, 1023), 0x5A);
  std::vector<Packed> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(Renamed(large, std::to_string(i) + ".sxg"));
  const struct {
    const char* name;
    std::string file;
    Bytes bytes;
    std::vector<std::string> options;
    std::string summary;
    // Writes the file instead of `bytes`; and the reason the file fails, if it does.
    void (*write)(const std::string& path) = nullptr;
    std::string failure = {};
  } cases[] = {
      {"seventy screens on fifteen jobs",
       "in.zip",
       ZipOf(seventy),
       {"-j", "15", "--blur", "smooth", "--scale", "8"},
       "70 converted, 0 skipped, 0 failed"},
      {"300 frames", "a.sca", NoiseSca(300), {"--scale", "8"}, "1 converted, 0 skipped, 0 failed"},
      {"300 frames with a border",
       "a.sca",
       NoiseSca(300),
       {"--scale", "8", "--border", "1"},
       "1 converted, 0 skipped, 0 failed"},
      {"4095x1023 pixels",
       "a.sxg",
       NoiseSxg(4095, 1023),
       {"--scale", "8"},
       "1 converted, 0 skipped, 0 failed"},
      {"4095x1023 pixels at 24 bits",
       "a.sxg",
       NoiseSxg(4095, 1023),
       {"--scale", "8", "-d", "24"},
       "1 converted, 0 skipped, 0 failed"},
      {"300 frames as a GIF",
       "a.sca",
       NoiseSca(300),
       {"--scale", "8", "-f", "gif"},
       "1 converted, 0 skipped, 0 failed"},
      {"4095x1023 pixels as a GIF",
       "a.sxg",
       NoiseSxg(4095, 1023),
       {"--scale", "8", "-f", "gif", "-d", "24"},
       "1 converted, 0 skipped, 0 failed"},
      {"4095x1023 pixels as a JPEG",
       "a.sxg",
       NoiseSxg(4095, 1023),
       {"--scale", "8", "-f", "jpg"},
       "1 converted, 0 skipped, 0 failed"},
      {"twenty of 4095x1023 pixels on fifteen jobs",
       "large.zip",
       ZipOf(twenty),
       {"-j", "15", "--scale", "2"},
       "20 converted, 0 skipped, 0 failed"},
      {"4095x1023 pixels as a progressive JPEG",
       "a.sxg",
       NoiseSxg(4095, 1023),
       {"--scale", "8", "-f", "jpg", "-p"},
       "0 converted, 0 skipped, 1 failed",
       nullptr,
       "Image too large for a progressive JPEG within 256 MiB (268 megapixels); write it as a "
       "baseline JPEG or PNG"},
      {"4096x4096 pixels in 256 colours",
       "a.sxg",
       {},
       {"--scale", "8"},
       "1 converted, 0 skipped, 0 failed",
       WriteLargestSxg},
      {"4096x4096 pixels in 256 colours as a JPEG",
       "a.sxg",
       {},
       {"--scale", "8", "-f", "jpg", "-j", "15"},
       "1 converted, 0 skipped, 0 failed",
       WriteLargestSxg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.bytes.size(), 8u << 20);
    const std::string in = dir / c.file;
    if (c.write != nullptr) {
      c.write(in);
    } else {
      test::WriteFile(in, c.bytes.data(), c.bytes.size());
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", dir / c.name, in});
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, c.failure.empty() ? 0 : 1) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.summary) << r.err;
    if (!c.failure.empty())
      EXPECT_EQ(lines.front(), "zxpix-convert: " + in + ": " +
                                   dir / (std::string(c.name) + "/a.sxg.jpg") + ": " + c.failure);
    EXPECT_LT(r.max_rss_kib, kMostKib) << r.max_rss_kib;
    // The outputs of the largest pictures are not kept.
    std::filesystem::remove_all(dir / c.name);
  }
  // The largest picture's thumbnail, as a file manager asks for it, within a tighter bound.
  WriteLargestSxg(dir / "largest.sxg");
  const RunResult thumbnail =
      Convert({"--thumbnail", "128", dir / "largest.sxg", dir / "thumbnail.png"});
  EXPECT_EQ(thumbnail.status, 0) << thumbnail.err;
  EXPECT_EQ(test::DecodePng(test::ReadFile(dir / "thumbnail.png")).width, 128);
  EXPECT_LT(thumbnail.max_rss_kib, 128 * 1024 * kSanitizerFactor) << thumbnail.max_rss_kib;
}

// An animation written a frame at a time, read back by libpng frame by frame: each is the
// frame's own screen converted alone in the header's border (black), enlarged, and shown for
// the frame's delay. Asked for a blue border, the animation keeps its own.
TEST(CliLargePictures, AnAnimationWrittenFrameByFrameHoldsEveryFrame) {
  test::TempDir dir;
  constexpr int kFrames = 300;
  const Bytes sca = NoiseSca(kFrames);
  test::WriteFile(dir / "a.sca", sca.data(), sca.size());
  const int checked[] = {0, 1, 2, 150, kFrames - 1};
  std::vector<std::string> screens;
  for (int k : checked) {
    const Bytes frame(sca.begin() + 14 + kFrames + k * kScreenBytes,
                      sca.begin() + 14 + kFrames + (k + 1) * kScreenBytes);
    screens.push_back(dir / ("f" + std::to_string(k) + ".scr"));
    test::WriteFile(screens.back(), frame.data(), frame.size());
  }
  std::vector<std::string> args = {"--scale", "4", "--border", "black", "-o", dir / "out"};
  args.insert(args.end(), screens.begin(), screens.end());
  ASSERT_EQ(Convert(args).status, 0);
  ASSERT_EQ(Convert({"--scale", "4", "--border", "blue", "-o", dir / "out", dir / "a.sca"}).status,
            0);

  const std::vector<test::PngChunk> chunks =
      test::ParsePngChunks(test::ReadFile(dir / "out/a.sca.png"));
  std::vector<const test::PngChunk*> controls;
  for (const test::PngChunk& c : chunks) {
    if (c.type == "acTL") EXPECT_EQ(test::Be32(c.data.data()), std::uint32_t{kFrames});
    if (c.type == "fcTL") controls.push_back(&c);
  }
  ASSERT_EQ(controls.size(), std::size_t{kFrames});
  for (int k = 0; k < kFrames; ++k) {
    const Bytes& f = controls[k]->data;
    EXPECT_EQ(test::Be32(f.data() + 4), 1280u);
    EXPECT_EQ(test::Be32(f.data() + 8), 960u);
    EXPECT_EQ(f[20] << 8 | f[21], 1 + k % 7) << k;
    EXPECT_EQ(f[22] << 8 | f[23], 50) << k;
  }
  for (std::size_t i = 0; i < std::size(checked); ++i) {
    SCOPED_TRACE(checked[i]);
    const test::DecodedImage frame = test::DecodePng(test::StillFrame(chunks, checked[i]));
    const test::DecodedImage alone =
        test::DecodePng(test::ReadFile(dir / ("out/f" + std::to_string(checked[i]) + ".scr.png")));
    ASSERT_TRUE(frame.error.empty()) << frame.error;
    EXPECT_EQ(frame.width, 1280);
    EXPECT_EQ(frame.height, 960);
    EXPECT_TRUE(frame.rgb == alone.rgb);
  }
}

// 16 x 16 x 16 x 16 tapes of 63 MiB, four archives deep, in about 30 KB: the reading stops at
// the bound on bytes unpacked from one file, with a note, and the next file is read. Each tape
// is 1007 blocks of 65535 bytes of 0xFF, whole and without a screen, and quick to walk.
Bytes Bomb(const Bytes& first) {
  const Packed leaf = Pack("z.tap", {}, 1007 * 65537, 0xFF);
  std::vector<Packed> leaves;
  for (int i = 0; i < 16; ++i) leaves.push_back(Renamed(leaf, std::to_string(i) + ".tap"));
  Bytes level = ZipOf(leaves);
  for (int depth = 3; depth >= 1; --depth) {
    const Packed packed = Pack("x.zip", level);
    std::vector<Packed> inner;
    if (depth == 1) inner.push_back(Pack("a.scr", first));
    for (int i = 0; i < 16; ++i) inner.push_back(Renamed(packed, std::to_string(i) + ".zip"));
    level = ZipOf(inner);
  }
  return level;
}

TEST(CliArchives, AnArchiveBombStopsAtTheBoundOnBytesUnpacked) {
  test::TempDir dir;
  const Bytes bomb = Bomb(Bytes(Rings().begin(), Rings().end()));
  ASSERT_LT(bomb.size(), 100u * 1024);
  test::WriteFile(dir / "bomb.zip", bomb.data(), bomb.size());
  test::WriteFile(dir / "after.scr", Testcard());
  const RunResult r = Convert({"-o", dir / "out", dir / "bomb.zip", dir / "after.scr"});
  EXPECT_EQ(r.err, "zxpix-convert: " + dir / "bomb.zip" + ": stopped after unpacking " +
                       kMaxUnpackedText +
                       ", the most read from one file; the rest of it is not read\n"
                       "2 converted, 1 skipped, 0 failed\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::ReadFile(dir / "out/bomb/a.scr.png"), Rendered(dir, Rings()));
  EXPECT_EQ(test::ReadFile(dir / "out/after.scr.png"), Rendered(dir, Testcard()));
  EXPECT_LT(r.max_rss_kib, kMostKib) << r.max_rss_kib;
}

// Snapshots of a few megabytes that the library would have expanded to a gigabyte or more: each
// is converted, or refused, within the bound on memory, and its thumbnail within a tighter one.
TEST(CliSnapshots, SnapshotsThatExpandFarStayWithinTheMemoryBound) {
  test::TempDir dir;
  // 1000 MiB of zeros in about 1 MB.
  const Bytes bomb = b::DeflatedZeros(1000);
  Bytes rom_bomb = b::Szx128(TwoScreens(), 0x00);
  b::SzxChunk(rom_bomb, "ROM\0", test::Join({{1, 0, 0, 0x80, 0, 0}, bomb}));
  Bytes multiface_bomb = b::Szx128(TwoScreens(), 0x00);
  b::SzxChunk(multiface_bomb, "MFCE", test::Join({{1, 0x02}, bomb}));
  // A gzip file of the same zeros, named as an .snp.
  Bytes gzip = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  gzip.insert(gzip.end(), bomb.begin() + 2, bomb.end() - 4);
  gzip.resize(gzip.size() + 8, 0);
  // A .z80 of version 1 whose memory is 4 MiB of runs of 255 zeros.
  Bytes runs = b::Z80V1(TwoScreens(), true);
  runs.resize(30);
  for (int i = 0; i < (1 << 20); ++i) runs.insert(runs.end(), {0xED, 0xED, 0xFF, 0x00});
  runs.insert(runs.end(), {0x00, 0xED, 0xED, 0x00});
  const struct {
    const char* name;
    Bytes bytes;
    std::string first_line;  // of a conversion to a folder
  } cases[] = {
      {"rom.szx", rom_bomb, "1 converted, 0 skipped, 0 failed"},
      {"multiface.szx", multiface_bomb, "1 converted, 0 skipped, 0 failed"},
      {"packed.snp", gzip, "1 converted, 0 skipped, 0 failed"},
      {"runs.z80", runs,
       "zxpix-convert: " + dir / "runs.z80" +
           ": damaged snapshot: its memory does not hold 49152 "
           "bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.bytes.size(), 8u << 20);
    const std::string in = dir / c.name;
    test::WriteFile(in, c.bytes.data(), c.bytes.size());
    const RunResult all = Convert({"-o", dir / "out", in});
    const std::vector<std::string> lines = Lines(all.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first_line) << all.err;
    EXPECT_LT(all.max_rss_kib, kMostKib) << all.max_rss_kib;
    const RunResult thumbnail = Convert({"--thumbnail", "128", in, dir / "thumbnail.png"});
    EXPECT_EQ(thumbnail.status, c.first_line.find("1 converted") == 0 ? 0 : 1) << thumbnail.err;
    EXPECT_LT(thumbnail.max_rss_kib, 128 * 1024 * kSanitizerFactor) << thumbnail.max_rss_kib;
  }
  // Bank 5 of the .szx holds the first screen.
  EXPECT_EQ(test::ReadFile(dir / "out/rom.szx.png"), Rendered(dir, Testcard()));
}

Bytes Scr(const Screen& s) { return Bytes(s.begin(), s.end()); }

// As extracting would leave it, the last entry of a name is the one on disk, whichever job
// finishes first, and a note names each entry passed over.
TEST(CliArchives, TheLastEntryOfANameWins) {
  const Bytes t = Scr(Testcard()), r = Scr(Rings());
  std::vector<std::pair<std::string, Bytes>> many;
  for (int k = 0; k < 9; ++k) many.push_back({"x.scr", k % 2 ? t : r});
  const struct {
    const char* what;
    std::string file;
    Bytes bytes;
    std::string output;  // below the output folder; Rings() in the end
    std::vector<std::pair<std::string, std::string>> notes;  // later entry, earlier entry
    std::string counts;
  } cases[] = {
      {"two x.scr in a zip",
       "dup.zip",
       b::Zip({{"x.scr", t}, {"y.scr", t}, {"x.scr", r}}),
       "dup/x.scr.png",
       {{"x.scr", "x.scr"}},
       "2 converted, 1 skipped, 0 failed"},
      {"b.scr and ../b.scr",
       "dup.zip",
       b::Zip({{"b.scr", t}, {"../b.scr", r}}),
       "dup/b.scr.png",
       {{"../b.scr", "b.scr"}},
       "1 converted, 1 skipped, 0 failed"},
      {"a tar updated in place",
       "dup.tar",
       b::Tar({{"a.scr", t}, {"c.scr", t}, {"a.scr", r}}),
       "dup/a.scr.png",
       {{"a.scr", "a.scr"}},
       "2 converted, 1 skipped, 0 failed"},
      {"nine of one name", "dup.zip", b::Zip(many), "dup/x.scr.png",
       std::vector<std::pair<std::string, std::string>>(8, {"x.scr", "x.scr"}),
       "1 converted, 8 skipped, 0 failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool no_clobber : {false, true}) {
      SCOPED_TRACE(no_clobber ? "-n" : "");
      const test::TempDir dir;
      const std::string file = dir / c.file;
      test::WriteFile(file, c.bytes.data(), c.bytes.size());
      std::vector<std::string> args = {"-j", "4", "--scale", "4", "-o", dir / "out", file};
      if (no_clobber) args.insert(args.begin(), "-n");
      const RunResult run = Convert(args);
      std::vector<std::string> expected;
      for (const auto& [later, earlier] : c.notes)
        expected.push_back("zxpix-convert: " + file + " (" + later +
                           "): same output name as the earlier " + earlier +
                           ", which is passed over");
      expected.push_back(c.counts);
      EXPECT_EQ(Lines(run.err), expected);
      EXPECT_EQ(run.status, 0);
      TConvertOptions options;
      options.Format = fmtPNG;
      options.AutoDepth = true;
      options.Scale = 4;
      const std::string plain = dir / "rings.scr";
      test::WriteFile(plain, Rings());
      EXPECT_EQ(test::ReadFile(dir / ("out/" + c.output)), test::FreshRender(plain, options));
    }
  }
}

// A clash with another file's output keeps the earlier image; under -n that is a skip.
TEST(CliArchives, AClashUnderNoClobberIsASkip) {
  test::TempDir dir;
  const Bytes zip = b::Zip({{"x.scr", Scr(Testcard())}, {"y.scr", Scr(Rings())}});
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  test::WriteFile(dir / "a/dup.zip", zip.data(), zip.size());
  test::WriteFile(dir / "b/dup.zip", zip.data(), zip.size());
  const std::string out = dir / "out";
  for (const bool no_clobber : {false, true}) {
    SCOPED_TRACE(no_clobber ? "-n" : "");
    fs::remove_all(out);
    std::vector<std::string> args = {"-o", out, dir / "a/dup.zip", dir / "b/dup.zip"};
    if (no_clobber) args.insert(args.begin(), "-n");
    const RunResult r = Convert(args);
    const std::string second = "zxpix-convert: " + dir / "b/dup.zip";
    if (no_clobber) {
      EXPECT_EQ(r.err, second + " (x.scr): skipped, " + out +
                           "/dup/x.scr.png is the output of an earlier file\n" + second +
                           " (y.scr): skipped, " + out +
                           "/dup/y.scr.png is the output of an earlier file\n" +
                           "2 converted, 2 skipped, 0 failed\n");
      EXPECT_EQ(r.status, 0);
    } else {
      EXPECT_EQ(r.err, second + " (x.scr): would overwrite the output of an earlier file, " + out +
                           "/dup/x.scr.png\n" + second +
                           " (y.scr): would overwrite the output of an earlier file, " + out +
                           "/dup/y.scr.png\n" + "2 converted, 0 skipped, 2 failed\n");
      EXPECT_EQ(r.status, 1);
    }
  }
}

// Each fault of names and places, through the whole program over files on disk.
TEST(CliArchives, NamesAndPlacesFromInsideAnArchive) {
  const Bytes t = Scr(Testcard()), r = Scr(Rings());
  const std::string cp866 = "\x88\xA3\xE0\xEB/\x90\xEB\xE6\xA0\xE0\xEC.scr";  // Игры/Рыцарь.scr
  // A zip in a tar.gz in a zip, each read as a stream from the one around it.
  const Bytes nested =
      b::Zip({{"a.scr", t},
              {"in.tar.gz",
               b::Gzip(b::Tar({{"b.scr", r}, {"more.zip", b::Zip({{"c.scr", t}})}, {"d.scr", t}}))},
              {"e.scr", r}});
  const std::vector<std::pair<std::string, const Screen*>> nested_outputs = {
      {"deep/a.scr.png", &Testcard()},
      {"deep/in/b.scr.png", &Rings()},
      {"deep/in/more.zip.png", &Testcard()},
      {"deep/in/d.scr.png", &Testcard()},
      {"deep/e.scr.png", &Rings()}};
  // The tar.gz cut in the middle of bytes that do not compress, after its first screen.
  Bytes noise(200000);
  std::mt19937 random(7);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
  const Bytes tgz = b::Gzip(b::Tar({{"b.scr", r}, {"n.bin", noise}, {"c.scr", t}}));
  const Bytes cut = b::Zip({{"a.scr", t},
                            {"cut.tar.gz", Bytes(tgz.begin(), tgz.begin() + tgz.size() / 2)},
                            {"e.scr", r}});
  const struct {
    const char* what;
    std::string file;
    Bytes bytes;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, const Screen*>> outputs;  // below the output folder
    std::string err;  // after "zxpix-convert: FILE", or all of it when it starts with a digit
    int status;
  } cases[] = {
      {"archives inside one another",
       "deep.zip",
       nested,
       {},
       nested_outputs,
       "5 converted, 0 skipped, 0 failed\n",
       0},
      {"archives inside one another, walked",
       "deep.zip",
       nested,
       {"-r"},
       nested_outputs,
       "5 converted, 0 skipped, 0 failed\n",
       0},
      {"a damaged archive inside another",
       "cut.zip",
       cut,
       {},
       {{"cut/a.scr.png", &Testcard()},
        {"cut/cut/b.scr.png", &Rings()},
        {"cut/e.scr.png", &Rings()}},
       ": cut.tar.gz: damaged archive: truncated gzip input\n3 converted, 0 skipped, 1 failed\n",
       1},
      {"tar with a hard link",
       "hl.tar",
       b::Tar({{"a.scr", t}, {"b.scr", {}, '1', "a.scr"}}),
       {},
       {{"hl/a.scr.png", &Testcard()}, {"hl/b.scr.png", &Testcard()}},
       "2 converted, 0 skipped, 0 failed\n",
       0},
      {"deflate64 entry",
       "old.zip",
       b::ZipFiles({{"m.scr", t, 9}, {"ok.scr", r}}),
       {},
       {{"old/ok.scr.png", &Rings()}},
       ": m.scr: unsupported ZIP compression method (9: deflation-64-bit); not read\n"
       "1 converted, 0 skipped, 1 failed\n",
       1},
      {"7z with an encrypted list of entries",
       "locked.7z",
       b::Encrypted7z(),
       {},
       {},
       ": encrypted archive; not read\n0 converted, 0 skipped, 1 failed\n",
       1},
      {"tar.bz2 named .tbz2, walked",
       "set.tbz2",
       b::Bzip2(b::Tar({{"a.scr", t}, {"b.scr", r}})),
       {"-r"},
       {{"set/a.scr.png", &Testcard()}, {"set/b.scr.png", &Rings()}},
       "2 converted, 0 skipped, 0 failed\n",
       0},
      {"tar.gz renamed .dat",
       "pics.dat",
       b::Gzip(b::Tar({{"a.scr", t}, {"b.scr", r}})),
       {},
       {{"pics.dat/a.scr.png", &Testcard()}, {"pics.dat/b.scr.png", &Rings()}},
       "2 converted, 0 skipped, 0 failed\n",
       0},
      {"CP437 names by default",
       "cp.zip",
       b::ZipFiles({{"Caf\x82.scr", t}, {"b.scr", r}}),
       {},
       {{"cp/Café.scr.png", &Testcard()}, {"cp/b.scr.png", &Rings()}},
       "2 converted, 0 skipped, 0 failed\n",
       0},
      {"CP866 names when the option says so",
       "cp.zip",
       b::ZipFiles({{cp866, t}, {"b.scr", r}}),
       {"--archive-charset", "cp866"},
       {{"cp/Игры/Рыцарь.scr.png", &Testcard()}, {"cp/b.scr.png", &Rings()}},
       "2 converted, 0 skipped, 0 failed\n",
       0},
      {"control characters",
       "ctl.zip",
       b::Zip({{"a\x1B[31m.scr", t}, {"b\nc.scr", r}}),
       {},
       {{"ctl/a_[31m.scr.png", &Testcard()}, {"ctl/b_c.scr.png", &Rings()}},
       "2 converted, 0 skipped, 0 failed\n",
       0},
      {"gzip of nothing",
       "e.scr.gz",
       b::Gzip({}),
       {},
       {},
       ": empty file\n0 converted, 0 skipped, 1 failed\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    fs::create_directories(dir / "in");
    const std::string file = dir / ("in/" + c.file);
    test::WriteFile(file, c.bytes.data(), c.bytes.size());
    std::vector<std::string> args = c.options;
    // With -r the folder is named and walked, without it the file itself.
    const bool walked = !args.empty() && args.front() == "-r";
    for (const std::string& a : {std::string("-o"), dir / "out", walked ? dir / "in" : file})
      args.push_back(a);
    const RunResult run = Convert(args);
    EXPECT_EQ(run.err, c.err[0] == ':' ? "zxpix-convert: " + file + c.err : c.err);
    EXPECT_EQ(run.status, c.status);
    std::size_t count = 0;
    if (fs::exists(dir / "out"))
      for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        count += e.is_regular_file();
    EXPECT_EQ(count, c.outputs.size());
    for (const auto& [output, screen] : c.outputs) {
      SCOPED_TRACE(output);
      ASSERT_TRUE(fs::exists(dir / ("out/" + output)));
      EXPECT_EQ(test::ReadFile(dir / ("out/" + output)), Rendered(dir, *screen));
    }
  }
  const RunResult bad = Convert({"--archive-charset", "klingon", "x.zip"});
  EXPECT_EQ(bad.err,
            "zxpix-convert: --archive-charset klingon: not a code page that iconv knows\n"
            "Run with --help for more information.\n");
  EXPECT_EQ(bad.status, 2);
}

// A symlink left by an earlier extraction is not followed into another folder.
TEST(CliArchives, NoSymlinkIsFollowedBelowAnArchivesFolder) {
  test::TempDir dir;
  fs::create_directories(dir / "out/evil");
  fs::create_directories(dir / "victim");
  fs::create_symlink("../../victim", dir / "out/evil/link");
  // An image's own name as a link is replaced, not written through.
  test::WriteFile(dir / "victim.txt", "kept", 4);
  fs::create_symlink("../../victim.txt", dir / "out/evil/y.scr.png");
  const Bytes tar = b::Tar({{"link/x.scr", Scr(Testcard())}, {"y.scr", Scr(Rings())}});
  test::WriteFile(dir / "evil.tar", tar.data(), tar.size());
  const RunResult r = Convert({"-o", dir / "out", dir / "evil.tar"});
  const std::string link = dir / "out/evil/link";
  EXPECT_EQ(r.err, "zxpix-convert: " + dir / "evil.tar" +
                       " (link/x.scr): Cannot create directory " + link + ": " + link +
                       " is a symlink, which is not followed\n" +
                       "1 converted, 0 skipped, 1 failed\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_empty(dir / "victim"));
  EXPECT_EQ(test::ReadFile(dir / "victim.txt"), b::Text("kept"));
  EXPECT_FALSE(fs::is_symlink(dir / "out/evil/y.scr.png"));
  EXPECT_EQ(test::ReadFile(dir / "out/evil/y.scr.png"), Rendered(dir, Rings()));
}

// SIGINT in the middle of the bomb: heard inside the reading, with what was written whole and
// nothing else. Without it the run would go on for about an hour; a minute is the most waited.
TEST(CliArchives, ASignalStopsTheReadingOfAnArchiveBomb) {
  test::TempDir dir;
  const Bytes bomb = Bomb(Bytes(Rings().begin(), Rings().end()));
  test::WriteFile(dir / "bomb.zip", bomb.data(), bomb.size());
  const std::string out = dir / "out", err = dir / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::execl(ZXPIX_CONVERT, ZXPIX_CONVERT, "-o", out.c_str(), (dir / "bomb.zip").c_str(), nullptr);
    ::_exit(127);
  }
  const std::string first = out + "/bomb/a.scr.png";
  int status = 0;
  const auto waited = [&](int seconds) {
    for (int ms = 0; ms < seconds * 1000; ms += 10) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  for (int ms = 0; !fs::exists(first) && ms < 60000; ms += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  if (!waited(60)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "still running a minute after SIGINT";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const Bytes text = test::ReadFile(err);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "zxpix-convert: interrupted\n1 converted, 0 skipped, 0 failed\n");
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) written.push_back(e.path().string());
  EXPECT_EQ(written, std::vector<std::string>{first});
  EXPECT_EQ(test::DecodePng(test::ReadFile(first)).error, "");
}

TEST(CliArchives, ImagesNamedAreSkippedWithANote) {
  test::TempDir dir;
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  test::WriteFile(dir / "one.scr.png", png.data(), png.size());
  test::WriteFile(dir / "one.scr", Rings());
  const RunResult r = Convert({dir / "one.scr", dir / "one.scr.png"});
  EXPECT_EQ(r.err, "zxpix-convert: " + dir / "one.scr.png" +
                       ": a PNG image, not a screen\n1 converted, 1 skipped, 0 failed\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(dir / "one.scr.png.png"));
}

// Junk is not drawn as noise: a named file of an extension zxpix does not read, a text file
// named .scr in a walk or an archive, an Amstrad CPC snapshot. Each is passed over with a note
// and the run succeeds; what may still be a screen is read as one.
TEST(CliJunk, FilesThatAreNoPicturesArePassedOverWithANote) {
  test::TempDir dir;
  const std::string pdf = "%PDF-1.4\n" + std::string(2000, 'x');
  const std::string script = "open 1\nload \"game\" code\nclose\n";
  Bytes cpc(49408, 0);
  std::memcpy(cpc.data(), "MV - SNA", 8);
  Bytes plus3 = test::build::Plus3Header(6912);
  const Bytes screen(Rings().begin(), Rings().end());
  plus3.insert(plus3.end(), screen.begin(), screen.end());
  const Bytes zip =
      test::build::Zip({{"run.scr", Bytes(script.begin(), script.end())}, {"pic.scr", screen}});
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> options;
    const char* note;  // nullptr: converted
  } kCases[] = {
      {"manual.pdf",
       Bytes(pdf.begin(), pdf.end()),
       {},
       "not a file that zxpix reads; --read-as screen reads it as a screen"},
      {"manual.pdf", Bytes(pdf.begin(), pdf.end()), {"--read-as", "screen"}, nullptr},
      {"game.bin", screen, {}, nullptr},   // a screen's size
      {"loader.bin", plus3, {}, nullptr},  // a +3DOS screen
      {"noextension", Bytes(100, 0x55), {}, nullptr},
      {"run.scr", Bytes(script.begin(), script.end()), {}, nullptr},  // named: read
      {"game.sna", cpc, {}, "an Amstrad CPC snapshot, not a screen"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::TempDir out;
    test::WriteFile(dir / c.name, c.bytes.data(), c.bytes.size());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", out.path().string(), dir / c.name});
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::exists(out / (std::string(c.name) + ".png")), c.note == nullptr) << r.err;
    if (c.note)
      EXPECT_EQ(r.err, "zxpix-convert: " + dir / c.name + ": " + c.note +
                           "\n0 converted, 1 skipped, 0 failed\n");
  }
  // Walked and inside an archive, a .scr of text is somebody's script.
  test::TempDir tree, out;
  test::WriteFile(tree / "run.scr", script.data(), script.size());
  test::WriteFile(tree / "pic.scr", screen.data(), screen.size());
  test::WriteFile(tree / "disk.zip", zip.data(), zip.size());
  const RunResult r = Convert({"-r", "-o", out.path().string(), tree.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(tree / "run.scr" + ": a text file, not a screen\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(tree / "disk.zip" + ": run.scr: a text file, not a screen\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(out / "pic.scr.png"));
  EXPECT_TRUE(fs::exists(out / "disk/pic.scr.png"));
  EXPECT_FALSE(fs::exists(out / "run.scr.png"));
  EXPECT_FALSE(fs::exists(out / "disk/run.scr.png"));
}

// Tapes are loaded by the machine ahead of the one being handed out, on threads of their own:
// the images, their names and every message are those of a run on one thread.
TEST(CliSources, TapesReadAheadGiveWhatOneThreadGives) {
  test::TempDir tree;
  for (int k = 0; k < 12; ++k) {
    test::Screen s = Rings();
    s[k] ^= 0xFF;
    std::vector<Bytes> blocks = {test::build::CodeHeader("screen", 6912), test::build::TapeData(s)};
    if (k % 3 == 0) blocks.push_back(test::build::TapeData(0xFF, Bytes(300, 7)));  // no screen
    if (k % 4 == 1) blocks = {test::build::TapeData(0xFF, Bytes(300, 7))};  // no screen at all
    const Bytes tap = test::build::Tap(blocks);
    test::WriteFile(tree / ("t" + std::to_string(k) + ".tap"), tap.data(), tap.size());
  }
  test::WriteFile(tree / "z.scr", Rings());
  std::vector<std::string> outs;
  std::vector<std::string> errs;
  for (const char* jobs : {"1", "8"}) {
    test::TempDir out;
    const RunResult r =
        Convert({"-j", jobs, "-r", "-o", out.path().string(), tree.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string listing;
    for (const auto& e : fs::recursive_directory_iterator(out.path())) {
      const Bytes b = test::ReadFile(e.path().string());
      listing += e.path().lexically_relative(out.path()).string() + " " +
                 std::to_string(std::hash<std::string>{}(std::string(b.begin(), b.end()))) + "\n";
    }
    outs.push_back(listing);
    std::string err = r.err;
    for (std::size_t at; (at = err.find(out.path().string())) != std::string::npos;)
      err.replace(at, out.path().string().size(), "OUT");
    errs.push_back(err);
  }
  // The order of a directory's listing is the file system's; the sets are what must agree.
  const auto sorted = [](const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted(outs[0]), sorted(outs[1]));
  EXPECT_EQ(errs[0], errs[1]);
  EXPECT_NE(outs[0].find("t0.tap.png"), std::string::npos) << outs[0];
}

// -o recreates only the folders that get an image: one whose files hold no picture gets none.
TEST(CliJunk, OnlyFoldersThatGetAnImageAreMade) {
  test::TempDir tree, out;
  fs::create_directories(tree / "tapes/none");
  fs::create_directories(tree / "tapes/some");
  fs::create_directories(tree / "docs");
  const Bytes empty_tape = test::build::Tap({test::build::TapeData(0xFF, Bytes(100, 1))});
  test::WriteFile(tree / "tapes/none/a.tap", empty_tape.data(), empty_tape.size());
  test::WriteFile(tree / "tapes/some/b.scr", Rings());
  test::WriteFile(tree / "docs/readme.txt", "text", 4);
  const RunResult r = Convert({"-r", "-o", out.path().string(), tree.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out / "tapes/some/b.scr.png"));
  EXPECT_FALSE(fs::exists(out / "tapes/none"));
  EXPECT_FALSE(fs::exists(out / "docs"));
}

}  // namespace
}  // namespace zxpix

namespace zxpix {
namespace {

std::string ReadText(const std::string& path) {
  const Bytes bytes = test::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// A made collection: a screen, a tape of two screens, a tape without one (skipped), an archive
// with an entry that fails, and a name with a tab. The report has a line for each file and each
// entry, in the order of the messages, whatever the number of jobs; a bad report path is a bad
// option.
TEST(CliReport, HasALineForEveryFileAndEntry) {
  test::TempDir dir;
  fs::create_directory(dir / "in");
  test::WriteFile(dir / "in/a.scr", Testcard());
  const Bytes games = b::Tap({b::CodeHeader("one", kScreenBytes), b::TapeData(Testcard()),
                              b::CodeHeader("two", kScreenBytes), b::TapeData(Rings())});
  test::WriteFile(dir / "in/games.tap", games.data(), games.size());
  const Bytes empty = b::Tap({b::CodeHeader("x", 10), b::TapeData(0xFF, Bytes(10, 1))});
  test::WriteFile(dir / "in/empty.tap", empty.data(), empty.size());
  const Bytes zip = ZipDeflated({{"pics/ok.scr", Scr(Rings())}, {"pics/bad.mlt", Bytes(100, 7)}});
  test::WriteFile(dir / "in/pack.zip", zip.data(), zip.size());
  test::WriteFile(dir / "in/tab\tname.scr", Rings());
  const std::string in = dir / "in", out = dir / "out";
  const std::string expected =
      "path\tinside\toutcome\timages\toutput\treason\n" + in + "/a.scr\t\tconverted\t1\t" + out +
      "/a.scr.png\t\n" + in + "/empty.tap\t\tskipped\t0\t\tno screen found\n" + in +
      "/games.tap\tblock 2\tconverted\t1\t" + out + "/games.tap.1.png\t\n" + in +
      "/games.tap\tblock 4\tconverted\t1\t" + out + "/games.tap.2.png\t\n" + in +
      "/pack.zip\tpics/ok.scr\tconverted\t1\t" + out + "/pack/pics/ok.scr.png\t\n" + in +
      "/pack.zip\tpics/bad.mlt\tfailed\t0\t" + out +
      "/pack/pics/bad.mlt.png\t100 bytes; a multicolour 8x1 picture has 12288\n" + in +
      "/tab\\tname.scr\t\tconverted\t1\t" + out + "/tab\\tname.scr.png\t\n";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(out);
    const RunResult r = Convert({"-r", "-j", jobs, "--report", dir / "report.tsv", "-o", out, in});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Lines(r.err).back(), "5 converted, 1 skipped, 1 failed");
    EXPECT_EQ(ReadText(dir / "report.tsv"), expected);
    EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());
  }
  const RunResult bad = Convert({"--report", dir / "no/such/r.tsv", "-o", out, in + "/a.scr"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(Lines(bad.err).front().rfind(
                "zxpix-convert: --report Cannot create file " + dir / "no/such/r.tsv", 0),
            0u)
      << bad.err;
}

// With --unique a picture whose image has the bytes of an earlier one's is not written and is
// named a duplicate of the first, on stderr and in the report, in input order whatever the
// number of jobs and the format; without it every image is written, as before.
TEST(CliUnique, WritesEachDistinctImageOnce) {
  test::TempDir dir;
  fs::create_directory(dir / "in");
  test::WriteFile(dir / "in/a.scr", Testcard());
  test::WriteFile(dir / "in/b.scr", Testcard());
  const Bytes tape = b::Tap({b::TapeData(Rings()), b::TapeData(Testcard()), b::TapeData(Rings())});
  test::WriteFile(dir / "in/t.tap", tape.data(), tape.size());
  const std::string in = dir / "in";
  for (const char* format : {"png", "gif"}) {
    for (const char* jobs : {"1", "6"}) {
      SCOPED_TRACE(std::string(format) + " on " + jobs + " jobs");
      const std::string out = dir / (std::string("out-") + format + jobs);
      const std::string ext = std::string(".") + format;
      const RunResult r = Convert({"--unique", "-r", "-f", format, "-j", jobs, "--report",
                                   dir / "report.tsv", "-o", out, in});
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string a = in + "/a.scr (" + out + "/a.scr" + ext + ")";
      const std::string t1 = in + "/t.tap (block 1) (" + out + "/t.tap.1" + ext + ")";
      EXPECT_EQ(r.err, "zxpix-convert: " + in + "/b.scr: the same image as " + a +
                           "; not written\n"
                           "zxpix-convert: " +
                           in + "/t.tap (block 2): the same image as " + a +
                           "; not written\n"
                           "zxpix-convert: " +
                           in + "/t.tap (block 3): the same image as " + t1 +
                           "; not written\n"
                           "2 converted, 3 skipped, 0 failed\n");
      std::vector<std::string> written;
      for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().filename());
      std::sort(written.begin(), written.end());
      EXPECT_EQ(written, (std::vector<std::string>{"a.scr" + ext, "t.tap.1" + ext}));
      const std::vector<std::string> report = Lines(ReadText(dir / "report.tsv"));
      ASSERT_EQ(report.size(), 6u);
      EXPECT_EQ(report[2], in + "/b.scr\t\tduplicate\t0\t" + out + "/b.scr" + ext +
                               "\tthe same image as " + a + "; not written");
      EXPECT_EQ(report[3], in + "/t.tap\tblock 1\tconverted\t1\t" + out + "/t.tap.1" + ext + "\t");
    }
  }
  // Many files on many jobs: file k draws screen k % 7, so the first seven are written and each
  // later one is a duplicate of the first of its screen.
  fs::create_directory(dir / "many");
  for (int k = 0; k < 60; ++k) {
    Screen s{};
    test::FillAttributes(s, static_cast<std::uint8_t>(k % 7 << 3));  // paper: bits 5-3
    char name[16];
    std::snprintf(name, sizeof name, "%02d.scr", k);
    test::WriteFile(dir / "many" + "/" + name, s);
  }
  const RunResult many =
      Convert({"--unique", "-j", "8", "-o", dir / "many-out", "-r", dir / "many"});
  EXPECT_EQ(many.status, 0) << many.err;
  const std::vector<std::string> lines = Lines(many.err);
  ASSERT_EQ(lines.size(), 54u) << many.err;
  for (int k = 7; k < 60; ++k) {
    char expected[256];
    std::snprintf(expected, sizeof expected, "%02d.scr: the same image as %s/%02d.scr", k,
                  (dir / "many").c_str(), k % 7);
    EXPECT_NE(lines[k - 7].find(expected), std::string::npos) << lines[k - 7];
  }
  EXPECT_EQ(lines.back(), "7 converted, 53 skipped, 0 failed");
  const RunResult all = Convert({"-r", "-o", dir / "all", in});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(Lines(all.err).back(), "5 converted, 0 skipped, 0 failed");
  EXPECT_TRUE(test::ReadFile(dir / "all/a.scr.png") == test::ReadFile(dir / "all/b.scr.png"));
}

}  // namespace
}  // namespace zxpix
