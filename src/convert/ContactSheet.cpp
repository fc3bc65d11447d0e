#include "convert/ContactSheet.h"

#include <algorithm>
#include <string_view>

#include "output/PngWriter.h"
#include "zx/SpectrumFont.h"

namespace zxpix {
namespace {

constexpr int kGlyphSide = 8;
constexpr int kCaptionChars = kSheetThumbWidth / kGlyphSide;
constexpr std::uint8_t kInk = 0xFF;  // white on the black the raster starts with

void PutPixel(WorkBitmap& sheet, int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  std::uint8_t* p = sheet.RowAddress(y) + 3 * static_cast<std::size_t>(x);
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

// Draws up to `chars` characters of `text` from (x, y), the ROM's glyph of each printable ASCII
// byte, '?' for any other; a text too long keeps its end, which names the file, after a '.'.
void DrawText(WorkBitmap& sheet, int x, int y, std::string_view text, std::size_t chars) {
  std::string shown(text);
  if (shown.size() > chars) shown = "." + shown.substr(shown.size() - chars + 1);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    const formats::Glyph& glyph = formats::kSpectrumFont[(c >= 32 && c < 128 ? c : '?') - 32];
    for (int row = 0; row < kGlyphSide; ++row)
      for (int col = 0; col < kGlyphSide; ++col)
        // Bit 7 is the leftmost pixel.
        if (glyph[row] & (0x80 >> col))
          PutPixel(sheet, x + static_cast<int>(i) * kGlyphSide + col, y + row, kInk, kInk, kInk);
  }
}

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

WorkBitmap DrawContactSheet(const std::vector<RunRecord>& records, std::size_t distinct_pictures,
                            ContactSheetCounts* counts) {
  std::vector<const RunRecord*> kept;
  for (const RunRecord& r : records)
    if (!r.thumbnail.bgr.empty() && kept.size() < kSheetMostPictures) kept.push_back(&r);
  counts->shown = kept.size();
  counts->left_out = distinct_pictures > kept.size() ? distinct_pictures - kept.size() : 0;

  const int rows =
      std::max<int>(1, (static_cast<int>(kept.size()) + kSheetColumns - 1) / kSheetColumns);
  const int note = counts->left_out > 0 || kept.empty() ? kGlyphSide + 2 * kSheetMargin : 0;
  WorkBitmap sheet;
  sheet.SetSize(kSheetColumns * kSheetCellWidth, rows * kSheetCellHeight + note);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const RunRecord& r = *kept[k];
    const int x0 = static_cast<int>(k % kSheetColumns) * kSheetCellWidth + kSheetMargin;
    const int y0 = static_cast<int>(k / kSheetColumns) * kSheetCellHeight + kSheetMargin;
    // Centred in its box.
    const int w = std::min(r.thumbnail.width, kSheetThumbWidth);
    const int h = std::min(r.thumbnail.height, kSheetThumbHeight);
    const int dx = x0 + (kSheetThumbWidth - w) / 2, dy = y0 + (kSheetThumbHeight - h) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p =
            r.thumbnail.bgr.data() + 3 * (static_cast<std::size_t>(y) * r.thumbnail.width + x);
        PutPixel(sheet, dx + x, dy + y, p[0], p[1], p[2]);
      }
    const int text_y = y0 + kSheetThumbHeight + kSheetMargin;
    DrawText(sheet, x0, text_y, FileName(r.source), kCaptionChars);
    DrawText(sheet, x0, text_y + kGlyphSide, r.origin, kCaptionChars);
  }
  if (note > 0) {
    const std::string text =
        kept.empty() ? "No pictures."
                     : "And " + std::to_string(counts->left_out) + " more pictures not shown.";
    DrawText(sheet, kSheetMargin, rows * kSheetCellHeight + kSheetMargin, text,
             static_cast<std::size_t>(sheet.Width() / kGlyphSide - 1));
  }
  return sheet;
}

ContactSheetCounts WriteContactSheet(const std::vector<RunRecord>& records,
                                     std::size_t distinct_pictures, const std::string& path) {
  ContactSheetCounts counts;
  const WorkBitmap sheet = DrawContactSheet(records, distinct_pictures, &counts);
  TPNGFile png;
  png.Assign(sheet);
  png.SaveToFile(path);
  return counts;
}

}  // namespace zxpix
