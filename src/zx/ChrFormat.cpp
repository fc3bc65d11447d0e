#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

constexpr std::size_t kChrHeaderBytes = 7;  // "chr$", width and height in cells, bytes a cell

// From one description; no real file found.
// A chr$ picture's cells, row by row, each `cell_bytes` long: 8 bitmap bytes top first and then
// the attribute, twice over for two frames. Cells of 8 bytes have no attribute.
RowSource ChrRows(const std::uint8_t* cells, int width, int cell_bytes, int frame) {
  return [=](int y, std::uint8_t* bits, std::uint8_t* attrs) {
    const std::uint8_t* cell =
        cells + static_cast<std::size_t>(cell_bytes) * width * (y / 8) + 9 * frame;
    for (int x = 0; x < width; ++x, cell += cell_bytes) {
      bits[x] = cell[y % 8];
      attrs[x] = cell_bytes == 8 ? kPlainAttribute : cell[8];
    }
  };
}

}  // namespace

std::string ChrProblem(const std::uint8_t* data, std::size_t size, std::string_view) {
  const char* what = FormatName(PictureFormat::kChr);
  if (size < kChrHeaderBytes)
    return std::to_string(size) + " bytes; a " + what + " has a header of " +
           std::to_string(kChrHeaderBytes);
  if (std::memcmp(data, "chr$", 4) != 0)
    return std::string("the header does not begin with \"chr$\" as a ") + what + "'s does";
  const int width = data[4], height = data[5], cell_bytes = data[6];
  if (cell_bytes != 8 && cell_bytes != 9 && cell_bytes != 18)
    return "cells of " + std::to_string(cell_bytes) + " bytes in the header; a " + what +
           " has cells of 8, 9 or 18";
  const std::string cells = std::to_string(width) + "x" + std::to_string(height) + " cells";
  // An empty picture has nothing to show and no image file can hold it.
  if (width == 0 || height == 0)
    return "the header asks for " + cells + "; a " + what + " has at least one";
  const std::size_t expected =
      kChrHeaderBytes + static_cast<std::size_t>(width) * height * cell_bytes;
  if (size != expected)
    return std::to_string(size) + " bytes; a " + what + " whose header asks for " + cells + " of " +
           std::to_string(cell_bytes) + " bytes has 7 + " + std::to_string(width) + "*" +
           std::to_string(height) + "*" + std::to_string(cell_bytes) + " = " +
           std::to_string(expected);
  return {};
}

void DecodeChr(const DecodeInput& in, PictureRaster* out) {
  const int width = in.data[4], height = in.data[5], cell_bytes = in.data[6];
  const std::uint8_t* cells = in.data + kChrHeaderBytes;
  // Cells of 18 bytes hold two frames, mixed as a gigascreen's are.
  const RowSource second = ChrRows(cells, width, cell_bytes, 1);
  Allocate(8 * width, 8 * height, out);
  PaintFrames(ChrRows(cells, width, cell_bytes, 0), cell_bytes == 18 ? &second : nullptr, in.frames,
              width, 8 * height, SpectrumColours(in.palette, in.flash_phase), out);
}

bool ChrFlashes(const std::uint8_t* data, std::size_t size) {
  const int cell_bytes = data[6];
  if (cell_bytes == 8) return false;
  // Every 9th byte from the 9th is an attribute, in cells of one frame or two.
  return AnyFlashes(data + kChrHeaderBytes + 8, size - kChrHeaderBytes - 8, 9);
}

}  // namespace zxpix::formats
