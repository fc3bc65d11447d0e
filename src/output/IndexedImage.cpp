#include "output/IndexedImage.h"

#include <stdexcept>

namespace zxpix {

int IndexedImage::IndexOf(std::uint32_t rgb) {
  std::size_t slot = (rgb * 2654435761u) >> 23;  // 9 bits: kSlots
  for (;;) {
    const std::uint32_t held = slots_[slot];
    if (held == kEmptySlot) break;
    if ((held & 0xFFFFFF) == rgb) return static_cast<int>(held >> 24);
    slot = (slot + 1) % kSlots;
  }
  if (palette_.size() == kMaxPaletteColours) return -1;
  const auto index = static_cast<std::uint32_t>(palette_.size());
  palette_.push_back({static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                      static_cast<std::uint8_t>(rgb)});
  slots_[slot] = index << 24 | rgb;
  return static_cast<int>(index);
}

int IndexedImage::Find(std::uint32_t rgb) const {
  for (std::size_t slot = (rgb * 2654435761u) >> 23;; slot = (slot + 1) % kSlots) {
    const std::uint32_t held = slots_[slot];
    if (held == kEmptySlot) return -1;
    if ((held & 0xFFFFFF) == rgb) return static_cast<int>(held >> 24);
  }
}

void IndexedImage::Check(const WorkBitmap& bitmap, bool sized) const {
  if (bitmap.Depth() != TPixelDepth::k24)
    throw std::invalid_argument("Only a 24-bit raster can be indexed");
  if (sized && (bitmap.Width() != width_ || bitmap.Height() != height_))
    throw std::invalid_argument("Frames differ in size");
}

template <typename Lookup>
bool IndexedImage::Index(const WorkBitmap& bitmap, std::uint8_t* out, Lookup lookup) {
  const int width = bitmap.Width(), height = bitmap.Height();
  // Pictures run in long stretches of one colour; the last answer serves them.
  std::uint32_t last_rgb = kEmptySlot;
  int last_index = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* bgr = bitmap.RowAddress(y);
    for (int x = 0; x < width; ++x, bgr += 3) {
      const std::uint32_t rgb = std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
      if (rgb != last_rgb) {
        last_index = lookup(rgb);
        if (last_index < 0) return false;
        last_rgb = rgb;
      }
      if (out != nullptr) *out++ = static_cast<std::uint8_t>(last_index);
    }
  }
  return true;
}

bool IndexedImage::Grow(const WorkBitmap& bitmap, std::uint8_t* out) {
  // Kept aside, so that a frame with too many colours leaves the image as it was.
  const std::size_t colours = palette_.size();
  const std::array<std::uint32_t, kSlots> slots = slots_;
  if (Index(bitmap, out, [this](std::uint32_t rgb) { return IndexOf(rgb); })) return true;
  palette_.resize(colours);
  slots_ = slots;
  return false;
}

bool IndexedImage::AddFrame(const WorkBitmap& bitmap) {
  Check(bitmap, !frames_.empty());
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bitmap.Width()) * bitmap.Height());
  if (!Grow(bitmap, pixels.data())) return false;
  width_ = bitmap.Width();
  height_ = bitmap.Height();
  frames_.push_back(std::move(pixels));
  return true;
}

bool IndexedImage::AddColours(const WorkBitmap& bitmap) {
  Check(bitmap, width_ != 0);
  if (!Grow(bitmap, nullptr)) return false;
  width_ = bitmap.Width();
  height_ = bitmap.Height();
  return true;
}

bool IndexedImage::IndexFrame(const WorkBitmap& bitmap, std::vector<std::uint8_t>& pixels) const {
  Check(bitmap, false);
  pixels.resize(static_cast<std::size_t>(bitmap.Width()) * bitmap.Height());
  return Index(bitmap, pixels.data(), [this](std::uint32_t rgb) { return Find(rgb); });
}

int PaletteBits(std::size_t colours, bool bmp) {
  if (colours <= 2) return 1;
  if (colours <= 4 && !bmp) return 2;
  if (colours <= 16) return 4;
  return 8;
}

}  // namespace zxpix
