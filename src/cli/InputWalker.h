#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/ConvertOptions.h"
#include "convert/OutputRegistry.h"
#include "sources/SourceReader.h"
#include "sources/SourceWalk.h"

namespace zxpix::cli {

// A path of "-" is standard input, whose outputs are named as a file named "stdin" would be.
inline constexpr const char* kStandardInput = "-";
inline constexpr const char* kStandardInputName = "stdin";

// Reads standard input, as far as a file of its kind is read: when its first bytes are a
// picture's (by signature, else a screen), at most kMostPictureBytes, which is all that a
// picture may use; otherwise (a tape, snapshot, disk image or archive by its signature) to its
// end within kMaxEntryBytes. False, with the reason in `error`, when it cannot be read, holds
// more than that bound, or `stop` (asked while waiting for input; may be empty) says so.
bool ReadStandardInput(const std::function<bool()>& stop, std::vector<std::uint8_t>* bytes,
                       std::string* error);

// One picture to convert, or a failure or note to report in its place.
struct InputItem {
  std::uint64_t seq = 0;  // position in the run, from 0
  SourceScreen picture;   // its source, origin and bytes; the name is set even for a failure
  std::string output;
  std::string error;  // set: the item fails with this reason and nothing is read or written
  // The same source was handed out before, as item first_seq.
  bool named_before = false;
  std::uint64_t first_seq = 0;
  std::string note;  // set: the item is skipped with this note
  // The output is another source's: `error` says so, and under --no-clobber it is a skip.
  bool clash = false;
  // An earlier picture of the same reading of the source has the same output (an archive that
  // holds two entries of one name, or a tar updated in place): this later one replaces it, as
  // extracting would, once the earlier one is reported.
  bool replaces = false;
  std::uint64_t replaced_seq = 0;
  std::string replaced_origin;  // where in the source the earlier one was, for the note
  // Input bytes that reading this item used up, for the progress line.
  std::uint64_t input_bytes = 0;
};

// Hands out the inputs of a run one at a time, in a fixed order: the paths as given and, with
// `recursive`, what a SourceWalk finds in the folders among them (GivenFolders::kWalked), a
// folder that cannot be listed as a failure in its place. Each file is read through a
// SourceReader, once, and gives one item per picture, or its failure or note. Each output is
// claimed as it is handed out, so a second input with the same output comes with an error, or,
// when it names the same source again, marked as named before (one item for the whole of a
// container or archive). Within one reading of a source, a later picture with the output of an
// earlier one is marked as replacing it. With an output directory and `recursive`, the structure
// below a given directory is recreated there; an archive's folder is made beside it or in its
// place under the output directory.
class InputWalker {
 public:
  // `paths` and `options` must outlive the walker.
  InputWalker(const std::vector<std::string>& paths, const TConvertOptions& options,
              bool recursive);
  InputWalker(const InputWalker&) = delete;
  InputWalker& operator=(const InputWalker&) = delete;

  // Fills `item` (all but seq) with the next input. False when there are no more, or once
  // `stop_requested` says so.
  bool Next(InputItem* item);

  // Asked, on the thread that calls Next, between inputs and inside the readers of each file
  // (see SourceReader::SetStop).
  void SetStop(std::function<bool()> stop_requested) { stop_ = std::move(stop_requested); }

  // Every source is read with archive names in `charset` (SourceReader::SetArchiveCharset).
  void SetArchiveCharset(std::string charset) { archive_charset_ = std::move(charset); }
  // Every source finds its tapes' screens this way (SourceReader::SetTapeScreens).
  void SetTapeScreens(TapeScreens way) { tape_screens_ = std::move(way); }

  // Reads up to `tapes` tape files ahead of the one being handed out, each on a thread of its
  // own, while the machine loads them: a tape takes the emulated Spectrum a tenth of a second
  // or more, which one thread reading every file would make the whole run wait for.
  void SetReadAhead(int tapes) { read_ahead_ = std::max(tapes, 0); }

  // The total size of the files opened so far.
  std::uint64_t BytesSeen() const { return bytes_seen_; }

 private:
  // A folder under the output directory that a walked folder's files go to, made at the
  // first of them: `error` says why it could not be, and all of them fail with it.
  struct OutputDir {
    std::string relative;  // of WalkStep
    std::string error;
  };

  // What a tape read ahead gave: each step of its reader, as Next gave it, with BytesRead then.
  struct ReadAhead {
    struct Read {
      SourceReader::Step step;
      SourceScreen picture;
      std::string message;
      std::uint64_t bytes_read;
    };
    std::future<void> done;
    std::vector<Read> reads;
    std::uint64_t file_size = 0;
  };
  struct Pending {
    WalkStep step;
    std::shared_ptr<ReadAhead> ahead;  // null: read when it is reached
  };

  bool NextItem(InputItem* item);
  // The next step of the walk, with what was read of it ahead; false at the end of the walk.
  bool NextStep(WalkStep* step, std::shared_ptr<ReadAhead>* ahead);
  // A reader of `step`'s file (of `bytes` for standard input) as every source is read.
  std::unique_ptr<SourceReader> MakeReader(const WalkStep& step,
                                           std::optional<std::vector<std::uint8_t>> bytes) const;
  // What the outputs of the file of `step` fail with ("" when nothing) for want of its folder
  // under the output directory, which is made when this is its first file.
  std::string OutputDirError(const WalkStep& step);
  // Starts reading `source`, found `relative` below a walked folder ("" or ending in '/'),
  // whose outputs fail with `output_dir_error` when that is not empty; `walked` when a walk
  // found it (SourceReader::FoundByWalk).
  // With `bytes`, the source is read from them (standard input's) instead of the file.
  void Open(WalkStep step, std::optional<std::vector<std::uint8_t>> bytes = std::nullopt,
            std::shared_ptr<ReadAhead> ahead = nullptr);
  // The next item of the open source; false when it has given all.
  bool NextFromSource(InputItem* item);
  void Claim(InputItem* item);

  const TConvertOptions& options_;
  std::string archive_charset_;
  TapeScreens tape_screens_;
  SourceWalk walk_;
  int read_ahead_ = 0;
  std::deque<Pending> pending_;  // taken from the walk ahead of the source being read
  // Those of the folders on the way down to the current file, of the path given
  // `output_dirs_given_`.
  std::vector<OutputDir> output_dirs_;
  std::size_t output_dirs_given_ = 0;
  OutputRegistry registry_;
  std::uint64_t handed_out_ = 0;
  std::function<bool()> stop_;

  struct Source {
    std::unique_ptr<SourceReader> reader;
    std::shared_ptr<ReadAhead> ahead;  // or what was read of it ahead, handed out from `next`
    std::size_t next = 0;
    std::string relative;          // of Open
    std::optional<WalkStep> step;  // until its output folder is made, at its first picture
    std::string output_dir_error;
    bool standard_input = false;
    std::uint64_t bytes_counted = 0;  // of BytesRead, already put on an item
    bool first = true;
    // The outputs claimed by this reading, with the item that holds each now and its origin.
    struct Holder {
      std::uint64_t seq;
      std::string origin;
    };
    std::unordered_map<std::string, Holder> outputs;
  };
  std::unique_ptr<Source> source_;
  std::uint64_t bytes_seen_ = 0;
  std::string made_dir_;  // the last folder made for an output, which the next ones share
};

}  // namespace zxpix::cli
