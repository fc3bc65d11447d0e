#include <algorithm>
#include <cstring>
#include <vector>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

// From one description; no real file found.
// The header: "bsp", the configuration byte, a byte not read, the border colours (not drawn:
// a picture without border data is drawn without a border), a title and an author of 32 bytes.
constexpr std::size_t kHeaderBytes = 70;
constexpr std::size_t kConfigAt = 3;
constexpr std::uint8_t kTwoScreensBit = 0x80;  // a gigascreen: two screens, mixed
constexpr std::uint8_t kBorderDataBit = 0x40;  // border data after the screens
// With both bits, a little-endian word after the header holds where in the file the second
// screen's border data begins.
constexpr std::size_t kSecondBorderAtBytes = 2;

// The border drawn round the screen: 64 lines above, 48 below, 64 pixels either side.
constexpr int kBorderTop = 64;
constexpr int kBorderBottom = 48;
constexpr int kBorderSide = 64;
constexpr int kBorderedWidth = kScreenWidth + 2 * kBorderSide;
constexpr int kBorderedHeight = kBorderTop + kScreenHeight + kBorderBottom;

struct Layout {
  int screens = 1;
  std::size_t screen_at = kHeaderBytes;
  std::size_t border_at[2] = {0, 0};  // 0: no border data
};

// The border is drawn in spans: a whole line above and below the screen, the left and the right
// part beside it. Each byte paints in colour bits 2-0 a run of 2-pixel steps (one T-state each)
// by bits 7-3: 0 the rest of the span, 1 as many as the next byte says, 2 twelve, n above that
// n + 13. A run longer than what is left of its span ends the span.
class BorderSpans {
 public:
  // Reads the border data at `at`; false when it ends before the last span.
  bool Read(const std::uint8_t* data, std::size_t size, std::size_t at) {
    colours_.assign(static_cast<std::size_t>(kBorderedWidth) * kBorderedHeight, 0);
    for (int y = 0; y < kBorderedHeight; ++y) {
      const bool beside = y >= kBorderTop && y < kBorderTop + kScreenHeight;
      const int spans[2][2] = {{0, beside ? kBorderSide : kBorderedWidth},
                               {kBorderSide + kScreenWidth, kBorderedWidth}};
      for (int s = 0; s < (beside ? 2 : 1); ++s) {
        int x = spans[s][0];
        const int end = spans[s][1];
        while (x < end) {
          if (at >= size) return false;
          const std::uint8_t b = data[at++];
          int run = b >> 3;
          if (run == 1) {
            if (at >= size) return false;
            run = data[at++];
          } else if (run == 2) {
            run = 12;
          } else if (run > 2) {
            run += 13;
          }
          const int stop = run == 0 ? end : std::min(end, x + 2 * run);
          std::fill(colours_.begin() + Index(x, y), colours_.begin() + Index(stop, y), b & 7);
          // A run past the span's end ends the span.
          x = run == 0 || x + 2 * run > end ? end : stop;
        }
      }
    }
    return true;
  }
  std::uint8_t At(int x, int y) const { return colours_[Index(x, y)]; }

 private:
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>(y) * kBorderedWidth + x;
  }
  std::vector<std::uint8_t> colours_;
};

std::string Check(const std::uint8_t* data, std::size_t size, Layout* layout) {
  const char* what = FormatName(PictureFormat::kTrefiBorder);
  if (size < kHeaderBytes)
    return std::to_string(size) + " bytes; a " + what + " has a header of " +
           std::to_string(kHeaderBytes);
  if (std::memcmp(data, "bsp", 3) != 0)
    return std::string("the header does not begin with \"bsp\" as a ") + what + "'s does";
  Layout l;
  const std::uint8_t config = data[kConfigAt];
  l.screens = config & kTwoScreensBit ? 2 : 1;
  const bool border = config & kBorderDataBit;
  if (border && l.screens == 2) l.screen_at += kSecondBorderAtBytes;
  const std::size_t screens_end = l.screen_at + l.screens * kScreenBytes;
  if (size < screens_end)
    return std::to_string(size) + " bytes; a " + what + " of " + std::to_string(l.screens) +
           (l.screens == 2 ? " screens" : " screen") + " has at least " +
           std::to_string(screens_end);
  if (border) {
    l.border_at[0] = screens_end;
    if (l.screens == 2) l.border_at[1] = Word(data, kHeaderBytes);
    BorderSpans spans;
    for (int f = 0; f < l.screens; ++f) {
      if (l.border_at[f] < screens_end)
        return "the header puts the border data of screen 2 at " + std::to_string(l.border_at[f]) +
               ", before the screens end at " + std::to_string(screens_end);
      if (!spans.Read(data, size, l.border_at[f]))
        return "the border data of screen " + std::to_string(f + 1) + " (at " +
               std::to_string(l.border_at[f]) + ") ends before the border does in " +
               std::to_string(size) + " bytes";
    }
  }
  *layout = l;
  return {};
}

}  // namespace

std::string TrefiBorderProblem(const std::uint8_t* data, std::size_t size, std::string_view) {
  Layout layout;
  return Check(data, size, &layout);
}

void DecodeTrefiBorder(const DecodeInput& in, PictureRaster* out) {
  Layout l;
  Check(in.data, in.size, &l);
  const std::uint8_t* first = in.data + l.screen_at;
  const RowSource rows = ScreenRows(first, first + kPixelBytes, 8);
  RowSource rows2;
  if (l.screens == 2)
    rows2 = ScreenRows(first + kScreenBytes, first + kScreenBytes + kPixelBytes, 8);
  const bool bordered = l.border_at[0] != 0;
  Allocate(bordered ? kBorderedWidth : kScreenWidth, bordered ? kBorderedHeight : kScreenHeight,
           out);
  PaintFrames(rows, l.screens == 2 ? &rows2 : nullptr, in.frames, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out, bordered ? kBorderSide : 0,
              bordered ? kBorderTop : 0);
  if (!bordered) return;
  BorderSpans spans[2];
  for (int f = 0; f < l.screens; ++f) spans[f].Read(in.data, in.size, l.border_at[f]);
  for (int y = 0; y < kBorderedHeight; ++y) {
    std::uint8_t* row = out->Row(y);
    for (int x = 0; x < kBorderedWidth; ++x) {
      if (y >= kBorderTop && y < kBorderTop + kScreenHeight && x == kBorderSide) {
        x += kScreenWidth - 1;  // the screen, painted above
        continue;
      }
      // Two frames mix as the screens do: each channel the mean, rounded down.
      const Bgr a = ToBgr(in.palette[spans[0].At(x, y)]);
      const Bgr b = l.screens == 2 ? ToBgr(in.palette[spans[1].At(x, y)]) : a;
      for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<std::uint8_t>((a[k] + b[k]) / 2);
    }
  }
}

bool TrefiBorderFlashes(const std::uint8_t* data, std::size_t size) {
  Layout l;
  if (!Check(data, size, &l).empty()) return false;
  for (int f = 0; f < l.screens; ++f)
    if (AnyFlashes(data + l.screen_at + f * kScreenBytes + kPixelBytes, kAttrBytes)) return true;
  return false;
}

}  // namespace zxpix::formats
