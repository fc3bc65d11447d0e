#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/InputWalker.h"
#include "cli/RunReport.h"
#include "cli/StopSignal.h"
#include "cli/UniqueImages.h"
#include "convert/ConvertOptions.h"
#include "convert/PictureFrames.h"
#include "convert/RunRecord.h"
#include "output/WorkBitmap.h"
#include "zx/ZXImage.h"

namespace zxpix::cli {

struct BatchSettings {
  int jobs = 1;
  bool no_clobber = false;
  bool quiet = false;
  bool recursive = false;
  bool progress = false;  // redraw the progress line while the run goes on
  bool one_file = false;  // a single file named that is no container: run on the calling thread
  // The one image goes to standard output (-o -); a second picture fails. Run on the calling
  // thread, as one_file.
  bool to_stdout = false;
  // --unique: an image whose bytes an earlier picture's image has is not written, and its
  // picture is noted as a duplicate of that one (counted as skipped).
  bool unique = false;
  // --report: a line for every item reported; must outlive the run. Null: none.
  RunReport* report = nullptr;
  // The total size of the named files when known before the walk (no directories), or 0.
  std::uint64_t known_total_bytes = 0;
  RunLog* log = nullptr;  // when set, given a record of each item as it is reported
};

struct BatchCounts {
  std::uint64_t converted = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  bool out_of_memory = false;  // the walk or every worker ran out: the run stopped before its end
};

// Converts the walker's inputs on `settings.jobs` threads, each with its own screen and working
// raster, and reports each file in input order through the console whatever the number of jobs.
// Inputs are taken from the walker only as fast as they are converted, and a file is never more
// than a fixed window ahead of the oldest one still unreported, so memory does not grow with
// the number of files. The files waiting hold at most a window of items and kMaxQueuedBytes of
// picture bytes between them (one item always passes), and the pictures being converted at most
// a budget of bytes, reckoned from each picture's size and the options (one picture always
// goes on, alone if it needs more). A signal stops the taking of new files,
// and the reading of the one being read; those in progress finish. A single file named is
// converted on the calling thread.
class BatchRun {
 public:
  // Every argument must outlive the run.
  BatchRun(const TConvertOptions& options, const BatchSettings& settings, InputWalker& inputs,
           Console& console, StopSignal& stop);
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  // Runs to the end or to a signal; returns what became of the files reported.
  BatchCounts Run();

 private:
  enum class Outcome : std::uint8_t { kConverted, kSkipped, kFailed };
  struct Result {
    Outcome outcome = Outcome::kConverted;
    std::string text;               // lines to print, possibly none
    std::uint64_t input_bytes = 0;  // of the item, for the progress line
    // Set when memory ran out: printed as its failure without any allocation.
    std::string out_of_memory_source;
    // The image written replaced one converted earlier in the run, which counts as skipped.
    bool replaced_converted = false;
    // For the report: what the item was, and why it went as it did (a warning too).
    std::string source, origin, output, reason;
    bool duplicate = false;
    // Of --unique: the image written but not yet in place, and what Deliver needs to place it.
    struct Unique {
      std::unique_ptr<AtomicFile> file;
      ImageDigest digest{};
      bool overwrite = true;
      bool replaces = false;
      std::string label;
    };
    std::unique_ptr<Unique> unique;
    RunRecord record;  // for settings_.log
  };

  // What a worker converts with, kept from picture to picture.
  struct Workspace {
    explicit Workspace(TPixelDepth depth);
    // Starts afresh, giving back the memory of the last picture.
    void Shed();

    std::unique_ptr<TZXImage> screen;  // not movable: held by pointer to be replaced
    WorkBitmap bitmap;
    const TPixelDepth depth;
  };

  // A share of the work budget, waited for and held while a picture is read, drawn and
  // written.
  class WorkHold {
   public:
    WorkHold(BatchRun& run, std::uint64_t bytes);
    ~WorkHold();
    WorkHold(const WorkHold&) = delete;
    WorkHold& operator=(const WorkHold&) = delete;

    // Holds `bytes` instead, once the picture's size is known: less at once, more after
    // giving back what is held and waiting.
    void Settle(std::uint64_t bytes);

   private:
    void Take(std::uint64_t bytes);
    void Give();

    BatchRun& run_;
    std::uint64_t bytes_ = 0;
  };

  BatchCounts RunHere();
  bool TakeNext(InputItem* item);
  void Produce();
  // Whether the inputs ended (rather than the run stopping).
  bool ProduceAll();
  void Work();
  void WorkOn(Workspace& space);
  // Converts one item; running out of memory fails it alone.
  Result ConvertItem(InputItem& item, Workspace& space);
  bool ConvertedBefore(std::uint64_t seq);
  void Convert(const InputItem& item, Workspace& space, Result* result);
  // Of --unique: writes the image, unnamed, into result->unique, which Deliver puts in place,
  // in input order, unless an earlier picture wrote the same bytes.
  void WriteUnique(const InputItem& item, PictureFrames& frames, Workspace& space, bool overwrite,
                   Result* result);
  // Puts the image of `r` in place, or says whose image it repeats; under mu_.
  void PlaceUnique(Result& r);
  void AddToReport(const Result& r);
  // Fills the record of a picture about to be written as `frames` from `bitmap`.
  void NoteWritten(const InputItem& item, PictureFormat format, const PictureFrames& frames,
                   const WorkBitmap& bitmap, RunRecord* record) const;
  void Deliver(std::uint64_t seq, Result&& result);

  const TConvertOptions& options_;
  const TConvertOptions unscaled_options_;  // options_ at scale 1
  const BatchSettings settings_;
  InputWalker& inputs_;
  Console& console_;
  StopSignal& stop_;
  const std::size_t window_;

  std::mutex mu_;
  std::condition_variable can_produce_;
  std::condition_variable can_work_;
  std::condition_variable can_hold_;
  std::uint64_t held_bytes_ = 0;  // of the work budget, by the pictures in hand
  std::deque<InputItem> queue_;
  std::size_t queued_bytes_ = 0;  // of the pictures in queue_
  bool inputs_done_ = false;
  bool walk_ended_ = false;  // the walk's thread reached the end of the inputs
  bool stopping_ = false;
  std::uint64_t produced_ = 0;
  std::uint64_t bytes_seen_ = 0;  // of the files the walk has opened
  std::uint64_t bytes_done_ = 0;  // of the items reported
  std::uint64_t next_to_report_ = 0;
  int workers_running_ = 0;
  // Results waiting for an earlier file, indexed by seq modulo the window.
  std::vector<Result> pending_;
  std::vector<bool> pending_ready_;
  // Whether each file reported so far was converted, for a source named again later.
  std::vector<bool> converted_;
  // Of to_stdout: the picture whose image standard output holds, once written.
  std::string stdout_label_;
  // Of --unique: the picture that wrote each image first, and the image, by its bytes' hash.
  struct FirstImage {
    std::string label;
    std::string output;
  };
  std::map<ImageDigest, FirstImage> first_images_;
  bool worker_out_of_memory_ = false;
  bool walk_out_of_memory_ = false;
  BatchCounts counts_;
};

}  // namespace zxpix::cli
