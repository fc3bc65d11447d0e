#pragma once

// --loading-animation: a tape loading in the machine as an animation, the screen drawn in the
// machine's order and the border striped as the loader listens.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/ConvertOptions.h"
#include "convert/PictureFrames.h"
#include "emu/Spectrum48.h"
#include "output/WorkBitmap.h"
#include "sources/Tape.h"

namespace zxpix {

// The picture of a frame: the screen inside a border of 32 pixels left and right and 24 lines
// above and below, as --border draws it.
inline constexpr int kLoadingWidth = 256 + 2 * 32;
inline constexpr int kLoadingHeight = 192 + 2 * 24;
// An animation has at most this many frames; a loading that goes on ends there.
inline constexpr std::size_t kMostLoadingFrames = 6000;
// Speeds of 1 (the machine's own) to this.
inline constexpr int kMostLoadingSpeed = 50;

// The frames of `data`, a tape of `kind`, loading in `rom`: a frame every `speed` 50ths of a
// second of the machine's time, each shown for a 50th, so that the animation runs `speed` times
// as fast as the machine; a frame like the one before is not repeated, the one before is shown
// longer. The tape is played once to time the frames, and again each time the writer takes
// them from the first: nothing but one frame is held. Drawn in `options`' palette at the
// raster's depth, never enlarged. `rom` and `data` must outlive the frames. Throws tape::Error
// for a tape whose header is damaged.
PictureFrames LoadingFrames(const emu::Rom& rom, tape::Kind kind, const std::uint8_t* data,
                            std::size_t size, int speed, const TConvertOptions& options,
                            std::size_t most_frames = kMostLoadingFrames);

// The border colour of each of the kLoadingHeight lines drawn, from the border's changes
// through the frame (Spectrum48::BorderChanges).
void BorderLines(std::uint8_t at_start, const std::vector<emu::Spectrum48::BorderChange>& changes,
                 std::uint8_t* lines);

}  // namespace zxpix
