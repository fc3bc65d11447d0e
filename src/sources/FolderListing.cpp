#include "sources/FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "sources/SourceReader.h"

namespace zxpix {

int ListFolder(const std::string& dir, std::vector<FolderEntry>* entries) {
  entries->clear();
  // Read with readdir, not std::filesystem: its non-throwing increment is noexcept yet
  // allocates, so running out of memory there would abort the run.
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (d == nullptr) return errno;
  errno = 0;
  while (const dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The type comes from the listing itself where the file system gives it; only symlinks
    // cost a look at their target.
    unsigned char type = e->d_type;
    struct stat st;
    if (type == DT_UNKNOWN && ::lstat((dir + name).c_str(), &st) == 0)
      type = S_ISLNK(st.st_mode)   ? DT_LNK
             : S_ISDIR(st.st_mode) ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
                                   : DT_UNKNOWN;
    if (type == DT_LNK) {
      if (IsSourceName(name) && ::stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        entries->push_back({std::move(name), false});
    } else if (type == DT_DIR) {
      entries->push_back({std::move(name), true});
    } else if (type == DT_REG && IsSourceName(name)) {
      entries->push_back({std::move(name), false});
    }
    errno = 0;
  }
  if (const int read_error = errno; read_error != 0) return read_error;
  std::sort(entries->begin(), entries->end());
  return 0;
}

}  // namespace zxpix
