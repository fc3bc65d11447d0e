// zxpix-convert over tapes, snapshots, disk images and archives built here from the sample
// screens: outputs checked against the render of each screen as a plain file, names, messages,
// and the bounds on what one file may cost.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container_builders.h"
#include "samples.h"
#include "sources/Limits.h"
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
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                in + "broken.tap: damaged tape: block 2 at byte " +
                    std::to_string(2 + kScreenBytes + 2) + " runs past the end of the file",
                in + "disk.trd: damaged disk image: entry 1, bad.C runs past the end of the image",
                in + "other.zip: no screen found", in + "sub/none.tap: no screen found",
                "8 converted, 2 skipped, 2 failed"}));
  EXPECT_EQ(r.status, 1);
  const struct {
    const char* output;
    const Screen* screen;
  } outputs[] = {
      {"out/one.tap.png", &Testcard()},       {"out/disk.trd.png", &Testcard()},
      {"out/broken.tap.png", &Testcard()},    {"out/game.zip.png", &Rings()},
      {"out/snap.z80.gz.png", &Rings()},      {"out/plain.scr.png", &Rings()},
      {"out/sub/two.TZX.1.png", &Testcard()}, {"out/sub/two.TZX.2.png", &Rings()},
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

// A zip of deflated entries, as archivers write them.
Bytes ZipDeflated(const std::vector<std::pair<std::string, Bytes>>& files) {
  Bytes z, central;
  const auto put16 = [](Bytes& b, unsigned v) {
    b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  const auto put32 = [&](Bytes& b, unsigned v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  };
  for (const auto& [name, data] : files) {
    z_stream d{};
    deflateInit2(&d, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes packed(deflateBound(&d, data.size()));
    d.next_in = const_cast<Bytef*>(data.data());
    d.avail_in = static_cast<uInt>(data.size());
    d.next_out = packed.data();
    d.avail_out = static_cast<uInt>(packed.size());
    deflate(&d, Z_FINISH);
    packed.resize(d.total_out);
    deflateEnd(&d);
    const auto crc = static_cast<unsigned>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    const auto fields = [&](Bytes& b) {
      put16(b, 20);
      put16(b, 0);
      put16(b, 8);  // deflated
      put16(b, 0);
      put16(b, 0x21);
      put32(b, crc);
      put32(b, static_cast<unsigned>(packed.size()));
      put32(b, static_cast<unsigned>(data.size()));
      put16(b, static_cast<unsigned>(name.size()));
      put16(b, 0);
    };
    const auto offset = static_cast<unsigned>(z.size());
    z.insert(z.end(), {'P', 'K', 3, 4});
    fields(z);
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), packed.begin(), packed.end());
    central.insert(central.end(), {'P', 'K', 1, 2});
    put16(central, 20);
    fields(central);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), name.begin(), name.end());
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

TEST(CliArchives, AZipThatExpandsToMillionsOfEmptyBlocksStaysSmall) {
  test::TempDir dir;
  // 63 MiB of zero-length tape blocks deflate to about 64 KB.
  const Bytes zip = ZipDeflated({{"empty.tap", Bytes(63u << 20, 0)}, {"a.scr", Bytes(6912, 0)}});
  ASSERT_LT(zip.size(), 200u * 1024);
  test::WriteFile(dir / "bomb.zip", zip.data(), zip.size());
  const RunResult r = Convert({"-o", dir / "out", dir / "bomb.zip"});
  EXPECT_EQ(r.err, "1 converted, 0 skipped, 0 failed\n");
  // The tape's bytes are held once while its blocks are walked. The address sanitizer's shadow
  // and quarantine add their own memory; there only the bound for any input is held.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kMostKib = 256 * 1024;
#else
  constexpr long kMostKib = 128 * 1024;
#endif
  EXPECT_LT(r.max_rss_kib, kMostKib) << r.max_rss_kib;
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

}  // namespace
}  // namespace zxpix
