#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/RunRecord.h"
#include "output/WorkBitmap.h"

namespace zxpix {

// The layout of a contact sheet: kSheetColumns cells a row, each a thumbnail of at most
// kSheetThumbWidth x kSheetThumbHeight (a screen halved) above two lines of caption in the
// Spectrum's ROM characters, 8x8 each: the source's file name and where in it the picture was.
inline constexpr int kSheetColumns = 8;
inline constexpr int kSheetThumbWidth = 128;
inline constexpr int kSheetThumbHeight = 96;
inline constexpr int kSheetMargin = 4;
inline constexpr int kSheetCellWidth = kSheetThumbWidth + 2 * kSheetMargin;
inline constexpr int kSheetCaptionRows = 2;
inline constexpr int kSheetCellHeight =
    kSheetThumbHeight + kSheetMargin + 8 * kSheetCaptionRows + kSheetMargin;
// At most this many pictures (32 rows, 1088x3840 pixels with the note); the sheet of a larger
// run ends with a line saying how many more there were.
inline constexpr std::size_t kSheetMostPictures = 256;
// What the run keeps for the sheet (RunLog::thumbnail_side): the longer side of a screen halved.
inline constexpr int kSheetThumbSide = kSheetThumbWidth;

struct ContactSheetCounts {
  std::size_t shown = 0;
  std::size_t left_out = 0;  // distinct pictures past kSheetMostPictures
};

// Draws the sheet of the records' thumbnails, in order, at 24 bits: white captions on black.
// The distinct pictures without a kept thumbnail beyond the cap are counted in the last line.
WorkBitmap DrawContactSheet(const std::vector<RunRecord>& records, std::size_t distinct_pictures,
                            ContactSheetCounts* counts);

// Draws it and writes it as a PNG at `path`, appearing only when complete. Throws ConvertError.
ContactSheetCounts WriteContactSheet(const std::vector<RunRecord>& records,
                                     std::size_t distinct_pictures, const std::string& path);

}  // namespace zxpix
