#pragma once

// The picture formats of ZX art beyond the plain 6912-byte screen. Each is known by its
// extension (and, for .scr, by its size) and decoded into a raster of its own size. One table
// (FormatTable) holds what is known of each; each family of formats has its own file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zxpix {

enum class PictureFormat : std::uint8_t {
  kScreen,             // .scr of any size not below: the 6912-byte screen, short or long
  kUlaPlus,            // .scr or .bmc4 of 6976 bytes
  kTimexHiColour,      // .scr of 12288 bytes
  kTimexHiRes,         // .scr of 12289 bytes
  kHiResGiga,          // .hrg
  kGigascreen,         // .img
  kMultiartist,        // .mg1 .mg2 .mg4 .mg8
  kMulticolour2,       // .ifl
  kMulticolour4,       // .mc4
  kMulticolour1,       // .mlt
  kMulticolourLinear,  // .mc
  kBorderScreen,       // .bsc
  kBorderMulticolour,  // .bmc4
  kAttributes53c,      // .atr .53c
  kTricolor,           // .3
  kChr,                // .ch$ .chr$ .ch-
  kTricolorRgb,        // .rgb
  kUlaPlusHiColour,    // .scr of 12352 bytes
  kLowResGiga,         // .hlr
  kStellar,            // .stl
  kNextLayer2Palette,  // .nxi
  kNextLayer2,         // .sl2
  kNextLoRes,          // .slr
  kRadastan,           // .rad
  kSca,                // .sca
  kHwFlash,            // no extension: only by --read-as
  kZx81,               // .s81
  kZx80,               // .s80
  kSpecscii,           // .c
  kSamMode3,           // .ss3
  kSamMode4,           // .ss4
  kSamSsx,             // .ssx
  kSxg,                // .sxg
  kProfi,              // .grf
  kTrefiBorder,        // .bsp
};

// No picture of any format but the screen is read past this: the largest that a header can ask
// for, a 4096x4096 SXG picture of a byte a pixel with its palette and offsets (16.1 MiB). A SCA
// animation could ask for more (65535 frames, 430 MiB), but one of 2578 frames, over 51 seconds,
// fits, and larger animations are not drawn by the desktop anyway.
inline constexpr std::size_t kMostPictureBytes = std::size_t{17} << 20;

// The format that a file of this name and size holds, by extension in any letter case; for
// .scr by size. nullopt when the extension is none of these.
std::optional<PictureFormat> PictureFormatOf(std::string_view name, std::uint64_t size);

// The format that a file's first bytes name by a row's signature, or a +3DOS header of CODE
// at 16384 of 6144 bytes or more (a screen saved on a +3); nullopt for bytes without one.
std::optional<PictureFormat> PictureFormatBySignature(const std::uint8_t* head, std::size_t size);

// The most bytes a file of this format can have that is read: its one size, or what its header
// can ask for, within kMostPictureBytes. For kScreen, kMostPictureBytes (only the start is used).
std::size_t MostPictureBytes(PictureFormat format);

// What a format is called in messages: "gigascreen picture".
const char* FormatName(PictureFormat format);

// The cause, without the file's name: "13000 bytes; a gigascreen picture has 13824".
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws FormatError when `size` bytes cannot hold a picture of this format (for a .ch$, also
// a header that does not fit its size). kScreen takes any size. A Multiartist picture is read in
// the mode its header names; given the file's `name`, a .mg1 .mg2 .mg4 .mg8 whose digit is not
// that mode is refused too.
void CheckPictureSize(PictureFormat format, const std::uint8_t* data, std::size_t size,
                      std::string_view name = {});

// The 16 colours as TZXImage::Palette holds them: entry 8 + c is the bright form of colour c,
// byte k is the channel that colour bit k switches (0 blue, 1 red, 2 green).
using ZXPalette = std::array<std::array<std::uint8_t, 3>, 16>;

// A decoded picture: rows top-down, blue, green, red per pixel.
struct PictureRaster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;  // 3 * width * height
  // Drawn from a picture of two frames, which the FrameChoice mixes, chooses between or
  // interlaces; set by DecodePicture.
  bool two_frames = false;
  std::uint8_t* Row(int y) { return bgr.data() + static_cast<std::size_t>(y) * 3 * width; }
};

// Which frame of a picture of several a decode draws: the mix of two frames (or an
// animation's first), one frame alone, or two frames interlaced, `pitch` lines of one, then
// `pitch` of the other. A picture of one frame draws it whatever the choice.
struct FrameChoice {
  enum Kind : std::uint8_t { kMix, kFrame, kInterlace };
  Kind kind = kMix;
  int index = 0;  // kFrame: the frame, from 0; kInterlace: 1 starts with the second frame's lines
  int pitch = 1;  // kInterlace: 1 or 2
  bool operator==(const FrameChoice&) const = default;
};

// What a decode reads: the file's bytes, the colours, the flash phase and the frames to draw.
struct DecodeInput {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ZXPalette palette{};
  // 1 swaps ink and paper of the cells whose attribute has bit 7 set (in a mixed picture, in
  // each frame before mixing); ULAplus has no flash.
  int flash_phase = 0;
  FrameChoice frames;
};

// Decodes a picture whose size CheckPictureSize accepted (a screen of fewer than 6912 bytes has
// blank pixels and plain attributes past its end). Checks the size again and throws FormatError
// where CheckPictureSize would.
void DecodePicture(PictureFormat format, const DecodeInput& input, PictureRaster* out);

// One format as the table holds it. A new format is a row here and a file of its own.
struct FormatRow {
  PictureFormat format = PictureFormat::kScreen;
  const char* key = "";         // short and stable, for listing: "gigascreen"
  const char* name = "";        // in messages: "gigascreen picture"
  const char* extensions = "";  // lower case, space-separated: "mg1 mg2 mg4 mg8"
  // Of `extensions`, those that other common files have too (C sources, manual pages, disk
  // images, SGI images, 3D models, m4 macros): they name it only where the bytes fit, and the
  // plug-ins do not offer them as image types.
  const char* shared_extensions = "";
  std::size_t size = 0;  // the one size it has; 0 when `problem` judges the bytes
  // Among rows that share an extension, this one is chosen only at exactly `size` bytes.
  bool chosen_by_size = false;
  const char* layout = "";  // for the list where `size` is 0: the sizes or signature it takes
  // The bytes every file of it begins with, empty when it has none: what names its files
  // when nothing else does (a file without an extension, or a type that several formats share).
  std::string_view signature = {};
  // The most bytes its header can ask for, for the formats without one size; 0: `size`. Files
  // larger than this, or than kMostPictureBytes, are not read.
  std::size_t most_bytes = 0;
  const char* picture = "";  // the picture's size: "256x192"
  // Why the bytes cannot be this format, empty when they can; null: any size but `size` fails.
  std::string (*problem)(const std::uint8_t* data, std::size_t size,
                         std::string_view name) = nullptr;
  // Paints bytes that passed the size check.
  void (*decode)(const DecodeInput& input, PictureRaster* out) = nullptr;
  // Whether an attribute flashes with two colours; null: never. Frames mixed into one picture
  // can hide it, so PictureFlashes confirms a yes by drawing both phases.
  bool (*flashes)(const std::uint8_t* data, std::size_t size) = nullptr;
  bool own_border = false;  // the picture carries its border: none is drawn round it
  // Draws in the Spectrum's 15 colours, which a colour model changes; false for a format with
  // colours of its own (ULAplus's, the Next's, Radastan's), which it keeps.
  bool spectrum_colours = false;
  // An animation's frame delays in 50ths of a second, one a frame; null for a still picture.
  std::vector<int> (*delays)(const std::uint8_t* data, std::size_t size) = nullptr;
  // Named by its size alone, trying the rows in table order, when bytes come without a name or
  // signature that tells (PictureFormatOfBytes).
  bool by_size_alone = false;
  // One frame, whose flash `flashes` tells alone and whose colours a model gives directly: it is
  // not drawn in channel states first, nor drawn twice to confirm a flash. Set where that saves
  // passes (the plain screen); without it a one-frame picture is drawn the same, more slowly.
  bool one_frame = false;
};

// Every format read, in the order of PictureFormat.
std::span<const FormatRow> FormatTable();

// The row of a format.
const FormatRow& FormatRowOf(PictureFormat format);

// Every extension a row claims (its `extensions` and `shared_extensions`), lower case, each
// once, in table order: what a folder walk and an archive take as pictures.
const std::vector<std::string>& PictureExtensions();

// Whether flash phase 1 would draw the picture differently from phase 0 in `palette`.
bool PictureFlashes(PictureFormat format, const std::uint8_t* data, std::size_t size,
                    const ZXPalette& palette);

// True for a picture that carries its own border (.bsc, .bmc4, a .bsp with border data, .sca): no
// border is drawn round it. `width` is the decoded picture's: a .bsp without border data is
// drawn at the screen's size and has none.
bool HasOwnBorder(PictureFormat format, int width);

// How long each frame of an animation (.sca) is shown, in 50ths of a second, one a frame; empty
// for a picture that is not an animation or whose size CheckPictureSize would refuse.
std::vector<int> AnimationDelays(PictureFormat format, const std::uint8_t* data, std::size_t size);

}  // namespace zxpix
