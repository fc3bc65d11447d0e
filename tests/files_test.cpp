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
