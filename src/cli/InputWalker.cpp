#include "cli/InputWalker.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "output/Error.h"
#include "sources/Limits.h"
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
      if (source_->reader && NextFromSource(item)) return true;
      source_.reset();
    }
    WalkStep step;
    if (!walk_.Next(&step)) return false;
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
    Open(std::move(step));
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

void InputWalker::Open(WalkStep step, std::optional<std::vector<std::uint8_t>> bytes) {
  source_ = std::make_unique<Source>();
  source_->relative = step.relative;
  source_->standard_input = bytes.has_value();
  source_->reader = bytes ? std::make_unique<SourceReader>(step.path, std::move(*bytes))
                          : std::make_unique<SourceReader>(step.path);
  const bool walked = step.walked;
  source_->step = std::move(step);
  if (stop_) source_->reader->SetStop(stop_);
  if (options_.ReadAs) source_->reader->ReadAs(*options_.ReadAs);
  if (walked)
    source_->reader->FoundByWalk();
  else
    source_->reader->RefuseUnknownNames();
  source_->reader->SetArchiveCharset(archive_charset_);
  source_->reader->SetTapeScreens(tape_screens_);
}

bool InputWalker::NextFromSource(InputItem* item) {
  Source& s = *source_;
  std::string message;
  const SourceReader::Step step = s.reader->Next(&item->picture, &message);
  if (s.first) bytes_seen_ += s.reader->FileSize();
  const std::uint64_t read = s.reader->BytesRead();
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
  if (first && item->named_before) s.reader.reset();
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
