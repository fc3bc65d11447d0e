// The colour models of --palette: the notation read, the 15 colours and the mixes of two frames
// probed against figures worked out by hand, and the formats with palettes of their own left
// alone.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zx/DisplayPalette.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

using Rgb = std::array<int, 3>;

// Levels 10,30,80,C0,F0,70 and a matrix that keeps red, halves green and gives blue a fifth of
// red: figures chosen so that every probe below comes out differently from the others.
constexpr char kModel[] = "10,30,80,C0,F0,70:FF,00,00;00,80,00;33,00,CC";

// Today's colours written in the notation: 0, 198, 254 and the means of the three.
constexpr char kTodaysColours[] = "00,63,C6,E2,FE,7F:FF,00,00;00,FF,00;00,00,FF";

ColourModel Model(const char* text) {
  const PaletteChoice choice = ParsePalette(text);
  EXPECT_EQ(choice.error, "");
  return choice.model.value_or(ColourModel{});
}

Rgb PixelAt(const TZXImage& image, int x, int y) {
  const std::uint8_t* p = image.Lines[y] + 3 * x;
  return {p[2], p[1], p[0]};
}

TEST(DisplayPalette, ReadsTheNotationAndNamesWhatIsWrong) {
  const struct {
    const char* text;
    bool model;  // a model comes back
    bool error;  // a reason comes back
  } cases[] = {
      {"zxpix", false, false},
      {kModel, true, false},
      {"10,30,80,c0,f0,70:ff,00,00;00,80,00;33,00,cc", true, false},
      {"", false, true},
      {"srgb", true, false},
      {"electroscale", true, false},
      {"sepia", false, true},
      {"SRGB", false, true},
      {"10,30,80,C0,F0:FF,00,00;00,80,00;33,00,CC", false, true},        // five levels
      {"10,30,80,C0,F0,70,11:FF,00,00;00,80,00;33,00,CC", false, true},  // seven
      {"10,30,80,C0,F0,70:FF,00,00;00,80,00", false, true},              // two rows
      {"10,30,80,C0,F0,70:FF,00,00;00,80,00;33,00,CC;00", false, true},
      {"10,30,80,C0,F0,7:FF,00,00;00,80,00;33,00,CC", false, true},   // one digit
      {"10,30,80,C0,F0,7G:FF,00,00;00,80,00;33,00,CC", false, true},  // not hex
      {"10,30,80,C0,F0,70;FF,00,00;00,80,00;33,00,CC", false, true},  // no colon
      {"10,30,80,C0,F0,70:FF,00,00;00,80,00;33,00,CC,", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PaletteChoice choice = ParsePalette(c.text);
    EXPECT_EQ(choice.model.has_value(), c.model);
    EXPECT_EQ(!choice.error.empty(), c.error);
  }
  const ColourModel model = Model(kModel);
  EXPECT_EQ(model.levels, (std::array<std::uint8_t, 6>{0x10, 0x30, 0x80, 0xC0, 0xF0, 0x70}));
  EXPECT_EQ(model.matrix[2], (std::array<std::uint8_t, 3>{0x33, 0x00, 0xCC}));
}

// Out = round(in . row / 255) with levels Z 16, N 128, B 240.
TEST(DisplayPalette, ScreenColoursFollowTheLevelsAndTheMatrix) {
  const struct {
    std::uint8_t attribute;
    int x;  // 0: ink, 8: paper
    Rgb rgb;
  } cases[] = {
      {0x02, 0, {128, 8, 38}},     // red ink: 16*128/255 = 8.03; (128*51 + 16*204)/255 = 38.4
      {0x78, 8, {240, 120, 240}},  // bright white paper: 240*128/255 = 120.47
      {0x00, 0, {16, 8, 16}},      // black: (16*51 + 16*204)/255 = 16
      {0x44, 0, {16, 120, 16}},    // bright green ink
  };
  TZXImage image;
  image.SetColourModel(Model(kModel));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    image.Data.fill(0);
    for (int y = 0; y < 8; ++y) image.Data[PixelOffset(y, 0)] = 0xFF;  // cell 0 ink, cell 1 paper
    image.Data[kPixelBytes] = image.Data[kPixelBytes + 1] = c.attribute;
    image.Decode();
    EXPECT_EQ(PixelAt(image, c.x, 0), c.rgb);
  }
}

// zx-image's named palettes, worked out by hand from its figures: ink colour c on a screen,
// round(level . row / 255) with levels Z (ZZ), N (NN) and B (BB).
TEST(DisplayPalette, NamedPalettesGiveTheirColours) {
  const struct {
    const char* name;
    int colour;  // 0-7, 8-15 bright
    Rgb rgb;
  } cases[] = {
      {"srgb", 2, {205, 0, 0}},  // N CD
      {"srgb", 5, {0, 205, 205}},
      {"srgb", 15, {255, 255, 255}},
      {"pulsar", 2, {205, 0, 0}},
      {"pulsar", 14, {255, 255, 0}},
      {"orthodox", 2, {167, 0, 0}},  // 205*208/255 = 167.2
      {"orthodox", 4, {0, 183, 0}},  // 205*228/255 = 183.3
      {"orthodox", 1, {0, 0, 205}},
      {"orthodox", 15, {208, 228, 255}},
      {"alone", 2, {160, 0, 0}},  // N A0
      {"alone", 11, {255, 0, 255}},
      {"alone", 7, {160, 160, 160}},
      {"electroscale", 0, {62, 65, 76}},      // Z 79: 79*201/255 = 62.3, *209 64.7, *245 75.9
      {"electroscale", 2, {94, 98, 115}},     // (221*57 + 79*144)/255 = 94.6 ...
      {"electroscale", 12, {142, 147, 173}},  // (79*57 + 255*115 + 79*29)/255 = 141.6 ...
      {"electroscale", 15, {201, 209, 245}},  // the rows' sums
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.colour));
    TZXImage image;
    image.SetColourModel(Model(c.name));
    for (int y = 0; y < 8; ++y) image.Data[PixelOffset(y, 0)] = 0xFF;
    image.Data[kPixelBytes] = static_cast<std::uint8_t>((c.colour & 7) | (c.colour & 8) << 3);
    image.Decode();
    EXPECT_EQ(PixelAt(image, 0, 0), c.rgb);
  }
}

// The levels of their mixes: frame 1 all ink, frame 2 all black paper (or red paper, for NB).
TEST(DisplayPalette, NamedPalettesMixTwoFramesAtTheirOwnLevels) {
  const struct {
    const char* name;
    std::uint8_t first, second;
    Rgb rgb;
  } cases[] = {
      {"srgb", 0x02, 0x00, {150, 0, 0}},  // ZN 96
      {"srgb", 0x42, 0x00, {188, 0, 0}},  // ZB BC
      {"srgb", 0x42, 0x10, {232, 0, 0}},  // NB E8
      {"pulsar", 0x02, 0x00, {118, 0, 0}},
      {"pulsar", 0x42, 0x00, {159, 0, 0}},
      {"pulsar", 0x42, 0x10, {233, 0, 0}},
      {"orthodox", 0x02, 0x00, {96, 0, 0}},  // 118*208/255 = 96.3
      {"alone", 0x42, 0x10, {224, 0, 0}},
      {"electroscale", 0x02, 0x00, {81, 84, 98}},  // (161*57 + 79*144)/255 = 80.6 ...
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.first) + " " +
                 std::to_string(c.second));
    std::vector<std::uint8_t> bytes(2 * kScreenBytes, 0);
    std::fill_n(bytes.begin(), kPixelBytes, 0xFF);
    std::fill_n(bytes.begin() + kPixelBytes, kAttrBytes, c.first);
    std::fill_n(bytes.begin() + kScreenBytes + kPixelBytes, kAttrBytes, c.second);
    TZXImage image;
    image.SetColourModel(Model(c.name));
    image.SetPicture(PictureFormat::kGigascreen, bytes);
    EXPECT_EQ(PixelAt(image, 0, 0), c.rgb);
  }
  const std::vector<std::string> names = PaletteNames();
  EXPECT_EQ(names, (std::vector<std::string>{"zxpix", "srgb", "pulsar", "orthodox", "alone",
                                             "electroscale"}));
}

// Frame 1 all ink, frame 2 all paper: each channel takes the level of the two states mixed.
TEST(DisplayPalette, MixesOfTwoFramesTakeTheirOwnLevels) {
  const struct {
    std::uint8_t first, second;  // the two frames' attributes
    Rgb rgb;
  } cases[] = {
      {0x02, 0x20, {48, 24, 22}},  // red N+Z: ZN 48; green Z+N: ZN 48 -> 24; blue ZZ 16
      {0x42, 0x10, {192, 8, 51}},  // red B+N: NB 192; (192*51 + 16*204)/255 = 51.2
      {0x42, 0x00, {112, 8, 35}},  // red B+Z: ZB 112; (112*51 + 16*204)/255 = 35.2
      {0x02, 0x10, {128, 8, 38}},  // red N+N: NN, as a single frame's red
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    std::vector<std::uint8_t> bytes(2 * kScreenBytes, 0);
    std::fill_n(bytes.begin(), kPixelBytes, 0xFF);
    std::fill_n(bytes.begin() + kPixelBytes, kAttrBytes, c.first);
    std::fill_n(bytes.begin() + kScreenBytes + kPixelBytes, kAttrBytes, c.second);
    TZXImage image;
    image.SetColourModel(Model(kModel));
    image.SetPicture(PictureFormat::kGigascreen, bytes);
    EXPECT_EQ(PixelAt(image, 0, 0), c.rgb);
    EXPECT_EQ(PixelAt(image, 255, 191), c.rgb);
  }
}

// Today's levels written as a model draw today's bytes in every format of a fixed size: the
// channel states of every mix are told apart and turned back exactly.
TEST(DisplayPalette, TodaysLevelsAsAModelDrawTodaysBytes) {
  std::mt19937 random(26);
  for (const FormatRow& row : FormatTable()) {
    if (row.size == 0 || row.decode == nullptr) continue;
    SCOPED_TRACE(row.key);
    std::vector<std::uint8_t> bytes(row.size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    TZXImage plain, modelled;
    modelled.SetColourModel(Model(kTodaysColours));
    plain.SetPicture(row.format, bytes);
    modelled.SetPicture(row.format, bytes);
    EXPECT_EQ(modelled.Bitmap, plain.Bitmap);
  }
}

// Which formats draw in the Spectrum's colours, which a model changes, written out format by
// format; pictures with palettes of their own keep them under any model.
TEST(DisplayPalette, OwnPalettesAreKept) {
  using F = PictureFormat;
  struct Case {
    PictureFormat format;
    bool spectrum_colours;
  };
  const Case kCases[] = {
      {F::kScreen, true},
      {F::kUlaPlus, false},
      {F::kTimexHiColour, true},
      {F::kTimexHiRes, true},
      {F::kHiResGiga, true},
      {F::kGigascreen, true},
      {F::kMultiartist, true},
      {F::kMulticolour2, true},
      {F::kMulticolour4, true},
      {F::kMulticolour1, true},
      {F::kMulticolourLinear, true},
      {F::kBorderScreen, true},
      {F::kBorderMulticolour, true},
      {F::kAttributes53c, true},
      {F::kTricolor, true},
      {F::kChr, true},
      {F::kTricolorRgb, true},
      {F::kUlaPlusHiColour, false},
      {F::kLowResGiga, true},
      {F::kStellar, true},
      {F::kNextLayer2Palette, false},
      {F::kNextLayer2, false},
      {F::kNextLoRes, false},
      {F::kRadastan, false},
      {F::kSca, true},
      {F::kHwFlash, true},
      {F::kZx81, false},
      {F::kZx80, false},
      {F::kSpecscii, true},
      {F::kSamMode3, false},
      {F::kSamMode4, false},
      {F::kSamSsx, false},
      {F::kSxg, false},
      {F::kProfi, false},
      {F::kTrefiBorder, true},
  };
  ASSERT_EQ(std::size(kCases), FormatTable().size());
  for (const Case& c : kCases)
    EXPECT_EQ(UsesSpectrumColours(c.format), c.spectrum_colours) << FormatName(c.format);

  // The formats of one size with palettes of their own, drawn from random bytes.
  const std::pair<PictureFormat, std::size_t> kOwnPalettes[] = {{F::kUlaPlus, 6976},
                                                                {F::kUlaPlusHiColour, 12352},
                                                                {F::kNextLoRes, 12288},
                                                                {F::kRadastan, 6160}};
  std::mt19937 random(3);
  for (const auto& [format, size] : kOwnPalettes) {
    SCOPED_TRACE(FormatName(format));
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    TZXImage plain, modelled;
    modelled.SetColourModel(Model(kModel));
    plain.SetPicture(format, bytes);
    modelled.SetPicture(format, bytes);
    EXPECT_EQ(modelled.Bitmap, plain.Bitmap);
  }
}

TEST(DisplayPalette, BackToTheDefaultDrawsTodaysColoursAgain) {
  TZXImage fresh, image;
  image.SetColourModel(Model(kModel));
  image.SetColourModel(std::nullopt);
  EXPECT_EQ(image.Palette, fresh.Palette);
}

}  // namespace
}  // namespace zxpix
