#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "output/PngWriter.h"
#include "output/WorkBitmap.h"

namespace zxpix {

// The frames of one picture as it is written, each unenlarged, and how long each is shown. A
// still picture has one frame: the raster its caller rendered. Made by FramesOf (Render.h), which
// alone decides whether a picture animates; the writers take them as given.
class PictureFrames {
 public:
  // Draws frame k, unenlarged, at the depth of the raster given.
  using Draw = std::function<void(std::size_t, WorkBitmap&)>;

  // A still picture.
  PictureFrames() = default;
  // Frames shown for `delays`, drawn by `draw` when first asked for. Those of a picture of two
  // frames are then kept, and `held` are frames drawn already, from frame 0 on. With
  // `first_rendered`, frame 0 is the picture as its caller rendered it.
  PictureFrames(std::vector<FrameDelay> delays, bool first_rendered, Draw draw,
                std::vector<WorkBitmap> held = {});

  std::size_t Count() const { return delays_.empty() ? 1 : delays_.size(); }
  bool Animated() const { return delays_.size() > 1; }
  const std::vector<FrameDelay>& Delays() const { return delays_; }
  bool FirstRendered() const { return first_rendered_; }

  // Frame k of an animated picture: a kept frame, or one drawn into `room`, at its depth, and
  // valid until `room` is drawn again.
  const WorkBitmap& Frame(std::size_t k, WorkBitmap& room);

 private:
  std::vector<FrameDelay> delays_;
  bool first_rendered_ = true;
  Draw draw_;
  std::vector<WorkBitmap> kept_;
  std::vector<bool> drawn_;
};

}  // namespace zxpix
