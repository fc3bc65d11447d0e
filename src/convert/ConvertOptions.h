#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output/WorkBitmap.h"
#include "zx/DisplayPalette.h"
#include "zx/ZXImage.h"

namespace zxpix {

// --gigascreen: two frames mixed, shown in turn, or interlaced one or two lines at a time.
enum class GigascreenMode : std::uint8_t { kMix, kFlicker, kInterlace1, kInterlace2 };

// In the order of the "Format" choice; GIF, which zxpix-convert alone writes, after them.
enum TOutputFormat : std::uint8_t { fmtBMP, fmtJPG, fmtPNG, fmtGIF };

// Every setting that rendering and conversion read, as the window holds it at start-up.
// ScanlinesOn is only ever on at 24 bits.
struct TConvertOptions {
  TOutputFormat Format = fmtJPG;
  bool BlurOn = false;
  TBlurKind BlurKind = bkDiffuse;
  bool ScanlinesOn = false;
  int ScanlineLevel = 127;  // 0..255
  TPixelDepth PixelDepth = TPixelDepth::k24;
  bool SameDir = true;
  std::string DestDir;
  int JpegQuality = 50;  // 1..100
  bool JpegProgressive = false;
  int PngCompression = 5;  // 0..9
  // Command-line settings beyond the window's; their defaults write what the window writes.
  int FlashPhase = 0;  // 0 or 1
  // --no-attributes: a Spectrum screen's pixels black on white (kPlainAttribute in every
  // cell), for screens whose attributes hide them; pictures of other formats keep theirs.
  bool PlainAttributes = false;
  bool Animate = false;  // PNG and GIF only: a screen that flashes becomes an animation
  bool BorderOn = false;
  int BorderColour = 0;  // 0..7, drawn at its normal (not bright) level
  int Scale = 1;         // 1..8
  // PNG and BMP in the picture's own colours: a palette image of the fewest bits that hold them
  // when there are at most 256, else what 24 bits writes. The raster is then drawn at 24 bits
  // (PixelDepth k24), whose pixels the image keeps exactly. JPEG is unchanged by it.
  bool AutoDepth = false;
  // How pictures are shown (--palette, --gigascreen); the defaults draw today's colours and mix
  // two frames. The two-frame modes other than the mix write an animated PNG or GIF of the
  // frames (other formats write the mix).
  std::optional<ColourModel> Colours;
  GigascreenMode Gigascreen = GigascreenMode::kMix;
  // Every picture file read as this format, not by its name and size (SourceReader::ReadAs).
  std::optional<PictureFormat> ReadAs;
};

// ".bmp", ".jpg", ".png" or ".gif".
const char* OutputExtension(TOutputFormat format);

struct SourceScreen;

// Where a picture of the source list is written, by the window and by zxpix-convert alike:
// OutputFolder(picture.source, options, relative), then its name ("game.tzx.1",
// "pics/a.scr"), then the extension.
std::string SourceOutputPath(const SourceScreen& picture, const TConvertOptions& options,
                             std::string_view relative = {});

// Makes the folders that a picture's output name has below the folder its source's outputs go
// to, OutputFolder(picture.source, options, relative) (an archive's entries have folders of
// their own), as MakeFolderBelow does; that folder itself is left to be there.
// Throws ConvertError when one cannot be made.
void MakeOutputFolders(const SourceScreen& picture, const TConvertOptions& options,
                       std::string_view relative = {});

// The folder that the outputs of the file at `source` go to, as the start of a path ("" or
// ending in '/'): the source's own folder, or DestDir when SameDir is off, with `relative` below
// it: the source's folder below a folder walked ("" or ending in '/'), which zxpix-convert -r
// mirrors there.
std::string OutputFolder(const std::string& source, const TConvertOptions& options,
                         std::string_view relative = {});

// Makes `dir` with its parents. Throws ConvertError ("Cannot create directory DIR" and the
// reason, "Not a directory" when a file is in the way) when it cannot be made.
void MakeFolder(const std::string& dir);

// Makes `base` + `below` ("out/" + "tapes/Games/A"), where the first part of `below` is named
// after an archive and the rest come from inside it: those are never followed through a
// symlink, so that a link left by an earlier extraction cannot send the images elsewhere.
// `base` is "" or ends in '/'. Throws ConvertError as MakeFolder does, naming the whole folder,
// with "DIR is a symlink, which is not followed" for a link in the way.
void MakeFolderBelow(const std::string& base, const std::string& below);

}  // namespace zxpix
