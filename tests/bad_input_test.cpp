// What a new user might hand the converter by mistake: files of every awkward size, things that
// are not files, odd names, destinations that cannot take output. Each gets a message that
// names it, and nothing else is disturbed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "test_util.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
using test::Run;
using test::RunResult;

test::RunResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), ZXPIX_CONVERT);
  return Run(args);
}

std::vector<std::uint8_t> Sample() { return test::ReadFile(ZXPIX_SAMPLES "/testcard.scr"); }

TEST(BadInputTest, FilesOfEveryAwkwardSize) {
  test::TempDir dir;
  const struct {
    std::uint64_t size;
    bool converted;
    const char* message;  // empty: no message at all
  } cases[] = {
      {0, false, "empty file"},
      {1, true, "warning: only 1 bytes of 6912"},
      {6143, true, "warning: only 6143 bytes of 6912"},
      {6144, true, "warning: only 6144 bytes of 6912"},
      {6911, true, "warning: only 6911 bytes of 6912"},
      {6912, true, ""},
      {6913, true, "warning: 6913 bytes; only the first 6912 were used"},
      {std::uint64_t{4} << 30, true, "warning: 4294967296 bytes; only the first 6912 were used"},
  };
  const std::vector<std::uint8_t> sample = Sample();
  ASSERT_EQ(Convert({"-o", dir / "full", ZXPIX_SAMPLES "/testcard.scr"}).status, 0);
  for (const auto& c : cases) {
    const std::string path = dir / ("size" + std::to_string(c.size) + ".scr");
    test::WriteFile(path, sample.data(), std::min<std::uint64_t>(c.size, sample.size()));
    if (c.size > sample.size()) fs::resize_file(path, c.size);  // sparse: reads stay at 6912
    const RunResult r = Convert({path});
    SCOPED_TRACE(c.size);
    EXPECT_EQ(r.status, c.converted ? 0 : 1) << r.err;
    EXPECT_EQ(fs::exists(path + ".png"), c.converted);
    if (*c.message)
      EXPECT_NE(r.err.find("zxpix-convert: " + path + ": " + c.message), std::string::npos)
          << r.err;
    else
      EXPECT_EQ(r.err, "1 converted, 0 skipped, 0 failed\n");
    // Nothing past byte 6912 reaches the picture.
    if (c.size >= 6912)
      EXPECT_EQ(test::ReadFile(path + ".png"), test::ReadFile(dir / "full/testcard.scr.png"));
  }
}

TEST(BadInputTest, ThingsThatAreNotScreenFiles) {
  test::TempDir dir;
  const std::vector<std::uint8_t> sample = Sample();
  test::WriteFile(dir / "good.scr", sample.data(), sample.size());
  ASSERT_EQ(::mkfifo((dir / "fifo.scr").c_str(), 0600), 0);
  fs::create_symlink("loop.scr", dir / "loop.scr");
  fs::create_symlink("nowhere.scr", dir / "dangling.scr");
  const struct {
    std::string path, reason;
  } cases[] = {
      {"/dev/zero", "Not a regular file"},
      {dir / "fifo.scr", "Not a regular file"},  // no writer: must not wait for one
      {dir / "loop.scr", std::strerror(ELOOP)},
      {dir / "dangling.scr", std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    const RunResult r = Convert({"-o", dir / "out", c.path, dir / "good.scr"});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_NE(r.err.find("zxpix-convert: " + c.path + ": " + c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 converted, 0 skipped, 1 failed"), std::string::npos) << r.err;
  }
  EXPECT_EQ(fs::directory_iterator(dir / "out")->path().filename(), "good.scr.png");
}

TEST(BadInputTest, OddNamesConvertAndPrintOnOneLine) {
  test::TempDir dir;
  const std::vector<std::uint8_t> sample = Sample();
  const std::string names[] = {"with space.scr", "new\nline.scr", "bad\xff\xfe utf8.scr",
                               "-dash.scr"};
  for (const std::string& name : names) {
    test::WriteFile(dir / name, sample.data(), 6000);  // short, so that a warning names it
    const RunResult r = Convert({"--", dir / name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / (name + ".png"))) << name;
    // Two lines: the warning and the summary; a newline in the name is shown as \n.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
  const RunResult r = Convert({dir / "new\nline.scr"});
  EXPECT_NE(r.err.find("new\\nline.scr: warning"), std::string::npos) << r.err;
}

TEST(BadInputTest, ReadOnlyDestination) {
  test::TempDir dir;
  const std::string mnt = dir / "ro";
  fs::create_directory(mnt);
  test::SmallFileSystem small(mnt, "1m");
  if (!small.Mounted()) GTEST_SKIP() << small.Error();
  fs::create_directory(mnt + "/out");
  ASSERT_TRUE(small.MakeReadOnly());
  const std::vector<std::uint8_t> sample = Sample();
  test::WriteFile(dir / "x.scr", sample.data(), sample.size());
  const RunResult r = Convert({"-o", mnt + "/out", dir / "x.scr"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot create file " + mnt + "/out/x.scr.png: " + std::strerror(EROFS)),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(mnt + "/out"));
}

}  // namespace
}  // namespace zxpix
