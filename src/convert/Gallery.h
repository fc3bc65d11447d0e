#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/RunRecord.h"

namespace zxpix {

struct GalleryCounts {
  std::size_t tiles = 0;     // distinct pictures shown
  std::size_t problems = 0;  // items skipped or failed, listed with their reasons
};

// Makes a web page of a run in `dir` (created with its parents when missing): index.html, the
// page's own script and style (gallery.js, gallery.css) and the run's data (data.js, loaded by
// a script tag so that the page works opened from disk, where a script may not fetch files).
// Each picture written is a tile that links its image by a path relative to `dir`; pictures of
// the same pixels (RunRecord::pixels_hash) are one tile naming every source. Tiles are grouped
// by where they came from: the folder of a plain file, the container, the entry of an archive.
// Each file appears only when complete. Throws ConvertError naming the file that could not be
// written.
GalleryCounts WriteGallery(const std::vector<RunRecord>& records, const std::string& dir);

// The group a record's tile goes in and where in that group it was: ("pics", "a.scr") for
// pics/a.scr, ("x.tzx", "block 2") for block 2 of x.tzx, ("t.zip › Games/A/x.tzx", "block 2")
// for block 2 of an entry of t.zip.
struct GalleryPlace {
  std::string group;
  std::string where;
};
GalleryPlace PlaceOf(const std::string& source, const std::string& origin);

}  // namespace zxpix
