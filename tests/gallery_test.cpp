#include "convert/Gallery.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace zxpix {
namespace {

struct PlaceCase {
  const char* source;
  const char* origin;
  const char* group;
  const char* where;
};

// A tile's group is the folder of a plain file, the container, or the entry of an archive.
TEST(Gallery, GroupsByWhereAPictureCameFrom) {
  const PlaceCase cases[] = {
      {"pics/a.scr", "", "pics", "a.scr"},
      {"a.scr", "", ".", "a.scr"},
      {"t/x.tzx", "block 3", "t/x.tzx", "block 3"},
      {"s.z80", "bank 7", "s.z80", "bank 7"},
      {"d.trd", "entry 3, NAME", "d.trd", "entry 3, NAME"},
      {"t.zip", "Games/A/x.tzx, block 2", "t.zip \u203A Games/A/x.tzx", "block 2"},
      {"t.zip", "pics/a.scr", "t.zip \u203A pics", "a.scr"},
      {"t.zip", "a.scr", "t.zip", "a.scr"},
      {"t.zip", "in.zip, d.trd, entry 1, N", "t.zip \u203A in.zip, d.trd, entry 1", "N"},
  };
  for (const PlaceCase& c : cases) {
    const GalleryPlace place = PlaceOf(c.source, c.origin);
    EXPECT_EQ(place.group, c.group) << c.source << " " << c.origin;
    EXPECT_EQ(place.where, c.where) << c.source << " " << c.origin;
  }
}

// Names that are not UTF-8 reach the page as U+FFFD and their images by percent-encoded bytes;
// a quote or a control in a name stays inside its string.
TEST(Gallery, WritesAnyNameSafely) {
  test::TempDir dir;
  RunRecord shown;
  shown.source = "caf\xe9 \"x\"\n.scr";
  shown.output = dir / "out/caf\xe9 \"x\"\n.scr.png";
  shown.format = "screen";
  shown.width = 256;
  shown.height = 192;
  RunRecord failed = FailureRecord("bad\x01.tap", "damaged \"tape\"");
  const GalleryCounts counts = WriteGallery({shown, failed}, dir / "site");
  EXPECT_EQ(counts.tiles, 1u);
  EXPECT_EQ(counts.problems, 1u);
  const std::vector<std::uint8_t> bytes = test::ReadFile(dir / "site/data.js");
  const std::string data(bytes.begin(), bytes.end());
  EXPECT_NE(data.find("\"caf\xEF\xBF\xBD \\\"x\\\"\\u000a.scr\""), std::string::npos) << data;
  EXPECT_NE(data.find("\"../out/caf%E9%20%22x%22%0A.scr.png\""), std::string::npos) << data;
  EXPECT_NE(data.find("\"bad\\u0001.tap\""), std::string::npos) << data;
  EXPECT_NE(data.find("\"damaged \\\"tape\\\"\""), std::string::npos) << data;
  for (const char* file : {"index.html", "gallery.js", "gallery.css"})
    EXPECT_FALSE(test::ReadFile(dir / ("site/" + std::string(file))).empty()) << file;
}

}  // namespace
}  // namespace zxpix
