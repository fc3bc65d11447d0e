#include "zx/Formats.h"

#include <algorithm>
#include <cstring>

#include "zx/Files.h"
#include "zx/FormatKit.h"
#include "zx/ZXImage.h"

namespace zxpix::formats {

// The entry points that each family's file defines for its rows, declared only here.

// The screen and ULAplus's screen (ScreenFormats.cpp).
void DecodeScreen(const DecodeInput& in, PictureRaster* out);
bool ScreenFlashes(const std::uint8_t* data, std::size_t size);
void DecodeUlaPlus(const DecodeInput& in, PictureRaster* out);

// The Timex modes (TimexFormats.cpp).
void DecodeTimexHiColour(const DecodeInput& in, PictureRaster* out);
void DecodeTimexHiRes(const DecodeInput& in, PictureRaster* out);
bool TimexHiColourFlashes(const std::uint8_t* data, std::size_t size);
void DecodeUlaPlusHiColour(const DecodeInput& in, PictureRaster* out);
void DecodeHiResGiga(const DecodeInput& in, PictureRaster* out);

// Two frames mixed (GigaFormats.cpp).
void DecodeGigascreen(const DecodeInput& in, PictureRaster* out);
bool GigascreenFlashes(const std::uint8_t* data, std::size_t size);
std::string MultiartistProblem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeMultiartist(const DecodeInput& in, PictureRaster* out);
bool MultiartistFlashes(const std::uint8_t* data, std::size_t size);

// Attributes finer than a cell, and attributes alone (MulticolourFormats.cpp).
void DecodeMulticolour2(const DecodeInput& in, PictureRaster* out);
void DecodeMulticolour4(const DecodeInput& in, PictureRaster* out);
void DecodeMulticolour1(const DecodeInput& in, PictureRaster* out);
void DecodeMulticolourLinear(const DecodeInput& in, PictureRaster* out);
bool MulticolourFlashes(const std::uint8_t* data, std::size_t size);
void DecodeAttributes53c(const DecodeInput& in, PictureRaster* out);
bool Attributes53cFlashes(const std::uint8_t* data, std::size_t size);

// Pictures with their own border (BorderFormats.cpp).
void DecodeBorderScreen(const DecodeInput& in, PictureRaster* out);
bool BorderScreenFlashes(const std::uint8_t* data, std::size_t size);
void DecodeBorderMulticolour(const DecodeInput& in, PictureRaster* out);
bool BorderMulticolourFlashes(const std::uint8_t* data, std::size_t size);

// Three bitmaps, one a colour channel (TricolorFormats.cpp).
void DecodeTricolor(const DecodeInput& in, PictureRaster* out);

// Attributes over a fixed pattern, two frames mixed (LowResFormats.cpp).
void DecodeLowResGiga(const DecodeInput& in, PictureRaster* out);
bool LowResGigaFlashes(const std::uint8_t* data, std::size_t size);
void DecodeStellar(const DecodeInput& in, PictureRaster* out);
bool StellarFlashes(const std::uint8_t* data, std::size_t size);

// The ZX Spectrum Next's 256-colour layers (NextFormats.cpp).
std::string NextLayer2PaletteProblem(const std::uint8_t* data, std::size_t size,
                                     std::string_view name);
void DecodeNextLayer2Palette(const DecodeInput& in, PictureRaster* out);
std::string NextLayer2Problem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeNextLayer2(const DecodeInput& in, PictureRaster* out);
void DecodeNextLoRes(const DecodeInput& in, PictureRaster* out);

// The ZX-Uno's 16-colour mode (RadastanFormat.cpp).
void DecodeRadastan(const DecodeInput& in, PictureRaster* out);

// The hardware flash modification's screen (HwFlashFormat.cpp).
void DecodeHwFlash(const DecodeInput& in, PictureRaster* out);

// The ZX81's and ZX80's character screens (ZX81Formats.cpp).
std::string Zx81Problem(const std::uint8_t* data, std::size_t size, std::string_view name);
std::string Zx80Problem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeZx81(const DecodeInput& in, PictureRaster* out);
void DecodeZx80(const DecodeInput& in, PictureRaster* out);

// Text screens PRINTed with the Spectrum's ROM font (SpecsciiFormat.cpp).
std::string SpecsciiProblem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeSpecscii(const DecodeInput& in, PictureRaster* out);
bool SpecsciiFlashes(const std::uint8_t* data, std::size_t size);

// Character-cell pictures (ChrFormat.cpp).
std::string ChrProblem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeChr(const DecodeInput& in, PictureRaster* out);
bool ChrFlashes(const std::uint8_t* data, std::size_t size);

// Animations (AnimationFormats.cpp).
std::string ScaProblem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeSca(const DecodeInput& in, PictureRaster* out);
bool ScaFlashes(const std::uint8_t* data, std::size_t size);
std::vector<int> ScaDelays(const std::uint8_t* data, std::size_t size);

// The SAM Coupé's screens (SamFormats.cpp).
std::string SamMode3Problem(const std::uint8_t* data, std::size_t size, std::string_view name);
std::string SamMode4Problem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeSamMode3(const DecodeInput& in, PictureRaster* out);
void DecodeSamMode4(const DecodeInput& in, PictureRaster* out);
std::string SsxProblem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeSsx(const DecodeInput& in, PictureRaster* out);
bool SsxFlashes(const std::uint8_t* data, std::size_t size);

// The ZX Evolution's 16- and 256-colour pictures (SxgFormat.cpp).
std::string SxgProblem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeSxg(const DecodeInput& in, PictureRaster* out);

// The Profi's 512x240 colour mode (ProfiFormat.cpp).
std::string ProfiProblem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeProfi(const DecodeInput& in, PictureRaster* out);

// Trefi's border screens, one screen or two mixed (BspFormat.cpp).
std::string TrefiBorderProblem(const std::uint8_t* data, std::size_t size, std::string_view name);
void DecodeTrefiBorder(const DecodeInput& in, PictureRaster* out);
bool TrefiBorderFlashes(const std::uint8_t* data, std::size_t size);

}  // namespace zxpix::formats

namespace zxpix {
namespace {

using namespace formats;

constexpr std::size_t kUlaPlusBytes = kScreenBytes + 64;  // and the 64-entry palette
constexpr std::size_t kHiColourBytes = 2 * kPixelBytes;
constexpr std::size_t kHiResBytes = 2 * kPixelBytes + 1;  // two bitmaps and the colour byte
constexpr std::size_t kBorderBytes = 64 * 24 + 192 * 8 + 48 * 24;

// In the order of PictureFormat, which FormatRowOf relies on.
constexpr FormatRow kFormats[] = {
    {.format = PictureFormat::kScreen,
     .key = "screen",
     .name = "screen",
     .extensions = "scr",
     .layout = "any (6912 read)",
     .picture = "256x192",
     .decode = DecodeScreen,
     .flashes = ScreenFlashes,
     .spectrum_colours = true,
     .one_frame = true},
    {.format = PictureFormat::kUlaPlus,
     .key = "ulaplus",
     .name = "ulaplus picture",
     // Confirmed on real files: ULAplus art is named .bmc4 too, at this size.
     .extensions = "scr bmc4",
     .size = kUlaPlusBytes,
     .chosen_by_size = true,
     .picture = "256x192",
     .decode = DecodeUlaPlus},
    {.format = PictureFormat::kTimexHiColour,
     .key = "timex-hicolour",
     .name = "timex hi-colour picture",
     .extensions = "scr",
     .size = kHiColourBytes,
     .chosen_by_size = true,
     .picture = "256x192",
     .decode = DecodeTimexHiColour,
     .flashes = TimexHiColourFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kTimexHiRes,
     .key = "timex-hires",
     .name = "timex hi-res picture",
     .extensions = "scr",
     .size = kHiResBytes,
     .chosen_by_size = true,
     .picture = "512x384",
     .decode = DecodeTimexHiRes,
     .spectrum_colours = true},
    {.format = PictureFormat::kHiResGiga,
     .key = "hrg",
     .name = "hi-res gigascreen picture",
     .extensions = "hrg",
     .size = 2 * kHiResBytes,
     .picture = "512x384",
     .decode = DecodeHiResGiga,
     .spectrum_colours = true,
     .by_size_alone = true},
    {.format = PictureFormat::kGigascreen,
     .key = "gigascreen",
     .name = "gigascreen picture",
     .extensions = "img",
     .shared_extensions = "img",
     .size = 2 * kScreenBytes,
     .picture = "256x192",
     .decode = DecodeGigascreen,
     .flashes = GigascreenFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kMultiartist,
     .key = "multiartist",
     .name = "multiartist picture",
     .extensions = "mg1 mg2 mg4 mg8",
     .layout = "\"MGH\" header; 19456/18688/15616/14080",
     .signature = "MGH",
     .most_bytes = 19456,  // mode 1
     .picture = "256x192",
     .problem = MultiartistProblem,
     .decode = DecodeMultiartist,
     .flashes = MultiartistFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kMulticolour2,
     .key = "ifl",
     .name = "multicolour 8x2 picture",
     .extensions = "ifl",
     .size = kPixelBytes + kPixelBytes / 2,
     .picture = "256x192",
     .decode = DecodeMulticolour2,
     .flashes = MulticolourFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kMulticolour4,
     .key = "mc4",
     .name = "multicolour 8x4 picture",
     .extensions = "mc4",
     .size = kPixelBytes + kPixelBytes / 4,
     .picture = "256x192",
     .decode = DecodeMulticolour4,
     .flashes = MulticolourFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kMulticolour1,
     .key = "mlt",
     .name = "multicolour 8x1 picture",
     .extensions = "mlt",
     .size = 2 * kPixelBytes,
     .picture = "256x192",
     .decode = DecodeMulticolour1,
     .flashes = MulticolourFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kMulticolourLinear,
     .key = "mc",
     .name = "linear multicolour 8x1 picture",
     .extensions = "mc",
     .shared_extensions = "mc",
     .size = 2 * kPixelBytes,
     .picture = "256x192",
     .decode = DecodeMulticolourLinear,
     .flashes = MulticolourFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kBorderScreen,
     .key = "bsc",
     .name = "border screen",
     .extensions = "bsc",
     .size = kScreenBytes + kBorderBytes,
     .picture = "384x304",
     .decode = DecodeBorderScreen,
     .flashes = BorderScreenFlashes,
     .own_border = true,
     .spectrum_colours = true,
     .by_size_alone = true},
    {.format = PictureFormat::kBorderMulticolour,
     .key = "bmc4",
     .name = "border multicolour picture",
     .extensions = "bmc4",
     .size = kPixelBytes + 2 * kAttrBytes + kBorderBytes,
     .picture = "384x304",
     .decode = DecodeBorderMulticolour,
     .flashes = BorderMulticolourFlashes,
     .own_border = true,
     .spectrum_colours = true,
     .by_size_alone = true},
    {.format = PictureFormat::kAttributes53c,
     .key = "53c",
     .name = "53c attribute picture",
     .extensions = "atr 53c",
     .size = kAttrBytes,
     .picture = "256x192",
     .decode = DecodeAttributes53c,
     .flashes = Attributes53cFlashes,
     .spectrum_colours = true,
     .by_size_alone = true},
    {.format = PictureFormat::kTricolor,
     .key = "tricolor",
     .name = "tricolor picture",
     .extensions = "3",
     .shared_extensions = "3",
     .size = 3 * kPixelBytes,
     .picture = "256x192",
     .decode = DecodeTricolor,
     .spectrum_colours = true},
    {.format = PictureFormat::kChr,
     .key = "chr",
     .name = "chr$ picture",
     .extensions = "ch$ chr$ ch-",
     .layout = "\"chr$\" header; 7 + w*h*(8, 9 or 18)",
     .signature = "chr$",
     .most_bytes = 7 + 255 * 255 * 18,  // 255x255 cells of two frames
     .picture = "8w x 8h",
     .problem = ChrProblem,
     .decode = DecodeChr,
     .flashes = ChrFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kTricolorRgb,
     .key = "rgb",
     .name = "rgb tricolor picture",
     .extensions = "rgb",
     .shared_extensions = "rgb",
     .size = 3 * kPixelBytes,
     .picture = "256x192",
     .decode = DecodeTricolor,
     .spectrum_colours = true},
    {.format = PictureFormat::kUlaPlusHiColour,
     .key = "ulaplus-hicolour",
     .name = "ulaplus hi-colour picture",
     .extensions = "scr",
     .size = kHiColourBytes + 64,
     .chosen_by_size = true,
     .picture = "256x192",
     .decode = DecodeUlaPlusHiColour},
    {.format = PictureFormat::kLowResGiga,
     .key = "hlr",
     .name = "lowres gigascreen picture",
     .extensions = "hlr",
     .size = 84 + 8 + 2 * kAttrBytes,  // loader, pattern, two frames' attributes
     .picture = "256x192",
     .decode = DecodeLowResGiga,
     .flashes = LowResGigaFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kStellar,
     .key = "stellar",
     .name = "stellar picture",
     .extensions = "stl",
     .shared_extensions = "stl",
     .size = 4 * kAttrBytes,  // two frames of 8x4 cells
     .picture = "256x192",
     .decode = DecodeStellar,
     .flashes = StellarFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kNextLayer2Palette,
     .key = "nxi",
     .name = "next layer 2 picture",
     .extensions = "nxi",
     .layout = "49152; 49664/81952/82432 (palette first)",
     .picture = "256x192, 320x256, 640x256",
     .problem = NextLayer2PaletteProblem,
     .decode = DecodeNextLayer2Palette},
    {.format = PictureFormat::kNextLayer2,
     .key = "sl2",
     .name = "next layer 2 screen",
     .extensions = "sl2",
     .layout = "49152/49280/49664; 81920/81936/82176/82432",
     .picture = "256x192, 320x256, 640x256",
     .problem = NextLayer2Problem,
     .decode = DecodeNextLayer2},
    {.format = PictureFormat::kNextLoRes,
     .key = "slr",
     .name = "next lores picture",
     .extensions = "slr",
     .size = 128 * 96,
     .picture = "128x96",
     .decode = DecodeNextLoRes},
    {.format = PictureFormat::kRadastan,
     .key = "radastan",
     .name = "radastan picture",
     .extensions = "rad",
     .size = 128 * 96 / 2 + 16,  // 4 bits a pixel, then the palette
     .picture = "128x96",
     .decode = DecodeRadastan},
    {.format = PictureFormat::kSca,
     .key = "sca",
     .name = "sca animation",
     .extensions = "sca",
     .layout = "\"SCA\" header; delays, 6912 a frame",
     .signature = "SCA\x01",
     .most_bytes = kMostPictureBytes,
     .picture = "320x240",
     .problem = ScaProblem,
     .decode = DecodeSca,
     .flashes = ScaFlashes,
     .own_border = true,
     .spectrum_colours = true,
     .delays = ScaDelays},
    {.format = PictureFormat::kHwFlash,
     .key = "hwflash",
     .name = "hardware-flash screen",
     .size = kScreenBytes,
     .picture = "256x192",
     .decode = DecodeHwFlash,
     .spectrum_colours = true},
    {.format = PictureFormat::kZx81,
     .key = "s81",
     .name = "zx81 screen",
     .extensions = "s81",
     .layout = "768 (32x24 codes); 793 (display file)",
     .picture = "256x192",
     .problem = Zx81Problem,
     .decode = DecodeZx81},
    {.format = PictureFormat::kZx80,
     .key = "s80",
     .name = "zx80 screen",
     .extensions = "s80",
     .layout = "768 (32x24 codes); 793 (display file)",
     .picture = "256x192",
     .problem = Zx80Problem,
     .decode = DecodeZx80},
    {.format = PictureFormat::kSpecscii,
     .key = "specscii",
     .name = "specscii text screen",
     .extensions = "c",
     .shared_extensions = "c",
     .layout = "a PRINT stream: 13 ends lines, no line feed",
     .picture = "256x192",
     .problem = SpecsciiProblem,
     .decode = DecodeSpecscii,
     .flashes = SpecsciiFlashes,
     .spectrum_colours = true},
    {.format = PictureFormat::kSamMode3,
     .key = "ss3",
     .name = "sam coupe mode 3 screen",
     .extensions = "ss3",
     .layout = "24580 or more (CLUT after the pixels)",
     .picture = "512x384",
     .problem = SamMode3Problem,
     .decode = DecodeSamMode3},
    {.format = PictureFormat::kSamMode4,
     .key = "ss4",
     .name = "sam coupe mode 4 screen",
     .extensions = "ss4",
     .layout = "24592 or more (CLUT after the pixels)",
     .picture = "256x192",
     .problem = SamMode4Problem,
     .decode = DecodeSamMode4},
    {.format = PictureFormat::kSamSsx,
     .key = "ssx",
     .name = "sam coupe ssx picture",
     .extensions = "ssx",
     .layout = "6928/12304/24580/24592/98304 (modes 1-4, raw)",
     .picture = "256x192, 512x384",
     .problem = SsxProblem,
     .decode = DecodeSsx,
     .flashes = SsxFlashes},
    {.format = PictureFormat::kSxg,
     .key = "sxg",
     .name = "zx evolution sxg picture",
     .extensions = "sxg",
     .layout = "\"\\x7fSXG\" header; 16 or 256 colours",
     .signature = "\x7fSXG",
     .most_bytes = 16 + 0xFFFF + 4096 * 4096,  // pixels past the largest offset
     .picture = "its own (in the header)",
     .problem = SxgProblem,
     .decode = DecodeSxg},
    {.format = PictureFormat::kProfi,
     .key = "grf",
     .name = "profi picture",
     .extensions = "grf",
     .layout = "128-byte header; 30848 or more",
     .picture = "512x480",
     .problem = ProfiProblem,
     .decode = DecodeProfi},
    {.format = PictureFormat::kTrefiBorder,
     .key = "bsp",
     .name = "trefi border screen",
     .extensions = "bsp",
     .layout = "\"bsp\" header; 1 or 2 screens, border data",
     .signature = "bsp",
     .picture = "384x304, 256x192",
     .problem = TrefiBorderProblem,
     .decode = DecodeTrefiBorder,
     .flashes = TrefiBorderFlashes,
     .own_border = true,
     .spectrum_colours = true},
};

constexpr bool InFormatOrder() {
  for (std::size_t i = 0; i < std::size(kFormats); ++i)
    if (static_cast<std::size_t>(kFormats[i].format) != i) return false;
  return true;
}
static_assert(InFormatOrder(), "a row out of the order of PictureFormat");

bool HasExtension(const FormatRow& row, std::string_view ext) {
  std::string_view list = row.extensions;
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    if (list.substr(0, end) == ext) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

// Why `size` bytes cannot be a picture of this format; empty when they can.
std::string SizeProblem(const FormatRow& row, const std::uint8_t* data, std::size_t size,
                        std::string_view name) {
  if (row.problem) return row.problem(data, size, name);
  if (row.size == 0) return {};  // the screen, of any size
  return WrongSize(size, row.format, row.size);
}

}  // namespace

std::span<const FormatRow> FormatTable() { return kFormats; }

const FormatRow& FormatRowOf(PictureFormat format) {
  return kFormats[static_cast<std::size_t>(format)];
}

const std::vector<std::string>& PictureExtensions() {
  static const std::vector<std::string> kAll = [] {
    std::vector<std::string> all;
    const auto add = [&all](std::string_view list) {
      while (!list.empty()) {
        const std::size_t end = list.find(' ');
        const std::string ext(list.substr(0, end));
        if (std::find(all.begin(), all.end(), ext) == all.end()) all.push_back(ext);
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
      }
    };
    for (const FormatRow& row : kFormats) {
      add(row.extensions);
      add(row.shared_extensions);
    }
    return all;
  }();
  return kAll;
}

std::optional<PictureFormat> PictureFormatOf(std::string_view name, std::uint64_t size) {
  const std::string ext = LowerExtension(name);
  for (const FormatRow& row : kFormats)
    if (row.chosen_by_size && row.size == size && HasExtension(row, ext)) return row.format;
  for (const FormatRow& row : kFormats)
    if (!row.chosen_by_size && HasExtension(row, ext)) return row.format;
  return std::nullopt;
}

std::optional<PictureFormat> PictureFormatBySignature(const std::uint8_t* head, std::size_t size) {
  // A +3DOS header: type at 15 (3: CODE), then the length and the load address, little-endian.
  if (HasPlus3Header(head, size))
    return head[15] == 3 && (head[16] | head[17] << 8) >= kPixelBytes &&
                   (head[18] | head[19] << 8) == 16384
               ? std::optional(PictureFormat::kScreen)
               : std::nullopt;
  for (const FormatRow& row : kFormats)
    if (!row.signature.empty() && size >= row.signature.size() &&
        std::memcmp(head, row.signature.data(), row.signature.size()) == 0)
      return row.format;
  return std::nullopt;
}

std::size_t MostPictureBytes(PictureFormat format) {
  const FormatRow& row = FormatRowOf(format);
  const std::size_t most = row.most_bytes ? row.most_bytes
                           : row.size     ? row.size
                                          : kMostPictureBytes;
  return std::min(most, kMostPictureBytes);
}

const char* FormatName(PictureFormat format) { return FormatRowOf(format).name; }

void CheckPictureSize(PictureFormat format, const std::uint8_t* data, std::size_t size,
                      std::string_view name) {
  const std::string problem = SizeProblem(FormatRowOf(format), data, size, name);
  if (!problem.empty()) throw FormatError(problem);
}

void DecodePicture(PictureFormat format, const DecodeInput& input, PictureRaster* out) {
  CheckPictureSize(format, input.data, input.size);
  out->two_frames = false;
  FormatRowOf(format).decode(input, out);
}

bool PictureFlashes(PictureFormat format, const std::uint8_t* data, std::size_t size,
                    const ZXPalette& palette) {
  const FormatRow& row = FormatRowOf(format);
  if (!row.flashes || !SizeProblem(row, data, size, {}).empty()) return false;
  if (!row.flashes(data, size)) return false;
  if (row.one_frame) return true;
  // Two frames' flashing cells can swap into the same mix (red over green, then yellow over
  // black), and the palette can give two attributes one colour.
  PictureRaster phase0, phase1;
  DecodeInput input{.data = data, .size = size, .palette = palette, .flash_phase = 0, .frames = {}};
  row.decode(input, &phase0);
  input.flash_phase = 1;
  row.decode(input, &phase1);
  return phase0.bgr != phase1.bgr;
}

bool HasOwnBorder(PictureFormat format, int width) {
  return FormatRowOf(format).own_border && width > kScreenWidth;
}

std::vector<int> AnimationDelays(PictureFormat format, const std::uint8_t* data, std::size_t size) {
  const FormatRow& row = FormatRowOf(format);
  if (!row.delays || !SizeProblem(row, data, size, {}).empty()) return {};
  return row.delays(data, size);
}

}  // namespace zxpix
