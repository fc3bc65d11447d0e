#pragma once

#include <string>
#include <vector>

#include "convert/RunRecord.h"

namespace zxpix {

// The records of images written by an earlier run, for a gallery of them alone: every .png,
// .jpg, .jpeg and .bmp (any letter case) among `paths` and, for a folder, below it in name
// order (symlinked folders not entered). Each is named back to its source as the run named it:
// pics/x.tzx.2.png is picture 2 of pics/x.tzx, pics/a.scr.png is pics/a.scr; its size is read
// from its header, and whether it animates (a PNG with an acTL chunk). Pictures of the same
// bytes share a pixels hash. A file that cannot be read or is no image of those kinds is a
// failure with its reason, as is a path that does not exist.
std::vector<RunRecord> RecordsOfImages(const std::vector<std::string>& paths);

}  // namespace zxpix
