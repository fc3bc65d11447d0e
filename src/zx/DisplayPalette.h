#pragma once

// How the Spectrum's colours are shown: the level each colour channel takes when it is off (Z),
// on at the normal level (N) or on bright (B), the levels of the mixes of two frames, and a
// colour matrix applied last. The notation is zx-image's palette string:
// "ZZ,ZN,NN,NB,BB,ZB:R11,R12,R13;R21,R22,R23;R31,R32,R33", all two-digit hex.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zx/Formats.h"

namespace zxpix {

struct ColourModel {
  // A channel's level by the states it has in the two frames shown: off in both (ZZ), off and
  // normal (ZN), normal in both (NN), normal and bright (NB), bright in both (BB), off and
  // bright (ZB). A single frame uses ZZ, NN and BB only.
  std::array<std::uint8_t, 6> levels{};
  // out[i] = round(sum over j of in[j] * matrix[i][j] / 255), channels red, green, blue.
  std::array<std::array<std::uint8_t, 3>, 3> matrix{};

  bool operator==(const ColourModel&) const = default;
};

// The palettes that --palette names: "zxpix", today's colours (0, 198 and 254, mixes the mean
// of the two frames), drawn without a model at all (nullopt); then zx-image's srgb, pulsar,
// orthodox, alone and electroscale.
inline constexpr std::string_view kDefaultPaletteName = "zxpix";
std::vector<std::string> PaletteNames();

// The model of a name in PaletteNames() or of a palette string; `error` gets why `text` is
// neither. A model equal to the default's is still a model: it is drawn through the levels.
struct PaletteChoice {
  std::optional<ColourModel> model;
  std::string error;
};
PaletteChoice ParsePalette(std::string_view text);

// The 16 colours of `model` as TZXImage::Palette holds them (entry 8 + c bright; byte k the
// channel that colour bit k switches: 0 blue, 1 red, 2 green).
ZXPalette ModelPalette(const ColourModel& model);

// Whether a format draws with the Spectrum's 15 colours, which a model changes; formats with
// palettes of their own (ULAplus, the Next's, Radastan's) keep them.
bool UsesSpectrumColours(PictureFormat format);

// The palette in which such a format is decoded for a model: each channel 0 when off, 4 normal,
// 16 bright, so that the mean of two frames (0, 2, 4, 8, 10, 16) still tells which two states
// were mixed. ApplyModel then turns those into the model's colours.
ZXPalette StatePalette();

// Turns a raster decoded in StatePalette() (blue, green, red per pixel) into `model`'s colours.
void ApplyModel(const ColourModel& model, std::uint8_t* bgr, std::size_t pixels);

}  // namespace zxpix
