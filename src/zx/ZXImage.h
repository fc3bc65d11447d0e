#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zx/DisplayPalette.h"
#include "zx/Formats.h"

namespace zxpix {

inline constexpr int kScreenWidth = 256;
inline constexpr int kScreenHeight = 192;
inline constexpr std::size_t kPixelBytes = 6144;  // 192 rows x 32 bytes, interleaved
inline constexpr std::size_t kAttrBytes = 768;    // 24 rows x 32 cells
inline constexpr std::size_t kScreenBytes = kPixelBytes + kAttrBytes;
inline constexpr std::size_t kRasterRowBytes = 3 * kScreenWidth;  // blue, green, red per pixel
// Black ink on white paper, not bright (paper 7 in bits 3-5, ink 0): the cells of text screens,
// and those whose attribute byte a short screen file lacks, so that it shows its pixels.
inline constexpr std::uint8_t kPlainAttribute = 0x38;

// One unsigned byte; values above 5 filter nothing.
using TBlurKind = std::uint8_t;
inline constexpr TBlurKind bkHorzWind = 0;
inline constexpr TBlurKind bkVertWind = 1;
inline constexpr TBlurKind bkDiagDown = 2;
inline constexpr TBlurKind bkDiagUp = 3;
inline constexpr TBlurKind bkDiffuse = 4;
inline constexpr TBlurKind bkSmooth = 5;

// Offset in a screen file of pixel byte column x (0..31) of pixel row y (0..191).
constexpr std::size_t PixelOffset(int y, int x) {
  // offset bits 12-11 = y bits 7-6, bits 10-8 = y bits 2-0, bits 7-5 = y bits 5-3, bits 4-0 = x
  return 2048u * (y / 64) + 256u * (y % 8) + 32u * ((y / 8) % 8) + x;
}

// What a load found, for callers that report it; the image itself only answers true or false.
struct LoadInfo {
  std::size_t bytes_read = 0;    // screen bytes, after any +3DOS header
  std::size_t header_bytes = 0;  // kPlus3HeaderBytes when the file has a valid +3DOS header
  std::string error;             // the reason when the file could not be opened or read
  std::uint64_t file_size = 0;   // of the whole file, which may be longer than what was read
};

// A +3 or Next SAVE "x" SCREEN$ puts this header before the screen bytes.
inline constexpr std::size_t kPlus3HeaderBytes = 128;

// True when `bytes` (at least kPlus3HeaderBytes of them) start with a +3DOS header: "PLUS3DOS",
// 0x1A, and byte 127 the sum of bytes 0..126 modulo 256.
bool HasPlus3Header(const std::uint8_t* bytes, std::size_t size);

// Filters a raster of `height` rows of `width` blue, green, red pixels in place; see ZXImage.cpp
// for the visiting order that the result depends on. Kinds above bkSmooth return at once.
void BlurRows(TBlurKind kind, std::uint8_t* const* lines, int width, int height);

// One ZX Spectrum screen: the 6912 file bytes, the 16-colour palette and the decoded
// 256x192 raster (rows top-down, blue, green, red per pixel), or a picture in another format
// with a raster of its own size. Lines points into Bitmap, so the image is neither copied nor
// moved.
class TZXImage {
 public:
  // Zero screen, standard palette, decoded: an all-black raster.
  TZXImage();
  TZXImage(const TZXImage&) = delete;
  TZXImage& operator=(const TZXImage&) = delete;

  // Reads up to 6912 bytes of a regular file as a plain screen by the one load step of every
  // road (LoadPictureInto of PictureBytes.h): behind a +3DOS header the screen bytes start at
  // offset 128, a short file's missing pixels are blank and its missing attributes
  // kPlainAttribute; then decodes. Returns false, leaving Data as it was,
  // when the file cannot be opened or read (missing, unreadable, a directory, a FIFO or device);
  // never blocks and never reads past byte 7040.
  bool LoadFromFile(const std::string& path, LoadInfo* info = nullptr);

  // The same over the bytes of a screen file already in memory, `size` of them.
  void LoadFromBytes(const std::uint8_t* data, std::size_t size, LoadInfo* info = nullptr);

  // Rebuilds every pixel of the raster from Data (or the picture of another format) and
  // Palette, in FlashPhase.
  void Decode();

  // Decodes into `out` what Decode would draw with `frames` in `flash_phase`, leaving the image
  // as it is. Throws FormatError as DecodePicture does.
  void DecodeFrame(const FrameChoice& frames, int flash_phase, PictureRaster* out) const;

  // How many rasters it has decoded, for the tests and benchmarks that count a road's decodes.
  std::uint64_t DecodeCount() const { return decodes_; }

  // Holds `bytes` as a picture of `format`, whose size CheckPictureSize has accepted, and
  // decodes it; the raster takes the picture's size. kScreen goes back to Data and 256x192.
  void SetPicture(PictureFormat format, std::vector<std::uint8_t> bytes);
  PictureFormat Format() const { return format_; }

  // Whether some cell flashes visibly: attribute bit 7 set, ink and paper different.
  bool Flashes() const;

  // Whether the picture, as its last Decode found, is of two frames (a gigascreen's), which
  // Frames mixes, chooses between or interlaces; an animation's frames are FrameDelays'.
  bool TwoFrames() const { return two_frames_; }

  // Levels are per channel; a bright channel is level*255/256, a normal one
  // level*255*normal/65536 (truncated). Decodes afterwards.
  void SetPalette(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t normal);

  // Filters the raster in place (BlurRows).
  void Blur(TBlurKind kind);

  std::array<std::uint8_t, kScreenBytes> Data{};
  // The raster's size: 256x192 for a screen.
  int Width = kScreenWidth;
  int Height = kScreenHeight;
  std::vector<std::uint8_t> Bitmap;  // Height rows of 3 * Width bytes, row 0 at the top
  std::vector<std::uint8_t*> Lines;  // Height row addresses
  // Entry 8+c is the bright form of colour c; byte k is the channel that colour bit k switches:
  // 0 blue, 1 red, 2 green.
  std::array<std::array<std::uint8_t, 3>, 16> Palette{};
  // 0 draws every cell as stored; 1 swaps ink and paper of the flashing cells, as the machine
  // shows them every other 16 frames.
  int FlashPhase = 0;
  // Which frame of a picture of several Decode draws; a plain screen has one.
  FrameChoice Frames;

  // Draws in `model`'s colours from the next Decode on (Palette becomes its 16 colours), or in
  // the default palette again for nullopt. Formats with palettes of their own keep them.
  void SetColourModel(const std::optional<ColourModel>& model);

  // An animation's frame delays in 50ths of a second (AnimationDelays); empty for a picture
  // that is not one.
  std::vector<int> FrameDelays() const {
    return AnimationDelays(format_, picture_.data(), picture_.size());
  }

 private:
  void SetRasterSize(int width, int height);
  void FillPalette(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t normal);

  PictureFormat format_ = PictureFormat::kScreen;
  std::vector<std::uint8_t> picture_;  // the bytes of a picture in another format
  std::optional<ColourModel> model_;
  bool two_frames_ = false;
  mutable std::uint64_t decodes_ = 0;
};

}  // namespace zxpix
