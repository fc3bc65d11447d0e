#pragma once

// What the picture formats share: attribute colours, the rows a frame paints, the mixing of two
// frames and the painted border. Only the format files include this.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zx/Formats.h"
#include "zx/ZXImage.h"

namespace zxpix::formats {

inline constexpr std::uint8_t kFlashBit = 0x80;    // attribute bit 7
inline constexpr std::uint8_t kBrightBit = 0x40;   // attribute bit 6
inline constexpr int kColumns = kScreenWidth / 8;  // 32 byte columns in a screen row

// A 16-bit word stored low byte first, as the machines' file headers keep them.
inline int Word(const std::uint8_t* data, std::size_t at) { return data[at] | data[at + 1] << 8; }

// Blue, green, red, as the raster holds a pixel.
using Bgr = std::array<std::uint8_t, 3>;

// A palette entry holds blue, red, green (indexed by colour bit).
inline Bgr ToBgr(const std::array<std::uint8_t, 3>& entry) {
  return {entry[0], entry[2], entry[1]};
}

// The two colours of each of the 256 attribute values: [0] paper, [1] ink, so that a pixel's
// bit indexes them.
using AttributeColours = std::array<std::array<Bgr, 2>, 256>;

// The Spectrum's colours; flash phase 1 swaps ink and paper where bit 7 is set.
AttributeColours SpectrumColours(const ZXPalette& palette, int flash_phase);

// A ULAplus palette entry, GGGRRRBB, as a raster pixel.
Bgr UlaPlusColour(std::uint8_t entry);

// The 64 entries of a ULAplus palette (GGGRRRBB each) as attribute colours: bits 7-6 of the
// attribute pick one of four groups of 16, 8 inks then 8 papers. No flash.
AttributeColours UlaPlusColours(const std::uint8_t* entries);

// Fills a frame's pixel row y: for each 8-pixel column its bitmap byte and its attribute.
using RowSource = std::function<void(int y, std::uint8_t* bits, std::uint8_t* attrs)>;

// The usual frame: a 6144-byte bitmap in display-file order and 32 attributes for each cell
// row of `cell_height` pixel rows, stored one cell row after another.
RowSource ScreenRows(const std::uint8_t* bitmap, const std::uint8_t* attrs, int cell_height);

// Every format paints every pixel, so a raster reused at the same size is not cleared first.
void Allocate(int width, int height, PictureRaster* out);

// Paints `rows` rows of `columns` byte columns at (left, top) of `out`, each row `repeat` times.
// With a second frame each channel is the mean of the two frames' (rounded down), as the eye
// sees two pictures shown in turn at 50 Hz, or the frame or the interlace of the two that
// `frames` asks for.
void PaintFrames(const RowSource& first, const RowSource* second, const FrameChoice& frames,
                 int columns, int rows, const AttributeColours& colours, PictureRaster* out,
                 int left = 0, int top = 0, int repeat = 1);

// Whether one of `count` attributes, `stride` apart, flashes visibly: bit 7 set, ink and
// paper different.
bool AnyFlashes(const std::uint8_t* attrs, std::size_t count, std::size_t stride = 1);

// "13000 bytes; a gigascreen picture has 13824", or empty when `size` is `expected`.
std::string WrongSize(std::size_t size, PictureFormat format, std::size_t expected);

// The entry points of each family's file, named in the table of Formats.cpp.

// The screen and ULAplus's screen (ScreenFormats.cpp).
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
std::string CharacterScreenProblem(const std::uint8_t* data, std::size_t size,
                                   PictureFormat format);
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
