// The one step from a file's bytes (and its name, when the host has one) to a picture, that the
// gdk-pixbuf loader and the Qt plug-ins take: which format it reads the bytes as, and what it
// refuses with a cause instead of drawing. The pixels themselves are checked through the hosts
// (tests/plugins) against zxpix-convert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "samples.h"
#include "zx/PictureBytes.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using F = PictureFormat;

Bytes Card() { return Bytes(test::Testcard().begin(), test::Testcard().end()); }

Bytes Multiartist(std::uint8_t mode, std::size_t size) {
  Bytes bytes = test::Join({{'M', 'G', 'H', 1, mode}, Bytes(size - 5, 0x5A)});
  return bytes;
}

// "MZ", the offset 0x80 at 0x3C, and "PE\0\0" there: the start of a Windows program.
Bytes WindowsProgram(std::size_t size) {
  Bytes bytes(size);
  bytes[0] = 'M', bytes[1] = 'Z', bytes[0x3C] = 0x80;
  bytes[0x80] = 'P', bytes[0x81] = 'E';
  return bytes;
}

TEST(PictureBytes, ReadsTheFormatThatTheNameOrElseTheBytesGive) {
  const Bytes card = Card();
  const Bytes chr = {'c', 'h', 'r', '$', 1, 1, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    const char* name;
    Bytes bytes;
    F format;
    int width, height;
  } cases[] = {
      {"", card, F::kScreen, 256, 192},
      {"", Bytes(card.begin(), card.begin() + 100), F::kScreen, 256, 192},
      {"", Bytes(card.end() - 768, card.end()), F::kAttributes53c, 256, 192},
      {"", Bytes(12288, 0x0F), F::kTimexHiColour, 256, 192},
      {"", chr, F::kChr, 8, 8},
      {"", Multiartist(8, 256 + 12288 + 2 * 768), F::kMultiartist, 256, 192},
      // Multicolour pictures share their size with others: only their name tells them.
      {"tiles.mlt", Bytes(12288, 0x0F), F::kMulticolour1, 256, 192},
      {"tiles.MC", Bytes(12288, 0x0F), F::kMulticolourLinear, 256, 192},
      // The name a sandboxed thumbnailer is given, its extension kept.
      {"/tmp/gnome-desktop-file-to-thumbnail.hrg", Bytes(24578, 0x33), F::kHiResGiga, 512, 384},
      // A name of another program's format says nothing: the bytes decide.
      {"photo.png", Bytes(card.end() - 768, card.end()), F::kAttributes53c, 256, 192},
      {"odd.scr", Bytes(768, 0x47), F::kScreen, 256, 192},
      // ULAplus art is named .bmc4 too; the border multicolour picture has its own size.
      {"art.bmc4", Bytes(6976, 0x0F), F::kUlaPlus, 256, 192},
      {"border.bmc4", Bytes(11904, 0x0F), F::kBorderMulticolour, 384, 304},
  };
  for (const auto& c : cases) {
    const RgbPicture picture = LoadPictureBytes(c.bytes, c.name);
    EXPECT_EQ(picture.format, c.format) << c.name << " " << c.bytes.size();
    EXPECT_EQ(picture.width, c.width) << c.name;
    EXPECT_EQ(picture.height, c.height) << c.name;
    EXPECT_EQ(picture.rgb.size(), 3u * c.width * c.height) << c.name;
  }
}

// A .bmc4 of 6976 bytes, as real ULAplus art is named, is drawn in its own palette: the pixel
// at the first bitmap bit in the ink entry of its cell's attribute, the next in the paper entry.
TEST(PictureBytes, AUlaPlusBmc4IsDrawnInItsPalette) {
  Bytes bytes(6976, 0);
  bytes[0] = 0x80;                  // pixel (0,0) set, (1,0) clear
  bytes[6144] = 0x40 | 2 << 3 | 5;  // group 1, paper 2, ink 5
  bytes[6912 + 16 + 5] = 0xE0;      // entry 21 (group 1 ink 5): green 7
  bytes[6912 + 16 + 8 + 2] = 0x1F;  // entry 26 (group 1 paper 2): red 7, blue 3
  const RgbPicture picture = LoadPictureBytes(bytes, "Bee.bmc4");
  ASSERT_EQ(picture.format, F::kUlaPlus);
  ASSERT_EQ(picture.rgb.size(), 3u * 256 * 192);
  EXPECT_EQ(Bytes(picture.rgb.begin(), picture.rgb.begin() + 6), (Bytes{0, 255, 0, 255, 0, 255}));
}

// Given bytes alone, a +3DOS header names a screen only when it is one a +3 saves: CODE of 6144
// bytes or more at 16384.
TEST(PictureBytes, APlus3HeaderIsAScreensSignatureOnlyForAScreensCode) {
  const struct {
    std::uint8_t type;
    unsigned length, address;
    bool screen;
  } cases[] = {
      {3, 6912, 16384, true},  {3, 6144, 16384, true},  {3, 6143, 16384, false},
      {3, 6912, 32768, false}, {0, 6912, 16384, false},  // a BASIC program
  };
  for (const auto& c : cases) {
    Bytes bytes = test::Join({{'P', 'L', 'U', 'S', '3', 'D', 'O', 'S', 0x1A, 1, 0}, Bytes(117, 0)});
    bytes[15] = c.type;
    bytes[16] = c.length & 0xFF, bytes[17] = c.length >> 8;
    bytes[18] = c.address & 0xFF, bytes[19] = c.address >> 8;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += bytes[i];
    bytes[127] = static_cast<std::uint8_t>(sum);
    bytes.resize(128 + 6912, 0x38);
    EXPECT_EQ(PictureFormatBySignature(bytes).has_value(), c.screen)
        << int{c.type} << " " << c.length << " " << c.address;
  }
}

// Given a type's extensions and no name, the signature, then the only format that fits, names
// the bytes; none, the format whose check gives the cause; two readings, nothing.
TEST(PictureBytes, ATypeGivesTheNameOfTheFormatTheBytesFit) {
  const Bytes card = Card();
  const struct {
    const char* extensions;
    Bytes bytes;
    const char* name;
  } cases[] = {
      {"scr", Bytes(768, 0x47), "picture.scr"},
      {"scr", Bytes(11136, 0x47), "picture.scr"},
      {"bsc bmc4 bsp", Bytes(11136, 0x47), "picture.bsc"},
      {"bsc bmc4 bsp", test::Join({{'b', 's', 'p', 0}, Bytes(66, 0)}), "picture.bsp"},
      {"bsc bmc4 bsp", Bytes(100, 0x47), "picture.bsc"},
      {"bsc bmc4 bsp", Bytes(6976, 0x47), "picture.bmc4"},
      {"ifl mc4 mlt mc", Bytes(6144 + 1536, 0x47), "picture.mc4"},
      {"ifl mc4 mlt mc", Bytes(12288, 0x47), ""},
      {"atr 53c", Bytes(768, 0x47), "picture.atr"},
      {"nxi sl2 slr", Bytes(81952, 0x47), "picture.nxi"},  // 640x256 after 16 entries of 2 bytes
      {"nxi sl2 slr", Bytes(81936, 0x47), "picture.sl2"},
      {"nxi sl2 slr", Bytes(82432, 0x47), ""},  // palette first, or last
  };
  for (const auto& c : cases)
    EXPECT_EQ(NameForType(c.bytes, c.extensions), c.name) << c.extensions << " " << c.bytes.size();
}

TEST(PictureBytes, RefusesWithTheCause) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* cause;
  } cases[] = {
      {"empty.scr", {}, "empty file"},
      {"", Bytes(kMostPictureBytes + 1, 0), "no ZX picture has more than"},
      {"huge.scr", Bytes(kMostPictureBytes + 1, 0), "no ZX picture has more than"},
      {"saver.scr", WindowsProgram(20000), "a Windows program"},
      {"", WindowsProgram(6912), "a Windows program"},
      {"short.bsc", Bytes(11000, 0x47), "11000 bytes"},
      {"", {'c', 'h', 'r', '$', 200, 200, 9, 1, 2, 3}, "bytes"},
      // The mode in the header is not the one that the extension names.
      {"modes.mg2", Multiartist(1, 256 + 12288 + 2 * (3072 + 384)), "mode"},
  };
  for (const auto& c : cases) {
    try {
      LoadPictureBytes(c.bytes, c.name);
      ADD_FAILURE() << c.name << " " << c.bytes.size() << " bytes were read";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace zxpix
