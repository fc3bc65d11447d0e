#include "sources/SourceWalk.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace zxpix {

namespace fs = std::filesystem;

SourceWalk::SourceWalk(const std::vector<std::string>& paths, GivenFolders folders)
    : paths_(paths), folders_(folders) {}

bool SourceWalk::Next(WalkStep* step) {
  for (;;) {
    if (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.entries.size()) {
        stack_.pop_back();
        continue;
      }
      const FolderEntry& entry = frame.entries[frame.next++];
      if (!entry.is_directory) {
        *step = {frame.dir + entry.name, frame.relative, next_path_ - 1, true, 0};
        return true;
      }
      // Enter may reallocate the stack, so nothing of `frame` is used after it.
      if (!Enter(frame.dir + entry.name + '/', frame.relative + entry.name + '/', step))
        return true;
      continue;
    }
    if (next_path_ == paths_.size()) return false;
    const std::string& path = paths_[next_path_++];
    std::error_code ec;
    if (folders_ != GivenFolders::kRead && fs::is_directory(path, ec)) {
      std::string dir = folders_ == GivenFolders::kWalkedFromRoot ? AbsolutePath(path) : path;
      if (dir.back() != '/') dir += '/';
      if (!Enter(std::move(dir), std::string(), step)) return true;
      continue;
    }
    *step = {path, std::string(), next_path_ - 1, false, 0};
    return true;
  }
}

bool SourceWalk::Enter(std::string dir, std::string relative, WalkStep* step) {
  Frame frame;
  if (const int error = ListFolder(dir, &frame.entries); error != 0) {
    if (dir.size() > 1) dir.pop_back();
    const bool walked = !relative.empty();
    *step = {std::move(dir), std::move(relative), next_path_ - 1, walked, error};
    return false;
  }
  frame.dir = std::move(dir);
  frame.relative = std::move(relative);
  stack_.push_back(std::move(frame));
  return true;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  fs::path absolute(path);
  if (absolute.is_relative()) {
    std::error_code ec;
    absolute = fs::current_path(ec) / absolute;
  }
  std::string normal = absolute.lexically_normal().native();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace zxpix
