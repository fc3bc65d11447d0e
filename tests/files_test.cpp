#include "zx/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "test_util.h"

namespace zxpix {
namespace {

TEST(Files, ExtensionIsTheLastOneOfTheLastPartInLowerCase) {
  const struct {
    const char* path;
    const char* extension;
  } kCases[] = {
      {"game.TZX", "tzx"}, {"a/b/Screen.Scr", "scr"}, {"pack.tar.gz", "gz"},
      {"dir.d/noext", ""}, {".profile", ""},          {"dir/.scr", ""},
      {"trailing.", ""},   {"name.ch$", "ch$"},       {"ÄÖ.SCR", "scr"},
  };
  for (const auto& c : kCases) EXPECT_EQ(LowerExtension(c.path), c.extension) << c.path;
  EXPECT_EQ(BaseName("a/b/c.scr"), "c.scr");
  EXPECT_EQ(BaseName("c.scr"), "c.scr");
  EXPECT_EQ(AsciiLower("AbC-Ä"), "abc-Ä");
}

TEST(Files, StartsWithChecksTheSignatureAtItsOffsetWithinTheBytes) {
  const std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  const struct {
    std::size_t size;
    std::string_view signature;
    std::size_t at;
    bool starts;
  } kCases[] = {
      {12, "RIFF", 0, true},   {12, "WEBP", 8, true},
      {11, "WEBP", 8, false},  {12, "RIFX", 0, false},
      {12, "WEBPX", 8, false}, {12, "", 12, true},
      {12, "P", 13, false},    {3, "RIFF", 0, false},
      {0, "", 0, true},        {12, std::string_view("\0\0", 2), 5, true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(StartsWith(bytes.data(), c.size, c.signature, c.at), c.starts)
        << c.signature << " at " << c.at << " in " << c.size;
}

TEST(Files, OnlyRegularFilesAreOpenedAndReadWhole) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes(100000, 0x5A);
  test::WriteFile(dir / "f.scr", bytes.data(), bytes.size());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  RegularFile file(dir / "f.scr");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file.size(), bytes.size());
  std::vector<std::uint8_t> got(bytes.size() + 10);
  std::size_t n = 0;
  ASSERT_TRUE(file.Read(got.data(), got.size(), &n));
  EXPECT_EQ(n, bytes.size());  // fewer only at the end
  got.resize(n);
  EXPECT_EQ(got, bytes);

  const struct {
    std::string path;
    const char* error;
  } kRefused[] = {
      {dir / "missing.scr", "No such file or directory"},
      {dir.path().string(), "Is a directory"},
      {dir / "fifo", "Not a regular file"},  // a FIFO without a writer must not hang the open
  };
  for (const auto& c : kRefused) {
    RegularFile refused(c.path);
    EXPECT_FALSE(refused.ok()) << c.path;
    EXPECT_EQ(refused.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace zxpix
