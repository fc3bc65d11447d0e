#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sources/SourceReader.h"
#include "sources/SourceWalk.h"

namespace zxpix {

// Steps of the progress bar while a selection is listed.
inline constexpr int kListingSteps = 1000;

// What listing a selection needs of the window, between the slices it is read in. The desktop
// window implements it with its list and status bar; tests implement it with a script.
class ListingOps {
 public:
  virtual ~ListingOps() = default;

  // Rows for the pictures found since the last call, in the order they were found.
  virtual void AddRows(std::vector<SourceScreen> pictures) = 0;
  // Where the listing is, `step` of kListingSteps, and what the status bar says of it.
  virtual void ShowListingProgress(int step, const std::string& status) = 0;
  // Lets the window handle what is pending; false when the listing is to be given up.
  virtual bool ListingGoesOn() = 0;
};

// What a selection said of its files.
struct SourceListing {
  std::size_t pictures = 0;
  // What could not be read, one line each ("PATH: reason"), for the closing box of a run.
  std::vector<std::string> problems;
  // What the status bar's tooltip lists: each problem and each warning, in order.
  std::vector<std::string> messages;
};

// Lists the pictures that the files of `walk` hold (each read as a file the walk found) into
// rows; a folder of it that cannot be listed is a problem in its place. Every `slice_ms`
// milliseconds the rows found so far are added and the window is let go on; false when it gave
// the listing up. Paths are bytes, here and in every text made of them.
bool ListSources(const std::vector<WalkStep>& walk, int slice_ms, ListingOps& ops,
                 SourceListing* listing);

// What the status bar says of a listing: the first message, and as its tail how many more
// there are and the pictures listed.
std::pair<std::string, std::string> ListingSummary(const SourceListing& listing);

// What items named to the window give it to list, in order: a folder is walked as zxpix-convert
// -r walks it (SourceWalk), spelled from the root (GivenFolders::kWalkedFromRoot), with each
// folder in it that cannot be listed in its place. Any other item is kept as it is, to be read
// or named as unreadable when it is listed.
std::vector<WalkStep> WalkSelection(const std::vector<std::string>& items);

}  // namespace zxpix
