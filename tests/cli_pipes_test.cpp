// zxpix-convert in a pipe: "-" reads standard input, -o - writes the one image to standard
// output; both checked against the same file converted from and to disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "container_builders.h"
#include "test_util.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct PipeResult {
  int status = -1;
  Bytes out;
  std::string err;
  long max_rss_kib = 0;  // the program's peak resident memory
};

// The address sanitizer's shadow and quarantine add their own memory; there only a looser
// bound is held.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerFactor = 2;
#else
constexpr long kSanitizerFactor = 1;
#endif

// Runs zxpix-convert with `args`, `input` and then `zeros` zero bytes written into its standard
// input through a pipe. The zeros are never held whole: the program's peak memory, which starts
// from this process's as it forks, is its own.
PipeResult Pipe(const std::vector<std::string>& args, const Bytes& input, std::size_t zeros = 0) {
  // The program may stop reading before the input ends.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    std::vector<std::string> all = {ZXPIX_CONVERT};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::thread feed([&] {
    const auto put = [&](const std::uint8_t* data, std::size_t size) {
      for (std::size_t at = 0; at < size;) {
        const ssize_t n = ::write(in[1], data + at, size - at);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
      }
      return true;
    };
    const Bytes block(1 << 16, 0);
    bool open = put(input.data(), input.size());
    for (std::size_t left = zeros; open && left > 0; left -= std::min(left, block.size()))
      open = put(block.data(), std::min(left, block.size()));
    ::close(in[1]);
  });
  PipeResult r;
  std::thread errors([&] { r.err = test::Drain(err[0]); });
  const std::string text = test::Drain(out[0]);
  r.out.assign(text.begin(), text.end());
  errors.join();
  feed.join();
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  r.max_rss_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

test::RunResult Convert(std::vector<std::string> args) {
  args.insert(args.begin(), ZXPIX_CONVERT);
  return test::Run(args);
}

test::Screen Screen(std::uint8_t attribute) {
  test::Screen s{};
  test::FillAttributes(s, attribute);
  for (int y = 0; y < 192; ++y) test::SetPixel(s, (y * 7) % 256, y);
  return s;
}

Bytes Of(const test::Screen& s) { return Bytes(s.begin(), s.end()); }

// What reaches standard output is the image that the same bytes, as a file of the name that
// tells what they are, give on disk; standard input's own outputs on disk are named stdin.EXT.
TEST(CliPipes, StandardInToStandardOutIsTheImageOfTheSameFile) {
  test::TempDir dir;
  const Bytes screen = Of(Screen(0x38 | 2));
  Bytes mlt(12288);
  for (std::size_t i = 0; i < mlt.size(); ++i) mlt[i] = static_cast<std::uint8_t>(i * 37 >> 3);
  const Bytes tape =
      test::Join({test::build::TzxHeader(),
                  test::build::TzxStandard(test::build::TapeData(Screen(0x38 | 4)))});
  const struct {
    const char* name;
    Bytes bytes;
    std::string file;  // the same bytes on disk, named as what they are
    std::vector<std::string> options;
    std::string output;  // the image that the file gives
  } cases[] = {
      {"a screen as PNG", screen, "a.scr", {}, "a.scr.png"},
      {"a screen as GIF, enlarged", screen, "a.scr", {"-f", "gif", "--scale", "2"}, "a.scr.gif"},
      {"a screen as JPEG", screen, "a.scr", {"-f", "jpg", "-q", "90"}, "a.scr.jpg"},
      {"a screen as BMP at 8 bits", screen, "a.scr", {"-f", "bmp", "-d", "8"}, "a.scr.bmp"},
      {"a short screen", Bytes(screen.begin(), screen.begin() + 6144), "a.scr", {}, "a.scr.png"},
      {"--read-as", mlt, "a.mlt", {"--read-as", "mlt"}, "a.mlt.png"},
      {"a tape by its signature", tape, "t.tzx", {}, "t.tzx.png"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / std::to_string(n++);
    std::filesystem::create_directory(folder);
    test::WriteFile(folder + "/" + c.file, c.bytes.data(), c.bytes.size());
    std::vector<std::string> args = c.options;
    args.push_back(folder + "/" + c.file);
    const test::RunResult file = Convert(args);
    ASSERT_EQ(file.status, 0) << file.err;
    const Bytes expected = test::ReadFile(folder + "/" + c.output);

    args = c.options;
    args.insert(args.end(), {"-o", "-", "-"});
    const PipeResult piped = Pipe(args, c.bytes);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == expected) << piped.out.size() << " bytes, not " << expected.size();
    EXPECT_EQ(piped.err.substr(piped.err.rfind('\n', piped.err.size() - 2) + 1),
              "1 converted, 0 skipped, 0 failed\n");

    // Standard input to a file.
    args = c.options;
    args.insert(args.end(), {"-o", folder + "/out", "-"});
    const PipeResult to_file = Pipe(args, c.bytes);
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_TRUE(to_file.out.empty());
    const std::string extension = c.output.substr(c.output.rfind('.'));
    EXPECT_TRUE(test::ReadFile(folder + "/out/stdin" + extension) == expected);
  }
  // And decoded by libpng, the pixels of a PNG written on disk.
  const PipeResult png = Pipe({"-o", "-", "-"}, screen);
  const test::DecodedImage decoded = test::DecodePng(png.out);
  ASSERT_TRUE(decoded.error.empty()) << decoded.error;
  EXPECT_EQ(decoded.width, 256);
  EXPECT_TRUE(decoded.rgb == test::DecodePng(test::ReadFile(dir / "0/a.scr.png")).rgb);
}

// Standard output takes one image: a second picture fails with the reason, after the first
// was written whole; input that cannot be read fails with its reason and writes nothing.
TEST(CliPipes, ErrorsNameTheCauseAndStandardOutputHoldsOneImage) {
  test::TempDir dir;
  test::WriteFile(dir / "a.scr", Screen(0x38));
  test::WriteFile(dir / "b.scr", Screen(0x39));
  ASSERT_EQ(Convert({"-o", dir / "one", dir / "a.scr"}).status, 0);
  const Bytes first = test::ReadFile(dir / "one/a.scr.png");
  // The tape's first screen is a.scr's.
  const Bytes two_screens =
      test::build::Tap({test::build::TapeData(Screen(0x38)), test::build::TapeData(Screen(0x3A))});
  test::WriteFile(dir / "two.tap", two_screens.data(), two_screens.size());
  const struct {
    const char* name;
    std::vector<std::string> args;
    Bytes input;
    std::size_t zeros;  // after the input
    std::string err;
    Bytes out;
  } cases[] = {
      {"two files",
       {"-o", "-", dir / "a.scr", dir / "b.scr"},
       {},
       0,
       "zxpix-convert: " + dir / "b.scr" +
           ": a second picture for standard output, which holds the image of " + dir / "a.scr" +
           " already; write files with -o DIR\n1 converted, 0 skipped, 1 failed\n",
       first},
      {"a file and standard input",
       {"-o", "-", dir / "a.scr", "-"},
       Of(Screen(0x3A)),
       0,
       "zxpix-convert: -: a second picture for standard output, which holds the image of " +
           dir / "a.scr" + " already; write files with -o DIR\n1 converted, 0 skipped, 1 failed\n",
       first},
      {"a tape of two screens named as a TAP",
       {"-o", "-", "-j", "4", dir / "two.tap"},
       {},
       0,
       "zxpix-convert: " + dir / "two.tap" +
           " (block 2): a second picture for standard output, which holds the image of " +
           dir / "two.tap" +
           " (block 1) already; write files with -o DIR\n"
           "1 converted, 0 skipped, 1 failed\n",
       first},
      {"empty",
       {"-o", "-", "-"},
       {},
       0,
       "zxpix-convert: -: empty file\n0 converted, 0 skipped, 1 failed\n",
       {}},
      {"not the format read as",
       {"--read-as", "mlt", "-o", "-", "-"},
       Of(Screen(0x38)),
       0,
       "zxpix-convert: -: 6912 bytes; a multicolour 8x1 picture has 12288\n"
       "0 converted, 0 skipped, 1 failed\n",
       {}},
      {"a tape of more than 64 MiB",
       {"-o", "-", "-"},
       test::build::TzxHeader(),
       (64u << 20) + 100,
       "zxpix-convert: -: more than 64 MiB on standard input; tapes, snapshots, disk images and "
       "archives over 64 MiB are not read\n0 converted, 0 skipped, 1 failed\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PipeResult r = Pipe(c.args, c.input, c.zeros);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes";
    // Standard input is held as a file of its kind is, within its bound and no more.
    EXPECT_LT(r.max_rss_kib, (64 + 16) * 1024 * kSanitizerFactor) << r.max_rss_kib;
  }
  // A picture is read no further than the largest a picture may be: the rest of a long
  // input is left unread, and its screen is converted.
  const PipeResult r = Pipe({"-o", "-", "-"}, Of(Screen(0x38)), 40u << 20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.max_rss_kib, 48 * 1024 * kSanitizerFactor) << r.max_rss_kib;
  EXPECT_TRUE(r.out == first);
}

}  // namespace
}  // namespace zxpix
