#include "cli/InputWalker.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "output/Error.h"
#include "sources/FileKinds.h"
#include "sources/Limits.h"
#include "zx/Files.h"
#include "zx/Formats.h"

namespace zxpix::cli {

namespace {

// How often a wait for standard input asks whether to stop.
constexpr int kStdinPollMs = 200;

// Appends up to `most` bytes of standard input to `bytes`, fewer at its end. False, with the
// reason in `error`, when it cannot be read or `stop` says so.
bool ReadStdin(std::size_t most, const std::function<bool()>& stop,
               std::vector<std::uint8_t>* bytes, std::string* error) {
  constexpr std::size_t kChunk = 64 << 10;
  while (most > 0) {
    if (stop && stop()) {
      *error = "stopped before standard input ended";
      return false;
    }
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, kStdinPollMs) == 0) continue;
    const std::size_t have = bytes->size();
    bytes->resize(have + std::min(kChunk, most));
    const ssize_t got = ::read(STDIN_FILENO, bytes->data() + have, bytes->size() - have);
    if (got < 0) {
      bytes->resize(have);
      if (errno == EINTR || errno == EAGAIN) continue;
      *error = std::string("Cannot read standard input: ") + std::generic_category().message(errno);
      return false;
    }
    bytes->resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
    most -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool ReadStandardInput(const std::function<bool()>& stop, std::vector<std::uint8_t>* bytes,
                       std::string* error) {
  bytes->clear();
  if (!ReadStdin(kHeadBytes, stop, bytes, error)) return false;
  if (bytes->size() < kHeadBytes) return true;
  const bool picture =
      KindOfSource(kStandardInput, bytes->data(), bytes->size()) == SourceKind::kPicture;
  // One byte past a container's bound tells a longer input.
  const std::size_t most = picture ? kMostPictureBytes : kMaxEntryBytes + 1;
  // Reserved whole, so that the buffer is never copied as it grows: only the pages that input
  // fills are ever touched.
  bytes->reserve(most);
  if (!ReadStdin(most - bytes->size(), stop, bytes, error)) return false;
  // A small input does not keep the room of a large one, which the run would count.
  if (bytes->size() < bytes->capacity() / 2) bytes->shrink_to_fit();
  if (picture || bytes->size() <= kMaxEntryBytes) return true;
  *error =
      "more than 64 MiB on standard input; tapes, snapshots, disk images and archives over "
      "64 MiB are not read";
  return false;
}

InputWalker::InputWalker(const std::vector<std::string>& paths, const TConvertOptions& options,
                         bool recursive)
    : options_(options), walk_(paths, recursive ? GivenFolders::kWalked : GivenFolders::kRead) {}

bool InputWalker::Next(InputItem* item) {
  if (!NextItem(item)) return false;
  ++handed_out_;
  return true;
}

bool InputWalker::NextItem(InputItem* item) {
  item->error.clear();
  item->output.clear();
  item->named_before = false;
  item->clash = false;
  item->replaces = false;
  item->replaced_origin.clear();
  item->note.clear();
  item->input_bytes = 0;
  for (;;) {
    if (stop_ && stop_()) return false;
    if (source_) {
      if ((source_->reader || source_->ahead) && NextFromSource(item)) return true;
      source_.reset();
    }
    WalkStep step;
    std::shared_ptr<ReadAhead> ahead;
    if (!NextStep(&step, &ahead)) return false;
    if (step.error != 0) {
      item->picture = SourceScreen{};
      item->picture.source = std::move(step.path);
      item->error = std::generic_category().message(step.error);
      return true;
    }
    if (!step.walked && step.path == kStandardInput) {
      std::vector<std::uint8_t> bytes;
      std::string error;
      if (!ReadStandardInput(stop_, &bytes, &error)) {
        item->picture = SourceScreen{};
        item->picture.source = std::move(step.path);
        item->error = std::move(error);
        return true;
      }
      Open(std::move(step), std::move(bytes));
      continue;
    }
    Open(std::move(step), std::nullopt, std::move(ahead));
  }
}

std::string InputWalker::OutputDirError(const WalkStep& step) {
  if (options_.SameDir || step.relative.empty()) return {};
  if (step.given != output_dirs_given_) {
    output_dirs_.clear();
    output_dirs_given_ = step.given;
  }
  // Only the folders on the way down to this file's are held, each once it has had a file.
  while (!output_dirs_.empty() && step.relative.rfind(output_dirs_.back().relative, 0) != 0)
    output_dirs_.pop_back();
  if (!output_dirs_.empty() && output_dirs_.back().relative == step.relative)
    return output_dirs_.back().error;
  std::string error;
  try {
    MakeFolder(OutputFolder(step.path, options_, step.relative));
  } catch (const ConvertError& e) {
    error = e.what();
  }
  output_dirs_.push_back({step.relative, error});
  return error;
}

namespace {

// Tapes up to this size are read ahead; a larger one is read when it is reached, so that the
// tapes read ahead hold little memory between them.
constexpr std::uint64_t kMostReadAheadBytes = std::uint64_t{4} << 20;
// Steps of the walk held ahead, for each tape read at once: what the tapes read hold is their
// screens, a few of 6912 bytes each.
constexpr std::size_t kMostPending = 16;

bool IsTapeName(std::string_view name) {
  const std::string ext = LowerExtension(name);
  for (std::string_view e : LastExtensionsOf(FileFamily::kTape))
    if (ext == e) return true;
  return false;
}

}  // namespace

bool InputWalker::NextStep(WalkStep* step, std::shared_ptr<ReadAhead>* ahead) {
  const bool reads_ahead = read_ahead_ > 0 && tape_screens_.way == TapeScreens::Way::kMachine;
  // The walk is taken ahead while fewer tapes than that are being read, so that a slow one
  // holds up only the handing out, never the reading of those after it.
  const auto reading = [&] {
    std::size_t n = 0;
    for (const Pending& p : pending_)
      n += p.ahead && p.ahead->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    return n;
  };
  while (reads_ahead && pending_.size() < kMostPending * static_cast<std::size_t>(read_ahead_) &&
         reading() < static_cast<std::size_t>(read_ahead_)) {
    Pending p;
    if (!walk_.Next(&p.step)) break;
    // Only a tape's size is asked for: a folder of screens costs no more calls than before.
    const auto small_tape = [](const WalkStep& step) {
      if (step.error != 0 || step.path == kStandardInput || !IsTapeName(step.path)) return false;
      std::error_code ec;
      const std::uint64_t size = std::filesystem::file_size(step.path, ec);
      return !ec && size <= kMostReadAheadBytes;
    };
    if (small_tape(p.step)) {
      p.ahead = std::make_shared<ReadAhead>();
      std::shared_ptr<SourceReader> reader = MakeReader(p.step, std::nullopt);
      p.ahead->done = std::async(std::launch::async, [reader, out = p.ahead.get()] {
        for (;;) {
          ReadAhead::Read r;
          r.step = reader->Next(&r.picture, &r.message);
          r.bytes_read = reader->BytesRead();
          out->file_size = reader->FileSize();
          const bool end = r.step == SourceReader::Step::kEnd;
          out->reads.push_back(std::move(r));
          if (end) return;
        }
      });
    }
    pending_.push_back(std::move(p));
  }
  if (pending_.empty()) {
    ahead->reset();
    return walk_.Next(step);
  }
  *step = std::move(pending_.front().step);
  *ahead = std::move(pending_.front().ahead);
  pending_.pop_front();
  return true;
}

std::unique_ptr<SourceReader> InputWalker::MakeReader(
    const WalkStep& step, std::optional<std::vector<std::uint8_t>> bytes) const {
  auto reader = bytes ? std::make_unique<SourceReader>(step.path, std::move(*bytes))
                      : std::make_unique<SourceReader>(step.path);
  if (stop_) reader->SetStop(stop_);
  if (options_.ReadAs) reader->ReadAs(*options_.ReadAs);
  if (step.walked)
    reader->FoundByWalk();
  else
    reader->RefuseUnknownNames();
  reader->SetArchiveCharset(archive_charset_);
  reader->SetTapeScreens(tape_screens_);
  return reader;
}

void InputWalker::Open(WalkStep step, std::optional<std::vector<std::uint8_t>> bytes,
                       std::shared_ptr<ReadAhead> ahead) {
  source_ = std::make_unique<Source>();
  source_->relative = step.relative;
  source_->standard_input = bytes.has_value();
  if (ahead) {
    ahead->done.get();  // rethrows what escaped the reader: running out of memory
    source_->ahead = std::move(ahead);
  } else {
    source_->reader = MakeReader(step, std::move(bytes));
  }
  source_->step = std::move(step);
}

bool InputWalker::NextFromSource(InputItem* item) {
  Source& s = *source_;
  std::string message;
  SourceReader::Step step;
  std::uint64_t read;
  if (s.ahead) {
    if (s.next == s.ahead->reads.size()) return false;
    ReadAhead::Read& r = s.ahead->reads[s.next++];
    step = r.step;
    item->picture = std::move(r.picture);
    message = std::move(r.message);
    read = r.bytes_read;
    if (s.first) bytes_seen_ += s.ahead->file_size;
  } else {
    step = s.reader->Next(&item->picture, &message);
    if (s.first) bytes_seen_ += s.reader->FileSize();
    read = s.reader->BytesRead();
  }
  item->input_bytes = read - s.bytes_counted;
  s.bytes_counted = read;
  const bool first = s.first;
  s.first = false;
  switch (step) {
    case SourceReader::Step::kEnd:
      return false;
    case SourceReader::Step::kProblem:
      item->error = std::move(message);
      return true;
    case SourceReader::Step::kNote:
      item->note = std::move(message);
      return true;
    case SourceReader::Step::kScreen:
      break;
  }
  // The output's folder is made for the first picture, so that a folder of files without one
  // gets none.
  if (s.step) {
    s.output_dir_error = OutputDirError(*s.step);
    s.step.reset();
  }
  if (!s.output_dir_error.empty()) {
    item->error = s.output_dir_error;
    return true;
  }
  // "-" named as a file would give "-.png"; standard input's outputs are named "stdin...".
  if (s.standard_input && item->picture.name.rfind(kStandardInput, 0) == 0)
    item->picture.name.replace(0, 1, kStandardInputName);
  item->output = SourceOutputPath(item->picture, options_, s.relative);
  // An archive's entries go into folders of their own, made once for the entries that share one.
  if (item->picture.name.find('/') != std::string::npos) {
    const std::string dir = item->output.substr(0, item->output.find_last_of('/'));
    if (dir != made_dir_) {
      try {
        MakeOutputFolders(item->picture, options_, s.relative);
      } catch (const ConvertError& e) {
        item->error = e.what();
        return true;
      }
      made_dir_ = dir;
    }
  }
  const auto [held, fresh] = s.outputs.try_emplace(item->output);
  if (!fresh) {
    // Claimed already by this reading: the last of the entries of one name wins.
    item->replaces = true;
    item->replaced_seq = held->second.seq;
    item->replaced_origin = std::move(held->second.origin);
    held->second = {handed_out_, item->picture.origin};
    return true;
  }
  Claim(item);
  if (item->error.empty()) {
    held->second = {handed_out_, item->picture.origin};
  } else {
    s.outputs.erase(held);
  }
  // A container or archive named again is one note, not one per picture.
  if (first && item->named_before) {
    s.reader.reset();
    s.ahead.reset();
  }
  return true;
}

void InputWalker::Claim(InputItem* item) {
  switch (registry_.Claim(item->output, item->picture.source, handed_out_, &item->first_seq)) {
    case OutputRegistry::ClaimResult::kFirst:
      break;
    case OutputRegistry::ClaimResult::kSameSource:
      item->named_before = true;
      break;
    case OutputRegistry::ClaimResult::kOtherSource:
      item->error = "would overwrite the output of an earlier file, " + item->output;
      item->clash = true;
      break;
  }
}

}  // namespace zxpix::cli
