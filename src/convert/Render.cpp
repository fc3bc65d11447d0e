#include "convert/Render.h"

#include <algorithm>

#include "zx/Files.h"
#include "zx/Scanlines.h"

namespace zxpix {
namespace {

// The road after decoding.
void RenderDecoded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  if (options.BlurOn) screen.Blur(options.BlurKind);
  const int width = screen.Width, height = screen.Height;
  // A picture that comes with a border of its own keeps it.
  if (options.BorderOn && !HasOwnBorder(screen.Format())) {
    bitmap.SetSize(width + 2 * kBorderWidth, height + 2 * kBorderHeight);
    // Palette bytes by colour bit: 0 blue, 1 red, 2 green.
    const auto& c = screen.Palette[options.BorderColour & 7];
    bitmap.DrawRaster(screen.Lines.data(), width, height, RgbColor{c[1], c[2], c[0]});
  } else {
    bitmap.SetSize(width, height);
    bitmap.DrawRaster(screen.Lines.data(), width, height);
  }
  if (options.ScanlinesOn) ApplyScanlines(bitmap, options.ScanlineLevel, width, height);
  if (options.Scale > 1) bitmap.Scale(options.Scale);
}

}  // namespace

bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info) {
  screen.FlashPhase = options.FlashPhase;
  if (!screen.LoadFromFile(path, info)) return false;
  RenderDecoded(options, screen, bitmap);
  return true;
}

namespace {

// Pictures of other formats are small; a chr$ of 255 x 255 cells of two frames is the largest.
constexpr std::size_t kMaxPictureBytes = 2 << 20;

bool ReadPictureFile(const std::string& path, std::vector<std::uint8_t>* bytes, LoadInfo* info) {
  RegularFile file(path);
  info->file_size = file.size();
  if (file.ok() && file.size() > kMaxPictureBytes) {
    info->error = std::to_string(file.size()) + " bytes; too large for a picture";
    return false;
  }
  bytes->resize(static_cast<std::size_t>(file.size()));
  std::size_t got = 0;
  if (!file.ok() || !file.Read(bytes->data(), bytes->size(), &got)) {
    info->error = file.error();
    return false;
  }
  bytes->resize(got);
  return true;
}

// A picture of another format than the plain screen.
bool LoadPicture(PictureFormat format, const std::string& name, std::vector<std::uint8_t> bytes,
                 TZXImage& screen, LoadInfo* info) {
  try {
    CheckPictureSize(format, bytes.data(), bytes.size(), name);
  } catch (const FormatError& e) {
    info->error = e.what();
    return false;
  }
  info->bytes_read = bytes.size();
  info->file_size = bytes.size();
  screen.SetPicture(format, std::move(bytes));
  return true;
}

}  // namespace

bool LoadSource(const SourceScreen& source, const TConvertOptions& options, TZXImage& screen,
                LoadInfo* info) {
  *info = LoadInfo{};
  screen.FlashPhase = options.FlashPhase;
  if (source.bytes && source.whole_screen) {
    // Exactly one screen: no header to look for, nothing short or long to tell of.
    std::copy_n(source.bytes->begin(), kScreenBytes, screen.Data.begin());
    info->bytes_read = info->file_size = kScreenBytes;
    screen.SetPicture(PictureFormat::kScreen, {});
    return true;
  }
  const std::string name(BaseName(source.bytes ? source.name : source.source));
  std::vector<std::uint8_t> bytes;
  if (!source.bytes) {
    const auto format = PictureFormatOf(name, 0);
    if (format && *format != PictureFormat::kScreen) {
      if (!ReadPictureFile(source.source, &bytes, info)) return false;
      // Told before the call: its arguments may move the bytes away before their size is read.
      const PictureFormat read = PictureFormatOf(name, bytes.size()).value_or(*format);
      return LoadPicture(read, name, std::move(bytes), screen, info);
    }
  }
  // A short file fills only the start of the buffer; the rest must not be the previous one's.
  std::fill(screen.Data.begin(), screen.Data.begin() + kPixelBytes, 0);
  std::fill(screen.Data.begin() + kPixelBytes, screen.Data.end(), kMissingAttribute);
  if (source.bytes) {
    const std::vector<std::uint8_t>& b = *source.bytes;
    // Inside an archive the entry's own name decided the format.
    if (source.format != PictureFormat::kScreen)
      return LoadPicture(source.format, name, b, screen, info);
    screen.LoadFromBytes(b.data(), b.size(), info);
  } else if (!screen.LoadFromFile(source.source, info)) {
    return false;
  } else if (const auto format = PictureFormatOf(name, info->file_size);
             format && *format != PictureFormat::kScreen) {
    // A .scr whose size shows another format.
    if (!ReadPictureFile(source.source, &bytes, info)) return false;
    const PictureFormat read = PictureFormatOf(name, bytes.size()).value_or(*format);
    return LoadPicture(read, name, std::move(bytes), screen, info);
  }
  if (info->bytes_read == 0) {
    info->error = info->header_bytes ? "no screen bytes after the +3DOS header" : "empty file";
    return false;
  }
  return true;
}

bool RenderSource(const SourceScreen& source, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info) {
  LoadInfo local;
  if (!LoadSource(source, options, screen, info ? info : &local)) return false;
  RenderDecoded(options, screen, bitmap);
  return true;
}

void RenderLoaded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  screen.Decode();
  RenderDecoded(options, screen, bitmap);
}

}  // namespace zxpix
