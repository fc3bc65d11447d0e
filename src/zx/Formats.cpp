#include "zx/Formats.h"

#include "zx/Files.h"
#include "zx/FormatKit.h"

namespace zxpix {
namespace {

using namespace formats;

constexpr std::size_t kUlaPlusBytes = kScreenBytes + 64;  // and the 64-entry palette
constexpr std::size_t kHiColourBytes = 2 * kPixelBytes;
constexpr std::size_t kHiResBytes = 2 * kPixelBytes + 1;  // two bitmaps and the colour byte
constexpr std::size_t kBorderBytes = 64 * 24 + 192 * 8 + 48 * 24;

// In the order of PictureFormat, which FormatRowOf relies on.
constexpr FormatRow kFormats[] = {
    {PictureFormat::kScreen, "screen", "screen", "scr", 0, false, "any (6912 read)", "256x192",
     nullptr, nullptr, ScreenFlashes, false},
    {PictureFormat::kUlaPlus, "ulaplus", "ulaplus picture", "scr", kUlaPlusBytes, true, nullptr,
     "256x192", nullptr, DecodeUlaPlus, nullptr, false},
    {PictureFormat::kTimexHiColour, "timex-hicolour", "timex hi-colour picture", "scr",
     kHiColourBytes, true, nullptr, "256x192", nullptr, DecodeTimexHiColour, TimexHiColourFlashes,
     false},
    {PictureFormat::kTimexHiRes, "timex-hires", "timex hi-res picture", "scr", kHiResBytes, true,
     nullptr, "512x384", nullptr, DecodeTimexHiRes, nullptr, false},
    {PictureFormat::kHiResGiga, "hrg", "hi-res gigascreen picture", "hrg", 2 * kHiResBytes, false,
     nullptr, "512x384", nullptr, DecodeHiResGiga, nullptr, false},
    {PictureFormat::kGigascreen, "gigascreen", "gigascreen picture", "img", 2 * kScreenBytes, false,
     nullptr, "256x192", nullptr, DecodeGigascreen, GigascreenFlashes, false},
    {PictureFormat::kMultiartist, "multiartist", "multiartist picture", "mg1 mg2 mg4 mg8", 0, false,
     "\"MGH\" header; 19456/18688/15616/14080", "256x192", MultiartistProblem, DecodeMultiartist,
     MultiartistFlashes, false},
    {PictureFormat::kMulticolour2, "ifl", "multicolour 8x2 picture", "ifl",
     kPixelBytes + kPixelBytes / 2, false, nullptr, "256x192", nullptr, DecodeMulticolour2,
     MulticolourFlashes, false},
    {PictureFormat::kMulticolour4, "mc4", "multicolour 8x4 picture", "mc4",
     kPixelBytes + kPixelBytes / 4, false, nullptr, "256x192", nullptr, DecodeMulticolour4,
     MulticolourFlashes, false},
    {PictureFormat::kMulticolour1, "mlt", "multicolour 8x1 picture", "mlt", 2 * kPixelBytes, false,
     nullptr, "256x192", nullptr, DecodeMulticolour1, MulticolourFlashes, false},
    {PictureFormat::kMulticolourLinear, "mc", "linear multicolour 8x1 picture", "mc",
     2 * kPixelBytes, false, nullptr, "256x192", nullptr, DecodeMulticolourLinear,
     MulticolourFlashes, false},
    {PictureFormat::kBorderScreen, "bsc", "border screen", "bsc", kScreenBytes + kBorderBytes,
     false, nullptr, "384x304", nullptr, DecodeBorderScreen, BorderScreenFlashes, true},
    {PictureFormat::kBorderMulticolour, "bmc4", "border multicolour picture", "bmc4",
     kPixelBytes + 2 * kAttrBytes + kBorderBytes, false, nullptr, "384x304", nullptr,
     DecodeBorderMulticolour, BorderMulticolourFlashes, true},
    {PictureFormat::kAttributes53c, "53c", "53c attribute picture", "atr 53c", kAttrBytes, false,
     nullptr, "256x192", nullptr, DecodeAttributes53c, Attributes53cFlashes, false},
    {PictureFormat::kTricolor, "tricolor", "tricolor picture", "3", 3 * kPixelBytes, false, nullptr,
     "256x192", nullptr, DecodeTricolor, nullptr, false},
    {PictureFormat::kChr, "chr", "chr$ picture", "ch$ chr$ ch-", 0, false,
     "\"chr$\" header; 7 + w*h*(8, 9 or 18)", "8w x 8h", ChrProblem, DecodeChr, ChrFlashes, false},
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

std::optional<PictureFormat> PictureFormatOf(std::string_view name, std::uint64_t size) {
  const std::string ext = LowerExtension(name);
  for (const FormatRow& row : kFormats)
    if (row.chosen_by_size && row.size == size && HasExtension(row, ext)) return row.format;
  for (const FormatRow& row : kFormats)
    if (!row.chosen_by_size && HasExtension(row, ext)) return row.format;
  return std::nullopt;
}

const char* FormatName(PictureFormat format) { return FormatRowOf(format).name; }

void CheckPictureSize(PictureFormat format, const std::uint8_t* data, std::size_t size,
                      std::string_view name) {
  const std::string problem = SizeProblem(FormatRowOf(format), data, size, name);
  if (!problem.empty()) throw FormatError(problem);
}

void DecodePicture(PictureFormat format, const std::uint8_t* data, std::size_t size,
                   const ZXPalette& palette, int flash_phase, PictureRaster* out) {
  const FormatRow& row = FormatRowOf(format);
  if (!row.decode) throw std::invalid_argument("a plain screen is decoded by TZXImage");
  CheckPictureSize(format, data, size);
  row.decode(data, size, palette, flash_phase, out);
}

bool PictureFlashes(PictureFormat format, const std::uint8_t* data, std::size_t size) {
  const FormatRow& row = FormatRowOf(format);
  if (!row.flashes || !SizeProblem(row, data, size, {}).empty()) return false;
  return row.flashes(data, size);
}

bool HasOwnBorder(PictureFormat format) { return FormatRowOf(format).own_border; }

}  // namespace zxpix
