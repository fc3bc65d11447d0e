#include "convert/Listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A window made of plain fields; every call is logged in order.
class ScriptedListing : public ListingOps {
 public:
  void AddRows(std::vector<SourceScreen> pictures) override {
    std::string line = "rows";
    for (SourceScreen& picture : pictures) {
      line += ' ' + picture.name;
      rows.push_back(std::move(picture));
    }
    log.push_back(line);
  }
  void ShowListingProgress(int step, const std::string& status) override {
    log.push_back(std::to_string(step) + ' ' + status);
  }
  bool ListingGoesOn() override {
    log.push_back("events");
    return --goes_on != 0;
  }

  std::vector<SourceScreen> rows;
  std::vector<std::string> log;
  int goes_on = -1;  // how many looks at pending events until the listing is given up
};

class ListingTest : public ::testing::Test {
 protected:
  std::string Screen(const std::string& name, std::uint8_t attribute) {
    test::Screen screen{};
    test::FillAttributes(screen, attribute);
    test::SetPixel(screen, 3, 4);
    const std::string path = dir / name;
    test::WriteFile(path, screen);
    return path;
  }
  std::string Note(const std::string& name) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(200, 0);
    const std::string path = dir / name;
    test::WriteFile(path, png.data(), png.size());
    return path;
  }

  TempDir dir;
  ScriptedListing ops;
  SourceListing listing;
};

TEST_F(ListingTest, RowsProblemsNotesAndSummaryAsTheStatusBarSaysThem) {
  const std::string a = Screen("a.scr", 0x38);
  // A name that is not UTF-8 keeps its bytes, in the row and in what is said of it.
  const std::string latin = Screen("\xe9t\xe9.scr", 0x07);
  const std::string photo = Note("photo.png");
  const std::string missing = dir / "missing.scr";
  const std::string lost = dir / "\xff-lost.scr";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> sources, problems, messages;
    std::pair<std::string, std::string> summary;
  };
  const std::string no_file = ": No such file or directory";
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}, {"0 screens listed", ""}},
      {"one screen", {a}, {a}, {}, {}, {"1 screen listed", ""}},
      {"two screens", {a, latin}, {a, latin}, {}, {}, {"2 screens listed", ""}},
      {"a note",
       {photo, a},
       {a},
       {},
       {photo + ": a PNG image, not a screen"},
       {photo + ": a PNG image, not a screen", "; 1 screen listed"}},
      {"a problem among notes",
       {missing, latin, photo},
       {latin},
       {missing + no_file},
       {"Cannot read " + missing + no_file, photo + ": a PNG image, not a screen"},
       {"Cannot read " + missing + no_file, " (and 1 more); 1 screen listed"}},
      {"a lost name that is not UTF-8",
       {lost},
       {},
       {lost + no_file},
       {"Cannot read " + lost + no_file},
       {"Cannot read " + lost + no_file, "; 0 screens listed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedListing ops;
    SourceListing listing;
    ASSERT_TRUE(ListSources(WalkSelection(c.paths), 50, ops, &listing));
    std::vector<std::string> sources;
    for (const SourceScreen& row : ops.rows) sources.push_back(row.source);
    EXPECT_EQ(sources, c.sources);
    EXPECT_EQ(listing.pictures, c.sources.size());
    EXPECT_EQ(listing.problems, c.problems);
    EXPECT_EQ(listing.messages, c.messages);
    EXPECT_EQ(ListingSummary(listing), c.summary);
  }
}

TEST_F(ListingTest, EverySliceAddsTheRowsFoundShowsWhereItIsAndMayBeGivenUp) {
  const std::vector<WalkStep> paths = WalkSelection({Screen("a.scr", 0x38), Screen("b.scr", 0x07)});
  // A plain screen comes out before its file counts as read: the bar stands at the files
  // before it.
  const std::vector<std::string> both = {
      "rows a.scr", "0 Reading 1 of 2 files, 1 screens so far: a.scr",   "events",
      "rows b.scr", "500 Reading 2 of 2 files, 2 screens so far: b.scr", "events",
      "rows",
  };
  EXPECT_TRUE(ListSources(paths, 0, ops, &listing));
  EXPECT_EQ(ops.log, both);

  ScriptedListing stopped;
  stopped.goes_on = 1;
  SourceListing part;
  EXPECT_FALSE(ListSources(paths, 0, stopped, &part));
  EXPECT_EQ(stopped.log, std::vector<std::string>(both.begin(), both.begin() + 3));
  EXPECT_EQ(part.pictures, 1u);

  // A long slice adds every row at the end, in one call.
  ScriptedListing whole;
  EXPECT_TRUE(ListSources(paths, 60'000, whole, &listing));
  EXPECT_EQ(whole.log, std::vector<std::string>({"rows a.scr b.scr"}));
}

TEST_F(ListingTest, FoldersAreWalkedInByteOrderOtherItemsKeptAsTheyAre) {
  fs::create_directories(dir.path() / "sub");
  const std::string b = Screen("b.scr", 0x38);
  const std::string a = Screen("sub/a.scr", 0x38);
  const std::string z = Screen("\xff.scr", 0x38);
  Note("notes.txt");
  const std::string missing = dir / "missing.scr";
  std::vector<std::string> paths;
  // Spelled from the root, whatever the spelling given.
  for (const WalkStep& step : WalkSelection({dir / "sub/..", missing})) paths.push_back(step.path);
  EXPECT_EQ(paths, std::vector<std::string>({b, a, z, missing}));
  EXPECT_EQ(AbsolutePath(dir / "sub/../b.scr/"), b);
}

// A folder that cannot be listed is named as a file that cannot be read is, in its place, and
// the listing goes on.
TEST_F(ListingTest, AFolderThatCannotBeListedIsAProblem) {
  const std::string a = Screen("a.scr", 0x38);
  fs::create_directories(dir.path() / "locked");
  Screen("locked/b.scr", 0x38);
  const std::string z = Screen("z.scr", 0x38);
  const std::string missing = dir / "missing.scr";
  const std::string locked = dir / "locked";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  test::ModesBind binding;
  if (!binding.Holds()) GTEST_SKIP() << "root's overrides of file modes cannot be dropped";
  const std::string denied = ": Permission denied";
  const std::string no_file = ": No such file or directory";
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> sources, problems;
  };
  const Case cases[] = {
      {{dir.path().string()}, {a, z}, {locked + denied}},
      {{locked, missing, z}, {z}, {locked + denied, missing + no_file}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items.front());
    ScriptedListing ops;
    SourceListing listing;
    ASSERT_TRUE(ListSources(WalkSelection(c.items), 50, ops, &listing));
    std::vector<std::string> sources;
    for (const SourceScreen& row : ops.rows) sources.push_back(row.source);
    EXPECT_EQ(sources, c.sources);
    EXPECT_EQ(listing.problems, c.problems);
    std::vector<std::string> messages;
    for (const std::string& problem : c.problems) messages.push_back("Cannot read " + problem);
    EXPECT_EQ(listing.messages, messages);
    EXPECT_EQ(ListingSummary(listing).first, messages.front());
  }
  ::chmod(locked.c_str(), 0700);
}

}  // namespace
}  // namespace zxpix
