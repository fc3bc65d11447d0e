// Every writer, failing at every point: the n-th write to the sink, a file system that takes
// only the first n bytes, a read-only file system. The text is right, no temporary file is
// left, and an older output of the same name is untouched.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/Error.h"
#include "test_util.h"

namespace zxpix {
namespace {

// Forwards to another sink; the n-th write fails, or takes only part of its bytes and then
// fails, as a short write on a full disk would.
class FailingSink : public ByteSink {
 public:
  FailingSink(ByteSink& inner, int fail_at, bool partial)
      : inner_(inner), fail_at_(fail_at), partial_(partial) {}
  void Write(const void* data, std::size_t size) override {
    if (++writes_ == fail_at_) {
      if (partial_ && size > 1) inner_.Write(data, size / 2);
      throw ConvertError("", kStreamWriteError, "injected");
    }
    inner_.Write(data, size);
  }
  int writes_ = 0;

 private:
  ByteSink& inner_;
  int fail_at_;
  bool partial_;
};

struct Format {
  const char* name;
  TOutputFormat format;
  TPixelDepth depth;
};
const Format kFormats[] = {
    {"bmp 24", fmtBMP, TPixelDepth::k24}, {"bmp 16", fmtBMP, TPixelDepth::k16},
    {"png 24", fmtPNG, TPixelDepth::k24}, {"png 8", fmtPNG, TPixelDepth::k8},
    {"png 4", fmtPNG, TPixelDepth::k4},   {"jpg", fmtJPG, TPixelDepth::k24}};

class FaultInjectionTest : public ::testing::Test {
 protected:
  void Render(const Format& f) {
    options_ = TConvertOptions{};
    options_.Format = f.format;
    options_.PngCompression = 0;  // big, so that a PNG takes several IDAT writes
    bitmap_ = WorkBitmap{};
    bitmap_.SetPixelDepth(f.depth);
    ASSERT_TRUE(RenderScreen(ZXPIX_SAMPLES "/attributes.scr", options_, screen_, bitmap_));
  }
  std::string OldOutput(const std::string& path) {
    test::WriteFile(path, "older output", 12);
    return "older output";
  }
  void ExpectUntouched(const std::string& path, const std::string& dir) {
    const std::vector<std::uint8_t> bytes = test::ReadFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "older output");
    EXPECT_TRUE(test::TemporaryFiles(dir).empty());
  }

  test::TempDir dir_;
  TZXImage screen_;
  WorkBitmap bitmap_;
  TConvertOptions options_;
};

TEST_F(FaultInjectionTest, EveryWriteOfEveryWriterCanFail) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    Render(f);
    MemorySink counter;
    FailingSink counting(counter, 0, false);
    WriteImage(bitmap_, options_, counting);
    ASSERT_GT(counting.writes_, 0);
    const std::string target = dir_ / "x.out";
    OldOutput(target);
    for (int n = 1; n <= counting.writes_; ++n)
      for (bool partial : {false, true}) {
        try {
          AtomicFile file(target);
          FailingSink failing(file, n, partial);
          WriteImage(bitmap_, options_, failing);
          file.Commit();
          ADD_FAILURE() << "write " << n << " did not fail";
        } catch (const ConvertError& e) {
          EXPECT_EQ(e.Text(), "Stream write error");
        }
        ExpectUntouched(target, dir_.path().string());
      }
  }
}

// The file system takes the first `limit` bytes of a file and then refuses (RLIMIT_FSIZE): the
// write comes up short, as on a full disk.
TEST_F(FaultInjectionTest, ShortWritesAtAnyLength) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    Render(f);
    MemorySink whole;
    WriteImage(bitmap_, options_, whole);
    const std::string target = dir_ / "x.out";
    OldOutput(target);
    for (std::size_t limit = 0; limit < whole.bytes.size(); limit += 997 + limit / 3) {
      rlimit small = saved;
      small.rlim_cur = limit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      std::string text;
      try {
        WriteImage(bitmap_, options_, target);
      } catch (const ConvertError& e) {
        text = e.Text();
      }
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
      EXPECT_EQ(text, "Stream write error") << limit;
      ExpectUntouched(target, dir_.path().string());
    }
  }
  std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(FaultInjectionTest, ReadOnlyFileSystem) {
  const std::string mnt = dir_ / "ro";
  std::filesystem::create_directory(mnt);
  test::SmallFileSystem small(mnt, "1m");
  if (!small.Mounted()) GTEST_SKIP() << small.Error();
  OldOutput(mnt + "/x.out");
  ASSERT_TRUE(small.MakeReadOnly());
  for (const Format& f : kFormats) {
    Render(f);
    try {
      WriteImage(bitmap_, options_, mnt + "/x.out");
      ADD_FAILURE() << f.name;
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.Text(), "Cannot create file " + mnt + "/x.out");
      EXPECT_EQ(e.Reason(), std::strerror(EROFS));
    }
    ExpectUntouched(mnt + "/x.out", mnt);
  }
}

}  // namespace
}  // namespace zxpix
