// AtomicFile with an unnamed temporary file and with the named one that file systems without
// O_TMPFILE get: the target appears whole or not at all, keeps its permission bits when
// replaced, and is never replaced when the caller says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/Error.h"
#include "output/OutputFile.h"
#include "test_util.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Temporary = AtomicFile::Temporary;

const Bytes kNew = {'n', 'e', 'w'};
const Bytes kOld = {'o', 'l', 'd', '!'};

std::vector<std::string> Names(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  return names;
}

class AtomicFileTest : public ::testing::TestWithParam<Temporary> {
 protected:
  void Write(AtomicFile& file) { file.Write(kNew.data(), kNew.size()); }
  test::TempDir dir_;
};

TEST_P(AtomicFileTest, TheTemporaryFileIsShortOrUnnamed) {
  // The longest name a file system takes: the temporary name must not grow from it.
  const std::string target = dir_ / std::string(255, 'x');
  {
    AtomicFile file(target, GetParam());
    Write(file);
    const std::vector<std::string> names = Names(dir_);
    if (file.Unnamed()) {
      EXPECT_TRUE(names.empty());
    } else {
      EXPECT_EQ(GetParam(), Temporary::kNamed);
      ASSERT_EQ(names.size(), 1u);
      EXPECT_TRUE(IsTemporaryOutputName(names[0])) << names[0];
      EXPECT_EQ(names[0].size(), 24u);
    }
    file.Commit();
  }
  EXPECT_EQ(test::ReadFile(target), kNew);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{std::string(255, 'x')});
}

TEST_P(AtomicFileTest, ReplacingKeepsThePermissionBits) {
  for (const mode_t mode : {0600, 0640, 0444, 0755}) {
    const std::string target = dir_ / std::string(250, 'r');  // the long name takes the rename
    test::WriteFile(target, kOld.data(), kOld.size());
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    AtomicFile file(target, GetParam());
    Write(file);
    file.Commit();
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
    EXPECT_EQ(test::ReadFile(target), kNew);
    EXPECT_TRUE(test::TemporaryFiles(dir_.path()).empty());
  }
}

TEST_P(AtomicFileTest, WithoutReplacingAFileThatAppearedMeanwhileIsKept) {
  const std::string target = dir_ / "x.png";
  AtomicFile file(target, GetParam());
  Write(file);
  // Another run finishes the same output between our check and our commit.
  test::WriteFile(target, kOld.data(), kOld.size());
  EXPECT_FALSE(file.CommitUnlessExists());
  EXPECT_EQ(test::ReadFile(target), kOld);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"x.png"});

  AtomicFile fresh(dir_ / "y.png", GetParam());
  Write(fresh);
  EXPECT_TRUE(fresh.CommitUnlessExists());
  EXPECT_EQ(test::ReadFile(dir_ / "y.png"), kNew);
}

TEST_P(AtomicFileTest, NoCommitLeavesTheOlderFileAndNothingElse) {
  const std::string target = dir_ / "x.png";
  test::WriteFile(target, kOld.data(), kOld.size());
  {
    AtomicFile file(target, GetParam());
    Write(file);
  }
  EXPECT_EQ(test::ReadFile(target), kOld);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"x.png"});
}

TEST_P(AtomicFileTest, AFolderPartThatIsAFileIsNotADirectory) {
  test::WriteFile(dir_ / "f", kOld.data(), kOld.size());
  try {
    AtomicFile file(dir_ / "f/x.png", GetParam());
    ADD_FAILURE() << "created under a file";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.Reason(), std::strerror(ENOTDIR));
  }
}

INSTANTIATE_TEST_SUITE_P(OutputFile, AtomicFileTest,
                         ::testing::Values(Temporary::kUnnamedWhereSupported, Temporary::kNamed),
                         [](const auto& info) {
                           return std::string(info.param == Temporary::kNamed ? "Named"
                                                                              : "Unnamed");
                         });

}  // namespace
}  // namespace zxpix
