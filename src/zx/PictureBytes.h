#pragma once

// A picture file already in memory, as the loaders inside other programs (the gdk-pixbuf loader,
// the Qt image plug-ins) are given it: bytes, and a name when the host has one. One step turns
// them into pixels or a reason, within bounds, so that a broken or huge file is an error for the
// host and never a crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zx/Formats.h"
#include "zx/ZXImage.h"

namespace zxpix {

// True when the bytes begin as a Windows program (a screensaver named .scr): "MZ", and "PE\0\0"
// at the offset that the 32-bit little-endian word at 0x3C holds, within `size`.
bool IsWindowsProgram(const std::uint8_t* head, std::size_t size);

// The format that a signature alone names (PictureFormatBySignature of Formats.h).
std::optional<PictureFormat> PictureFormatBySignature(std::span<const std::uint8_t> bytes);

// The name under which zxpix-convert reads these bytes as one of the formats whose files carry
// `extensions` (space-separated: the globs of one MIME type, when a host gives the type and no
// name): "picture.EXT" of the first format whose signature the bytes begin with and whose size
// checks pass, else of the only format without a signature that they pass. When none passes,
// the name of the first signature met (or of the first extension), so that loading it names the
// cause; empty when two formats of different readings pass (.mlt and .mc of 12288 bytes).
std::string NameForType(std::span<const std::uint8_t> bytes, std::string_view extensions);

// The format of a file of these bytes named `name`: by the name's extension when it is one of
// the format table's (and for .scr by size, as zxpix-convert reads it); without such a name, by
// signature, then by a size that only one format of fixed size and unmistakable bytes has
// (hi-res gigascreen, border pictures, attributes); anything else is a screen, short or long.
// Formats that share their size with others (multicolour .mlt and .mc) are told only by name.
PictureFormat PictureFormatOfBytes(std::span<const std::uint8_t> bytes, std::string_view name);

// The one load step of every road from a file's bytes to a picture: loads `bytes`, the file's
// bytes (of a screen, at least its first kPlus3HeaderBytes + kScreenBytes), as a picture of
// `format` into `screen` and decodes it in screen.FlashPhase. A plain screen is read behind any
// +3DOS header and only its first kScreenBytes are used; a short one's missing pixels are blank
// and its missing attributes kPlainAttribute, whatever was loaded before, and one of no screen
// bytes at all loads as blank (the caller says whether that is an error). Any other format must
// pass CheckPictureSize, named `name` in its messages, or FormatError is thrown and `screen` is
// left in a state that the next load replaces. `info`, when given, gets the screen bytes used,
// the header's and bytes.size() as the file's size.
void LoadPictureInto(PictureFormat format, std::vector<std::uint8_t> bytes, std::string_view name,
                     TZXImage& screen, LoadInfo* info = nullptr);

// What a load of a plain screen has to warn of, as both fronts word it: a short file ("warning:
// only N bytes of 6912; ...") or a long one ("warning: N bytes; only the first 6912 were used");
// empty when there is nothing to say, and always for pictures of other formats, whose size their
// format has checked.
std::string LoadWarning(const LoadInfo& info, PictureFormat format);

// A picture's pixels: rows top-down, red, green, blue per pixel, nothing between rows.
struct RgbPicture {
  PictureFormat format = PictureFormat::kScreen;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 * width * height
};

// The picture that zxpix-convert writes at -d 24 for a file of these bytes named `name` (may be
// empty), in flash phase 0 and without effects. Throws FormatError with the cause (no name in
// it) for an empty file, one of more than kMostPictureBytes, a Windows program, or bytes that
// the format found cannot hold; std::bad_alloc when memory runs out.
RgbPicture LoadPictureBytes(std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace zxpix
