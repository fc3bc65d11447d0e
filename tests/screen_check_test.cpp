// The judge of whether 6912 bytes hold a picture, against screens drawn here, Z80 code with its
// buffers, random bytes as an encrypted block has them, and drawings whose bytes a loader
// scrambled or whose attributes hide them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "screen_fixtures.h"
#include "test_util.h"
#include "zx/ScreenCheck.h"

namespace zxpix {
namespace {

using test::Screen;

Screen WithAttributes(Screen s, std::uint8_t a) {
  std::fill(s.begin() + kPixelBytes, s.end(), a);
  return s;
}
Screen RandomAttributes(Screen s) {
  const Screen r = test::RandomScreen(9);
  std::copy(r.begin() + kPixelBytes, r.end(), s.begin() + kPixelBytes);
  return s;
}
// Attribute art: no pixels, coloured bands.
Screen Bands() {
  Screen s{};
  for (std::size_t i = 0; i < kAttrBytes; ++i)
    s[kPixelBytes + i] = static_cast<std::uint8_t>(((i / 32) % 8) << 3);
  return s;
}

TEST(ScreenCheck, TellsPicturesFromCodeAndNoise) {
  const struct {
    const char* name;
    Screen screen;
    ScreenVerdict verdict;
  } cases[] = {
      {"drawing 1", test::DrawnScreen(1), ScreenVerdict::kPicture},
      {"drawing 4", test::DrawnScreen(4), ScreenVerdict::kPicture},
      {"drawing in plain cells", WithAttributes(test::DrawnScreen(2), kPlainAttribute),
       ScreenVerdict::kPicture},
      {"attribute bands", Bands(), ScreenVerdict::kPicture},
      {"code and buffers 1", test::CodeScreen(1), ScreenVerdict::kUnsure},
      {"code and buffers 7", test::CodeScreen(7), ScreenVerdict::kUnsure},
      {"random 1", test::RandomScreen(1), ScreenVerdict::kNoise},
      {"random 2", test::RandomScreen(2), ScreenVerdict::kNoise},
      {"blank", Screen{}, ScreenVerdict::kUnsure},
      {"a drawing's pixels scrambled, random attributes",
       RandomAttributes(test::Scrambled(test::DrawnScreen(3))), ScreenVerdict::kUnsure},
      {"a drawing's pixels scrambled", test::Scrambled(test::DrawnScreen(3)),
       ScreenVerdict::kUnsure},
      {"a drawing with its top third flashing",
       [] {
         Screen s = test::DrawnScreen(5);
         for (std::size_t i = kPixelBytes; i < kPixelBytes + 256; ++i) s[i] |= 0x80;
         return s;
       }(),
       ScreenVerdict::kPicture},
      {"a drawing, flashing everywhere", WithAttributes(test::DrawnScreen(5), 0x87),
       ScreenVerdict::kUnsure},
  };
  for (const auto& c : cases) {
    const ScreenStructure s = MeasureScreen(c.screen.data());
    EXPECT_EQ(JudgeScreen(c.screen.data()), c.verdict)
        << c.name << ": across " << s.across << ", down " << s.down << ", repeats "
        << s.attribute_repeats << ", steps " << s.attribute_steps << ", flashing " << s.flashing
        << ", hidden " << s.hidden_cells;
  }
}

TEST(ScreenCheck, AttributesThatHideEveryPixel) {
  const struct {
    const char* name;
    Screen screen;
    bool hidden;
  } cases[] = {
      {"all attributes 0", WithAttributes(test::DrawnScreen(1), 0), true},
      {"all white on white, bright", WithAttributes(test::DrawnScreen(1), 0x7F), true},
      {"the drawing's own", test::DrawnScreen(1), false},
      {"one cell shows",
       [] {
         Screen s = WithAttributes(test::DrawnScreen(1), 0);
         s[kPixelBytes + 100] = 0x07;
         return s;
       }(),
       false},
      {"no pixels set", WithAttributes(Screen{}, 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributesHidePixels(c.screen.data()), c.hidden) << c.name;
}

}  // namespace
}  // namespace zxpix
