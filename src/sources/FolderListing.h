#pragma once

#include <string>
#include <vector>

namespace zxpix {

// One entry of a folder that a walk takes: a folder to enter, or a file to read.
struct FolderEntry {
  std::string name;  // the bytes of the name, as the file system holds them
  bool is_directory = false;
  bool operator<(const FolderEntry& other) const { return name < other.name; }
};

// The entries of `dir` (ending in '/') that a walk takes, by name in byte order: its folders,
// and the files whose names IsSourceName takes, regular files and symlinks to them. Symlinked
// folders are left out, so that no loop is walked; so are broken symlinks, FIFOs and devices.
// Returns 0, or the errno of a folder that cannot be listed. Paths are bytes from end to end:
// a name need not be valid in any encoding.
int ListFolder(const std::string& dir, std::vector<FolderEntry>* entries);

}  // namespace zxpix
