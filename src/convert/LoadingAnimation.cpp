#include "convert/LoadingAnimation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "zx/ZXImage.h"

namespace zxpix {
namespace {

// The 48K ULA's timing as it is publicly described (the comp.sys.sinclair FAQ; Chris Smith,
// "The ZX Spectrum ULA"): 312 lines of 224 T-states from the interrupt at the frame's start, the
// screen's first pixel line drawn from T-state 14336 (line 64; 14335 by some measurements),
// 128 T-states of pixels a line. The lines drawn are the 24 above the screen to the 24 below;
// each takes the colour the border had as its left border began, 16 T-states (32 pixels) before
// the screen's left edge, and keeps it: a change within a line shows from the next.
constexpr std::uint32_t kLineTStates = 224;
constexpr std::uint32_t kFirstScreenLineAt = 14336;
constexpr std::uint32_t kLeftBorderTStates = 16;
constexpr int kBorderLines = 24;
constexpr std::uint32_t kFirstDrawnLineAt =
    kFirstScreenLineAt - kBorderLines * kLineTStates - kLeftBorderTStates;

// The screen as a frame shows it: pixels and attributes, then the border of each line drawn.
using FrameLook = std::array<std::uint8_t, kScreenBytes + kLoadingHeight>;

void Look(const emu::TapeLoading& loading, FrameLook& look) {
  std::memcpy(look.data(), loading.Screen(), kScreenBytes);
  BorderLines(loading.Machine().FrameBorder(), loading.Machine().BorderChanges(),
              look.data() + kScreenBytes);
}

// What a frame is drawn with, kept from frame to frame.
struct Canvas {
  TZXImage screen;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(3 * kLoadingWidth * kLoadingHeight);
  std::vector<const std::uint8_t*> lines = std::vector<const std::uint8_t*>(kLoadingHeight);
};

// Draws `look` at the raster's depth.
void DrawLook(const FrameLook& look, const TConvertOptions& options, Canvas& canvas,
              WorkBitmap& bitmap) {
  TZXImage& screen = canvas.screen;
  std::copy_n(look.begin(), kScreenBytes, screen.Data.begin());
  screen.SetColourModel(options.Colours);
  screen.SetPicture(PictureFormat::kScreen, {});
  screen.FlashPhase = 0;
  screen.Decode();
  for (int y = 0; y < kLoadingHeight; ++y) {
    std::uint8_t* row = canvas.rgb.data() + 3 * kLoadingWidth * y;
    canvas.lines[y] = row;
    // Palette bytes by colour bit: 0 blue, 1 red, 2 green; the raster's are blue, green, red.
    const auto& c = screen.Palette[look[kScreenBytes + y] & 7];
    for (int x = 0; x < kLoadingWidth; ++x) {
      row[3 * x] = c[0];
      row[3 * x + 1] = c[2];
      row[3 * x + 2] = c[1];
    }
    const int screen_y = y - kBorderLines;
    if (screen_y >= 0 && screen_y < 192) std::memcpy(row + 3 * 32, screen.Lines[screen_y], 3 * 256);
  }
  bitmap.SetSize(kLoadingWidth, kLoadingHeight);
  bitmap.DrawRaster(canvas.lines.data(), kLoadingWidth, kLoadingHeight);
}

// Plays the tape anew, to the frames asked for in turn.
class Replay {
 public:
  Replay(const emu::Rom& rom, tape::Kind kind, const std::uint8_t* data, std::size_t size)
      : rom_(rom), kind_(kind), data_(data), size_(size) {}

  // The look at the end of the tape's frame `frame` (from 1), which the first play reached.
  const FrameLook& At(std::uint64_t frame) {
    if (!loading_ || loading_->Frames() > frame) {
      loading_.emplace(rom_, kind_, data_, size_, nullptr, emu::kMostPlayingMinutes, false);
      looked_ = 0;
    }
    while (loading_->Frames() < frame && loading_->RunFrame()) {
    }
    if (looked_ != loading_->Frames()) {
      Look(*loading_, look_);
      looked_ = loading_->Frames();
    }
    return look_;
  }

 private:
  const emu::Rom& rom_;
  tape::Kind kind_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::optional<emu::TapeLoading> loading_;
  std::uint64_t looked_ = 0;
  FrameLook look_{};
};

}  // namespace

void BorderLines(std::uint8_t at_start, const std::vector<emu::Spectrum48::BorderChange>& changes,
                 std::uint8_t* lines) {
  std::uint8_t colour = at_start;
  std::size_t next = 0;
  for (int y = 0; y < kLoadingHeight; ++y) {
    const std::uint32_t at = kFirstDrawnLineAt + static_cast<std::uint32_t>(y) * kLineTStates;
    while (next < changes.size() && changes[next].t_state <= at) colour = changes[next++].colour;
    lines[y] = colour;
  }
}

PictureFrames LoadingFrames(const emu::Rom& rom, tape::Kind kind, const std::uint8_t* data,
                            std::size_t size, int speed, const TConvertOptions& options,
                            std::size_t most_frames) {
  speed = std::clamp(speed, 1, kMostLoadingSpeed);
  // The first play: which frames of the tape are shown, and for how long.
  std::vector<std::uint64_t> shown;
  std::vector<FrameDelay> delays;
  {
    emu::TapeLoading loading(rom, kind, data, size, nullptr, emu::kMostPlayingMinutes, false);
    FrameLook look{}, last{};
    while (loading.RunFrame()) {
      if (loading.Frames() % static_cast<std::uint64_t>(speed) != 0) continue;
      Look(loading, look);
      // A 50th each, up to the most a delay holds.
      if (!shown.empty() && look == last && delays.back().num < 0xFFFF) {
        ++delays.back().num;
        continue;
      }
      if (shown.size() == most_frames) break;
      shown.push_back(loading.Frames());
      delays.push_back({1, 50});
      last = look;
    }
  }
  auto replay = std::make_shared<Replay>(rom, kind, data, size);
  auto canvas = std::make_shared<Canvas>();
  return PictureFrames(
      std::move(delays), false,
      [replay, canvas, shown = std::move(shown), options](std::size_t k, WorkBitmap& into) {
        DrawLook(replay->At(shown[k]), options, *canvas, into);
      });
}
}  // namespace zxpix
