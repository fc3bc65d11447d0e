#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/WorkBitmap.h"

namespace zxpix {

// The most colours a palette image holds.
inline constexpr std::size_t kMaxPaletteColours = 256;

// A palette of exact colours in the order of their first appearance, shared by every frame of
// an image, with each frame's pixels as one palette index a byte, rows top-down.
class IndexedImage {
 public:
  IndexedImage() { slots_.fill(kEmptySlot); }

  // Adds `bitmap`, which must be 24 bits deep, as the next frame, its new colours after those
  // already held. False, with nothing added, when the frames together have more than
  // kMaxPaletteColours colours. A frame of another size than the first throws
  // std::invalid_argument.
  bool AddFrame(const WorkBitmap& bitmap);

  // The same, but of `bitmap` only its new colours are kept, and its size when no frame is
  // held: an animation's palette gathered before its frames are written one at a time.
  bool AddColours(const WorkBitmap& bitmap);

  // `bitmap`'s indices into the palette, rows top-down, into `pixels`, the palette left as it
  // is; false when `bitmap` has a colour that the palette lacks. Throws as AddFrame does.
  bool IndexFrame(const WorkBitmap& bitmap, std::vector<std::uint8_t>& pixels) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<RgbColor>& Palette() const { return palette_; }
  std::size_t FrameCount() const { return frames_.size(); }
  // Frame `k`'s Width() x Height() indices, rows top-down.
  const std::vector<std::uint8_t>& Frame(std::size_t k) const { return frames_.at(k); }

 private:
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;
  // Twice the largest palette: an open-addressed table stays short of its probes.
  static constexpr std::size_t kSlots = 2 * kMaxPaletteColours;

  // The index of colour `rgb` (red in bits 16-23), added when new; -1 when the palette is full.
  int IndexOf(std::uint32_t rgb);
  // The index of colour `rgb`, or -1 when the palette lacks it.
  int Find(std::uint32_t rgb) const;
  // Checks `bitmap` as a frame of this image.
  void Check(const WorkBitmap& bitmap, bool sized) const;
  // Indexes `bitmap` into `out`, or nowhere when null, each colour's index from `lookup`; false
  // as soon as that is -1.
  template <typename Lookup>
  static bool Index(const WorkBitmap& bitmap, std::uint8_t* out, Lookup lookup);
  // Index that adds new colours; false, with the palette as it was, when they do not fit.
  bool Grow(const WorkBitmap& bitmap, std::uint8_t* out);

  int width_ = 0;
  int height_ = 0;
  std::vector<RgbColor> palette_;
  std::vector<std::vector<std::uint8_t>> frames_;
  // A slot holds a colour in its low 24 bits and its index in the high 8, or kEmptySlot.
  std::array<std::uint32_t, kSlots> slots_;
};

// The fewest bits a pixel that hold `colours` palette indices: 1, 2, 4 or 8, and for a BMP
// (`bmp`), which has no 2-bit form, 1, 4 or 8.
int PaletteBits(std::size_t colours, bool bmp);

}  // namespace zxpix
