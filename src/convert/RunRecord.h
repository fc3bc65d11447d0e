#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "output/PngWriter.h"
#include "output/WorkBitmap.h"

namespace zxpix {

enum class RunOutcome : std::uint8_t { kConverted, kSkipped, kFailed };

// The same sum over any bytes: an image file's, for images read back.
std::uint64_t BytesHash(const void* data, std::size_t size);

// A small copy of a picture written, 24-bit rows top-down (blue, green, red).
struct RunThumbnail {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;
};

// What became of one item of a run: a picture written, or a source (or a picture of it) that was
// skipped or failed, with the reason.
struct RunRecord {
  RunOutcome outcome = RunOutcome::kConverted;
  std::string source;  // the file named or walked
  std::string origin;  // where in it: "block 3", "Games/A/x.tzx, block 2"; empty for itself
  std::string output;  // the image written (kConverted), as the run named it
  std::string reason;  // why it was skipped or failed
  std::string format;  // the picture format's key: "screen", "gigascreen"
  int width = 0;       // of the image written
  int height = 0;
  bool animated = false;
  // Of the pixels written (every frame's count and delays, the first frame's raster): equal
  // for pictures drawn the same.
  std::uint64_t pixels_hash = 0;
  RunThumbnail thumbnail;  // empty unless the log keeps thumbnails and this one is kept
};

// A failure that is not of a picture read: a folder that cannot be listed, memory run out.
inline RunRecord FailureRecord(std::string source, std::string reason) {
  RunRecord r;
  r.outcome = RunOutcome::kFailed;
  r.source = std::move(source);
  r.reason = std::move(reason);
  return r;
}

// The records of a run in input order, filled by the run as it reports each item.
struct RunLog {
  // Thumbnails of at most this side are made of the pictures written, and kept for the first
  // `thumbnail_cap` pictures of distinct pixels; 0: none.
  int thumbnail_side = 0;
  std::size_t thumbnail_cap = 0;

  std::vector<RunRecord> records;
  std::size_t thumbnails_kept = 0;
  std::size_t distinct_pictures = 0;

  // Appends `record`; its thumbnail is dropped when it repeats an earlier picture or the cap
  // is reached.
  void Add(RunRecord&& record) {
    if (record.outcome == RunOutcome::kConverted) {
      const bool fresh = hashes_.insert(record.pixels_hash).second;
      distinct_pictures += fresh ? 1 : 0;
      if (!fresh || thumbnails_kept >= thumbnail_cap)
        record.thumbnail = {};
      else if (!record.thumbnail.bgr.empty())
        ++thumbnails_kept;
    }
    records.push_back(std::move(record));
  }

 private:
  std::unordered_set<std::uint64_t> hashes_;
};

// The pixels hash of a picture whose first frame is `bitmap` and whose frames are shown for
// `delays` (empty for a still picture).
std::uint64_t PixelsHash(const WorkBitmap& bitmap, const std::vector<FrameDelay>& delays);

// A copy of `bitmap` of at most `side` x `side` pixels, each the average of the area it covers.
RunThumbnail MakeThumbnail(const WorkBitmap& bitmap, int side);

}  // namespace zxpix
