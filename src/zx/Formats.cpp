#include "zx/Formats.h"

namespace zxpix {
// Placeholder until the decoders land.
std::optional<PictureFormat> PictureFormatOf(std::string_view, std::uint64_t) { return std::nullopt; }
const char* FormatName(PictureFormat) { return "picture"; }
void CheckPictureSize(PictureFormat, const std::uint8_t*, std::size_t) {}
void DecodePicture(PictureFormat, const std::uint8_t*, std::size_t, const ZXPalette&, int,
                   PictureRaster*) {
  throw FormatError("not read yet");
}
bool PictureFlashes(PictureFormat, const std::uint8_t*, std::size_t) { return false; }
bool HasOwnBorder(PictureFormat) { return false; }
}  // namespace zxpix
