// End-to-end runs of zxpix-convert over temporary folders. Outputs are checked against what the
// rendering road writes in process on a fresh start, and read back with libpng and libjpeg.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "convert/ConvertOptions.h"
#include "output/OutputFile.h"
#include "test_util.h"
#include "zx/Formats.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ReadFile;
using test::RunResult;
using test::TempDir;

constexpr const char* kHint = "Run with --help for more information.\n";

RunResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), ZXPIX_CONVERT);
  return test::Run(args);
}

std::string Summary(int converted, int skipped, int failed) {
  return std::to_string(converted) + " converted, " + std::to_string(skipped) + " skipped, " +
         std::to_string(failed) + " failed\n";
}

// Black ink filling cell (0, 0) and the middle cell on white paper; the top-right cell bright.
test::Screen CellScreen() {
  test::Screen s{};
  test::FillAttributes(s, 0x38);  // paper 7 (bits 5-3), ink 0
  s[kPixelBytes + 31] = 0x78;     // bit 6: bright
  for (int y = 0; y < 8; ++y) {
    s[PixelOffset(y, 0)] = 0xFF;
    s[PixelOffset(96 + y, 16)] = 0xFF;
  }
  return s;
}

// Screen k of a set: one cell of ink that moves with k, so every file renders differently.
test::Screen NumberedScreen(int k) {
  test::Screen s{};
  test::FillAttributes(s, static_cast<std::uint8_t>(0x38 | (k % 7)));
  s[PixelOffset(8 * (k % 24), k % 32)] = 0xFF;
  return s;
}

// The settings of a run with -f `format` and -d `depth`; without a depth, the default of
// zxpix-convert: the picture's own colours.
TConvertOptions Options(TOutputFormat format, std::optional<TPixelDepth> depth = std::nullopt) {
  TConvertOptions options;
  options.Format = format;
  options.PixelDepth = depth.value_or(TPixelDepth::k24);
  options.AutoDepth = !depth;
  return options;
}

Bytes Expected(const std::string& path, const TConvertOptions& options) {
  return test::FreshRender(path, options);
}

int Luma(const test::DecodedImage& image, int x, int y) {
  const std::uint8_t* p = &image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
  return (p[0] + p[1] + p[2]) / 3;
}

test::DecodedImage ReadPng(const std::string& path) { return test::DecodePng(ReadFile(path)); }
test::DecodedImage ReadJpeg(const std::string& path) { return test::DecodeJpeg(ReadFile(path)); }

// The start-of-frame marker of a JPEG file (0xC0 baseline, 0xC2 progressive), or -1.
int FrameMarker(const Bytes& b) {
  for (std::size_t i = 2; i + 4 <= b.size() && b[i] == 0xFF;) {
    const int marker = b[i + 1];
    // 0xC4, 0xC8 and 0xCC share the range but are tables and a reserved code, not frames.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker;
    i += 2 + (b[i + 2] << 8 | b[i + 3]);
  }
  return -1;
}

std::uint32_t Le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// The BMP header fields that a reader needs, checked against the file itself.
void ExpectBmp(const std::string& path, int depth) {
  const Bytes b = ReadFile(path);
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(Le(b, 2, 4), b.size());                            // bfSize
  EXPECT_LT(Le(b, 10, 4), b.size());                           // bfOffBits
  EXPECT_EQ(Le(b, 18, 4), 256u);                               // biWidth
  EXPECT_EQ(Le(b, 22, 4), 192u);                               // biHeight
  EXPECT_EQ(Le(b, 28, 2), static_cast<std::uint32_t>(depth));  // biBitCount
  EXPECT_EQ(b.size() - Le(b, 10, 4), BytesPerRowFor(depth) * 192);
}

std::vector<std::string> FilesUnder(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

struct FormatDepth {
  const char* format;
  TOutputFormat id;
  int depth;
};

void PrintTo(const FormatDepth& c, std::ostream* os) { *os << c.format << " " << c.depth; }

class EveryFormatAndDepth : public ::testing::TestWithParam<FormatDepth> {};

TEST_P(EveryFormatAndDepth, WritesWhatTheWindowWritesAndItParses) {
  const FormatDepth c = GetParam();
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  const RunResult r = Convert({"-f", c.format, "-d", std::to_string(c.depth), dir / "s.scr"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, Summary(1, 0, 0));  // no progress line without a terminal
  EXPECT_EQ(r.out, "");
  const std::string out = dir / (std::string("s.scr.") + c.format);
  EXPECT_EQ(ReadFile(out), Expected(dir / "s.scr", Options(c.id, TPixelDepth(c.depth))));
  if (c.id == fmtBMP) return ExpectBmp(out, c.depth);
  const test::DecodedImage image = c.id == fmtPNG ? ReadPng(out) : ReadJpeg(out);
  ASSERT_EQ(image.error, "");
  ASSERT_EQ(image.width, 256);
  ASSERT_EQ(image.height, 192);
  EXPECT_LT(Luma(image, 4, 4), 60);                          // inside the ink cell
  EXPECT_LT(Luma(image, 132, 100), 60);                      // the middle cell
  EXPECT_GT(Luma(image, 60, 60), 150);                       // paper
  EXPECT_GT(Luma(image, 252, 4), Luma(image, 60, 60) + 20);  // bright paper
}

INSTANTIATE_TEST_SUITE_P(
    Cli, EveryFormatAndDepth,
    ::testing::Values(FormatDepth{"bmp", fmtBMP, 24}, FormatDepth{"bmp", fmtBMP, 16},
                      FormatDepth{"bmp", fmtBMP, 8}, FormatDepth{"bmp", fmtBMP, 4},
                      FormatDepth{"png", fmtPNG, 24}, FormatDepth{"png", fmtPNG, 16},
                      FormatDepth{"png", fmtPNG, 8}, FormatDepth{"png", fmtPNG, 4},
                      FormatDepth{"jpg", fmtJPG, 24}, FormatDepth{"jpg", fmtJPG, 16},
                      FormatDepth{"jpg", fmtJPG, 8}, FormatDepth{"jpg", fmtJPG, 4}),
    [](const auto& info) {
      return std::string(info.param.format) + std::to_string(info.param.depth);
    });

// By default a PNG or BMP holds the picture's own colours: a palette image whose pixels libpng
// (and the BMP's own headers) give exactly as the 24-bit image's, the same bytes at -j 1 and -j 4.
TEST(CliOptions, DefaultDepthIsThePicturesOwnColoursTheSameAtEveryJobCount) {
  TempDir dir;
  fs::create_directories(dir / "in");
  for (int k = 0; k < 12; ++k)
    test::WriteFile(dir / ("in/n" + std::to_string(k) + ".scr"), NumberedScreen(k));
  test::WriteFile(dir / "in/cells.scr", CellScreen());
  for (const char* format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    const std::string one = dir / (std::string(format) + "1"),
                      four = dir / (std::string(format) + "4");
    const std::string full = dir / (std::string(format) + "24");
    for (const auto& [out, jobs, depth] :
         {std::tuple{one, "1", "auto"}, std::tuple{four, "4", "auto"},
          std::tuple{full, "4", "24"}}) {
      std::vector<std::string> args = {"-f", format, "-j", jobs, "-o", out, "-r", dir / "in"};
      if (std::string(depth) != "auto") args.insert(args.begin(), {"-d", depth});
      const RunResult r = Convert(args);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::vector<std::string> names = FilesUnder(one);
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(FilesUnder(four), names);
    for (const std::string& name : names) {
      const Bytes own = ReadFile(one + "/" + name);
      EXPECT_EQ(ReadFile(four + "/" + name), own) << name;
      const Bytes wide = ReadFile(full + "/" + name);
      if (std::string(format) == "bmp") {
        EXPECT_EQ(Le(own, 28, 2), name == "cells.scr.bmp" ? 4u : 1u) << name;  // biBitCount
        EXPECT_LT(own.size(), wide.size() / 4) << name;
        continue;
      }
      const test::DecodedImage a = test::DecodePng(own), b = test::DecodePng(wide);
      ASSERT_EQ(a.error + b.error, "") << name;
      EXPECT_EQ(a.rgb, b.rgb) << name;
      EXPECT_EQ(own.at(25), 3) << name;  // colour type: palette
      // bit depth: black, white and bright white in the cells; paper and one ink in the others
      EXPECT_EQ(own.at(24), name == "cells.scr.png" ? 2 : 1) << name;
    }
  }
}

TEST(CliOptions, EveryBlurKindChangesPixels) {
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  ASSERT_EQ(Convert({"-o", dir / "plain", dir / "s.scr"}).status, 0);
  const test::DecodedImage plain = ReadPng(dir / "plain/s.scr.png");
  ASSERT_EQ(plain.error, "");
  const char* kinds[] = {"horizontal-wind", "vertical-wind", "diagonal-down",
                         "diagonal-up",     "diffuse",       "smooth"};
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    const char* kind = kinds[k];
    SCOPED_TRACE(kind);
    const std::string out = dir / kind;
    ASSERT_EQ(Convert({"-b", kind, "-o", out, dir / "s.scr"}).status, 0);
    TConvertOptions options = Options(fmtPNG);
    options.BlurOn = true;
    options.BlurKind = static_cast<TBlurKind>(k);  // in the order of the names above
    EXPECT_EQ(ReadFile(out + "/s.scr.png"), Expected(dir / "s.scr", options));
    const test::DecodedImage blurred = ReadPng(out + "/s.scr.png");
    ASSERT_EQ(blurred.error, "");
    EXPECT_NE(blurred.rgb, plain.rgb);
  }
}

TEST(CliOptions, ScanlinesDarkenRowZeroOnly) {
  TempDir dir;
  test::Screen s{};
  test::FillAttributes(s, 0x38);  // white paper, not bright: 198 in each channel
  test::WriteFile(dir / "s.scr", s);
  ASSERT_EQ(Convert({"-s", "100", dir / "s.scr"}).status, 0);
  const test::DecodedImage image = ReadPng(dir / "s.scr.png");
  ASSERT_EQ(image.error, "");
  for (int x = 0; x < 256; x += 51) {
    EXPECT_EQ(Luma(image, x, 0), 198 - (255 - 100));
    EXPECT_EQ(Luma(image, x, 1), 198);
    EXPECT_EQ(Luma(image, x, 191), 198);
  }
}

TEST(CliOptions, JpegQualityAndProgressiveChangeTheFile) {
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  const std::string in = dir / "s.scr";
  ASSERT_EQ(Convert({"-f", "jpg", "-o", dir / "q50", in}).status, 0);
  ASSERT_EQ(Convert({"-f", "jpg", "-q", "10", "-o", dir / "q10", in}).status, 0);
  ASSERT_EQ(Convert({"-f", "jpg", "-p", "-o", dir / "prog", in}).status, 0);
  const test::DecodedImage base = ReadJpeg(dir / "q50/s.scr.jpg");
  const test::DecodedImage low = ReadJpeg(dir / "q10/s.scr.jpg");
  const test::DecodedImage progressive = ReadJpeg(dir / "prog/s.scr.jpg");
  ASSERT_EQ(base.error + low.error + progressive.error, "");
  EXPECT_LT(fs::file_size(dir / "q10/s.scr.jpg"), fs::file_size(dir / "q50/s.scr.jpg"));
  EXPECT_NE(low.rgb, base.rgb);
  EXPECT_EQ(FrameMarker(ReadFile(dir / "q50/s.scr.jpg")), 0xC0);
  EXPECT_EQ(FrameMarker(ReadFile(dir / "prog/s.scr.jpg")), 0xC2);
  TConvertOptions options = Options(fmtJPG);
  options.JpegQuality = 10;
  EXPECT_EQ(ReadFile(dir / "q10/s.scr.jpg"), Expected(in, options));
}

TEST(CliOptions, PngCompressionChangesTheSizeNotThePixels) {
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  ASSERT_EQ(Convert({"-z", "0", "-o", dir / "z0", dir / "s.scr"}).status, 0);
  ASSERT_EQ(Convert({"-z", "9", "-o", dir / "z9", dir / "s.scr"}).status, 0);
  EXPECT_GT(fs::file_size(dir / "z0/s.scr.png"), 2 * fs::file_size(dir / "z9/s.scr.png"));
  const test::DecodedImage stored = ReadPng(dir / "z0/s.scr.png");
  const test::DecodedImage packed = ReadPng(dir / "z9/s.scr.png");
  ASSERT_EQ(stored.error + packed.error, "");
  EXPECT_EQ(stored.rgb, packed.rgb);
}

TEST(CliOptions, HelpAndVersion) {
  const RunResult help = Convert({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text :
       {"Usage: zxpix-convert", "--format", "--no-clobber", "--jobs",
        "Examples:", "Exit status:", "129  stopped by SIGHUP", "man zxpix-convert"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  // Short enough to scan: what it does in a few lines before the usage, each option in one or
  // two; the manual page holds the rules.
  const std::size_t usage = help.out.find("Usage:");
  EXPECT_LE(std::count(help.out.begin(), help.out.begin() + usage, '\n'), 8);
  std::size_t longest = 0, lines = 0;
  for (std::size_t at = help.out.find("Options:"); at < help.out.find("Examples:");) {
    const std::size_t end = help.out.find('\n', at);
    const std::string line = help.out.substr(at, end - at);
    lines = line.rfind("  -", 0) == 0 ? 1 : lines + 1;
    longest = std::max(longest, lines);
    at = end + 1;
  }
  EXPECT_LE(longest, 3u) << "an option explained at length";
  const RunResult version = Convert({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("zxpix-convert ") + ZXPIX_VERSION + "\n");
}

// The list of formats, a line each: its key, every extension, its bytes (or what the header
// says) and its picture size, in columns two spaces wider than their longest entry; no PATH
// needed, nothing converted. Written out, so that a change of the table shows here as a change
// of what users read.
TEST(CliOptions, ListFormatsPrintsEveryFormatOfTheTable) {
  struct Line {
    const char* key;
    const char* extensions;
    const char* bytes;
    const char* picture;
  };
  const Line kLines[] = {
      {"KEY", "EXTENSIONS", "BYTES OR SIGNATURE", "PICTURE"},
      {"screen", ".scr", "any (6912 read)", "256x192"},
      {"ulaplus", ".scr .bmc4", "6976", "256x192"},
      {"timex-hicolour", ".scr", "12288", "256x192"},
      {"timex-hires", ".scr", "12289", "512x384"},
      {"hrg", ".hrg", "24578", "512x384"},
      {"gigascreen", ".img", "13824", "256x192"},
      {"multiartist", ".mg1 .mg2 .mg4 .mg8", "\"MGH\" header; 19456/18688/15616/14080", "256x192"},
      {"ifl", ".ifl", "9216", "256x192"},
      {"mc4", ".mc4", "7680", "256x192"},
      {"mlt", ".mlt", "12288", "256x192"},
      {"mc", ".mc", "12288", "256x192"},
      {"bsc", ".bsc", "11136", "384x304"},
      {"bmc4", ".bmc4", "11904", "384x304"},
      {"53c", ".atr .53c", "768", "256x192"},
      {"tricolor", ".3", "18432", "256x192"},
      {"chr", ".ch$ .chr$ .ch-", "\"chr$\" header; 7 + w*h*(8, 9 or 18)", "8w x 8h"},
      {"rgb", ".rgb", "18432", "256x192"},
      {"ulaplus-hicolour", ".scr", "12352", "256x192"},
      {"hlr", ".hlr", "1628", "256x192"},
      {"stellar", ".stl", "3072", "256x192"},
      {"nxi", ".nxi", "49152; 49664/81952/82432 (palette first)", "256x192, 320x256, 640x256"},
      {"sl2", ".sl2", "49152/49280/49664; 81920/81936/82176/82432", "256x192, 320x256, 640x256"},
      {"slr", ".slr", "12288", "128x96"},
      {"radastan", ".rad", "6160", "128x96"},
      {"sca", ".sca", "\"SCA\" header; delays, 6912 a frame", "320x240"},
      {"hwflash", "(--read-as)", "6912", "256x192"},
      {"s81", ".s81", "768 (32x24 codes); 793 (display file)", "256x192"},
      {"s80", ".s80", "768 (32x24 codes); 793 (display file)", "256x192"},
      {"specscii", ".c", "a PRINT stream: 13 ends lines, no line feed", "256x192"},
      {"ss3", ".ss3", "24580 or more (CLUT after the pixels)", "512x384"},
      {"ss4", ".ss4", "24592 or more (CLUT after the pixels)", "256x192"},
      {"ssx", ".ssx", "6928/12304/24580/24592/98304 (modes 1-4, raw)", "256x192, 512x384"},
      {"sxg", ".sxg", "\"\\x7fSXG\" header; 16 or 256 colours", "its own (in the header)"},
      {"grf", ".grf", "128-byte header; 30848 or more", "512x480"},
      {"bsp", ".bsp", "\"bsp\" header; 1 or 2 screens, border data", "384x304, 256x192"},
  };
  std::string expected;
  for (const Line& l : kLines) {
    char line[160];
    std::snprintf(line, sizeof line, "%-18s%-21s%-47s%s\n", l.key, l.extensions, l.bytes,
                  l.picture);
    expected += line;
  }
  const RunResult list = Convert({"--list-formats"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out, expected);
  EXPECT_NE(Convert({"--help"}).out.find("--list-formats"), std::string::npos);
}

struct BadOptionCase {
  std::vector<std::string> args;
  const char* named;
};

TEST(CliOptions, BadOptionsExitTwoAndConvertNothing) {
  const BadOptionCase cases[] = {
      {{"-x"}, "-x"},
      {{"--depth", "12"}, "--depth"},
      {{"-q", "0"}, "--quality"},
      {{"-q", "101"}, "--quality"},
      {{"-s", "10", "-d", "8"}, "--scanlines"},
      {{"-s", "256"}, "--scanlines"},
      {{"-f", "tiff"}, "--format"},
      {{"-b", "blurry"}, "--blur"},
      {{"-z", "10"}, "--compression"},
      {{"-j", "0"}, "--jobs"},
      {{"-d", "deep"}, "--depth"},
      {{"-o", ""}, "-o \"\": an empty name"},
      {{"-j", "2x"}, "-j 2x: not a whole number"},
      {{"--jobs=2x"}, "--jobs 2x: not a whole number"},
      {{"-j", "0x10"}, "-j 0x10: not a whole number"},
      {{"-q", "0"}, "-q 0: --quality must be from 1 to 100"},
      {{"-j", "2", "-j", "0"}, "-j 0: --jobs must be from 1 to 1024"},
      {{"-dash.scr"}, "unknown option -dash.scr (use -- before file names that start with -)"},
      {{"--read-as", "Screen"}, "--read-as Screen: not a format; --list-formats lists their keys"},
      {{"--read-as", ".mlt"}, "--read-as .mlt: not a format"},
      {{"--report", ""}, "--report \"\": an empty name"},
      {{"--thumbnail", "64", "--unique", "x.png"}, "writes one PNG; not with --report or --unique"},
  };
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  for (const BadOptionCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(dir / "s.scr");
    SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[1] : "") + " -> " + c.named);
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.err.rfind(std::string("zxpix-convert: "), 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(kHint)) << r.err;
  }
  const RunResult none = Convert({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, std::string("zxpix-convert: PATH is required\n") + kHint);
  EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{"s.scr"});
}

TEST(CliOptions, TheLastValueWinsNumbersAreDecimalAndHelpWins) {
  struct Case {
    std::vector<std::string> args;
    TOutputFormat format;
    std::optional<TPixelDepth> depth;  // none: auto
    int quality;
  };
  const Case cases[] = {
      {{"-j", "2", "-j", "1"}, fmtPNG, std::nullopt, 50},
      {{"-d", "024"}, fmtPNG, TPixelDepth::k24, 50},
      {{"-d", "8", "--depth=4"}, fmtPNG, TPixelDepth::k4, 50},
      {{"-d", "4", "--depth=auto"}, fmtPNG, std::nullopt, 50},
      {{"-f", "bmp", "-f", "jpg", "-q", "010", "-q", "020"}, fmtJPG, std::nullopt, 20},
  };
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back());
    const std::string out = dir / "out";
    fs::remove_all(out);
    for (const std::string& a : {std::string("--quiet"), std::string("-o"), out, dir / "s.scr"})
      args.push_back(a);
    const RunResult r = Convert(args);
    ASSERT_EQ(r.status, 0) << r.err;
    TConvertOptions options = Options(c.format, c.depth);
    options.JpegQuality = c.quality;
    EXPECT_EQ(ReadFile(out + "/s.scr." + (c.format == fmtJPG ? "jpg" : "png")),
              Expected(dir / "s.scr", options));
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-j", "0", "--help"}, {"-x", "--help", "-f", "tiff"}}) {
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Converts ZX Spectrum pictures", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
}

// One input that goes wrong, or half wrong, given before a good one: the run goes on.
struct ProblemCase {
  const char* name;
  void (*make)(const std::string& path);
  const char* message;  // after "zxpix-convert: PATH: "
  bool converted;
};

TEST(CliProblems, ReportedByNameAndTheRunGoesOn) {
  const ProblemCase cases[] = {
      {"missing", [](const std::string&) {}, "No such file or directory", false},
      {"directory", [](const std::string& p) { fs::create_directory(p); },
       "Is a directory (use -r to convert the screen files in it)", false},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "Not a regular file", false},
      {"dangling", [](const std::string& p) { fs::create_symlink("nowhere", p); },
       "No such file or directory", false},
      {"loop", [](const std::string& p) { fs::create_symlink(fs::path(p).filename(), p); },
       "Too many levels of symbolic links", false},
      {"empty", [](const std::string& p) { test::WriteFile(p, "", 0); }, "empty file", false},
      {"output is a directory",
       [](const std::string& p) {
         test::WriteFile(p, CellScreen());
         fs::create_directory(p + ".png");
       },
       "Cannot create file $.png: Is a directory", false},
      {"short", [](const std::string& p) { test::WriteFile(p, CellScreen().data(), 100); },
       "warning: only 100 bytes of 6912; cells without attributes drawn black on white", true},
      {"long",
       [](const std::string& p) {
         Bytes twice(2 * kScreenBytes, 0xAA);
         const test::Screen first = CellScreen();
         std::copy(first.begin(), first.end(), twice.begin());
         test::WriteFile(p, twice.data(), twice.size());
       },
       "warning: 13824 bytes; only the first 6912 were used", true},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A full, different screen first, so that a short file shows what it does not overwrite.
    test::WriteFile(dir / "before.scr", NumberedScreen(5));
    test::WriteFile(dir / "after.scr", NumberedScreen(6));
    const std::string problem = dir / "problem.scr";
    c.make(problem);
    const RunResult r = Convert({"-j", "1", dir / "before.scr", problem, dir / "after.scr"});
    std::string message = c.message;
    if (const std::size_t at = message.find('$'); at != std::string::npos)
      message.replace(at, 1, problem);
    EXPECT_EQ(r.err, "zxpix-convert: " + problem + ": " + message + "\n" +
                         Summary(c.converted ? 3 : 2, 0, c.converted ? 0 : 1));
    EXPECT_EQ(r.status, c.converted ? 0 : 1);
    EXPECT_TRUE(fs::exists(dir / "after.scr.png"));
    if (c.converted) {
      // At most 6912 bytes, into a buffer of blank pixels under black-on-white attributes.
      test::Screen padded{};
      test::FillAttributes(padded, 0x38);
      const Bytes raw = ReadFile(problem);
      std::copy_n(raw.begin(), std::min(raw.size(), kScreenBytes), padded.begin());
      test::WriteFile(dir / "padded", padded);
      EXPECT_EQ(ReadFile(problem + ".png"), Expected(dir / "padded", Options(fmtPNG)));
    } else if (!fs::is_directory(problem + ".png")) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(problem + ".png")));
    }
    EXPECT_TRUE(test::TemporaryFiles(dir.path().string()).empty());
  }
}

TEST(CliProblems, NamesAreEscapedInMessages) {
  struct Case {
    std::string name;
    const char* shown;
  };
  const Case cases[] = {
      {"c1-raw-\x9B"
       "31m.scr",
       "c1-raw-\\x9B31m.scr"},
      {"c1-utf8-\xC2\x85.scr", "c1-utf8-\\u{0085}.scr"},
      {"c1-utf8-\xC2\x9B"
       "31m.scr",
       "c1-utf8-\\u{009B}31m.scr"},
      {"rlo-\xE2\x80\xAE"
       "rcs.scr",
       "rlo-\\u{202E}rcs.scr"},
      {"lri-\xE2\x81\xA6.scr", "lri-\\u{2066}.scr"},
      {"pdi-\xE2\x81\xA9.scr", "pdi-\\u{2069}.scr"},
      {"bad-\xFF.scr", "bad-\\xFF.scr"},
      {"cut-\xE2\x80.scr", "cut-\\xE2\\x80.scr"},
      {"overlong-\xC0\xAF.scr", "overlong-\\xC0\\xAF.scr"},
      {"surrogate-\xED\xA0\x80.scr", "surrogate-\\xED\\xA0\\x80.scr"},
      {"esc-\x1B[2J.scr", "esc-\\x1B[2J.scr"},
      {"fine-\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80.scr",
       "fine-\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80.scr"},
  };
  TempDir dir;
  std::vector<std::string> args;
  std::string expected;
  for (const Case& c : cases) {
    args.push_back(dir / c.name);
    expected += "zxpix-convert: " + dir / c.shown + ": No such file or directory\n";
  }
  const RunResult r = Convert(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected + Summary(0, 0, std::size(cases)));
}

// A folder that -r cannot list fails in its place, with its reason, and the run goes on.
TEST(CliProblems, AFolderThatCannotBeListedFailsInItsPlace) {
  TempDir dir;
  const std::string in = dir / "in";
  fs::create_directories(in + "/locked");
  for (const char* name : {"a.scr", "locked/b.scr", "z.scr"})
    test::WriteFile(in + "/" + name, CellScreen());
  ASSERT_EQ(::chmod((in + "/locked").c_str(), 0), 0);
  // Root lists any folder: the run goes without its overrides of file modes.
  std::vector<std::string> runner;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run without root";
    runner = {"/usr/bin/setpriv", "--inh-caps=-all",
              "--bounding-set=-dac_override,-dac_read_search"};
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {{in}, {"a.scr.png", "z.scr.png"}},
      {{in + "/locked/", in + "/z.scr"}, {"z.scr.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const std::string out = dir / ("out" + std::to_string(&c - cases));
    std::vector<std::string> argv = runner;
    argv.insert(argv.end(), {ZXPIX_CONVERT, "-r", "-o", out});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = test::Run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zxpix-convert: " + in + "/locked: Permission denied\n" +
                         Summary(static_cast<int>(c.written.size()), 0, 1));
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(out))
      written.push_back(fs::relative(e.path(), out).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.written);
  }
  ::chmod((in + "/locked").c_str(), 0700);
}

TEST(CliProblems, APathPartThatIsAFileIsNotADirectory) {
  TempDir dir;
  fs::create_directories(dir / "in/sub");
  test::WriteFile(dir / "in/sub/x.scr", CellScreen());
  test::WriteFile(dir / "file", "x", 1);
  fs::create_directories(dir / "out");
  test::WriteFile(dir / "out/sub", "x", 1);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{dir / "file/x.scr"}, dir / "file/x.scr" + ": Not a directory"},
      {{"-r", "-o", dir / "out", dir / "in"},
       dir / "in/sub/x.scr" + ": Cannot create directory " + dir / "out/sub/" +
           ": Not a directory"},
  };
  for (const Case& c : cases) {
    const RunResult r = Convert(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zxpix-convert: " + c.message + "\n" + Summary(0, 0, 1));
  }
}

TEST(CliOutputs, NamesAsLongAsTheFileSystemTakes) {
  TempDir dir;
  for (const std::size_t length : {228u, 240u, 251u}) {  // the output name adds 4, up to 255
    const std::string name = std::string(length - 4, 'n') + ".scr";
    SCOPED_TRACE(length);
    test::WriteFile(dir / name, NumberedScreen(static_cast<int>(length)));
    // The second run replaces the first run's output.
    for (int run = 0; run < 2; ++run) {
      const RunResult r = Convert({"--quiet", dir / name});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(ReadFile(dir / (name + ".png")), Expected(dir / name, Options(fmtPNG)));
  }
  EXPECT_TRUE(test::TemporaryFiles(dir.path()).empty());
}

TEST(CliOutputs, ReplacingKeepsThePermissionBits) {
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  for (const mode_t mode : {0600, 0640, 0444, 0700}) {
    test::WriteFile(dir / "s.scr.png", "old", 3);
    ASSERT_EQ(::chmod((dir / "s.scr.png").c_str(), mode), 0);
    ASSERT_EQ(Convert({dir / "s.scr"}).status, 0);
    struct stat st;
    ASSERT_EQ(::stat((dir / "s.scr.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
    EXPECT_EQ(ReadFile(dir / "s.scr.png"), Expected(dir / "s.scr", Options(fmtPNG)));
  }
}

TEST(CliProblems, OutputDirThatIsAFileStopsBeforeAnything) {
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  test::WriteFile(dir / "out", "x", 1);
  for (const std::string& out : {dir / "out", dir / "out/sub"}) {
    const RunResult r = Convert({"-o", out, dir / "s.scr"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zxpix-convert: --output-dir " + out + ": Not a directory\n");
  }
  EXPECT_EQ(FilesUnder(dir.path()), (std::vector<std::string>{"out", "s.scr"}));
}

TEST(CliProblems, QuietPrintsErrorsAndTheSummaryOnlyWhenSomethingFailed) {
  TempDir dir;
  test::WriteFile(dir / "short.scr", CellScreen().data(), 10);
  const RunResult fine = Convert({"--quiet", dir / "short.scr"});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
  const RunResult failed = Convert({"--quiet", dir / "short.scr", dir / "missing.scr"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "zxpix-convert: " + dir / "missing.scr" + ": No such file or directory\n" +
                            Summary(1, 0, 1));
}

TEST(CliRecursive, MirrorsTheTreeUnderTheOutputDirInNameOrder) {
  TempDir dir;
  const std::string in = dir / "in";
  // Every screen short by a different amount, so that the warnings show the order of the walk.
  int size = 100;
  for (const char* name : {"a.scr", "B.SCR", "sub/c.Scr", "sub/deeper/d.scr", "sub/e.scr"}) {
    fs::create_directories(fs::path(in + "/" + name).parent_path());
    test::WriteFile(in + "/" + name, CellScreen().data(), size++);
  }
  test::WriteFile(in + "/notes.txt", "hello", 5);
  test::WriteFile(in + "/sub/scr", "x", 1);
  fs::create_directories(in + "/nothing/here");
  fs::create_symlink("..", in + "/sub/up");       // a directory symlink: not entered
  fs::create_symlink("a.scr", in + "/link.scr");  // a file symlink: converted

  const std::string out = dir / "out/deep";
  const RunResult r = Convert({"-r", "-o", out, in});
  ASSERT_EQ(r.status, 0) << r.err;
  const char* order[] = {"B.SCR",    "a.scr", "link.scr", "sub/c.Scr", "sub/deeper/d.scr",
                         "sub/e.scr"};
  std::istringstream lines(r.err);
  for (const char* name : order) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("zxpix-convert: " + in + "/" + name + ": warning: only ", 0), 0u) << line;
  }
  std::string last;
  std::getline(lines, last);
  EXPECT_EQ(last + "\n", Summary(6, 0, 0));
  EXPECT_EQ(FilesUnder(out),
            (std::vector<std::string>{"B.SCR.png", "a.scr.png", "link.scr.png", "sub/c.Scr.png",
                                      "sub/deeper/d.scr.png", "sub/e.scr.png"}));
  // Short: the cells without attribute bytes come out black on white.
  test::Screen padded{};
  test::FillAttributes(padded, 0x38);
  std::copy_n(CellScreen().begin(), 103, padded.begin());
  test::WriteFile(dir / "padded", padded);
  EXPECT_EQ(ReadFile(out + "/sub/deeper/d.scr.png"), Expected(dir / "padded", Options(fmtPNG)));

  // Without -o each output lands beside its source.
  ASSERT_EQ(Convert({"-r", "--quiet", in + "/sub"}).status, 0);
  EXPECT_TRUE(fs::exists(in + "/sub/deeper/d.scr.png"));
  EXPECT_TRUE(fs::exists(in + "/sub/c.Scr.png"));
  EXPECT_FALSE(fs::exists(in + "/a.scr.png"));
}

TEST(CliCollisions, SecondInputForOneOutputIsAnError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the temporary folder
    const char* second;
    const char* output;
  };
  const Case cases[] = {
      {"same name, two folders",
       {"-o", "@/out", "@/a/x.scr", "@/b/x.scr"},
       "@/b/x.scr",
       "@/out/x.scr.png"},
      {"recursive", {"-r", "-o", "@/out", "@/a", "@/b"}, "@/b/x.scr", "@/out/x.scr.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string root = dir.path().string();
    const auto at = [&](std::string s) {
      if (s[0] == '@') s.replace(0, 1, root);
      return s;
    };
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b");
    test::WriteFile(root + "/a/x.scr", NumberedScreen(1));
    test::WriteFile(root + "/b/x.scr", NumberedScreen(2));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(at(a));
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zxpix-convert: " + at(c.second) +
                         ": would overwrite the output of an earlier file, " + at(c.output) + "\n" +
                         Summary(1, 0, 1));
    EXPECT_EQ(ReadFile(at(c.output)), Expected(root + "/a/x.scr", Options(fmtPNG)));
  }
}

TEST(CliNamedTwice, TheSecondNamingIsSkippedWithANote) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the temporary folder
    std::vector<std::string> lines;
    int status;
  };
  const Case cases[] = {
      {"same file twice",
       {"@/a/x.scr", "@/a/x.scr"},
       {"@/a/x.scr: named twice; converted once", "1 converted, 1 skipped, 0 failed"},
       0},
      {"two spellings",
       {"@/a/x.scr", "@/b/../a/./x.scr"},
       {"@/b/../a/./x.scr: named twice; converted once", "1 converted, 1 skipped, 0 failed"},
       0},
      {"a folder twice",
       {"-r", "-o", "@/out", "@/a", "@/a/"},
       {"@/a/x.scr: named twice; converted once", "1 converted, 1 skipped, 0 failed"},
       0},
      {"a missing file twice",
       {"@/a/missing.scr", "@/a/./missing.scr"},
       {"@/a/missing.scr: No such file or directory",
        "@/a/./missing.scr: No such file or directory", "0 converted, 0 skipped, 2 failed"},
       1},
      {"an empty file twice",
       {"@/b/empty.scr", "@/b/empty.scr"},
       {"@/b/empty.scr: empty file", "@/b/empty.scr: empty file",
        "0 converted, 0 skipped, 2 failed"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string root = dir.path().string();
    const auto at = [&](std::string s) {
      if (const std::size_t i = s.find('@'); i != std::string::npos) s.replace(i, 1, root);
      return s;
    };
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b");
    test::WriteFile(root + "/a/x.scr", NumberedScreen(1));
    test::WriteFile(root + "/b/empty.scr", "", 0);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(at(a));
    const RunResult r = Convert(args);
    std::string expected;
    for (const std::string& line : c.lines)
      expected += (line.find('@') == std::string::npos ? "" : "zxpix-convert: ") + at(line) + "\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(CliNoClobber, KeepsExistingOutputsAndCountsThemSkipped) {
  TempDir dir;
  test::WriteFile(dir / "x.scr", NumberedScreen(1));
  test::WriteFile(dir / "y.scr", NumberedScreen(2));
  test::WriteFile(dir / "x.scr.png", "keep", 4);
  const RunResult r = Convert({"-n", dir / "x.scr", dir / "y.scr"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zxpix-convert: " + dir / "x.scr" + ": skipped, " + dir / "x.scr.png" +
                       " exists\n" + Summary(1, 1, 0));
  EXPECT_EQ(ReadFile(dir / "x.scr.png"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadFile(dir / "y.scr.png"), Expected(dir / "y.scr", Options(fmtPNG)));

  const RunResult again = Convert({"-n", "--quiet", dir / "x.scr", dir / "y.scr"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "");
}

TEST(CliJobs, OutputsAndMessagesDoNotDependOnTheNumberOfJobs) {
  TempDir dir;
  const std::string in = dir / "in";
  fs::create_directories(in);
  ASSERT_EQ(test::Run({ZXPIX_MKSCREENS, "synthetic", "40", in}).status, 0);
  // Files that speak up, spread through the walk: each slow one with a warning is followed by
  // one that fails at once, which would be reported first if order were left to chance.
  Bytes long_file(7000, 0x55);
  const test::Screen screen = CellScreen();
  std::copy(screen.begin(), screen.end(), long_file.begin());
  for (const char* k : {"03", "09", "15", "21", "27", "33"}) {
    test::WriteFile(in + "/s0000" + k + "a.scr", long_file.data(), long_file.size());
    test::WriteFile(in + "/s0000" + k + "b.scr", "", 0);
  }
  RunResult runs[2];
  const char* jobs[] = {"1", "4"};
  for (int i = 0; i < 2; ++i)
    runs[i] = Convert({"-r", "-j", jobs[i], "-f", "jpg", "-o", dir / jobs[i], in});
  EXPECT_EQ(runs[0].status, 1);
  EXPECT_EQ(runs[1].status, runs[0].status);
  EXPECT_EQ(runs[1].err, runs[0].err);
  EXPECT_NE(runs[0].err.find(Summary(46, 0, 6)), std::string::npos) << runs[0].err;
  const std::vector<std::string> names = FilesUnder(dir / "1");
  ASSERT_EQ(names.size(), 46u);
  EXPECT_EQ(FilesUnder(dir / "4"), names);
  for (const std::string& name : names)
    EXPECT_EQ(ReadFile(dir / ("4/" + name)), ReadFile(dir / ("1/" + name))) << name;
  EXPECT_EQ(ReadFile(dir / "4/s000012.scr.jpg"), Expected(in + "/s000012.scr", Options(fmtJPG)));
}

// Starts the converter with its stderr in a file and returns its process id. With a `shell`
// command, that runs first and execs the converter as "$0" "$@".
pid_t Start(const std::vector<std::string>& args, const std::string& err_path,
            const std::string& shell = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    const std::string sh = "/bin/sh", c = "-c";
    if (!shell.empty())
      for (const std::string* a : {&sh, &c, &shell}) argv.push_back(const_cast<char*>(a->c_str()));
    argv.push_back(const_cast<char*>(ZXPIX_CONVERT));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

bool HasFinishedOutput(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (!IsTemporaryOutputName(e.path().filename().string())) return true;
  return false;
}

// Starts a long run over `files` synthetic screens into dir/out (stderr into dir/err, its report
// into dir/report.tsv), waits until its first output is finished, sends `signal` and returns the
// wait status.
int InterruptRun(const TempDir& dir, int files, int signal, const std::string& shell = {}) {
  const std::string in = dir / "in", out = dir / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  EXPECT_EQ(test::Run({ZXPIX_MKSCREENS, "synthetic", std::to_string(files), in}).status, 0);
  const pid_t pid =
      Start({"-r", "-j", "2", "-z", "9", "--report", dir / "report.tsv", "-o", out, in},
            dir / "err", shell);
  int status = 0;
  while (!HasFinishedOutput(out)) {
    if (::waitpid(pid, &status, WNOHANG) != 0) {
      ADD_FAILURE() << "ended before any output was written";
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, signal);
  ::waitpid(pid, &status, 0);
  return status;
}

struct SignalCase {
  int signal;
  int status;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << "signal " << c.signal; }

class CliSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CliSignals, StopTheRunCleanlyWithTheSummarySoFar) {
  constexpr int kFiles = 3000;
  TempDir dir;
  const std::string out = dir / "out";
  const int status = InterruptRun(dir, kFiles, GetParam().signal);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), GetParam().status);

  const Bytes err = ReadFile(dir / "err");
  const std::string text(err.begin(), err.end());
  int converted = -1, skipped = -1, failed = -1;
  const std::size_t summary = text.find("zxpix-convert: interrupted\n");
  ASSERT_NE(summary, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + summary,
                        "zxpix-convert: interrupted\n%d converted, %d "
                        "skipped, %d failed\n",
                        &converted, &skipped, &failed),
            3)
      << text;
  EXPECT_GT(converted, 0);
  EXPECT_LT(converted, kFiles);
  EXPECT_EQ(skipped + failed, 0);
  EXPECT_TRUE(test::TemporaryFiles(out).empty());
  const std::vector<std::string> written = FilesUnder(out);
  EXPECT_EQ(written.size(), static_cast<std::size_t>(converted));
  // Every file there is whole.
  for (const std::string& name : written) ASSERT_EQ(ReadPng(out + "/" + name).error, "") << name;
  // The report is written too, with a line for each image written.
  const Bytes report = ReadFile(dir / "report.tsv");
  std::istringstream lines(std::string(report.begin(), report.end()));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "path\tinside\toutcome\timages\toutput\treason");
  int reported = 0;
  for (; std::getline(lines, line); ++reported)
    EXPECT_NE(line.find("\t\tconverted\t1\t" + out + "/"), std::string::npos) << line;
  EXPECT_EQ(reported, converted);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignals,
                         ::testing::Values(SignalCase{SIGTERM, 143}, SignalCase{SIGINT, 130},
                                           SignalCase{SIGHUP, 129}),
                         [](const auto& info) {
                           return "SIG" + std::string(sigabbrev_np(info.param.signal));
                         });

// A signal ignored when the converter starts (trap '' in a shell, a background job) stays
// ignored: the run goes on to its end.
class CliIgnoredSignals : public ::testing::TestWithParam<int> {};

TEST_P(CliIgnoredSignals, StayIgnored) {
  constexpr int kFiles = 30;  // each one slow (-z 9), so that the signal comes mid-run
  TempDir dir;
  const int signal = GetParam();
  const int status = InterruptRun(
      dir, kFiles, signal, std::string("trap '' ") + sigabbrev_np(signal) + "; exec \"$0\" \"$@\"");
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Bytes err = ReadFile(dir / "err");
  EXPECT_EQ(std::string(err.begin(), err.end()), Summary(kFiles, 0, 0));
  EXPECT_EQ(FilesUnder(dir / "out").size(), static_cast<std::size_t>(kFiles));
}

INSTANTIATE_TEST_SUITE_P(Cli, CliIgnoredSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return "SIG" + std::string(sigabbrev_np(info.param));
                         });

// zxpix-convert ... 2>&1 | head -n1: the reader goes away after one line, and the run goes on
// to its end without the rest of its messages.
TEST(CliPipes, AReaderThatGoesAwayCostsTheMessagesNotTheRun) {
  constexpr int kFiles = 300;
  TempDir dir;
  const std::string in = dir / "in", out = dir / "out";
  fs::create_directories(in);
  // Short screens, so that every file has a warning to print.
  for (int k = 0; k < kFiles; ++k)
    test::WriteFile(in + "/s" + std::to_string(1000 + k) + ".scr", NumberedScreen(k).data(), 100);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(pipe[1], 2);
    ::close(pipe[0]);
    ::execl(ZXPIX_CONVERT, ZXPIX_CONVERT, "-r", "-j", "1", "-o", out.c_str(), in.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipe[1]);
  std::string first;
  for (char ch; first.find('\n') == std::string::npos && ::read(pipe[0], &ch, 1) == 1;) first += ch;
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(first.rfind("zxpix-convert: " + in + "/s1000.scr: warning: only 100 bytes", 0), 0u)
      << first;
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FilesUnder(out).size(), static_cast<std::size_t>(kFiles));
}

// A run killed outright leaves its temporary files behind, but nothing that a later run takes
// for an output: the next run with -n converts every file the first did not finish, and every
// output there is whole.
TEST(CliKilled, LeavesNothingMistakenForAnOutput) {
  constexpr int kFiles = 600;
  TempDir dir;
  const std::string in = dir / "in", out = dir / "out";
  const int status = InterruptRun(dir, kFiles, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));

  const RunResult again = Convert({"-r", "-n", "--quiet", "-o", out, in});
  EXPECT_EQ(again.status, 0) << again.err;
  int outputs = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    if (IsTemporaryOutputName(name)) continue;
    ++outputs;
    ASSERT_EQ(ReadPng(out + "/" + name).error, "") << name;
  }
  EXPECT_EQ(outputs, kFiles);
}

// Where the file system takes unnamed files, a run killed outright leaves nothing at all.
TEST(CliKilled, LeavesNoTemporaryFileWhereUnnamedFilesWork) {
  TempDir dir;
  fs::create_directories(dir / "out");
  const int probe = ::open((dir / "out").c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "no O_TMPFILE here: " << std::strerror(errno);
  ::close(probe);
  const int status = InterruptRun(dir, 600, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(test::TemporaryFiles(dir / "out"), std::vector<std::string>{});
  for (const std::string& name : FilesUnder(dir / "out"))
    ASSERT_EQ(ReadPng(dir / ("out/" + name)).error, "") << name;
}

// The colour type and bit depth of a PNG file, from its header.
std::string PngKind(const Bytes& png) { return std::string(png.begin() + 24, png.begin() + 26); }

// Two -n runs into one folder at once, at different depths: each file is converted by one run
// and skipped by the other, and the image on disk is that of the run that converted it.
TEST(CliNoClobber, TwoRunsAtOnceNeverReplaceEachOther) {
  constexpr int kFiles = 2000;
  TempDir dir;
  const std::string in = dir / "in", out = dir / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  ASSERT_EQ(test::Run({ZXPIX_MKSCREENS, "synthetic", std::to_string(kFiles), in}).status, 0);
  const std::string depths[] = {"4", "24"};
  pid_t pids[2];
  for (int i = 0; i < 2; ++i)
    pids[i] = Start({"-r", "-n", "-j", "2", "-d", depths[i], "-o", out, in}, dir / depths[i]);
  std::set<std::string> skipped[2];
  int converted_total = 0, skipped_total = 0;
  for (int i = 0; i < 2; ++i) {
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Bytes err = ReadFile(dir / depths[i]);
    std::istringstream lines(std::string(err.begin(), err.end()));
    const std::string prefix = "zxpix-convert: " + in + "/";
    for (std::string line; std::getline(lines, line);) {
      int converted, skips, failed;
      if (line.rfind(prefix, 0) == 0) {
        const std::string name =
            line.substr(prefix.size(), line.find(':', prefix.size()) - prefix.size());
        EXPECT_EQ(line, prefix + name + ": skipped, " + out + "/" + name + ".png exists");
        skipped[i].insert(name);
      } else {
        ASSERT_EQ(std::sscanf(line.c_str(), "%d converted, %d skipped, %d failed", &converted,
                              &skips, &failed),
                  3)
            << line;
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(static_cast<std::size_t>(skips), skipped[i].size());
        converted_total += converted;
        skipped_total += skips;
      }
    }
  }
  EXPECT_EQ(converted_total, kFiles);
  EXPECT_EQ(skipped_total, kFiles);
  std::string kind[2];
  for (int i = 0; i < 2; ++i) {
    TConvertOptions options = Options(fmtPNG, TPixelDepth(std::stoi(depths[i])));
    kind[i] = PngKind(Expected(in + "/s000000.scr", options));
  }
  ASSERT_NE(kind[0], kind[1]);
  int wrong = 0;
  for (const std::string& output : FilesUnder(out)) {
    const std::string name = output.substr(0, output.size() - 4);
    const bool by_first = !skipped[0].count(name);
    EXPECT_NE(by_first, !skipped[1].count(name)) << name << ": converted by both or neither";
    if (PngKind(ReadFile(out + "/" + output)) != kind[by_first ? 0 : 1]) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "images replaced by the run that reported them skipped";
  EXPECT_EQ(FilesUnder(out).size(), static_cast<std::size_t>(kFiles));
}

// Under a small address space (ulimit -v) allocations fail: the file at hand fails with "out of
// memory" and the run goes on, or stops with its summary; it never aborts.
TEST(CliMemory, RunningOutFailsTheFileNotTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than these limits";
#endif
  constexpr int kFiles = 300;
  TempDir dir;
  const std::string in = dir / "in";
  fs::create_directories(in);
  ASSERT_EQ(test::Run({ZXPIX_MKSCREENS, "synthetic", std::to_string(kFiles), in}).status, 0);
  // Where memory runs out depends on the machine: a range of limits finds it.
  for (const int limit : {400000, 200000, 100000, 80000, 60000, 50000}) {
    SCOPED_TRACE(limit);
    const std::string out = dir / ("out" + std::to_string(limit));
    const RunResult r =
        test::Run({"/bin/sh", "-c", "ulimit -v " + std::to_string(limit) + "; exec \"$0\" \"$@\"",
                   ZXPIX_CONVERT, "-j", "64", "-r", "-o", out, in});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
    std::istringstream lines(r.err);
    std::string line, last;
    bool stopped = false;
    // The folder itself may fail to be listed, which is its files' failure too.
    bool unlisted = false;
    int failures = 0;
    while (std::getline(lines, line)) {
      if (!last.empty()) {
        EXPECT_NE(last.find("memory"), std::string::npos) << last;
        stopped |= last == "zxpix-convert: out of memory; the run stopped early";
        unlisted |= last.rfind("zxpix-convert: " + in + ": ", 0) == 0;
        failures += last != "zxpix-convert: out of memory; the run stopped early";
      }
      last = line;
    }
    int converted = -1, skipped = -1, failed = -1;
    ASSERT_EQ(std::sscanf(last.c_str(), "%d converted, %d skipped, %d failed", &converted, &skipped,
                          &failed),
              3)
        << r.err;
    EXPECT_EQ(failed, failures);
    if (!stopped && !unlisted) {
      EXPECT_EQ(converted + failed, kFiles);
    }
    EXPECT_EQ(r.status, failed > 0 || stopped ? 1 : 0);
    if (!fs::exists(out)) continue;
    EXPECT_TRUE(test::TemporaryFiles(out).empty());
    const std::vector<std::string> written = FilesUnder(out);
    EXPECT_EQ(written.size(), static_cast<std::size_t>(converted));
    for (const std::string& name : written) ASSERT_EQ(ReadPng(out + "/" + name).error, "") << name;
  }
}

}  // namespace
}  // namespace zxpix
