#include "convert/PictureFrames.h"

#include <utility>

namespace zxpix {

PictureFrames::PictureFrames(std::vector<FrameDelay> delays, bool first_rendered, Draw draw,
                             std::vector<WorkBitmap> held)
    : delays_(std::move(delays)), first_rendered_(first_rendered), draw_(std::move(draw)) {
  // A long animation is drawn a frame at a time and never held whole.
  const std::size_t kept = Count() <= 2 ? Count() : held.size();
  drawn_.assign(kept, false);
  for (std::size_t k = 0; k < held.size() && k < kept; ++k) drawn_[k] = true;
  held.resize(kept);
  kept_ = std::move(held);
}

const WorkBitmap& PictureFrames::Frame(std::size_t k, WorkBitmap& room) {
  if (k >= kept_.size()) {
    draw_(k, room);
    return room;
  }
  if (!drawn_[k]) {
    kept_[k].SetPixelDepth(room.Depth());
    draw_(k, kept_[k]);
    drawn_[k] = true;
  }
  return kept_[k];
}

}  // namespace zxpix
