#include "zx/ScreenCheck.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "zx/ZXImage.h"

namespace zxpix {
namespace {

constexpr int kCellRows = 24;
constexpr int kCellColumns = 32;

// Bounds set over 40 screens of demos and games and 497 tapes of a public games archive, and
// against 17 windows of a demo's code and tables, packed data and random bytes. Drawn pixels:
// disorder under kDrawnPixels each way, within a factor of kMostAnisotropy between the two
// once past kOrderly (tables are ordered down only, 2.4 times or more); a dithered picture
// reaches 0.95, with attributes in areas that neither flash nor hide. Under kOrderly both ways
// the pixels are drawn beyond doubt, and vouch for attributes that flash or hide more.
constexpr double kDrawnPixels = 0.85;
constexpr double kDitheredPixels = 0.95;
constexpr double kDitheredAnisotropy = 1.3;
constexpr double kDitheredAttributes = 0.75;
constexpr double kMostAnisotropy = 2.0;
constexpr double kOrderly = 0.5;
constexpr double kMostFlashing = 0.1;
constexpr double kMostHidden = 0.1;
constexpr double kMostFlashingOrderly = 0.6;
constexpr double kMostHiddenOrderly = 0.2;
constexpr double kFewFlashingOrHidden = 0.02;
constexpr double kDrawnAttributes = 0.4;
// Noise: disordered both ways over attributes with few areas or steps (encrypted, packed), or
// many cells that flash over many that hide (scrambled).
constexpr double kNoisePixels = 0.85;
constexpr double kNoiseAttributes = 0.25;
constexpr double kNoiseFlashing = 0.2;
constexpr double kNoiseHidden = 0.4;

// Ink in bits 0-2, paper in bits 3-5.
bool InkIsPaper(std::uint8_t attribute) { return (attribute & 7) == ((attribute >> 3) & 7); }

// Whether the 8 pixel bytes of cell (row, column) are not all 0x00 nor all 0xFF.
bool CellHasPattern(const std::uint8_t* screen, int row, int column) {
  bool any_set = false;
  bool any_clear = false;
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t b = screen[PixelOffset(row * 8 + line, column)];
    any_set = any_set || b != 0;
    any_clear = any_clear || b != 0xFF;
  }
  return any_set && any_clear;
}

}  // namespace

ScreenStructure MeasureScreen(const std::uint8_t* screen) {
  ScreenStructure s;
  std::size_t ones = 0;
  std::size_t across = 0;
  std::size_t down = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kCellColumns; ++x) {
      const std::uint8_t b = screen[PixelOffset(y, x)];
      ones += std::popcount(b);
      // Bits 7..0 are pixels left to right: 7 pairs inside the byte, one with the next byte.
      across += std::popcount(static_cast<std::uint8_t>((b ^ (b >> 1)) & 0x7F));
      if (x + 1 < kCellColumns) across += (b & 1) != (screen[PixelOffset(y, x + 1)] >> 7);
      if (y + 1 < kScreenHeight)
        down += std::popcount(static_cast<std::uint8_t>(b ^ screen[PixelOffset(y + 1, x)]));
    }
  }
  constexpr double kAcrossPairs = kScreenHeight * (kScreenWidth - 1);
  constexpr double kDownPairs = (kScreenHeight - 1) * kScreenWidth;
  const double p = static_cast<double>(ones) / (kPixelBytes * 8);
  const double expected = 2 * p * (1 - p);
  // Under 1% of the pixels set, or clear: blank or solid, no noise.
  if (expected > 2 * 0.01 * 0.99) {
    s.across = across / (kAcrossPairs * expected);
    s.down = down / (kDownPairs * expected);
  }

  const std::uint8_t* attrs = screen + kPixelBytes;
  std::size_t repeats = 0;
  std::size_t flashing = 0;
  std::size_t hidden = 0;
  std::array<std::size_t, 256> steps{};
  s.one_attribute = true;
  for (int row = 0; row < kCellRows; ++row) {
    for (int column = 0; column < kCellColumns; ++column) {
      const std::uint8_t a = attrs[row * kCellColumns + column];
      if ((column > 0 && a == attrs[row * kCellColumns + column - 1]) ||
          (row > 0 && a == attrs[(row - 1) * kCellColumns + column]))
        ++repeats;
      if (column > 0)
        ++steps[static_cast<std::uint8_t>(a - attrs[row * kCellColumns + column - 1])];
      flashing += a >> 7;
      if (InkIsPaper(a) && CellHasPattern(screen, row, column)) ++hidden;
      s.one_attribute = s.one_attribute && a == attrs[0];
    }
  }
  s.attribute_repeats = static_cast<double>(repeats) / kAttrBytes;
  s.attribute_steps = static_cast<double>(*std::max_element(steps.begin(), steps.end())) /
                      (kCellRows * (kCellColumns - 1));
  s.flashing = static_cast<double>(flashing) / kAttrBytes;
  s.hidden_cells = static_cast<double>(hidden) / kAttrBytes;
  return s;
}

ScreenVerdict JudgeScreen(const std::uint8_t* screen) {
  const ScreenStructure s = MeasureScreen(screen);
  const double most = std::max(s.across, s.down);
  const double least = std::min(s.across, s.down);
  if ((least > kNoisePixels && s.attribute_repeats < kNoiseAttributes &&
       s.attribute_steps < kNoiseAttributes) ||
      (s.flashing > kNoiseFlashing && s.hidden_cells > kNoiseHidden))
    return ScreenVerdict::kNoise;
  const bool blank = s.across == 0 && s.down == 0;
  if (blank && s.one_attribute) return ScreenVerdict::kUnsure;  // nothing drawn
  // Attribute art over blank pixels shows in its areas alone.
  if (blank)
    return s.attribute_repeats > kDrawnAttributes && s.flashing < kMostFlashing
               ? ScreenVerdict::kPicture
               : ScreenVerdict::kUnsure;
  if (most < kOrderly)
    return s.flashing < kMostFlashingOrderly && s.hidden_cells < kMostHiddenOrderly
               ? ScreenVerdict::kPicture
               : ScreenVerdict::kUnsure;
  const bool attributes_fit = s.flashing < kMostFlashing && s.hidden_cells < kMostHidden;
  if (attributes_fit && most < kDrawnPixels && most <= kMostAnisotropy * least)
    return ScreenVerdict::kPicture;
  const bool dithered = most < kDitheredPixels && most <= kDitheredAnisotropy * least &&
                        s.attribute_repeats > kDitheredAttributes &&
                        s.flashing < kFewFlashingOrHidden && s.hidden_cells < kFewFlashingOrHidden;
  return dithered ? ScreenVerdict::kPicture : ScreenVerdict::kUnsure;
}

bool AttributesHidePixels(const std::uint8_t* screen) {
  bool any_set = false;
  for (std::size_t i = 0; i < kPixelBytes; ++i) any_set = any_set || screen[i] != 0;
  if (!any_set) return false;
  for (std::size_t i = kPixelBytes; i < kScreenBytes; ++i)
    if (!InkIsPaper(screen[i])) return false;
  return true;
}

}  // namespace zxpix
