#include "convert/Render.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "output/WorkBitmap.h"
#include "sources/Limits.h"
#include "zx/Files.h"

namespace zxpix {
namespace {

bool DrawsBorder(const TConvertOptions& options, const TZXImage& screen, int width) {
  // A picture that comes with a border of its own keeps it.
  return options.BorderOn && !HasOwnBorder(screen.Format(), width);
}

// The road after decoding, from a raster of `screen`'s picture that it blurs in place.
void DrawDecoded(const TConvertOptions& options, const TZXImage& screen, std::uint8_t* const* lines,
                 int width, int height, WorkBitmap& bitmap) {
  if (options.BlurOn) BlurRows(options.BlurKind, lines, width, height);
  if (DrawsBorder(options, screen, width)) {
    bitmap.SetSize(width + 2 * kBorderWidth, height + 2 * kBorderHeight);
    // Palette bytes by colour bit: 0 blue, 1 red, 2 green.
    const auto& c = screen.Palette[options.BorderColour & 7];
    bitmap.DrawRaster(lines, width, height, RgbColor{c[1], c[2], c[0]});
  } else {
    bitmap.SetSize(width, height);
    bitmap.DrawRaster(lines, width, height);
  }
  if (options.ScanlinesOn) ApplyScanlines(bitmap, options.ScanlineLevel, width, height);
  if (options.Scale > 1) bitmap.Scale(options.Scale);
}

// The same of a frame of `screen`'s decoded apart (DecodeFrame).
void DrawRaster(const TConvertOptions& options, const TZXImage& screen, PictureRaster& raster,
                WorkBitmap& bitmap) {
  std::vector<std::uint8_t*> lines(raster.height);
  for (int y = 0; y < raster.height; ++y) lines[y] = raster.Row(y);
  DrawDecoded(options, screen, lines.data(), raster.width, raster.height, bitmap);
}

}  // namespace

void RenderDecoded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  DrawDecoded(options, screen, screen.Lines.data(), screen.Width, screen.Height, bitmap);
}

std::uint64_t RenderedPixels(const TZXImage& screen, const TConvertOptions& options) {
  const bool border = DrawsBorder(options, screen, screen.Width);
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

bool LoadAsStored(const SourceScreen& source, const TConvertOptions& options, TZXImage& screen,
                  LoadInfo* info) {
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

}  // namespace

bool LoadSource(const SourceScreen& source, const TConvertOptions& options, TZXImage& screen,
                LoadInfo* info) {
  *info = LoadInfo{};
  if (!LoadAsStored(source, options, screen, info)) return false;
  if (options.PlainAttributes && screen.Format() == PictureFormat::kScreen) {
    std::fill(screen.Data.begin() + kPixelBytes, screen.Data.end(), kPlainAttribute);
    screen.Decode();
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

bool RenderScreen(const std::string& path, const TConvertOptions& options, TZXImage& screen,
                  WorkBitmap& bitmap, LoadInfo* info) {
  return RenderSource({.source = path, .format = PictureFormat::kScreen}, options, screen, bitmap,
                      info);
}

void RenderLoaded(const TConvertOptions& options, TZXImage& screen, WorkBitmap& bitmap) {
  screen.Decode();
  RenderDecoded(options, screen, bitmap);
}

PictureFrames FramesOf(const TZXImage& screen, const TConvertOptions& options, TPixelDepth depth) {
  // Only PNG and GIF animate; the others are the picture as loaded.
  if (options.Format != fmtPNG && options.Format != fmtGIF) return {};
  TConvertOptions small = options;
  small.Scale = 1;
  const FrameChoice loaded = screen.Frames;
  const int phase = screen.FlashPhase;
  // Frame k is drawn from a decode of its own, of the frame choice and flash phase shown(k).
  using Shown = std::pair<FrameChoice, int>;
  const auto frames = [&screen, small](std::vector<FrameDelay> delays, bool first_rendered,
                                       std::function<Shown(std::size_t)> shown,
                                       std::vector<WorkBitmap> held = {}) {
    return PictureFrames(
        std::move(delays), first_rendered,
        [&screen, small, shown = std::move(shown)](std::size_t k, WorkBitmap& bitmap) {
          PictureRaster raster;
          screen.DecodeFrame(shown(k).first, shown(k).second, &raster);
          DrawRaster(small, screen, raster, bitmap);
        },
        std::move(held));
  };
  // An animation's frames are its picture: animated whatever Animate and Gigascreen say.
  if (const std::vector<int> delays = screen.FrameDelays(); delays.size() > 1) {
    std::vector<FrameDelay> shown;
    for (int delay : delays) shown.push_back({static_cast<std::uint16_t>(delay), kFrameDelayDen});
    return frames(std::move(shown), true, [loaded, phase](std::size_t k) {
      if (k == 0) return Shown{loaded, phase};
      return Shown{{.kind = FrameChoice::kFrame, .index = static_cast<int>(k)}, phase};
    });
  }
  if (options.Gigascreen != GigascreenMode::kMix && screen.TwoFrames()) {
    FrameChoice a{.kind = FrameChoice::kFrame, .index = 0};
    FrameChoice b{.kind = FrameChoice::kFrame, .index = 1};
    if (options.Gigascreen != GigascreenMode::kFlicker) {
      const int pitch = options.Gigascreen == GigascreenMode::kInterlace2 ? 2 : 1;
      a = {.kind = FrameChoice::kInterlace, .index = 0, .pitch = pitch};
      b = {.kind = FrameChoice::kInterlace, .index = 1, .pitch = pitch};
    }
    // Both are decoded to tell whether they differ: two that draw the same stay a still image,
    // and two that differ are kept as drawn.
    PictureRaster first, second;
    screen.DecodeFrame(a, phase, &first);
    screen.DecodeFrame(b, phase, &second);
    if (first.bgr != second.bgr) {
      std::vector<WorkBitmap> held(2);
      for (WorkBitmap& frame : held) frame.SetPixelDepth(depth);
      DrawRaster(small, screen, first, held[0]);
      DrawRaster(small, screen, second, held[1]);
      return frames(
          {{kFrameDelayNum, kFrameDelayDen}, {kFrameDelayNum, kFrameDelayDen}}, false,
          [a, b, phase](std::size_t k) {
            return Shown{k == 0 ? a : b, phase};
          },
          std::move(held));
    }
  }
  if (options.Animate && screen.Flashes())
    return frames({{kFlashDelayNum, kFlashDelayDen}, {kFlashDelayNum, kFlashDelayDen}}, true,
                  [loaded, phase](std::size_t k) {
                    return Shown{loaded, k == 0 ? phase : 1 - phase};
                  });
  return {};
}

}  // namespace zxpix
