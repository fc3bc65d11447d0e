#pragma once

// Whether 6912 bytes hold a Spectrum screen, judged from the bytes alone: a tape's blocks of
// about that size are loading screens as often as they are code or encrypted data, and only
// the first make a picture worth writing.
#include <cstdint>

namespace zxpix {

// What the structure of a screen's bytes shows.
struct ScreenStructure {
  // Bit changes between neighbouring pixels along the display rows (`across`) and down them
  // (`down`; rows lie 256 bytes apart in the interleaved order), over those that bits of the
  // same density would show were they independent: about 1 for code and random bytes, well
  // below it both ways for a drawing; code's tables are ordered down but not across. 0 when
  // nearly all the pixels are of one value.
  double across = 0;
  double down = 0;
  // The share of attribute cells equal to the cell to their left or above: most of a real
  // screen's colours come in areas; random bytes repeat about 1 time in 128.
  double attribute_repeats = 0;
  // The share of cells whose attribute differs from the one to their left by the commonest
  // difference: 1 for a table of every attribute in turn, about 1 in 60 for random bytes.
  double attribute_steps = 0;
  // The share of cells that flash (bit 7), which a loading screen keeps for a few words.
  double flashing = 0;
  // The share of cells whose ink and paper are one colour over pixels that are not all of one
  // value: a picture's attributes leave visible what they colour.
  double hidden_cells = 0;
  // Whether every attribute is the same byte.
  bool one_attribute = false;
};

// `screen` holds 6912 bytes: pixels in the display's order, then attributes.
ScreenStructure MeasureScreen(const std::uint8_t* screen);

enum class ScreenVerdict {
  kPicture,  // structure of a drawing in pixels or attributes or both
  kUnsure,   // neither clearly a picture nor clearly noise
  kNoise,    // pixels and attributes alike without structure: encrypted, packed or scrambled
};

ScreenVerdict JudgeScreen(const std::uint8_t* screen);

// Whether every cell's ink and paper are the same colour (all attributes 0, say), so that the
// screen shows nothing of its pixels, while some of those pixels are set.
bool AttributesHidePixels(const std::uint8_t* screen);

}  // namespace zxpix
