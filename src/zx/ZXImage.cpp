#include "zx/ZXImage.h"

#include <algorithm>
#include <cstring>

#include "zx/Files.h"
#include "zx/PictureBytes.h"

namespace zxpix {

bool HasPlus3Header(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kSignature[] = "PLUS3DOS\x1a";
  if (size < kPlus3HeaderBytes || std::memcmp(bytes, kSignature, 9) != 0) return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i < kPlus3HeaderBytes - 1; ++i) sum += bytes[i];
  return (sum & 0xFF) == bytes[kPlus3HeaderBytes - 1];
}

TZXImage::TZXImage() {
  SetRasterSize(kScreenWidth, kScreenHeight);
  // Zeroed data on a zeroed raster is already its own picture (black ink on black paper), so
  // the first decode is saved: it was a fifth of a one-file run.
  FillPalette(255, 255, 255, 200);
}

void TZXImage::SetRasterSize(int width, int height) {
  Width = width;
  Height = height;
  const std::size_t row = 3 * static_cast<std::size_t>(width);
  Bitmap.resize(row * height);
  Lines.resize(height);
  for (int y = 0; y < height; ++y) Lines[y] = Bitmap.data() + y * row;
}

void TZXImage::SetPicture(PictureFormat format, std::vector<std::uint8_t> bytes) {
  format_ = format;
  picture_ = format == PictureFormat::kScreen ? std::vector<std::uint8_t>() : std::move(bytes);
  Decode();
}

void TZXImage::SetPalette(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                          std::uint8_t normal) {
  FillPalette(red, green, blue, normal);
  Decode();
}

void TZXImage::FillPalette(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                           std::uint8_t normal) {
  const unsigned levels[3] = {blue, red, green};  // indexed by colour bit
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 3; ++k) {
      const bool on = (c >> k) & 1;
      Palette[8 + c][k] = on ? static_cast<std::uint8_t>(levels[k] * 255 / 256) : 0;
      Palette[c][k] = on ? static_cast<std::uint8_t>(levels[k] * 255 * normal / 65536) : 0;
    }
  }
}

void TZXImage::SetColourModel(const std::optional<ColourModel>& model) {
  if (model == model_) return;
  model_ = model;
  if (model_)
    Palette = ModelPalette(*model_);
  else
    FillPalette(255, 255, 255, 200);
}

void TZXImage::DecodeFrame(const FrameChoice& frames, int flash_phase, PictureRaster* out) const {
  ++decodes_;
  const bool screen = format_ == PictureFormat::kScreen;
  const FormatRow& row = FormatRowOf(format_);
  // A model's mixes of two frames have levels of their own: the frames are drawn in channel
  // states and turned into colours once mixed.
  const bool states = model_ && row.spectrum_colours && !row.one_frame;
  DecodePicture(format_,
                {.data = screen ? Data.data() : picture_.data(),
                 .size = screen ? Data.size() : picture_.size(),
                 .palette = states ? StatePalette() : Palette,
                 .flash_phase = flash_phase,
                 .frames = frames},
                out);
  if (states) ApplyModel(*model_, out->bgr.data(), out->bgr.size() / 3);
}

void TZXImage::Decode() {
  PictureRaster raster;
  raster.bgr = std::move(Bitmap);  // its room is used again
  DecodeFrame(Frames, FlashPhase, &raster);
  two_frames_ = raster.two_frames;
  Bitmap = std::move(raster.bgr);
  SetRasterSize(raster.width, raster.height);
}

bool TZXImage::Flashes() const {
  return format_ == PictureFormat::kScreen
             ? PictureFlashes(format_, Data.data(), Data.size(), Palette)
             : PictureFlashes(format_, picture_.data(), picture_.size(), Palette);
}

bool TZXImage::LoadFromFile(const std::string& path, LoadInfo* info) {
  LoadInfo local;
  LoadInfo& result = info ? *info : local;
  result = LoadInfo{};
  RegularFile file(path);
  // Read into a side buffer so that a failed read leaves Data as it was.
  std::array<std::uint8_t, kPlus3HeaderBytes + kScreenBytes> buffer;
  std::size_t got = 0;
  if (file.ok() && file.Read(buffer.data(), buffer.size(), &got)) {
    LoadPictureInto(PictureFormat::kScreen,
                    std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got), {}, *this,
                    &result);
    result.file_size = file.size();
    return true;
  }
  result.error = file.error();
  Decode();
  return false;
}

void TZXImage::LoadFromBytes(const std::uint8_t* data, std::size_t size, LoadInfo* info) {
  // Confirmed on a real file: a SCREEN$ of 7040 bytes, its 6912 after the 128-byte header.
  const std::size_t skip = HasPlus3Header(data, size) ? kPlus3HeaderBytes : 0;
  const std::size_t used = std::min(size - skip, kScreenBytes);
  if (used > 0) std::memcpy(Data.data(), data + skip, used);  // an empty file has no bytes at all
  if (info) {
    info->bytes_read = used;
    info->header_bytes = skip;
    info->file_size = size;
  }
  format_ = PictureFormat::kScreen;
  picture_.clear();
  Decode();
}

// In place, rows top to bottom, bytes left to right: a neighbour to the left or above already
// holds its new value, the pixel itself and those to the right or below still hold the old one.
// The wind kinds owe their trailing streaks to this order, so no second buffer may be used.
// The first and last pixel columns are never written; kinds other than 0 skip the first and last
// rows.
void BlurRows(TBlurKind kind, std::uint8_t* const* lines, int width, int height) {
  if (kind > bkSmooth || width < 3 || height < 3) return;
  const int last_column = 3 * width - 4;  // last byte of the last pixel but one
  const int first_row = kind == bkHorzWind ? 0 : 1;
  const int last_row = kind == bkHorzWind ? height - 1 : height - 2;
  for (int y = first_row; y <= last_row; ++y) {
    std::uint8_t* r = lines[y];
    const std::uint8_t* up = y > 0 ? lines[y - 1] : nullptr;
    const std::uint8_t* dn = y < height - 1 ? lines[y + 1] : nullptr;
    switch (kind) {
      case bkHorzWind:
        for (int j = 3; j <= last_column; ++j) r[j] = (r[j - 3] + r[j + 3]) / 2;
        break;
      case bkVertWind:
        for (int j = 3; j <= last_column; ++j) r[j] = (up[j] + dn[j]) / 2;
        break;
      case bkDiagDown:
        for (int j = 3; j <= last_column; ++j) r[j] = (up[j - 3] + dn[j + 3]) / 2;
        break;
      case bkDiagUp:
        for (int j = 3; j <= last_column; ++j) r[j] = (up[j + 3] + dn[j - 3]) / 2;
        break;
      case bkDiffuse:
        for (int j = 3; j <= last_column; ++j)
          r[j] = (r[j] + up[j - 3] + up[j + 3] + dn[j - 3] + dn[j + 3]) / 5;
        break;
      case bkSmooth:
        for (int j = 3; j <= last_column; ++j)
          r[j] = (r[j] + r[j - 3] + r[j + 3] + up[j] + dn[j]) / 5;
        break;
    }
  }
}

void TZXImage::Blur(TBlurKind kind) { BlurRows(kind, Lines.data(), Width, Height); }

}  // namespace zxpix
