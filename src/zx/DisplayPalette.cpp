#include "zx/DisplayPalette.h"

#include <algorithm>
#include <cmath>

namespace zxpix {
namespace {

// The channel states of StatePalette and their means in a mix of two frames.
constexpr std::uint8_t kOff = 0, kNormal = 4, kBright = 16;

// levels[] index of each state value a decoded raster can hold; -1 for none.
constexpr std::array<int, 17> kLevelOfState = {
    0,   // 0: off in both
    -1,  //
    1,   // 2: off and normal
    -1,  //
    2,   // 4: normal in both
    -1, -1, -1,
    5,  // 8: off and bright
    -1,
    3,  // 10: normal and bright
    -1, -1, -1, -1, -1,
    4,  // 16: bright in both
};

std::uint8_t Apply(const ColourModel& model, int out, const std::array<int, 3>& rgb) {
  int sum = 0;
  for (int j = 0; j < 3; ++j) sum += rgb[j] * model.matrix[out][j];
  return static_cast<std::uint8_t>(std::min(255, (sum + 127) / 255));
}

// Two hex digits.
std::optional<std::uint8_t> Hex(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  int value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<std::uint8_t>(value);
}

// `count` hex bytes separated by `separator`.
bool HexList(std::string_view text, char separator, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = i + 1 == count ? text.size() : text.find(separator);
    if (end == std::string_view::npos) return false;
    const std::optional<std::uint8_t> value = Hex(text.substr(0, end));
    if (!value) return false;
    out[i] = *value;
    text.remove_prefix(std::min(text.size(), end + 1));
  }
  return true;
}

// The named palettes of zx-image (zxart.ee's converter), in its own notation.
struct NamedPalette {
  std::string_view name, text;
};
constexpr NamedPalette kNamedPalettes[] = {
    {"srgb", "00,96,CD,E8,FF,BC:FF,00,00;00,FF,00;00,00,FF"},
    {"pulsar", "00,76,CD,E9,FF,9F:FF,00,00;00,FF,00;00,00,FF"},
    {"orthodox", "00,76,CD,E9,FF,9F:D0,00,00;00,E4,00;00,00,FF"},
    {"alone", "00,60,A0,E0,FF,A0:FF,00,00;00,FF,00;00,00,FF"},
    {"electroscale", "4F,A1,DD,F0,FF,BD:39,73,1D;3C,77,1E;46,8C,23"},
};

}  // namespace

std::vector<std::string> PaletteNames() {
  std::vector<std::string> names = {std::string(kDefaultPaletteName)};
  for (const NamedPalette& p : kNamedPalettes) names.emplace_back(p.name);
  return names;
}

PaletteChoice ParsePalette(std::string_view text) {
  if (text == kDefaultPaletteName) return {};
  for (const NamedPalette& p : kNamedPalettes)
    if (text == p.name) return ParsePalette(p.text);
  const auto bad = [] {
    std::string names;
    for (const std::string& name : PaletteNames()) names += name + ", ";
    return PaletteChoice{std::nullopt, "must be a name (" + names.substr(0, names.size() - 2) +
                                           ") or six levels and a matrix in hex, "
                                           "ZZ,ZN,NN,NB,BB,ZB:R11,R12,R13;R21,R22,R23;R31,R32,R33"};
  };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return bad();
  ColourModel model;
  if (!HexList(text.substr(0, colon), ',', model.levels.data(), 6)) return bad();
  std::string_view rows = text.substr(colon + 1);
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i == 2 ? rows.size() : rows.find(';');
    if (end == std::string_view::npos) return bad();
    if (!HexList(rows.substr(0, end), ',', model.matrix[i].data(), 3)) return bad();
    rows.remove_prefix(std::min(rows.size(), end + 1));
  }
  return {model, {}};
}

ZXPalette ModelPalette(const ColourModel& model) {
  ZXPalette palette{};
  for (int c = 0; c < 16; ++c) {
    const std::uint8_t on = model.levels[c >= 8 ? 4 : 2];
    // colour bit 0 blue, 1 red, 2 green
    const std::array<int, 3> rgb = {c & 2 ? on : model.levels[0], c & 4 ? on : model.levels[0],
                                    c & 1 ? on : model.levels[0]};
    palette[c] = {Apply(model, 2, rgb), Apply(model, 0, rgb), Apply(model, 1, rgb)};
  }
  return palette;
}

bool UsesSpectrumColours(PictureFormat format) { return FormatRowOf(format).spectrum_colours; }

ZXPalette StatePalette() {
  ZXPalette palette{};
  for (int c = 0; c < 16; ++c)
    for (int k = 0; k < 3; ++k) palette[c][k] = (c >> k & 1) ? (c >= 8 ? kBright : kNormal) : kOff;
  return palette;
}

void ApplyModel(const ColourModel& model, std::uint8_t* bgr, std::size_t pixels) {
  const auto level = [&](std::uint8_t state) -> int {
    const int index = state < kLevelOfState.size() ? kLevelOfState[state] : -1;
    return index < 0 ? 0 : model.levels[index];
  };
  for (std::size_t i = 0; i < pixels; ++i, bgr += 3) {
    const std::array<int, 3> rgb = {level(bgr[2]), level(bgr[1]), level(bgr[0])};
    bgr[0] = Apply(model, 2, rgb);
    bgr[1] = Apply(model, 1, rgb);
    bgr[2] = Apply(model, 0, rgb);
  }
}

}  // namespace zxpix
