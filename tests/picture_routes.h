#pragma once

// Every picture format that zxpix reads, as a file to put on disk, with the picture that the
// decoder makes of it: one table for the tests that carry each file along every route (named,
// walked, inside a zip, in the window). Needs libarchive, which writes the zips.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "container_builders.h"
#include "zx/Formats.h"
#include "zx/ZXImage.h"

namespace zxpix::test::routes {

using Bytes = std::vector<std::uint8_t>;

struct PictureRow {
  std::string name;      // the file's name; its extension (and for .scr its size) is the format
  PictureFormat format;  // what the source list must take it for
  Bytes bytes;           // the file
  int width, height;     // of the picture
  // For a screen file, the 6912 bytes it shows: a short one's missing pixels blank and missing
  // attributes black on white, a long one's first 6912, a +3DOS file's after the header.
  Bytes shown;
  // A format that neither name nor size can tell: the key that --read-as names it by.
  std::string read_as;
};

inline void PrintTo(const PictureRow& row, std::ostream* os) { *os << row.name; }

// Bytes that differ from their neighbours and take every value, flash bits included, so that
// a picture read in the wrong layout or format comes out different.
inline Bytes Patterned(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i)
    b[i] = static_cast<std::uint8_t>(((static_cast<std::uint32_t>(i) + seed) * 2654435761u) >> 24);
  return b;
}

inline Bytes MultiartistFile(int mode) {
  const std::size_t attrs = mode == 1 ? 2 * (3072 + 384) : 2 * (6144 / mode);
  Bytes b = Patterned(256 + 2 * 6144 + attrs, mode);
  std::fill_n(b.begin(), 256, 0);
  std::memcpy(b.data(), "MGH\x01", 4);
  b[4] = static_cast<std::uint8_t>(mode);
  return b;
}

inline Bytes ChrFile(int width, int height, int cell_bytes) {
  Bytes b = Patterned(7 + static_cast<std::size_t>(width) * height * cell_bytes, cell_bytes);
  std::memcpy(b.data(), "chr$", 4);
  b[4] = static_cast<std::uint8_t>(width);
  b[5] = static_cast<std::uint8_t>(height);
  b[6] = static_cast<std::uint8_t>(cell_bytes);
  return b;
}

// An animation of `frames` 256x192 frames, frame k shown for 5 + k 50ths of a second.
inline Bytes ScaFile(int frames) {
  Bytes b = Patterned(14 + frames + static_cast<std::size_t>(frames) * kScreenBytes, 30);
  const std::uint8_t header[14] = {'S',
                                   'C',
                                   'A',
                                   1,
                                   0,
                                   1,
                                   192,
                                   0,  // version, 256 x 192
                                   2,
                                   static_cast<std::uint8_t>(frames),
                                   static_cast<std::uint8_t>(frames >> 8),  // border, count
                                   0,
                                   14,
                                   0};  // payload type 0, delays at 14
  std::memcpy(b.data(), header, sizeof header);
  for (int k = 0; k < frames; ++k) b[14 + k] = static_cast<std::uint8_t>(5 + k % 200);
  return b;
}

// A text screen: colours, every printable code and block graphic, a new line, AT and TAB.
inline Bytes SpecsciiFile() {
  Bytes b = {16, 2, 17, 6, 19, 1};
  for (int c = 32; c < 165; ++c) b.push_back(static_cast<std::uint8_t>(c));
  const Bytes rest = {13, 18, 1, 20, 1, 'F', 22, 20, 3, 'A', 't', 23, 30, 0, 'T', 21, 1, 'O'};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// A ZX Evolution picture, of 40x30 in 16 colours unless told, laid out as real ones are: the
// header, the palette at 16 (2 on from the end of its offset's field) of `words` words (all the
// colours unless told), the pixels right after it (their offset counted from byte 16), a row
// at 16 colours width / 2 bytes rounded down; background colour 3.
inline Bytes SxgFile(int width = 40, int height = 30, int colours = 16, std::size_t words = 0) {
  if (words == 0) words = colours;
  const std::size_t row = colours == 16 ? width / 2 : width;
  Bytes b = Patterned(16 + 2 * words + row * height, 36);
  const std::size_t pixels = 2 * words;
  const std::uint8_t header[16] = {0x7F,
                                   'S',
                                   'X',
                                   'G',
                                   2,
                                   3,
                                   0,
                                   static_cast<std::uint8_t>(colours == 16 ? 1 : 2),
                                   static_cast<std::uint8_t>(width),
                                   static_cast<std::uint8_t>(width >> 8),
                                   static_cast<std::uint8_t>(height),
                                   static_cast<std::uint8_t>(height >> 8),
                                   2,
                                   0,
                                   static_cast<std::uint8_t>(pixels),
                                   static_cast<std::uint8_t>(pixels >> 8)};
  std::memcpy(b.data(), header, sizeof header);
  return b;
}

// A Profi picture of 512x240 with its palette: a 128-byte header, then bitmap and attribute
// pairs.
inline Bytes ProfiFile() {
  Bytes b = Patterned(128 + 30720, 37);
  const std::uint8_t header[10] = {0, 2, 240, 0, 4, 1, 128, 0, 1, 19};
  std::memcpy(b.data(), header, sizeof header);
  return b;
}

// A Trefi border screen: with `border`, two screens and the border data of each (a span of
// every colour, each run to its span's end), the second's place after the header; without,
// one screen.
inline Bytes BspFile(bool border) {
  const std::size_t screens = border ? 2 : 1, at = 70 + (border ? 2 : 0);
  Bytes b = Patterned(at + screens * kScreenBytes + (border ? 2 * 496 : 0), border ? 38 : 39);
  std::memcpy(b.data(), "bsp", 3);
  b[3] = border ? 0xC0 : 0;
  if (border) {
    const std::size_t second = at + 2 * kScreenBytes + 496;
    b[70] = static_cast<std::uint8_t>(second);
    b[71] = static_cast<std::uint8_t>(second >> 8);
    for (std::size_t i = at + 2 * kScreenBytes; i < b.size(); ++i) b[i] &= 7;
  }
  return b;
}

inline std::vector<PictureRow> PictureRows() {
  using F = PictureFormat;
  const Bytes screen = Patterned(kScreenBytes, 1);
  Bytes short_shown = Patterned(kScreenBytes, 2);
  std::fill(short_shown.begin() + 6500, short_shown.end(), 0x38);
  const Bytes long_file = Patterned(7000, 3);
  Bytes plus3 = build::Plus3Header(kScreenBytes);
  const Bytes plus3_screen = Patterned(kScreenBytes, 4);
  build::Append(plus3, plus3_screen);
  return {
      {"plain.scr", F::kScreen, screen, 256, 192, screen},
      {"short.scr", F::kScreen, Bytes(short_shown.begin(), short_shown.begin() + 6500), 256, 192,
       short_shown},
      {"long.scr", F::kScreen, long_file, 256, 192,
       Bytes(long_file.begin(), long_file.begin() + kScreenBytes)},
      {"plus3.scr", F::kScreen, plus3, 256, 192, plus3_screen},
      {"ulaplus.scr", F::kUlaPlus, Patterned(6976, 5), 256, 192, {}},
      {"hicolour.scr", F::kTimexHiColour, Patterned(12288, 6), 256, 192, {}},
      {"hires.scr", F::kTimexHiRes, Patterned(12289, 7), 512, 384, {}},
      {"giga.hrg", F::kHiResGiga, Patterned(24578, 8), 512, 384, {}},
      {"giga.img", F::kGigascreen, Patterned(13824, 9), 256, 192, {}},
      {"art.mg1", F::kMultiartist, MultiartistFile(1), 256, 192, {}},
      {"art.mg2", F::kMultiartist, MultiartistFile(2), 256, 192, {}},
      {"art.mg4", F::kMultiartist, MultiartistFile(4), 256, 192, {}},
      {"art.mg8", F::kMultiartist, MultiartistFile(8), 256, 192, {}},
      {"colour2.ifl", F::kMulticolour2, Patterned(9216, 10), 256, 192, {}},
      {"colour4.mc4", F::kMulticolour4, Patterned(7680, 11), 256, 192, {}},
      {"colour1.mlt", F::kMulticolour1, Patterned(12288, 12), 256, 192, {}},
      {"linear.mc", F::kMulticolourLinear, Patterned(12288, 13), 256, 192, {}},
      {"border.bsc", F::kBorderScreen, Patterned(11136, 14), 384, 304, {}},
      {"border.bmc4", F::kBorderMulticolour, Patterned(11904, 15), 384, 304, {}},
      {"cells.atr", F::kAttributes53c, Patterned(768, 16), 256, 192, {}},
      {"cells.53c", F::kAttributes53c, Patterned(768, 17), 256, 192, {}},
      {"tri.3", F::kTricolor, Patterned(18432, 18), 256, 192, {}},
      {"plain.ch$", F::kChr, ChrFile(3, 2, 8), 24, 16, {}},
      {"coloured.chr$", F::kChr, ChrFile(2, 3, 9), 16, 24, {}},
      {"twoframes.ch-", F::kChr, ChrFile(4, 1, 18), 32, 8, {}},
      {"tri.rgb", F::kTricolorRgb, Patterned(18432, 19), 256, 192, {}},
      {"hicolour-ulaplus.scr", F::kUlaPlusHiColour, Patterned(12352, 20), 256, 192, {}},
      {"lowres.hlr", F::kLowResGiga, Patterned(1628, 21), 256, 192, {}},
      {"stellar.stl", F::kStellar, Patterned(3072, 22), 256, 192, {}},
      {"layer2.nxi", F::kNextLayer2Palette, Patterned(49664, 23), 256, 192, {}},
      {"nopalette.nxi", F::kNextLayer2Palette, Patterned(49152, 28), 256, 192, {}},
      {"plain.sl2", F::kNextLayer2, Patterned(49152, 24), 256, 192, {}},
      {"header.sl2", F::kNextLayer2, Patterned(49280, 25), 256, 192, {}},
      {"palette.sl2", F::kNextLayer2, Patterned(49664, 26), 256, 192, {}},
      {"lores.slr", F::kNextLoRes, Patterned(12288, 27), 128, 96, {}},
      {"uno.rad", F::kRadastan, Patterned(6160, 29), 128, 96, {}},
      {"frames.sca", F::kSca, ScaFile(3), 320, 240, {}},
      {"hwflash.scr", F::kHwFlash, Patterned(6912, 30), 256, 192, {}, "hwflash"},
      {"codes.s81", F::kZx81, Patterned(768, 36), 256, 192, {}},
      {"display.s81", F::kZx81, Patterned(793, 37), 256, 192, {}},
      {"codes.S80", F::kZx80, Patterned(768, 38), 256, 192, {}},
      {"text.C", F::kSpecscii, SpecsciiFile(), 256, 192, {}},
      {"wide.sl2", F::kNextLayer2, Patterned(82432, 30), 320, 256, {}},
      {"hires.sl2", F::kNextLayer2, Patterned(81936, 31), 640, 256, {}},
      {"coupe.ss3", F::kSamMode3, Patterned(24617, 32), 512, 384, {}},
      {"coupe.ss4", F::kSamMode4, Patterned(24617, 33), 256, 192, {}},
      {"mode1.ssx", F::kSamSsx, Patterned(6928, 34), 256, 192, {}},
      {"raw.ssx", F::kSamSsx, Patterned(98304, 35), 512, 384, {}},
      {"evo.sxg", F::kSxg, SxgFile(), 40, 30, {}},
      {"odd.sxg", F::kSxg, SxgFile(37, 9), 37, 9, {}},  // rows of 18 bytes, the last pixel unstored
      {"evo256.sxg", F::kSxg, SxgFile(41, 7, 256, 64), 41, 7, {}},  // 64 colours of the 256
      {"profi.grf", F::kProfi, ProfiFile(), 512, 480, {}},
      {"trefi.bsp", F::kTrefiBorder, BspFile(true), 384, 304, {}},
      {"noborder.bsp", F::kTrefiBorder, BspFile(false), 256, 192, {}},
      {"wide.nxi", F::kNextLayer2Palette, Patterned(82432, 39), 320, 256, {}},
      {"hires.nxi", F::kNextLayer2Palette, Patterned(81952, 40), 640, 256, {}},
  };
}

// For test names: "ulaplus_scr".
inline std::string RowId(const PictureRow& row) {
  std::string id;
  for (char c : row.name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return id;
}

// The picture of a row, rows top-down, red, green, blue per pixel, decoded in flash phase 0
// with the standard palette: TZXImage's raster of the screen shown, or DecodePicture's.
inline Bytes ExpectedRgb(const PictureRow& row) {
  TZXImage image;
  Bytes bgr;
  if (row.format == PictureFormat::kScreen) {
    std::copy(row.shown.begin(), row.shown.end(), image.Data.begin());
    image.Decode();
    bgr = image.Bitmap;
  } else {
    PictureRaster raster;
    DecodePicture(row.format,
                  {.data = row.bytes.data(),
                   .size = row.bytes.size(),
                   .palette = image.Palette,
                   .flash_phase = 0},
                  &raster);
    bgr = std::move(raster.bgr);
  }
  for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  return bgr;
}

inline la_ssize_t CollectArchive(struct archive*, void* out, const void* data, size_t size) {
  auto* bytes = static_cast<Bytes*>(out);
  bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
  return static_cast<la_ssize_t>(size);
}

// A zip written by libarchive itself, its files deflated.
inline Bytes ZipOf(const std::vector<std::pair<std::string, Bytes>>& files) {
  Bytes out;
  struct archive* a = archive_write_new();
  bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
            archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
            archive_write_open2(a, &out, nullptr, CollectArchive, nullptr, nullptr) == ARCHIVE_OK;
  for (const auto& [path, data] : files) {
    if (!ok) break;
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, 1700000000, 0);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    ok = archive_write_header(a, e) == ARCHIVE_OK &&
         archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
    archive_entry_free(e);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  const std::string error = ok ? "" : archive_error_string(a) ? archive_error_string(a) : "?";
  archive_write_free(a);
  if (!ok) throw std::runtime_error("cannot write a zip: " + error);
  return out;
}

}  // namespace zxpix::test::routes
