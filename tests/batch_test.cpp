#include "convert/Batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "convert/Render.h"
#include "test_util.h"
#include "zx/Files.h"

namespace zxpix {
namespace {

using test::TempDir;

// A window made of plain fields; every call is logged in order.
class ScriptedWindow : public WindowOps {
 public:
  TConvertOptions ReadConvertOptions() override { return options; }
  int RowCount() override { return rows; }
  int SelectedRow() override { return selected; }
  // Each path is a plain screen file, as a selection of .scr files lists it; or the rows given.
  std::vector<SourceScreen> SourceFiles() override {
    if (!listed.empty()) return listed;
    std::vector<SourceScreen> rows_of;
    for (const std::string& path : files) {
      SourceScreen s;
      s.source = path;
      s.name = std::filesystem::path(path).filename().string();
      rows_of.push_back(std::move(s));
    }
    return rows_of;
  }
  std::vector<std::string> ListingProblems() override { return problems; }
  void DrawPreview() override { log.push_back("draw"); }
  void SetProgressMin(int v) override { log.push_back("min " + std::to_string(v)); }
  void SetProgressMax(int v) override { log.push_back("max " + std::to_string(v)); }
  void SetProgressPosition(int v) override { log.push_back("pos " + std::to_string(v)); }
  void ProcessPendingEvents() override {
    log.push_back("events");
    if (on_events) on_events(events++);
  }
  void ShowJpegOptions() override { log.push_back("jpeg dialog"); }
  void ShowPngOptions() override { log.push_back("png dialog"); }
  void ShowError(const std::string& text) override { log.push_back("error: " + text); }
  void ShowInfo(const std::string& text) override { log.push_back("info: " + text); }
  void SetStatusText(const std::string& text) override { log.push_back("status: " + text); }
  void SetRowStatus(const std::string& text) override { log.push_back("row status: " + text); }

  void Select(std::vector<std::string> paths) {
    files = std::move(paths);
    rows = static_cast<int>(files.size());
  }

  TConvertOptions options;
  int rows = 0;
  int selected = -1;
  std::vector<std::string> files;
  std::vector<SourceScreen> listed;
  std::vector<std::string> problems;
  std::vector<std::string> log;
  std::function<void(int)> on_events;
  int events = 0;
};

class BatchTest : public ::testing::Test {
 protected:
  // Screen k: one cell of bright ink, so each file renders differently.
  std::string MakeScreen(const std::string& name, int k) {
    test::Screen s{};
    test::FillAttributes(s, 0x47);
    s[PixelOffset(8 * (k % 24), k % 32)] = 0xFF;
    test::WriteFile(dir_ / name, s);
    return dir_ / name;
  }
  std::vector<std::string> MakeScreens(int n) {
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k) paths.push_back(MakeScreen("s" + std::to_string(k) + ".scr", k));
    return paths;
  }
  static std::vector<std::uint8_t> Expected(const std::string& path,
                                            const TConvertOptions& options) {
    return test::FreshRender(path, options);
  }
  std::size_t Count(const std::string& entry) {
    return static_cast<std::size_t>(std::count(window_.log.begin(), window_.log.end(), entry));
  }

  TempDir dir_;
  ScriptedWindow window_;
  TZXImage screen_;
  WorkBitmap bitmap_;
};

TEST_F(BatchTest, EmptyListOnlyComplains) {
  window_.files = {MakeScreen("x.scr", 0)};  // cleared rows: the paths are no longer reachable
  ConvertFiles(window_, screen_, bitmap_);
  EXPECT_EQ(window_.log, std::vector<std::string>{"error: Select files to convert!"});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.scr.jpg"));
}

TEST_F(BatchTest, OneFileInEachFormat) {
  const std::string src = MakeScreen("x.scr", 3);
  const struct {
    TOutputFormat format;
    const char* dialog;
    const char* extension;
  } cases[] = {
      {fmtBMP, nullptr, ".bmp"}, {fmtJPG, "jpeg dialog", ".jpg"}, {fmtPNG, "png dialog", ".png"}};
  for (const auto& c : cases) {
    window_.log.clear();
    window_.Select({src});
    window_.options.Format = c.format;
    ConvertFiles(window_, screen_, bitmap_);
    std::vector<std::string> expected;
    if (c.dialog) expected.push_back(c.dialog);
    for (const char* e :
         {"min 0", "max 0", "pos 0", "events", "pos 0", "info: 1 images succesfully converted!"})
      expected.push_back(e);
    EXPECT_EQ(window_.log, expected);
    EXPECT_EQ(test::ReadFile(src + c.extension), Expected(src, window_.options));
  }
}

TEST_F(BatchTest, ManyFilesWithSettingsChangedBetweenThem) {
  window_.Select(MakeScreens(5));
  window_.options.Format = fmtBMP;
  window_.options.SameDir = false;
  std::filesystem::create_directory(dir_ / "out");
  window_.options.DestDir = dir_ / "out/";  // a trailing separator is not doubled
  // Before the third file: blur on and 4 bits, as the window's handlers would do.
  window_.on_events = [&](int call) {
    if (call != 2) return;
    window_.options.BlurOn = true;
    window_.options.BlurKind = bkSmooth;
    window_.options.PixelDepth = TPixelDepth::k4;
    bitmap_.SetPixelDepth(TPixelDepth::k4);
  };
  ConvertFiles(window_, screen_, bitmap_);
  EXPECT_EQ(window_.log.back(), "info: 5 images succesfully converted!");
  EXPECT_EQ(window_.log[1], "max 4");
  for (int k = 0; k < 5; ++k) {
    TConvertOptions o = window_.options;
    if (k < 2) {
      o = TConvertOptions{};
      o.Format = fmtBMP;
    }
    const std::string src = window_.files[k];
    const std::string out = dir_ / ("out/s" + std::to_string(k) + ".scr.bmp");
    EXPECT_EQ(test::ReadFile(out), Expected(src, o)) << k;
  }
}

TEST_F(BatchTest, ConvertPressedDuringARunRunsAWholeNestedRun) {
  window_.Select(MakeScreens(3));
  window_.options.Format = fmtBMP;
  window_.on_events = [&](int call) {
    if (call == 1) ConvertFiles(window_, screen_, bitmap_);
  };
  ConvertFiles(window_, screen_, bitmap_);
  EXPECT_EQ(Count("info: 3 images succesfully converted!"), 2u);
  EXPECT_EQ(Count("events"), 6u);
  EXPECT_EQ(test::ReadFile(window_.files[2] + ".bmp"), Expected(window_.files[2], window_.options));
}

TEST_F(BatchTest, ListChangesDuringARunApplyToTheNextRun) {
  const std::vector<std::string> first = MakeScreens(3);
  const std::string other = MakeScreen("other.scr", 9);
  window_.Select(first);
  window_.options.Format = fmtBMP;
  window_.on_events = [&](int call) {
    if (call == 0) window_.rows = 0;         // "Clear selection"
    if (call == 1) window_.Select({other});  // a new, shorter selection
  };
  ConvertFiles(window_, screen_, bitmap_);
  EXPECT_EQ(window_.log.back(), "info: 3 images succesfully converted!");
  for (const std::string& f : first) EXPECT_TRUE(std::filesystem::exists(f + ".bmp")) << f;
  EXPECT_FALSE(std::filesystem::exists(other + ".bmp"));
}

TEST_F(BatchTest, UnreadableFilesAreSkippedAndNamed) {
  const std::vector<std::string> good = MakeScreens(2);
  window_.Select({good[0], dir_ / "gone.scr", good[1], dir_.path().string()});
  window_.options.Format = fmtBMP;
  ConvertFiles(window_, screen_, bitmap_);
  const std::string& info = window_.log.back();
  EXPECT_EQ(info.rfind("info: 2 images succesfully converted!\n2 files could not be read:\n", 0),
            0u)
      << info;
  EXPECT_NE(info.find(dir_ / "gone.scr: No such file or directory"), std::string::npos) << info;
  EXPECT_NE(info.find(dir_.path().string() + ": Is a directory"), std::string::npos) << info;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gone.scr.bmp"));
  EXPECT_EQ(test::ReadFile(good[1] + ".bmp"), Expected(good[1], window_.options));
}

TEST_F(BatchTest, AWriteErrorEndsTheRunNamingTheFile) {
  window_.Select(MakeScreens(3));
  window_.options.Format = fmtBMP;
  window_.options.SameDir = false;
  window_.options.DestDir = dir_ / "missing";
  ConvertFiles(window_, screen_, bitmap_);
  const std::string target = dir_ / "missing/s0.scr.bmp";
  EXPECT_EQ(window_.log.back().rfind("error: Cannot create file " + target + ": ", 0), 0u)
      << window_.log.back();
  EXPECT_EQ(Count("events"), 1u);
  EXPECT_EQ(Count("pos 0"), 2u);
  EXPECT_TRUE(test::TemporaryFiles(dir_.path().string()).empty());
}

// A symlink left in an archive's output folder by an earlier extraction is not followed.
TEST_F(BatchTest, NoSymlinkIsFollowedBelowAnArchivesFolder) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "evil");
  fs::create_directories(dir_ / "victim");
  fs::create_symlink("../victim", dir_ / "evil/link");
  test::Screen s{};
  test::FillAttributes(s, 0x47);
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end());
  for (const char* inside : {"ok/y.scr", "link/x.scr"}) {
    SourceScreen row;
    row.source = dir_ / "evil.tar";
    row.origin = inside;
    row.name = std::string("evil/") + inside;
    row.bytes = bytes;
    window_.listed.push_back(row);
  }
  window_.rows = 2;
  window_.options.Format = fmtBMP;
  ConvertFiles(window_, screen_, bitmap_);
  const std::string link = dir_ / "evil/link";
  EXPECT_EQ(window_.log.back(), "error: Cannot create directory " + link + ": " + link +
                                    " is a symlink, which is not followed");
  EXPECT_TRUE(fs::exists(dir_ / "evil/ok/y.scr.bmp"));
  EXPECT_TRUE(fs::is_empty(dir_ / "victim"));
}

TEST_F(BatchTest, OutputNames) {
  const struct {
    std::string source;
    TOutputFormat format;
    bool same_dir;
    std::string dest, expected;
  } cases[] = {
      {"/a/x.scr", fmtJPG, true, "", "/a/x.scr.jpg"},
      {"/a/x.scr", fmtJPG, false, "/o", "/o/x.scr.jpg"},
      {"/a/x.scr", fmtPNG, false, "/o/", "/o/x.scr.png"},
      {"/a/x", fmtPNG, true, "", "/a/x.png"},
      {"/a/X.SCR", fmtBMP, true, "", "/a/X.SCR.bmp"},
      {"x.scr", fmtBMP, false, "o", "o/x.scr.bmp"},
  };
  for (const auto& c : cases) {
    TConvertOptions o;
    o.Format = c.format;
    o.SameDir = c.same_dir;
    o.DestDir = c.dest;
    SourceScreen file;  // a plain file, named as the source list names it
    file.source = c.source;
    file.name = std::string(BaseName(c.source));
    EXPECT_EQ(SourceOutputPath(file, o), c.expected);
  }
}

// The one naming of both fronts: beside the source, in the window's Manual folder (DestDir),
// in a -r walk's mirrored tree below -o, for a tape's numbered pictures and an archive's entries.
TEST_F(BatchTest, PictureOutputNames) {
  const struct {
    std::string source, name, relative;
    TOutputFormat format;
    bool same_dir;
    std::string dest, expected;
  } cases[] = {
      {"/a/x.scr", "x.scr", "", fmtPNG, true, "", "/a/x.scr.png"},
      {"x.scr", "x.scr", "", fmtPNG, true, "", "x.scr.png"},
      {"/a/game.tzx", "game.tzx.1", "", fmtPNG, true, "", "/a/game.tzx.1.png"},
      {"/a/game.tzx", "game.tzx.1", "", fmtBMP, false, "/home/u/Manual",
       "/home/u/Manual/game.tzx.1.bmp"},
      {"/a/p.zip", "p.zip/pics/a.scr", "", fmtJPG, false, "/o/", "/o/p.zip/pics/a.scr.jpg"},
      {"/in/s/d/x.scr", "x.scr", "s/d/", fmtPNG, false, "/o", "/o/s/d/x.scr.png"},
      {"/in/s/t.tap", "t.tap.2", "s/", fmtJPG, false, "o", "o/s/t.tap.2.jpg"},
      // Beside the source a walk has nothing to mirror.
      {"/in/s/d/x.scr", "x.scr", "s/d/", fmtPNG, true, "/o", "/in/s/d/x.scr.png"},
  };
  for (const auto& c : cases) {
    TConvertOptions o;
    o.Format = c.format;
    o.SameDir = c.same_dir;
    o.DestDir = c.dest;
    SourceScreen picture;
    picture.source = c.source;
    picture.name = c.name;
    EXPECT_EQ(SourceOutputPath(picture, o, c.relative), c.expected) << c.source << " " << c.name;
    if (c.relative.empty()) EXPECT_EQ(SourceOutputPath(picture, o), c.expected);
  }
}

TEST_F(BatchTest, PreviewFollowsTheSelectedRow) {
  window_.Select(MakeScreens(2));
  RefreshImage(window_, screen_, bitmap_);  // no selected row: nothing
  EXPECT_TRUE(window_.log.empty());
  for (std::uint8_t b : bitmap_.Bits()) ASSERT_EQ(b, 0xFF);

  const std::string before = MakeScreen("before.scr", 7);
  const std::vector<std::uint8_t> whole = test::ReadFile(MakeScreen("whole.scr", 3));
  const auto cut = [&](const std::string& name, std::size_t size) {
    std::vector<std::uint8_t> bytes = whole;
    bytes.resize(size, 0x55);
    test::WriteFile(dir_ / name, bytes.data(), bytes.size());
    return dir_ / name;
  };
  struct Case {
    std::string path;
    std::string status;  // what the row says; empty: nothing of its own
  };
  const std::string plain = dir_ / "whole.scr", shorter = cut("short.scr", 6000),
                    longer = cut("long.scr", 7000), gone = dir_ / "gone.scr";
  const Case cases[] = {
      {plain, ""},
      {shorter, shorter + ": warning: only 6000 bytes of 6912; cells without attributes drawn "
                          "black on white"},
      {longer, longer + ": warning: 7000 bytes; only the first 6912 were used"},
      {gone, "Cannot open file " + gone + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Another picture is shown first: none of it may stay.
    window_.Select({before, c.path});
    window_.selected = 0;
    RefreshImage(window_, screen_, bitmap_);
    window_.selected = 1;
    window_.log.clear();
    RefreshImage(window_, screen_, bitmap_);
    EXPECT_EQ(window_.log, (std::vector<std::string>{"draw", "row status: " + c.status}));
    std::vector<std::uint8_t> want(bitmap_.Bits().size(), 0xFF);  // blank, as at the start
    if (c.path != gone) {
      TZXImage screen;
      WorkBitmap bitmap;
      ASSERT_TRUE(RenderSource(window_.SourceFiles()[1], {}, screen, bitmap));
      want.assign(bitmap.Bits().begin(), bitmap.Bits().end());
    }
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bitmap_.Bits().begin(), bitmap_.Bits().end()));
  }
}

// The window's run and the command line, each from a fresh start with the same settings, write
// the same bytes.
TEST_F(BatchTest, WindowAndCommandLineWriteTheSameFiles) {
  const std::vector<std::string> sources = {ZXPIX_SAMPLES "/testcard.scr",
                                            ZXPIX_SAMPLES "/rings.scr"};
  const struct {
    std::vector<std::string> flags;
    TConvertOptions options;
  } cases[] = {
      {{"-f", "png", "-d", "24"}, {.Format = fmtPNG}},
      {{"-f", "png"}, {.Format = fmtPNG, .AutoDepth = true}},
      {{"-f", "bmp", "-d", "auto", "--border", "2"},
       {.Format = fmtBMP, .BorderOn = true, .BorderColour = 2, .AutoDepth = true}},
      {{"-f", "png", "-z", "9", "-d", "4"},
       {.Format = fmtPNG, .PixelDepth = TPixelDepth::k4, .PngCompression = 9}},
      {{"-f", "jpg", "-q", "75", "-p", "-d", "16"},
       {.Format = fmtJPG,
        .PixelDepth = TPixelDepth::k16,
        .JpegQuality = 75,
        .JpegProgressive = true}},
      {{"-f", "bmp", "-d", "8", "-b", "smooth"},
       {.Format = fmtBMP, .BlurOn = true, .BlurKind = bkSmooth, .PixelDepth = TPixelDepth::k8}},
      {{"-f", "bmp", "-d", "24", "-s", "100", "-b", "vertical-wind"},
       {.Format = fmtBMP,
        .BlurOn = true,
        .BlurKind = bkVertWind,
        .ScanlinesOn = true,
        .ScanlineLevel = 100}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string window_dir = dir_ / ("window" + std::to_string(n));
    const std::string cli_dir = dir_ / ("cli" + std::to_string(n++));
    std::filesystem::create_directory(window_dir);
    ScriptedWindow window;
    window.Select(sources);
    window.options = c.options;
    window.options.SameDir = false;
    window.options.DestDir = window_dir;
    TZXImage screen;
    WorkBitmap bitmap;
    bitmap.SetPixelDepth(c.options.PixelDepth);
    ConvertFiles(window, screen, bitmap);
    ASSERT_EQ(window.log.back(), "info: 2 images succesfully converted!");

    std::vector<std::string> argv = {ZXPIX_CONVERT, "-o", cli_dir};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.insert(argv.end(), sources.begin(), sources.end());
    const test::RunResult r = test::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"testcard.scr", "rings.scr"}) {
      const std::string file = std::string(name) + OutputExtension(c.options.Format);
      EXPECT_EQ(test::ReadFile(window_dir + "/" + file), test::ReadFile(cli_dir + "/" + file))
          << c.flags[1] << " " << file;
    }
  }
}

}  // namespace
}  // namespace zxpix
