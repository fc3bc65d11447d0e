#include "convert/Listing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace zxpix {
namespace {

// The name after the last slash.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ScreensListed(std::size_t screens) {
  return screens == 1 ? "1 screen listed" : std::to_string(screens) + " screens listed";
}

}  // namespace

bool ListSources(const std::vector<WalkStep>& walk, int slice_ms, ListingOps& ops,
                 SourceListing* listing) {
  using Clock = std::chrono::steady_clock;
  // Pictures found since the rows were last added.
  std::vector<SourceScreen> found;
  const auto add_rows = [&] {
    listing->pictures += found.size();
    ops.AddRows(std::exchange(found, {}));
  };
  Clock::time_point slice = Clock::now();
  for (std::size_t k = 0; k < walk.size(); ++k) {
    const std::string& path = walk[k].path;
    if (walk[k].error != 0) {
      const std::string reason = std::generic_category().message(walk[k].error);
      listing->problems.push_back(path + ": " + reason);
      listing->messages.push_back("Cannot read " + path + ": " + reason);
      continue;
    }
    SourceReader reader(path);
    // Folders given to the window are walked into this list too: an ordinary file among them
    // that shares a picture's extension (a C source beside .c text screens) is passed over.
    reader.FoundByWalk();
    SourceScreen picture;
    std::string message;
    for (;;) {
      const SourceReader::Step step = reader.Next(&picture, &message);
      if (step == SourceReader::Step::kEnd) break;
      if (step == SourceReader::Step::kScreen) {
        found.push_back(std::move(picture));
      } else if (step == SourceReader::Step::kProblem) {
        listing->problems.push_back(path + ": " + message);
        listing->messages.push_back("Cannot read " + path + ": " + message);
      } else {
        listing->messages.push_back(path + ": " + message);
      }
      if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - slice).count() <
          slice_ms)
        continue;
      add_rows();
      const std::uint64_t size = reader.FileSize();
      const double part =
          size == 0 ? 0.0 : std::min(1.0, static_cast<double>(reader.BytesRead()) / size);
      ops.ShowListingProgress(
          static_cast<int>((k + part) * kListingSteps / walk.size()),
          "Reading " + std::to_string(k + 1) + " of " + std::to_string(walk.size()) + " files, " +
              std::to_string(listing->pictures) + " screens so far: " + FileName(path));
      if (!ops.ListingGoesOn()) return false;
      slice = Clock::now();
    }
  }
  add_rows();
  return true;
}

std::pair<std::string, std::string> ListingSummary(const SourceListing& listing) {
  const std::vector<std::string>& messages = listing.messages;
  if (messages.empty()) return {ScreensListed(listing.pictures), {}};
  std::string tail = "; " + ScreensListed(listing.pictures);
  if (messages.size() > 1)
    tail.insert(0, " (and " + std::to_string(messages.size() - 1) + " more)");
  return {messages.front(), tail};
}

std::vector<WalkStep> WalkSelection(const std::vector<std::string>& items) {
  SourceWalk walk(items, GivenFolders::kWalkedFromRoot);
  std::vector<WalkStep> steps;
  for (WalkStep step; walk.Next(&step);) steps.push_back(std::move(step));
  return steps;
}

}  // namespace zxpix
