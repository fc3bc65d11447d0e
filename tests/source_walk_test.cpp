#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/SourceWalk.h"
#include "test_util.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A one-byte file, with the folders on its way.
void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  test::WriteFile(path, "x", 1);
}

// Each step as one line, so that a failure shows the whole walk.
std::vector<std::string> Walk(const std::vector<std::string>& paths, GivenFolders folders) {
  SourceWalk walk(paths, folders);
  std::vector<std::string> lines;
  WalkStep step;
  while (walk.Next(&step)) {
    std::string line = step.path + " | " + step.relative + " | " + std::to_string(step.given);
    if (step.walked) line += " walked";
    if (step.error != 0) line += " error " + std::to_string(step.error);
    lines.push_back(line);
  }
  return lines;
}

TEST(SourceWalk, FoldersInByteOrderAtEveryLevelWithTheirPathsBelowTheFolderGiven) {
  TempDir dir;
  const std::string in = dir / "in";
  for (const char* name : {"b.scr", "A.SCR", ".hidden.scr", "c.txt", "\xff.scr", "sub/deeper/d.scr",
                           "sub/z.trd", "sub/e.scr"})
    Touch(in + "/" + name);
  Touch(dir / "elsewhere/x.scr");
  Touch(dir / "named.txt");
  fs::create_directory_symlink(in + "/sub", in + "/link-dir");  // not entered
  fs::create_symlink(dir / "elsewhere/x.scr", in + "/link.scr");
  fs::create_symlink(dir / "elsewhere/gone.scr", in + "/broken.scr");
  ASSERT_EQ(::mkfifo((in + "/fifo.scr").c_str(), 0600), 0);
  const std::string missing = dir / "missing.scr";
  const std::string named = dir / "named.txt";

  // What the walk of `in` finds, spelled from `top` (ending in '/'), as the path given `given`.
  const auto walked = [&](const std::string& top, int given) {
    std::vector<std::string> lines;
    const std::string g = " | " + std::to_string(given) + " walked";
    for (const char* file : {".hidden.scr", "A.SCR", "b.scr", "link.scr"})
      lines.push_back(top + file + " | " + g);
    lines.push_back(top + "sub/deeper/d.scr | sub/deeper/" + g);
    lines.push_back(top + "sub/e.scr | sub/" + g);
    lines.push_back(top + "sub/z.trd | sub/" + g);
    lines.push_back(top + "\xff.scr | " + g);
    return lines;
  };
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    GivenFolders folders;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"walked, other paths as given",
       {named, in, missing},
       GivenFolders::kWalked,
       join(join({named + " |  | 0"}, walked(in + "/", 1)), {missing + " |  | 2"})},
      {"a trailing slash is not doubled", {in + "/"}, GivenFolders::kWalked, walked(in + "/", 0)},
      {"from the root", {in + "/sub/.."}, GivenFolders::kWalkedFromRoot, walked(in + "/", 0)},
      {"walked as given", {in + "/sub/.."}, GivenFolders::kWalked, walked(in + "/sub/../", 0)},
      {"read", {in, named}, GivenFolders::kRead, {in + " |  | 0", named + " |  | 1"}},
      {"nothing", {}, GivenFolders::kWalked, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.paths, c.folders), c.steps);
  }
}

// A folder that cannot be listed is a step in its place, named without its trailing slash, and
// the walk goes on.
TEST(SourceWalk, AFolderThatCannotBeListedIsAStepWithItsErrno) {
  TempDir dir;
  const std::string in = dir / "in";
  for (const char* name : {"a.scr", "locked/b.scr", "z.scr"}) Touch(in + "/" + name);
  ASSERT_EQ(::chmod((in + "/locked").c_str(), 0), 0);
  test::ModesBind binding;
  if (!binding.Holds()) GTEST_SKIP() << "root's overrides of file modes cannot be dropped";
  const std::string denied = " error " + std::to_string(EACCES);
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {{in},
       {in + "/a.scr |  | 0 walked", in + "/locked | locked/ | 0 walked" + denied,
        in + "/z.scr |  | 0 walked"}},
      {{in + "/locked/", in + "/z.scr"}, {in + "/locked |  | 0" + denied, in + "/z.scr |  | 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front());
    EXPECT_EQ(Walk(c.paths, GivenFolders::kWalked), c.steps);
  }
  ::chmod((in + "/locked").c_str(), 0700);
}

}  // namespace
}  // namespace zxpix
