// The gdk-pixbuf loader through gdk-pixbuf itself: a file is recognised by its type as the
// desktop sees it, and its pixels are exactly those that zxpix-convert writes, read back with
// libpng; a broken file is an error for the host, never a crash.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "picture_routes.h"
#include "samples.h"
#include "test_util.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A +3DOS header of `type` (0 a BASIC program, 3 CODE) of `length` bytes at 16384, then them.
Bytes Plus3File(std::uint8_t type, unsigned length) {
  Bytes bytes = test::build::Plus3Header(length);
  bytes[15] = type;
  unsigned sum = 0;
  for (std::size_t i = 0; i < 127; ++i) sum += bytes[i];
  bytes[127] = static_cast<std::uint8_t>(sum);
  const Bytes body = test::routes::Patterned(length, 9);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// gdk-pixbuf reads its loader cache, and GIO the MIME database, once: both are set up before
// the first test, the database with the package's types added.
class PixbufEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(data_.path() / "mime/packages");
    fs::copy_file(ZXPIX_MIME_PACKAGE, data_.path() / "mime/packages/zxpix.xml");
    const std::string mime = (data_.path() / "mime").string();
    ASSERT_EQ(test::Run({"/usr/bin/update-mime-database", mime}).status, 0);
    const std::string dirs = data_.path().string() + ":/usr/share";
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    setenv("XDG_DATA_HOME", (data_.path() / "none").c_str(), 1);
    setenv("GDK_PIXBUF_MODULE_FILE", ZXPIX_PIXBUF_CACHE, 1);
  }

 private:
  test::TempDir data_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PixbufEnvironment);

// The pixbuf's pixels as RGB rows without padding, or the loader's error.
struct Loaded {
  int width = 0, height = 0;
  Bytes rgb;
  std::string error;
};
Loaded FromPixbuf(GdkPixbuf* pixbuf, GError* error) {
  Loaded out;
  if (!pixbuf) {
    out.error = error ? error->message : "no error given";
    if (error) g_error_free(error);
    return out;
  }
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) out.rgb.push_back(pixels[y * stride + x * channels + c]);
  return out;
}

// As an image viewer opens a file: by its name, gdk-pixbuf choosing the loader.
Loaded LoadWithPixbuf(const std::string& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  Loaded out = FromPixbuf(pixbuf, error);
  if (pixbuf) g_object_unref(pixbuf);
  return out;
}

// As a thumbnailer (tumbler) does: a loader for the MIME type that the desktop gives the file,
// fed its bytes in pieces.
Loaded LoadByType(const std::string& path) {
  const Bytes bytes = test::ReadFile(path);
  gchar* type = g_content_type_guess(path.c_str(), bytes.data(), bytes.size(), nullptr);
  gchar* mime = g_content_type_get_mime_type(type);
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type(mime, &error);
  g_free(mime);
  g_free(type);
  if (!loader) return FromPixbuf(nullptr, error);
  bool fed = true;
  for (std::size_t at = 0; fed && at < bytes.size(); at += 4096)
    fed = gdk_pixbuf_loader_write(loader, bytes.data() + at,
                                  std::min<std::size_t>(4096, bytes.size() - at), &error);
  fed = gdk_pixbuf_loader_close(loader, fed ? &error : nullptr) && fed;
  Loaded out = FromPixbuf(fed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr, error);
  g_object_unref(loader);
  return out;
}

TEST(PixbufLoader, ReadsThePicturesThatZxpixConvertWrites) {
  test::TempDir dir;
  const Bytes card(test::Testcard().begin(), test::Testcard().end());
  const Bytes rings(test::Rings().begin(), test::Rings().end());
  Bytes palette(64);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 37);
  Bytes border(4224);
  for (std::size_t i = 0; i < border.size(); ++i) border[i] = i % 5 ? 0x00 : 0x2A;
  // One cell of 8 pixel rows and an attribute: "chr$", 1 x 1 cells, 9 bytes a cell.
  const Bytes chr = {'c',  'h',  'r',  '$',  1,    1,    9,    0x81,
                     0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81, 0x57};
  const struct {
    std::string name;
    Bytes bytes;
  } cases[] = {
      {"card.scr", card},
      {"short.scr", Bytes(card.begin(), card.begin() + 3000)},
      {"ulaplus.scr", test::Join({rings, palette})},
      {"hires.scr", test::Join({Bytes(card.begin(), card.begin() + 6144),
                                Bytes(rings.begin(), rings.begin() + 6144), Bytes(1, 0x06)})},
      {"card.53c", Bytes(card.end() - 768, card.end())},
      {"framed.bsc", test::Join({rings, border})},
      {"cell.chr$", chr},
      // By the border screen's type, a .bsp as a .bsp: with its border and its second screen.
      {"trefi.bsp", test::routes::BspFile(true)},
      {"noborder.bsp", test::routes::BspFile(false)},
      // By the screen's type, a cut or padded .scr as zxpix-convert draws it: a screen, unless
      // its size is one of the .scr formats'.
      {"cut.scr", Bytes(card.end() - 768, card.end())},
      {"padded.scr", test::Join({card, border})},
      {"padded2.scr", test::Join({card, Bytes(11904 - 6912, 0x11)})},
      {"hrg.scr", test::routes::Patterned(24578, 5)},
      // Without an extension, by the type that the desktop gives the signature.
      {"plus3screen", Plus3File(3, 6912)},
      {"trefi", test::routes::BspFile(true)},
      {"evolution", test::routes::SxgFile()},
      {"animation", test::routes::ScaFile(2)},
      // Each format bounded by its header: 400 frames, 3 megapixels.
      {"long.sca", test::routes::ScaFile(400)},
      {"large.sxg", test::routes::SxgFile(2048, 1536, 256)},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    test::WriteFile(path, c.bytes.data(), c.bytes.size());
    const Loaded got = LoadWithPixbuf(path);
    ASSERT_EQ(got.error, "") << c.name;
    const Loaded by_type = LoadByType(path);
    ASSERT_EQ(by_type.error, "") << c.name;
    EXPECT_TRUE(by_type.rgb == got.rgb) << c.name << ": other pixels by its type";
    const test::RunResult run = test::Run({ZXPIX_CONVERT, "--quiet", "-o", dir / "png", path});
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const test::DecodedImage want =
        test::DecodePng(test::ReadFile(dir / ("png/" + c.name + ".png")));
    ASSERT_EQ(want.error, "") << c.name;
    EXPECT_EQ(got.width, want.width) << c.name;
    EXPECT_EQ(got.height, want.height) << c.name;
    EXPECT_TRUE(got.rgb == want.rgb) << c.name << ": other pixels than zxpix-convert's";
  }
}

TEST(PixbufLoader, RefusesBrokenFilesWithAnError) {
  test::TempDir dir;
  const Bytes bsp = test::routes::BspFile(false);
  const struct {
    std::string name;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"empty.scr", {}, "no data"},  // gdk-pixbuf's own words: it never calls the loader
      {"huge.scr", Bytes(kMostPictureBytes + 1, 0), "too large for a ZX picture"},
      // A "bsp" header and nothing after it.
      {"header.bsp", Bytes(bsp.begin(), bsp.begin() + 70), "bytes"},
      // The desktop gives a +3DOS file that is no screen none of our types, nor do its bytes
      // name one: gdk-pixbuf's own words.
      {"program", Plus3File(0, 6912), "recognize"},
      // 200 x 200 cells cannot fit in 20 bytes.
      {"cut.chr$",
       {'c', 'h', 'r', '$', 200, 200, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
       "bytes"},
      {"header.mg1", test::Join({{'M', 'G', 'H', 1, 1}, Bytes(300, 0)}), "bytes"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    test::WriteFile(path, c.bytes.data(), c.bytes.size());
    const Loaded got = LoadWithPixbuf(path);
    EXPECT_NE(got.error.find(c.error), std::string::npos) << c.name << ": " << got.error;
  }
}

}  // namespace
}  // namespace zxpix
