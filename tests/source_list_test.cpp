// What a path becomes in the source list: which pictures, named how, from where; and what is
// passed over or refused. Every file is built here from our own bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_builders.h"
#include "sources/SourceList.h"
#include "test_util.h"

namespace zxpix {
namespace {

namespace b = test::build;
using Bytes = std::vector<std::uint8_t>;
using test::Screen;

Screen Filled(std::uint8_t pixels, std::uint8_t attribute) {
  Screen s;
  std::fill_n(s.begin(), kPixelBytes, pixels);
  std::fill(s.begin() + kPixelBytes, s.end(), attribute);
  return s;
}
Bytes Of(const Screen& s) { return Bytes(s.begin(), s.end()); }

struct Listed {
  std::vector<std::string> names;    // "name | origin", or "! problem", or "- note"
  std::vector<Bytes> bytes;          // of each picture, empty for a file read later
};

Listed List(const std::string& path, std::optional<Bytes> in_memory = std::nullopt) {
  Listed listed;
  std::unique_ptr<SourceReader> reader =
      in_memory ? std::make_unique<SourceReader>(path, std::move(*in_memory))
                : std::make_unique<SourceReader>(path);
  SourceScreen screen;
  std::string message;
  for (;;) {
    switch (reader->Next(&screen, &message)) {
      case SourceReader::Step::kEnd:
        return listed;
      case SourceReader::Step::kScreen:
        listed.names.push_back(screen.name + " | " + screen.origin);
        listed.bytes.push_back(screen.bytes ? *screen.bytes : Bytes());
        break;
      case SourceReader::Step::kProblem:
        listed.names.push_back("! " + message);
        break;
      case SourceReader::Step::kNote:
        listed.names.push_back("- " + message);
        break;
    }
  }
}

Bytes TwoScreenTap() {
  return b::Tap({b::TapeData(Filled(1, 0x07)), b::TapeData(Filled(2, 0x38))});
}
Bytes OneScreenTap() { return b::Tap({b::CodeHeader("s", kScreenBytes), b::TapeData(Filled(3, 0x47))}); }

TEST(SourceList, ArchivesAreReadLikeFoldersAndSingleFilesKeepTheirNames) {
  const Bytes pack = b::Zip({
      {"Games/", {}},
      {"Games/A/x.tzx", [] {
         Bytes t = b::TzxHeader();
         b::Append(t, b::TzxStandard(b::TapeData(Filled(4, 0x07))));
         return t;
       }()},
      {"Games/A/y.tap", TwoScreenTap()},
      {"README.TXT", b::Text("screens from our club")},
      {"Pics/Über.SCR", Of(Filled(5, 0x38))},
      {"../../escape.scr", Of(Filled(6, 0x38))},
      {"/abs/root.scr", Of(Filled(7, 0x38))},
      {"C:\\win\\drive.scr", Of(Filled(8, 0x38))},
      {"inner.zip", b::Zip({{"deep/a.scr", Of(Filled(9, 0x38))}, {"b.scr", Of(Filled(10, 0x38))}})},
      {"one.tzx.zip", b::Zip({{"one.tap", OneScreenTap()}})},
      {"z.scr.gz", b::Gzip(Of(Filled(11, 0x38)))},
  });
  const struct {
    const char* name;
    std::string path;
    Bytes bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"screen pack",
       "sub/tapes.zip",
       pack,
       {"tapes/Games/A/x.tzx | Games/A/x.tzx, block 1",
        "tapes/Games/A/y.tap.1 | Games/A/y.tap, block 1",
        "tapes/Games/A/y.tap.2 | Games/A/y.tap, block 2",
        "tapes/Pics/Über.SCR | Pics/Über.SCR",
        "tapes/escape.scr | ../../escape.scr",
        "tapes/abs/root.scr | /abs/root.scr",
        "tapes/win/drive.scr | C:/win/drive.scr",  // the zip reader turns separators round
        "tapes/inner/deep/a.scr | inner.zip, deep/a.scr",
        "tapes/inner/b.scr | inner.zip, b.scr",
        "tapes/one.tzx.zip | one.tzx.zip, block 2",
        "tapes/z.scr.gz | z.scr.gz"}},
      {"gzipped screen", "a.scr.gz", b::Gzip(Of(Filled(1, 0x38))), {"a.scr.gz | "}},
      {"bzip2 tape of two", "t.tap.bz2", b::Bzip2(TwoScreenTap()),
       {"t.tap.bz2.1 | block 1", "t.tap.bz2.2 | block 2"}},
      {"zip of one tape", "game.tap.zip", b::Zip({{"game.tap", OneScreenTap()}}),
       {"game.tap.zip | block 2"}},
      {"zip of readme files only", "docs.zip", b::Zip({{"a.txt", b::Text("x")}, {"b.txt", b::Text("y")}}),
       {"- no screen found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(List(c.path, c.bytes).names, c.names);
  }
  // A screen in an archive is its entry's bytes; one in a tape exactly its 6912.
  const Listed listed = List("tapes.zip", pack);
  ASSERT_EQ(listed.bytes.size(), 11u);
  EXPECT_EQ(listed.bytes[1], Of(Filled(1, 0x07)));
  EXPECT_EQ(listed.bytes[3], Of(Filled(5, 0x38)));
}

TEST(SourceList, NestingStopsAtFourArchivesDeep) {
  Bytes zip = b::Zip({{"a.scr", Of(Filled(1, 0x38))}, {"b.scr", Of(Filled(2, 0x38))}});
  for (int depth = 2; depth <= 5; ++depth)
    zip = b::Zip({{"level" + std::to_string(depth) + ".zip", zip}, {"x.scr", Of(Filled(3, 0x38))}});
  const std::vector<std::string> names = List("top.zip", zip).names;
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(),
            "- level5.zip: level4.zip: level3.zip: level2.zip: archives nested more than 4 deep; "
            "not read")
      << testing::PrintToString(names);
}

TEST(SourceList, DamageComesAfterTheScreensBeforeIt) {
  const Bytes tap = TwoScreenTap();
  Bytes cut(tap.begin(), tap.end() - 100);
  Bytes stray = tap;
  stray.push_back(0x13);
  const std::string block2 = std::to_string(2 + kScreenBytes + 2);
  const struct {
    const char* name;
    std::string path;
    Bytes bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"tap cut in its last block", "t.tap", cut,
       {"t.tap | block 1", "! damaged tape: block 2 at byte " + block2 +
                               " runs past the end of the file"}},
      {"tap with a stray byte", "t.tap", stray,
       {"t.tap.1 | block 1", "t.tap.2 | block 2",
        "! damaged tape: block 3 at byte " + std::to_string(tap.size()) +
            " runs past the end of the file"}},
      {"cut tap in a zip", "p.zip", b::Zip({{"x/t.tap", cut}, {"u.scr", Of(Filled(1, 0x38))}}),
       {"p/x/t.tap | x/t.tap, block 1",
        "! x/t.tap: damaged tape: block 2 at byte " + block2 + " runs past the end of the file",
        "p/u.scr | u.scr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(List(c.path, c.bytes).names, c.names);
  }
}

TEST(SourceList, ImagesAreNotScreens) {
  test::TempDir dir;
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  const Bytes gif = b::Text("GIF89a and more");
  const struct {
    std::string name;
    Bytes bytes;
    std::string note;
  } cases[] = {
      {"shot.png", Of(Filled(0, 0x38)), "- a PNG image, not a screen"},
      {"shot.scr", png, "- a PNG image, not a screen"},
      {"anim.scr", gif, "- a GIF image, not a screen"},
      {"old.JPG", Of(Filled(0, 0x38)), "- a JPEG image, not a screen"},
      {"page.bmp", Of(Filled(0, 0x38)), "- a BMP image, not a screen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    test::WriteFile(path, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(List(path).names, std::vector<std::string>{c.note});
  }
  // A screen whose first bytes happen to spell "BM" is still a screen.
  Screen bm = Filled(0, 0x38);
  bm[0] = 'B';
  bm[1] = 'M';
  test::WriteFile(dir / "bm.scr", bm);
  EXPECT_EQ(List(dir / "bm.scr").names, std::vector<std::string>{"bm.scr | "});
}

TEST(SourceList, NamesTakenByTheWalk) {
  for (const char* name : {"a.scr", "A.SCR", "g.tzx", "x.Zip", "t.tar.gz", "t.7z", "p.img",
                           "p.mg1", "p.bsc", "p.3", "p.ch$", "s.sp", "d.trd", "x.xz"})
    EXPECT_TRUE(IsSourceName(name)) << name;
  for (const char* name : {".scr", "a.png", "readme.txt", "a.scrx", "dir.tap/x"})
    EXPECT_FALSE(IsSourceName(name)) << name;
}

}  // namespace
}  // namespace zxpix
