// Arbitrary bytes as a picture of every format beyond the plain screen, at its own size and
// at sizes around it, in both flash phases, and through the rest of the rendering road. The
// writers have a fuzzer of their own (render_fuzzer); writing these large pictures too made
// this one crawl.
//
// Input: byte 0 picks the kind (format, Multiartist mode, chr$ cell size); byte 1 the size:
// bits 3-0 a change of -8..7 bytes from the kind's own (8 means none), bit 4 keeps the header
// as the input gives it, bits 6-5 the frames drawn besides the mix (the first, the second, or
// the two interlaced two lines at a time from the second), bit 7 the flash phase the road draws
// in; byte 2 the road: bit 0 border, bit 1 scale 2, bit 2 today's colours drawn again through a
// colour model, bit 3 blur, bits 6-4 the blur kind, bit 7 scanlines. The rest fills the picture,
// repeated as needed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/Render.h"
#include "zx/DisplayPalette.h"
#include "zx/Formats.h"

namespace {

using namespace zxpix;
using F = PictureFormat;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

struct Kind {
  // A file of this name and the kind's size is taken for `format`; "" for a format that only
  // --read-as reaches, which no name gives.
  const char* name;
  F format;
  std::size_t size;  // 0: from the header
  int mode;  // Multiartist mode, chr$ bytes a cell, .sca frames, SXG format or .bsp configuration
};

constexpr Kind kKinds[] = {
    {"a.scr", F::kUlaPlus, 6976, 0},
    {"a.scr", F::kTimexHiColour, 12288, 0},
    {"a.scr", F::kTimexHiRes, 12289, 0},
    {"a.hrg", F::kHiResGiga, 24578, 0},
    {"a.img", F::kGigascreen, 13824, 0},
    {"a.mg1", F::kMultiartist, 256 + 12288 + 2 * (3072 + 384), 1},
    {"a.mg2", F::kMultiartist, 256 + 12288 + 2 * 3072, 2},
    {"a.mg4", F::kMultiartist, 256 + 12288 + 2 * 1536, 4},
    {"a.mg8", F::kMultiartist, 256 + 12288 + 2 * 768, 8},
    {"a.ifl", F::kMulticolour2, 9216, 0},
    {"a.mc4", F::kMulticolour4, 7680, 0},
    {"a.mlt", F::kMulticolour1, 12288, 0},
    {"a.mc", F::kMulticolourLinear, 12288, 0},
    {"a.bsc", F::kBorderScreen, 11136, 0},
    {"a.bmc4", F::kBorderMulticolour, 11904, 0},
    {"a.atr", F::kAttributes53c, 768, 0},
    {"a.3", F::kTricolor, 18432, 0},
    {"a.ch$", F::kChr, 0, 8},
    {"a.chr$", F::kChr, 0, 9},
    {"a.ch-", F::kChr, 0, 18},
    {"a.rgb", F::kTricolorRgb, 18432, 0},
    {"a.scr", F::kUlaPlusHiColour, 12352, 0},
    {"a.hlr", F::kLowResGiga, 1628, 0},
    {"a.stl", F::kStellar, 3072, 0},
    {"a.nxi", F::kNextLayer2Palette, 49664, 0},
    {"a.nxi", F::kNextLayer2Palette, 49152, 0},
    {"a.sl2", F::kNextLayer2, 49152, 0},
    {"a.sl2", F::kNextLayer2, 49280, 0},
    {"a.sl2", F::kNextLayer2, 49664, 0},
    {"a.slr", F::kNextLoRes, 12288, 0},
    {"a.rad", F::kRadastan, 6160, 0},
    {"a.sca", F::kSca, 14 + 2 + 2 * 6912, 2},  // mode: frames
    {"", F::kHwFlash, 6912, 0},
    {"a.s81", F::kZx81, 768, 0},
    {"a.s81", F::kZx81, 793, 0},
    {"a.s80", F::kZx80, 768, 0},
    {"a.C", F::kSpecscii, 0, 0},
    {"a.sl2", F::kNextLayer2, 81920, 0},
    {"a.sl2", F::kNextLayer2, 81936, 0},
    {"a.sl2", F::kNextLayer2, 82176, 0},
    {"a.sl2", F::kNextLayer2, 82432, 0},
    {"a.ss3", F::kSamMode3, 24580, 0},
    {"a.ss4", F::kSamMode4, 24592, 0},
    {"a.ssx", F::kSamSsx, 6928, 0},
    {"a.ssx", F::kSamSsx, 12304, 0},
    {"a.ssx", F::kSamSsx, 24580, 0},
    {"a.ssx", F::kSamSsx, 24592, 0},
    {"a.ssx", F::kSamSsx, 98304, 0},
    {"a.sxg", F::kSxg, 0, 1},
    {"a.sxg", F::kSxg, 0, 2},
    {"a.grf", F::kProfi, 128 + 30720, 0},
    {"a.bsp", F::kTrefiBorder, 70 + 6912, 0x00},
    {"a.bsp", F::kTrefiBorder, 70 + 2 * 6912, 0x80},
    {"a.bsp", F::kTrefiBorder, 70 + 6912 + 496, 0x40},
    {"a.bsp", F::kTrefiBorder, 72 + 2 * 6912 + 2 * 496, 0xC0},
    {"a.nxi", F::kNextLayer2Palette, 82432, 0},
    {"a.nxi", F::kNextLayer2Palette, 81952, 0},
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

// The picture's size in pixels, worked out from the format alone.
void ExpectedSize(const Kind& kind, const std::vector<std::uint8_t>& b, int* width, int* height) {
  switch (kind.format) {
    case F::kTimexHiRes:
    case F::kHiResGiga:
      *width = 512, *height = 384;
      return;
    case F::kBorderScreen:
    case F::kBorderMulticolour:
      *width = 384, *height = 304;
      return;
    case F::kChr:
      *width = 8 * b[4], *height = 8 * b[5];
      return;
    case F::kSxg:
      *width = b[8] | b[9] << 8, *height = b[10] | b[11] << 8;
      return;
    case F::kNextLayer2:
      if (b.size() >= 320 * 256) {
        *width = b.size() == 320 * 256 + 16 ? 640 : 320, *height = 256;
        return;
      }
      *width = 256, *height = 192;
      return;
    case F::kNextLayer2Palette:
      if (b.size() >= 320 * 256) {
        *width = b.size() == 320 * 256 + 32 ? 640 : 320, *height = 256;
        return;
      }
      *width = 256, *height = 192;
      return;
    case F::kProfi:
      *width = 512, *height = 480;
      return;
    case F::kSca:  // its frames in the header's border
      *width = 320, *height = 240;
      return;
    case F::kTrefiBorder:
      if (b[3] & 0x40) {
        *width = 384, *height = 304;
        return;
      }
      *width = 256, *height = 192;
      return;
    case F::kSamMode3:
      *width = 512, *height = 384;
      return;
    case F::kSamSsx:
      if (b.size() == 24580 || b.size() == 98304) {
        *width = 512, *height = 384;
        return;
      }
      *width = 256, *height = 192;
      return;
    case F::kNextLoRes:
    case F::kRadastan:
      *width = 128, *height = 96;
      return;
    default:
      *width = 256, *height = 192;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kControlBytes = 3;
  if (size < kControlBytes) return 0;
  const Kind& kind = kKinds[data[0] % kKindCount];
  const int change = (data[1] & 15) - 8;
  const bool raw_header = data[1] & 16;
  const std::uint8_t* fill = data + kControlBytes;
  const std::size_t fill_size = size - kControlBytes;

  std::size_t own = kind.size;
  // A chr$ of up to 32 x 32 cells, by the input's first two bytes.
  const int cells_wide = fill_size > 0 ? 1 + fill[0] % 32 : 1;
  const int cells_high = fill_size > 1 ? 1 + fill[1] % 32 : 1;
  if (kind.format == F::kChr)
    own = 7 + static_cast<std::size_t>(cells_wide) * cells_high * kind.mode;
  // A text screen is a stream of any length, fitting or not by its bytes alone: the input's.
  const bool stream = kind.format == F::kSpecscii;
  if (stream) own = 8 + fill_size;
  // An SXG picture of as many pixels, 16 colours or 256 with their palette before the pixels.
  const int sxg_colours = kind.mode == 1 ? 16 : 256;
  const std::size_t sxg_row = kind.mode == 1 ? cells_wide / 2 : cells_wide;
  if (kind.format == F::kSxg) own = 16 + 2 * sxg_colours + sxg_row * cells_high;
  Check(PictureFormatOf(kind.name, own) ==
            (*kind.name ? std::optional<F>(kind.format) : std::nullopt),
        "the name and size give the format");

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(static_cast<long>(own) + change));
  for (std::size_t i = 0; i < bytes.size() && fill_size > 0; ++i) bytes[i] = fill[i % fill_size];
  if (!raw_header && kind.format == F::kMultiartist && bytes.size() >= 5) {
    std::memcpy(bytes.data(), "MGH", 3);
    bytes[4] = static_cast<std::uint8_t>(kind.mode);
  }
  if (!raw_header && kind.format == F::kSca && bytes.size() >= 14) {
    const std::uint8_t header[14] = {
        'S', 'C', 'A', 1, 0, 1, 192, 0, 0, static_cast<std::uint8_t>(kind.mode), 0, 0, 14, 0};
    std::memcpy(bytes.data(), header, sizeof header);
  }
  if (!raw_header && kind.format == F::kChr && bytes.size() >= 7) {
    std::memcpy(bytes.data(), "chr$", 4);
    bytes[4] = static_cast<std::uint8_t>(cells_wide);
    bytes[5] = static_cast<std::uint8_t>(cells_high);
    bytes[6] = static_cast<std::uint8_t>(kind.mode);
  }

  if (!raw_header && kind.format == F::kSxg && bytes.size() >= 16) {
    std::memcpy(bytes.data(), "\x7fSXG\x02\x00\x00", 7);
    bytes[7] = static_cast<std::uint8_t>(kind.mode);
    const int words[] = {cells_wide, cells_high, 2, 2 * sxg_colours};  // offsets from 14, 16
    for (int i = 0; i < 4; ++i) {
      bytes[8 + 2 * i] = static_cast<std::uint8_t>(words[i]);
      bytes[9 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
    }
  }
  if (!raw_header && kind.format == F::kProfi && bytes.size() >= 10) {
    const std::uint8_t header[10] = {0, 2, 240, 0, 4, 1, 128, 0, 1, 19};  // 512x240, palette
    std::memcpy(bytes.data(), header, sizeof header);
  }
  if (!raw_header && kind.format == F::kTrefiBorder && bytes.size() >= 72) {
    std::memcpy(bytes.data(), "bsp", 3);
    bytes[3] = static_cast<std::uint8_t>(kind.mode);
    if (kind.mode & 0x40) {
      // Border data of runs to the end of each span: 496 bytes a screen, as many as it has.
      const std::size_t screens = kind.mode & 0x80 ? 2 : 1;
      const std::size_t from = 70 + (screens == 2 ? 2 : 0) + screens * 6912;
      for (std::size_t i = from; i < bytes.size(); ++i) bytes[i] &= 7;
      if (screens == 2) {  // where the second screen's border data begins
        bytes[70] = static_cast<std::uint8_t>(from + 496);
        bytes[71] = static_cast<std::uint8_t>((from + 496) >> 8);
      }
    }
  }
  const auto fits = [&](std::string_view name) {
    try {
      CheckPictureSize(kind.format, bytes.data(), bytes.size(), name);
      return true;
    } catch (const FormatError&) {
      return false;
    }
  };
  // The name only adds a rule (a Multiartist mode that its extension names).
  const bool fits_bytes = fits({});
  const bool fits_file = fits(kind.name);
  Check(fits_bytes || !fits_file, "the name never lets more through");
  if (change == 0 && !raw_header && !stream) Check(fits_file, "a picture of its own size is taken");
  // A SAM Coupé SCREEN$ may carry palette changes after its CLUT, an SXG, Profi or .bsp file
  // anything after its pixels: any longer size is taken.
  const bool longer_fits = kind.format == F::kSamMode3 || kind.format == F::kSamMode4 ||
                           kind.format == F::kSxg || kind.format == F::kProfi ||
                           kind.format == F::kTrefiBorder;
  if (!raw_header && !stream && (change < 0 || (change > 0 && !longer_fits)))
    Check(!fits_bytes, "a picture of another size is refused");
  const ZXPalette palette = TZXImage().Palette;
  PictureRaster phase0, phase1;
  if (!fits_bytes) {
    bool refused = false;
    try {
      DecodePicture(
          kind.format,
          {.data = bytes.data(), .size = bytes.size(), .palette = palette, .flash_phase = 0},
          &phase0);
    } catch (const FormatError&) {
      refused = true;
    }
    Check(refused, "the decoder refuses what the size check refuses");
    Check(!PictureFlashes(kind.format, bytes.data(), bytes.size(), palette),
          "no flash without a picture");
    return 0;
  }

  DecodePicture(kind.format,
                {.data = bytes.data(), .size = bytes.size(), .palette = palette, .flash_phase = 0},
                &phase0);
  DecodePicture(kind.format,
                {.data = bytes.data(), .size = bytes.size(), .palette = palette, .flash_phase = 1},
                &phase1);
  int width = 0, height = 0;
  ExpectedSize(kind, bytes, &width, &height);
  Check(phase0.width == width && phase0.height == height, "the picture's size");
  Check(phase0.bgr.size() == 3u * width * height, "the raster's size");
  Check((phase0.bgr != phase1.bgr) ==
            PictureFlashes(kind.format, bytes.data(), bytes.size(), palette),
        "the phases differ exactly when the picture flashes");

  const FrameChoice choices[] = {{},
                                 {.kind = FrameChoice::kFrame, .index = 0},
                                 {.kind = FrameChoice::kFrame, .index = 1},
                                 {.kind = FrameChoice::kInterlace, .index = 1, .pitch = 2}};
  const FrameChoice& frames = choices[data[1] >> 5 & 3];
  PictureRaster chosen;
  DecodePicture(kind.format,
                {.data = bytes.data(),
                 .size = bytes.size(),
                 .palette = palette,
                 .flash_phase = 0,
                 .frames = frames},
                &chosen);
  Check(chosen.width == width && chosen.height == height && chosen.bgr.size() == phase0.bgr.size(),
        "every frame has the picture's size");
  Check(frames.kind != FrameChoice::kMix || chosen.bgr == phase0.bgr, "the mix is the picture");

  TConvertOptions options;
  options.BorderOn = data[2] & 1;
  options.Scale = 1 + ((data[2] >> 1) & 1);
  options.BlurOn = data[2] & 8;
  options.BlurKind = (data[2] >> 4) & 7;
  options.ScanlinesOn = data[2] & 0x80;
  options.FlashPhase = data[1] >> 7;
  TZXImage screen;
  screen.FlashPhase = options.FlashPhase;
  screen.SetPicture(kind.format, bytes);
  Check(screen.Width == width && screen.Height == height, "the image takes the picture's size");
  Check(std::memcmp(screen.Bitmap.data(), (options.FlashPhase ? phase1 : phase0).bgr.data(),
                    phase0.bgr.size()) == 0,
        "the image holds the decoder's picture");
  if (data[2] & 4) {
    TZXImage modelled;
    modelled.SetColourModel(ParsePalette("00,63,C6,E2,FE,7F:FF,00,00;00,FF,00;00,00,FF").model);
    modelled.FlashPhase = options.FlashPhase;
    modelled.SetPicture(kind.format, bytes);
    Check(modelled.Bitmap == screen.Bitmap, "today's levels as a model draw today's colours");
  }
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(options.PixelDepth);
  RenderLoaded(options, screen, bitmap);
  const bool bordered = options.BorderOn && !HasOwnBorder(kind.format, width);
  Check(bitmap.Width() == options.Scale * (width + (bordered ? 64 : 0)) &&
            bitmap.Height() == options.Scale * (height + (bordered ? 48 : 0)),
        "the rendered size");
  return 0;
}
