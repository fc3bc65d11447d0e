#include "convert/Render.h"

#include <algorithm>
#include <array>

#include "output/WorkBitmap.h"
#include "sources/Limits.h"
#include "zx/Files.h"

namespace zxpix {
namespace {

bool DrawsBorder(const TConvertOptions& options, const TZXImage& screen) {
  // A picture that comes with a border of its own keeps it.
  return options.BorderOn && !HasOwnBorder(screen.Format(), screen.Width);
}

}  // namespace

void RenderDecoded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  if (options.BlurOn) screen.Blur(options.BlurKind);
  const int width = screen.Width, height = screen.Height;
  if (DrawsBorder(options, screen)) {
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

std::uint64_t RenderedPixels(const TZXImage& screen, const TConvertOptions& options) {
  const bool border = DrawsBorder(options, screen);
  const std::uint64_t width = screen.Width + (border ? 2 * kBorderWidth : 0);
  const std::uint64_t height = screen.Height + (border ? 2 * kBorderHeight : 0);
  const std::uint64_t scale = std::max(options.Scale, 1);
  return width * height * scale * scale;
}

namespace {

// The one load step, its FormatError the reason in `info`.
bool Load(PictureFormat format, std::vector<std::uint8_t> bytes, const std::string& name,
          TZXImage& screen, LoadInfo* info) {
  try {
    LoadPictureInto(format, std::move(bytes), name, screen, info);
    return true;
  } catch (const FormatError& e) {
    info->error = e.what();
    return false;
  }
}

bool CheckScreenRead(const LoadInfo& info, std::string* error) {
  if (info.bytes_read != 0) return true;
  *error = info.header_bytes ? "no screen bytes after the +3DOS header" : "empty file";
  return false;
}

// A file that is itself the picture, read once, in the format the source list gave it.
bool LoadFile(const SourceScreen& source, const std::string& name, TZXImage& screen,
              LoadInfo* info) {
  RegularFile file(source.source);
  if (!file.ok()) {
    info->error = file.error();
    return false;
  }
  info->file_size = file.size();
  if (source.listed_size && file.size() != *source.listed_size) {
    info->error = "changed from " + std::to_string(*source.listed_size) + " to " +
                  std::to_string(file.size()) + " bytes since it was listed";
    return false;
  }
  std::size_t got = 0;
  if (source.format == PictureFormat::kScreen) {
    // A screen is never read past its +3DOS header and 6912 bytes, whatever the file's size.
    std::vector<std::uint8_t> buffer(kPlus3HeaderBytes + kScreenBytes);
    if (!file.Read(buffer.data(), buffer.size(), &got)) {
      info->error = file.error();
      return false;
    }
    buffer.resize(got);
    Load(PictureFormat::kScreen, std::move(buffer), name, screen, info);
    info->file_size = file.size();
    return CheckScreenRead(*info, &info->error);
  }
  if (file.size() > MostPictureBytes(source.format)) {
    info->error = std::to_string(file.size()) + " bytes; too large for a picture";
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
  if (!file.Read(bytes.data(), bytes.size(), &got)) {
    info->error = file.error();
    return false;
  }
  bytes.resize(got);
  return Load(source.format, std::move(bytes), name, screen, info);
}

}  // namespace

bool LoadSource(const SourceScreen& source, const TConvertOptions& options, TZXImage& screen,
                LoadInfo* info) {
  *info = LoadInfo{};
  screen.FlashPhase = options.FlashPhase;
  screen.Frames = {};
  screen.SetColourModel(options.Colours);
  const std::string name(BaseName(source.bytes ? source.name : source.source));
  if (!source.bytes) return LoadFile(source, name, screen, info);
  const std::vector<std::uint8_t>& b = *source.bytes;
  if (source.whole_screen) {
    // Exactly one screen: no header to look for, nothing short or long to tell of.
    std::copy_n(b.begin(), kScreenBytes, screen.Data.begin());
    info->bytes_read = info->file_size = kScreenBytes;
    screen.SetPicture(PictureFormat::kScreen, {});
    return true;
  }
  if (!Load(source.format, b, name, screen, info)) return false;
  if (source.format != PictureFormat::kScreen) return true;
  // Of a long entry, only the bytes that a screen uses were kept.
  if (source.full_size > b.size()) info->file_size = source.full_size;
  return CheckScreenRead(*info, &info->error);
}

bool RenderSource(const SourceScreen& source, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info) {
  LoadInfo local;
  if (!LoadSource(source, options, screen, info ? info : &local)) return false;
  RenderDecoded(options, screen, bitmap);
  return true;
}

bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info) {
  return RenderSource({.source = path, .format = PictureFormat::kScreen}, options, screen, bitmap,
                      info);
}

void RenderLoaded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  screen.Decode();
  RenderDecoded(options, screen, bitmap);
}

}  // namespace zxpix
