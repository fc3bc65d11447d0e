#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/FolderListing.h"

namespace zxpix {

// What a walk does with a path given to it that is a folder (a symlink to one included): read it
// as a file (zxpix-convert without -r), walk it as it is spelled (-r), or walk it spelled from
// the root (the window, whose rows say where a file is whatever folder it was started in).
enum class GivenFolders : std::uint8_t { kRead, kWalked, kWalkedFromRoot };

// One step of a walk: a file to read, or a folder that cannot be listed.
struct WalkStep {
  // The file: the path given, or the folder given followed by the names below it. For a folder
  // that cannot be listed, its path without the trailing slash.
  std::string path;
  // The file's folder below the folder given ("" or ending in '/'), which zxpix-convert -o
  // recreates; "" for a path given as a file. For a folder that cannot be listed, that folder.
  std::string relative;
  std::size_t given = 0;  // which of the paths given it comes from
  bool walked = false;    // found in a folder given (SourceReader::FoundByWalk), not given
  int error = 0;          // not 0: `path` is a folder that cannot be listed, and this its errno
};

// The files that paths given to zxpix-convert or to the window name, one at a time, in order.
// A folder among them is walked depth first as ListFolder lists each level: names in byte order,
// the files whose names IsSourceName takes (symlinks to such regular files included), each
// subfolder in its place among them, symlinked folders not entered. Any other path is a file
// as it is given, to be read or named as unreadable then. Only the listings of the folders on
// the way down to the current one are held. Paths are bytes, in whatever encoding the file
// system holds them.
class SourceWalk {
 public:
  // `paths` must outlive the walk.
  SourceWalk(const std::vector<std::string>& paths, GivenFolders folders);
  SourceWalk(const SourceWalk&) = delete;
  SourceWalk& operator=(const SourceWalk&) = delete;

  // Fills `step` with the next file or folder that cannot be listed; false when there are none.
  bool Next(WalkStep* step);

 private:
  struct Frame {
    std::string dir;       // as the path given spells it, ending in '/'
    std::string relative;  // below the folder given, ending in '/' unless empty
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
  };

  // Lists `dir` and pushes it; false when it cannot be listed, with `step` saying so.
  bool Enter(std::string dir, std::string relative, WalkStep* step);

  const std::vector<std::string>& paths_;
  const GivenFolders folders_;
  std::size_t next_path_ = 0;
  std::vector<Frame> stack_;
};

// `path` from the root, with "." and ".." spelled out of it and no trailing slash; symlinks
// are kept.
std::string AbsolutePath(const std::string& path);

}  // namespace zxpix
