// End-to-end runs of zxpix-convert over temporary folders. Outputs are checked against what the
// rendering road writes in process on a fresh start, and read back with libpng and libjpeg.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/ConvertOptions.h"
#include "output/OutputFile.h"
#include "test_util.h"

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

TConvertOptions Options(TOutputFormat format, TPixelDepth depth = TPixelDepth::k24) {
  TConvertOptions options;
  options.Format = format;
  options.PixelDepth = depth;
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
       {"Usage: zxpix-convert", "--format", "--no-clobber", "--jobs", "Examples:", "Exit status:"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  const RunResult version = Convert({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("zxpix-convert ") + ZXPIX_VERSION + "\n");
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
      {{"-f", "gif"}, "--format"},
      {{"-b", "blurry"}, "--blur"},
      {{"-z", "10"}, "--compression"},
      {{"-j", "0"}, "--jobs"},
      {{"-d", "deep"}, "--depth"},
  };
  TempDir dir;
  test::WriteFile(dir / "s.scr", CellScreen());
  for (const BadOptionCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(dir / "s.scr");
    SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[1] : ""));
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
      {"same file twice", {"@/a/x.scr", "@/a/x.scr"}, "@/a/x.scr", "@/a/x.scr.png"},
      {"two spellings",
       {"@/a/x.scr", "@/b/../a/./x.scr"},
       "@/b/../a/./x.scr",
       "@/b/../a/./x.scr.png"},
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

// Starts the converter with its stderr in a file and returns its process id.
pid_t Start(const std::vector<std::string>& args, const std::string& err_path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(ZXPIX_CONVERT)};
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

// Starts a long run over `files` synthetic screens into dir/out (stderr into dir/err), waits
// until its first output is finished, sends `signal` and returns the wait status.
int InterruptRun(const TempDir& dir, int files, int signal) {
  const std::string in = dir / "in", out = dir / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  EXPECT_EQ(test::Run({ZXPIX_MKSCREENS, "synthetic", std::to_string(files), in}).status, 0);
  const pid_t pid = Start({"-r", "-j", "2", "-z", "9", "-o", out, in}, dir / "err");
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
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSignals,
                         ::testing::Values(SignalCase{SIGTERM, 143}, SignalCase{SIGINT, 130}),
                         [](const auto& info) {
                           return std::string(info.param.signal == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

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

}  // namespace
}  // namespace zxpix
