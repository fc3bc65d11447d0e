#include "cli/BatchRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "cli/CommandLine.h"
#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/Error.h"
#include "zx/Formats.h"

namespace zxpix::cli {
namespace {

constexpr int kProgressIntervalMs = 200;
// Pictures are small (a screen keeps 7040 bytes at most, others rarely more than 50 KB, though
// up to kMostPictureBytes), so this holds many of them while keeping the run's memory bounded.
constexpr std::size_t kMaxQueuedBytes = 16 << 20;

// What the workers' pictures may hold at once, rasters and images in the making. One picture
// that needs more is converted alone.
constexpr std::uint64_t kWorkBudgetBytes = 128 << 20;

// What converting a picture of `small_pixels`, enlarged to `pixels`, holds at most: its 24-bit
// raster drawn small, then per enlarged pixel a palette PNG's packed rows and their two parses,
// or a JPEG's compressed bytes; a progressive JPEG, whose coefficients libjpeg keeps whole,
// more.
std::uint64_t WorkBytes(std::uint64_t small_pixels, std::uint64_t pixels, bool progressive) {
  constexpr std::uint64_t kSmallBytesPerPixel = 4, kBytesPerPixel = 3,
                          kProgressiveBytesPerPixel = 7;
  return kSmallBytesPerPixel * small_pixels +
         (progressive ? kProgressiveBytesPerPixel : kBytesPerPixel) * pixels;
}

bool Progressive(const TConvertOptions& options) {
  return options.Format == fmtJPG && options.JpegProgressive;
}

std::uint64_t WorkBytes(const TZXImage& screen, const TConvertOptions& small,
                        const TConvertOptions& options) {
  return WorkBytes(RenderedPixels(screen, small), RenderedPixels(screen, options),
                   Progressive(options));
}

// The same for a picture not yet read: a screen's size, and an animation's (of screens), is
// known; another's, from its size in bytes, is at most 8 pixels a byte (a bitmap of one bit a
// pixel) and at least a screen with a border as wide as a border screen's, which some short
// formats draw (a text screen, a ZX81 screen).
std::uint64_t WorkBytesBefore(const SourceScreen& picture, const TConvertOptions& options) {
  constexpr std::uint64_t kLeastPixels = 384 * 304, kPixelsPerByte = 8;
  std::uint64_t small = 0;
  if (picture.format == PictureFormat::kScreen || FormatRowOf(picture.format).delays) {
    small = static_cast<std::uint64_t>(kScreenWidth + (options.BorderOn ? 2 * kBorderWidth : 0)) *
            (kScreenHeight + (options.BorderOn ? 2 * kBorderHeight : 0));
  } else {
    const std::uint64_t bytes =
        picture.bytes ? picture.bytes->size() : picture.listed_size.value_or(kMostPictureBytes);
    small = std::max(kLeastPixels, kPixelsPerByte * bytes);
  }
  const auto scale = static_cast<std::uint64_t>(std::max(options.Scale, 1));
  return WorkBytes(small, small * scale * scale, Progressive(options));
}

// A worker keeps the screen and raster of a picture that needs no more than this for the next;
// with other workers, those of a larger one are given back, so that idle workers do not hold
// them.
constexpr std::uint64_t kKeptBytes = 4 << 20;

std::size_t PictureBytes(const InputItem& item) {
  return item.picture.bytes ? item.picture.bytes->capacity() : 0;
}

void AddLine(const std::string& path, const std::string& text, std::string* lines) {
  *lines += kProgramName;
  *lines += ": ";
  AppendPrintable(path, lines);
  *lines += ": ";
  AppendPrintable(text, lines);
  *lines += '\n';
}

// Standard output as a sink, buffered: the writers give it small pieces.
class StdoutSink : public ByteSink {
 public:
  void Write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (buffer_.size() + size > kBufferBytes) Flush();
    if (size >= kBufferBytes) return Put(p, size);
    buffer_.insert(buffer_.end(), p, p + size);
  }
  void Flush() {
    Put(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBufferBytes = 64 << 10;

  static void Put(const std::uint8_t* p, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw ConvertError("standard output", kStreamWriteError,
                           std::generic_category().message(n < 0 ? errno : EIO));
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  std::vector<std::uint8_t> buffer_;
};

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

BatchRun::BatchRun(const TConvertOptions& options, const BatchSettings& settings,
                   InputWalker& inputs, Console& console, StopSignal& stop)
    : options_(options),
      unscaled_options_([&] {
        TConvertOptions unscaled = options;
        unscaled.Scale = 1;
        return unscaled;
      }()),
      settings_(settings),
      inputs_(inputs),
      console_(console),
      stop_(stop),
      window_(std::max<std::size_t>(64, 4 * static_cast<std::size_t>(settings.jobs))),
      pending_(window_),
      pending_ready_(window_, false) {}

BatchCounts BatchRun::Run() {
  // One picture needs no thread: starting two and letting them go cost a third of a one-file
  // run. Any more keep the walk on its own thread, where it overlaps the work.
  if (settings_.one_file || settings_.to_stdout) return RunHere();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(settings_.jobs) + 1);
  auto stop_and_join = [&] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    can_produce_.notify_all();
    can_work_.notify_all();
    for (std::thread& t : threads) t.join();
  };
  bool no_thread = false;
  try {
    const StopSignal::Blocker block;
    try {
      threads.emplace_back(&BatchRun::Produce, this);
    } catch (const std::system_error&) {
      // Near a limit on memory or processes not even one thread may start: the run goes on
      // here rather than ending before its first file.
      no_thread = true;
    }
    for (int i = 0; !no_thread && i < settings_.jobs; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        ++workers_running_;
      }
      try {
        threads.emplace_back(&BatchRun::Work, this);
      } catch (const std::exception&) {  // no thread or no memory for one
        std::lock_guard<std::mutex> lock(mu_);
        --workers_running_;
        // Fewer workers will do; with none, this thread works once the walk has stopped.
        no_thread = workers_running_ == 0;
        break;
      }
    }
  } catch (...) {
    stop_and_join();
    throw;
  }
  if (no_thread) {
    stop_and_join();
    return RunHere();
  }

  for (;;) {
    stop_.Wait(settings_.progress ? kProgressIntervalMs : -1);
    std::uint64_t done, bytes_done, bytes_total;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!stopping_ && stop_.Received() != 0) {
        stopping_ = true;
        can_produce_.notify_all();
        can_work_.notify_all();
      }
      if (workers_running_ == 0) break;
      done = counts_.converted + counts_.skipped + counts_.failed;
      bytes_done = bytes_done_;
      // Until the walk ends, only the sizes of the files named are known in advance.
      bytes_total = inputs_done_ ? bytes_seen_ : settings_.known_total_bytes;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (settings_.progress) console_.ShowProgress(done, bytes_done, bytes_total, elapsed.count());
  }
  stop_and_join();
  counts_.out_of_memory =
      walk_out_of_memory_ ||
      (worker_out_of_memory_ && (!inputs_done_ || !queue_.empty() || next_to_report_ < produced_));
  return counts_;
}

BatchCounts BatchRun::RunHere() {
  Workspace space(options_.PixelDepth);
  InputItem item;
  // A signal lets the picture in hand finish, as on the threads.
  while (stop_.Received() == 0) {
    // What a walk's thread queued before no worker could start comes first, in its order.
    if (!queue_.empty()) {
      item = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= PictureBytes(item);
    } else {
      if (walk_ended_) break;
      try {
        if (!TakeNext(&item)) break;
      } catch (const std::bad_alloc&) {
        walk_out_of_memory_ = true;
        break;
      }
      item.seq = produced_++;
    }
    Deliver(item.seq, ConvertItem(item, space));
  }
  counts_.out_of_memory = walk_out_of_memory_;
  return counts_;
}

void BatchRun::Produce() {
  bool ended = true;
  try {
    ended = ProduceAll();
  } catch (const std::bad_alloc&) {
    // The walk cannot go on; what was listed is still converted.
    std::lock_guard<std::mutex> lock(mu_);
    walk_out_of_memory_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    inputs_done_ = true;
    walk_ended_ = ended;
  }
  can_work_.notify_all();
}

bool BatchRun::TakeNext(InputItem* item) {
  try {
    return inputs_.Next(item);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // Nothing after this point can be listed in a known order, so the list ends here.
    const std::string line = std::string(kProgramName) + ": " + Printable(e.what()) + "\n";
    std::lock_guard<std::mutex> lock(mu_);
    ++counts_.failed;
    if (settings_.log) settings_.log->Add(FailureRecord("", e.what()));
    console_.Print(line);
    if (settings_.report != nullptr) settings_.report->Add({{}, {}, "failed", 0, {}, e.what()});
    return false;
  }
}

bool BatchRun::ProduceAll() {
  InputItem item;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // A full queue is refilled from half, to wake this thread once per many files.
      if (queue_.size() >= window_ || queued_bytes_ >= kMaxQueuedBytes)
        can_produce_.wait(lock, [&] {
          return stopping_ ||
                 (queue_.size() <= window_ / 2 && queued_bytes_ <= kMaxQueuedBytes / 2);
        });
      if (stopping_) return false;
    }
    if (!TakeNext(&item)) return true;
    {
      // Queued even when the run is stopping: a run left without workers goes on from the queue.
      std::lock_guard<std::mutex> lock(mu_);
      bytes_seen_ = inputs_.BytesSeen();
      item.seq = produced_;
      queued_bytes_ += PictureBytes(item);
      queue_.push_back(std::move(item));
      ++produced_;
    }
    can_work_.notify_one();
  }
}

void BatchRun::Work() {
  try {
    Workspace space(options_.PixelDepth);
    WorkOn(space);
  } catch (const std::bad_alloc&) {
    // Without its screen and raster a worker can do nothing; the others carry on.
    std::lock_guard<std::mutex> lock(mu_);
    worker_out_of_memory_ = true;
  }
  bool last;
  {
    std::lock_guard<std::mutex> lock(mu_);
    last = --workers_running_ == 0;
  }
  if (last) stop_.Wake();
}

void BatchRun::WorkOn(Workspace& space) {
  InputItem item;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // Only the oldest unreported file and those less than a window after it may start.
      can_work_.wait(lock, [&] {
        return stopping_ ||
               (queue_.empty() ? inputs_done_ : queue_.front().seq < next_to_report_ + window_);
      });
      if (stopping_ || queue_.empty()) break;
      item = std::move(queue_.front());
      queue_.pop_front();
      const std::size_t before = queued_bytes_;
      queued_bytes_ -= PictureBytes(item);
      if (queue_.size() == window_ / 2 ||
          (before > kMaxQueuedBytes / 2 && queued_bytes_ <= kMaxQueuedBytes / 2))
        can_produce_.notify_one();
    }
    Deliver(item.seq, ConvertItem(item, space));
  }
}

BatchRun::Result BatchRun::ConvertItem(InputItem& item, Workspace& space) {
  Result result;
  result.input_bytes = item.input_bytes;
  try {
    Convert(item, space, &result);
  } catch (const std::bad_alloc&) {
    result.outcome = Outcome::kFailed;
    result.text.clear();
    result.out_of_memory_source = std::move(item.picture.source);  // moved, not copied
  }
  if (settings_.log) {
    result.record.outcome = result.outcome == Outcome::kConverted ? RunOutcome::kConverted
                            : result.outcome == Outcome::kSkipped ? RunOutcome::kSkipped
                                                                  : RunOutcome::kFailed;
    result.record.source = item.picture.source;
    result.record.origin = item.picture.origin;
  }
  return result;
}

// Waits until the earlier item `seq` has been reported, and returns whether it was converted:
// converting both at once would write one file twice.
bool BatchRun::ConvertedBefore(std::uint64_t seq) {
  std::unique_lock<std::mutex> lock(mu_);
  // Items start in order and every started one is reported, so this wait ends.
  can_work_.wait(lock, [&] { return next_to_report_ > seq; });
  return converted_[seq];
}

void BatchRun::Convert(const InputItem& item, Workspace& space, Result* result) {
  // A picture from a container is named by where in it it was.
  const std::string label = item.picture.Label();
  if (settings_.report != nullptr) {
    result->source = item.picture.source;
    result->origin = item.picture.origin;
    result->output = item.output;
  }
  const auto fail = [&](const std::string& reason) {
    result->outcome = Outcome::kFailed;
    result->reason = reason;
    result->record.reason = reason;
    AddLine(label, reason, &result->text);
  };
  if (!item.error.empty()) {
    // Under --no-clobber the earlier file's image is one more that is kept.
    if (item.clash && settings_.no_clobber) {
      result->outcome = Outcome::kSkipped;
      result->reason = "skipped, " + item.output + " is the output of an earlier file";
      if (!settings_.quiet) AddLine(label, result->reason, &result->text);
      result->record.reason = item.output + " is the output of an earlier file";
      return;
    }
    if (!settings_.recursive && IsDirectory(item.picture.source))
      return fail(item.error + " (use -r to convert the screen files in it)");
    return fail(item.error);
  }
  if (!item.note.empty()) {
    result->outcome = Outcome::kSkipped;
    result->reason = item.note;
    result->record.reason = item.note;
    if (!settings_.quiet) AddLine(label, item.note, &result->text);
    return;
  }
  // When the first naming did not convert the file, this one says why on its own account.
  if (item.named_before && ConvertedBefore(item.first_seq)) {
    result->outcome = Outcome::kSkipped;
    result->reason = "named twice; converted once";
    if (!settings_.quiet) AddLine(item.picture.source, result->reason, &result->text);
    result->record.reason = "named twice; converted once";
    return;
  }
  const auto skip = [&] {
    result->outcome = Outcome::kSkipped;
    result->reason = "skipped, " + item.output + " exists";
    if (!settings_.quiet) AddLine(label, result->reason, &result->text);
    result->record.reason = item.output + " exists";
  };
  // An image this run wrote for an earlier entry of the same name is replaced, even under
  // --no-clobber; the earlier one is written first, whichever worker has it.
  const bool replacing = item.replaces && ConvertedBefore(item.replaced_seq);
  if (item.replaces) {
    result->reason =
        "same output name as the earlier " + item.replaced_origin + ", which is passed over";
    if (!settings_.quiet) AddLine(label, result->reason, &result->text);
  }
  const bool overwrite = !settings_.no_clobber || replacing;
  if (settings_.to_stdout && !stdout_label_.empty())
    return fail("a second picture for standard output, which holds the image of " + stdout_label_ +
                " already; write files with -o DIR");
  if (!overwrite && !settings_.to_stdout) {
    struct stat st;
    if (::lstat(item.output.c_str(), &st) == 0) return skip();
  }
  LoadInfo info;
  TZXImage& screen = *space.screen;
  // Held from before the picture is read, so that workers waiting for their share do not hold
  // pictures read meanwhile.
  WorkHold hold(*this, WorkBytesBefore(item.picture, options_));
  if (!LoadSource(item.picture, unscaled_options_, screen, &info)) return fail(info.error);
  const PictureFormat format = screen.Format();
  const std::uint64_t bytes = WorkBytes(screen, unscaled_options_, options_);
  hold.Settle(bytes);
  // A large picture's memory is given back before its share is.
  struct Shed {
    Workspace& space;
    bool large;
    ~Shed() {
      if (large) space.Shed();
    }
  } shed{space, bytes > kKeptBytes && settings_.jobs > 1};
  // Drawn small and enlarged as it is written.
  RenderDecoded(unscaled_options_, screen, space.bitmap);
  try {
    PictureFrames frames = FramesOf(screen, options_, space.bitmap.Depth());
    if (settings_.log) NoteWritten(item, format, frames, space.bitmap, &result->record);
    if (settings_.to_stdout) {
      // Claimed before writing: bytes of a failed image may have gone out already.
      stdout_label_ = label;
      StdoutSink out;
      WriteUnscaledFrames(frames, space.bitmap, options_, out);
      out.Flush();
    } else if (settings_.unique) {
      WriteUnique(item, frames, space, overwrite, result);
    } else if (!WriteUnscaledFrames(frames, space.bitmap, options_, item.output, overwrite)) {
      // Checked again as the file is put in place: another run may have written it meanwhile.
      return skip();
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  result->outcome = Outcome::kConverted;
  result->replaced_converted = replacing;
  if (format != PictureFormat::kScreen || item.picture.whole_screen) return;
  if (const std::string warning = LoadWarning(info, format); !warning.empty()) {
    if (result->reason.empty()) result->reason = warning;
    if (!settings_.quiet) AddLine(label, warning, &result->text);
  }
}

void BatchRun::WriteUnique(const InputItem& item, PictureFrames& frames, Workspace& space,
                           bool overwrite, Result* result) {
  auto unique = std::make_unique<Result::Unique>();
  unique->file = std::make_unique<AtomicFile>(item.output);
  HashingSink sink(*unique->file);
  try {
    WriteUnscaledFrames(frames, space.bitmap, options_, sink);
  } catch (const ConvertError& e) {
    // The writers do not know the file's name; the message should.
    if (e.Path().empty()) throw ConvertError(item.output, e.Text(), e.Reason());
    throw;
  }
  unique->digest = sink.Digest();
  unique->overwrite = overwrite;
  unique->replaces = item.replaces;
  unique->label = item.picture.Label();
  result->output = item.output;
  result->unique = std::move(unique);
}

void BatchRun::PlaceUnique(Result& r) {
  // Decided here, where the pictures come in input order, so that the first is the first
  // named; the workers go on meanwhile, each image waiting unnamed.
  const std::unique_ptr<Result::Unique> unique = std::move(r.unique);
  const auto say = [&](Outcome outcome, std::string reason) {
    r.outcome = outcome;
    r.reason = std::move(reason);
    if (outcome == Outcome::kFailed || !settings_.quiet) AddLine(unique->label, r.reason, &r.text);
  };
  if (const auto first = first_images_.find(unique->digest); first != first_images_.end()) {
    r.duplicate = true;
    r.replaced_converted = false;
    return say(Outcome::kSkipped, "the same image as " + first->second.label + " (" +
                                      first->second.output + "); not written");
  }
  try {
    if (unique->overwrite) {
      unique->file->Commit();
    } else if (!unique->file->CommitUnlessExists()) {
      return say(Outcome::kSkipped, "skipped, " + r.output + " exists");
    }
  } catch (const ConvertError& e) {
    return say(Outcome::kFailed, e.what());
  }
  // An image that replaces an earlier entry's file is no longer that one's.
  if (unique->replaces)
    std::erase_if(first_images_, [&](const auto& held) { return held.second.output == r.output; });
  first_images_.emplace(unique->digest, FirstImage{unique->label, r.output});
}

void BatchRun::AddToReport(const Result& r) {
  const char* outcome = r.duplicate                        ? "duplicate"
                        : r.outcome == Outcome::kConverted ? "converted"
                        : r.outcome == Outcome::kSkipped   ? "skipped"
                                                           : "failed";
  const bool written = r.outcome == Outcome::kConverted;
  if (!r.out_of_memory_source.empty()) {
    settings_.report->Add({r.out_of_memory_source, {}, "failed", 0, {}, "out of memory"});
    return;
  }
  settings_.report->Add({r.source, r.origin, outcome, written ? 1 : 0, r.output, r.reason});
}

BatchRun::Workspace::Workspace(TPixelDepth depth)
    : screen(std::make_unique<TZXImage>()), depth(depth) {
  bitmap.SetPixelDepth(depth);
}

void BatchRun::Workspace::Shed() {
  screen = std::make_unique<TZXImage>();
  bitmap = WorkBitmap();
  bitmap.SetPixelDepth(depth);
}

BatchRun::WorkHold::WorkHold(BatchRun& run, std::uint64_t bytes) : run_(run) { Take(bytes); }

BatchRun::WorkHold::~WorkHold() { Give(); }

void BatchRun::WorkHold::Take(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(run_.mu_);
  // Nothing waits while holding a share, so those held are given back and this wait ends.
  run_.can_hold_.wait(
      lock, [&] { return run_.held_bytes_ == 0 || run_.held_bytes_ + bytes <= kWorkBudgetBytes; });
  run_.held_bytes_ += bytes;
  bytes_ = bytes;
}

void BatchRun::WorkHold::Give() {
  {
    std::lock_guard<std::mutex> lock(run_.mu_);
    run_.held_bytes_ -= bytes_;
    bytes_ = 0;
  }
  run_.can_hold_.notify_all();
}

void BatchRun::WorkHold::Settle(std::uint64_t bytes) {
  if (bytes > bytes_) {
    // Given back before waiting for more, so that two workers growing at once cannot wait for
    // each other.
    Give();
    return Take(bytes);
  }
  {
    std::lock_guard<std::mutex> lock(run_.mu_);
    run_.held_bytes_ -= bytes_ - bytes;
    bytes_ = bytes;
  }
  run_.can_hold_.notify_all();
}

void BatchRun::NoteWritten(const InputItem& item, PictureFormat format, const PictureFrames& frames,
                           const WorkBitmap& bitmap, RunRecord* record) const {
  record->output = item.output;
  record->format = FormatRowOf(format).key;
  record->width = bitmap.Width() * std::max(options_.Scale, 1);
  record->height = bitmap.Height() * std::max(options_.Scale, 1);
  record->animated = frames.Animated();
  record->pixels_hash = PixelsHash(bitmap, frames.Delays());
  if (settings_.log->thumbnail_side > 0)
    record->thumbnail = MakeThumbnail(bitmap, settings_.log->thumbnail_side);
}

void BatchRun::Deliver(std::uint64_t seq, Result&& result) {
  bool advanced = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const std::size_t slot = seq % window_;
    pending_[slot] = std::move(result);
    pending_ready_[slot] = true;
    for (std::size_t i; pending_ready_[i = next_to_report_ % window_]; ++next_to_report_) {
      Result& r = pending_[i];
      if (r.unique) PlaceUnique(r);
      converted_.push_back(r.outcome == Outcome::kConverted);
      bytes_done_ += r.input_bytes;
      switch (r.outcome) {
        case Outcome::kConverted:
          ++counts_.converted;
          // The closing count is of images: the one replaced is no longer there.
          if (r.replaced_converted) {
            --counts_.converted;
            ++counts_.skipped;
          }
          break;
        case Outcome::kSkipped:
          ++counts_.skipped;
          break;
        case Outcome::kFailed:
          ++counts_.failed;
          break;
      }
      // Printed under the lock, so that lines appear in input order.
      if (!r.text.empty()) console_.Print(r.text);
      if (settings_.report != nullptr) AddToReport(r);
      if (!r.out_of_memory_source.empty())
        console_.PrintFailure(r.out_of_memory_source, "out of memory");
      if (settings_.log) {
        if (!r.out_of_memory_source.empty())
          r.record = FailureRecord(r.out_of_memory_source, "out of memory");
        settings_.log->Add(std::move(r.record));
        r.record = {};
      }
      r.text.clear();
      r.out_of_memory_source.clear();
      r.replaced_converted = false;
      r.duplicate = false;
      r.reason.clear();
      pending_ready_[i] = false;
      advanced = true;
    }
  }
  if (advanced) can_work_.notify_all();
}

}  // namespace zxpix::cli
