#include "cli/InputWalker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

namespace zxpix::cli {

namespace fs = std::filesystem;

bool IsScreenFileName(const std::string& name) {
  static constexpr char kSuffix[] = ".scr";
  constexpr std::size_t n = sizeof kSuffix - 1;
  if (name.size() <= n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

InputWalker::InputWalker(const std::vector<std::string>& paths, const TConvertOptions& options,
                         bool recursive)
    : paths_(paths), options_(options), recursive_(recursive) {}

bool InputWalker::Next(InputItem* item) {
  if (!NextItem(item)) return false;
  ++handed_out_;
  return true;
}

bool InputWalker::NextItem(InputItem* item) {
  item->error.clear();
  item->output.clear();
  item->named_before = false;
  for (;;) {
    if (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.entries.size()) {
        stack_.pop_back();
        continue;
      }
      const Entry& entry = frame.entries[frame.next++];
      if (!entry.is_directory) {
        MakeFileItem(frame, entry.name, item);
        return true;
      }
      // Enter may reallocate the stack, so nothing of `frame` is used after it.
      if (Enter(frame.dir + entry.name + '/', frame.relative + entry.name + '/', item)) return true;
      continue;
    }
    if (next_path_ == paths_.size()) return false;
    const std::string& path = paths_[next_path_++];
    std::error_code ec;
    // Only with -r is a path looked at before it is read; a named symlink to a directory counts.
    if (recursive_ && fs::is_directory(path, ec)) {
      if (Enter(path.back() == '/' ? path : path + '/', std::string(), item)) return true;
      continue;
    }
    item->source = path;
    SetOutput(OutputPath(path, options_), item);
    return true;
  }
}

namespace {

bool DirectoryError(const std::string& dir, int error, InputItem* item) {
  item->source = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  item->error = std::generic_category().message(error);
  return true;
}

}  // namespace

bool InputWalker::Enter(std::string dir, std::string relative, InputItem* item) {
  Frame frame;
  // Read with readdir, not std::filesystem: its non-throwing increment is noexcept yet
  // allocates, so running out of memory there would abort the run.
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (d == nullptr) return DirectoryError(dir, errno, item);
  errno = 0;
  while (const dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The type comes from the listing itself where the file system gives it; only symlinks
    // cost a look at their target. Symlinked directories are not entered, so no loop is walked.
    unsigned char type = e->d_type;
    struct stat st;
    if (type == DT_UNKNOWN && ::lstat((dir + name).c_str(), &st) == 0)
      type = S_ISLNK(st.st_mode)   ? DT_LNK
             : S_ISDIR(st.st_mode) ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
                                   : DT_UNKNOWN;
    if (type == DT_LNK) {
      if (IsScreenFileName(name) && ::stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        frame.entries.push_back({std::move(name), false});
    } else if (type == DT_DIR) {
      frame.entries.push_back({std::move(name), true});
    } else if (type == DT_REG && IsScreenFileName(name)) {
      frame.entries.push_back({std::move(name), false});
    }
    errno = 0;
  }
  if (const int read_error = errno; read_error != 0) return DirectoryError(dir, read_error, item);
  std::sort(frame.entries.begin(), frame.entries.end());
  frame.dir = std::move(dir);
  frame.relative = std::move(relative);
  stack_.push_back(std::move(frame));
  return false;
}

void InputWalker::MakeFileItem(Frame& frame, const std::string& name, InputItem* item) {
  item->source.assign(frame.dir);
  item->source += name;
  if (options_.SameDir || frame.relative.empty()) {
    SetOutput(OutputPath(item->source, options_), item);
    return;
  }
  std::string dest = options_.DestDir;
  if (dest.back() != '/') dest += '/';
  dest += frame.relative;
  if (!frame.output_dir_ready) {
    frame.output_dir_ready = true;
    std::error_code ec;
    fs::create_directories(dest, ec);
    // A file in the way is reported as existing; what the user needs to hear is what it is not.
    if (ec == std::errc::file_exists) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) frame.output_dir_error = "Cannot create directory " + dest + ": " + ec.message();
  }
  if (!frame.output_dir_error.empty()) {
    item->error = frame.output_dir_error;
    return;
  }
  SetOutput(dest + name + OutputExtension(options_.Format), item);
}

void InputWalker::SetOutput(std::string output, InputItem* item) {
  item->output = std::move(output);
  switch (registry_.Claim(item->output, item->source, handed_out_, &item->first_seq)) {
    case OutputRegistry::ClaimResult::kFirst:
      break;
    case OutputRegistry::ClaimResult::kSameSource:
      item->named_before = true;
      break;
    case OutputRegistry::ClaimResult::kOtherSource:
      item->error = "would overwrite the output of an earlier file, " + item->output;
      break;
  }
}

}  // namespace zxpix::cli
