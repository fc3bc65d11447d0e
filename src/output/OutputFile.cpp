#include "output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "output/Error.h"

namespace zxpix {
namespace {

constexpr const char* kTempPrefix = ".zxpix-";
constexpr const char* kTempSuffix = ".part";
constexpr int kRandomLetters = 12;

// Short and of fixed length, never built from the output's name, so that an output name as
// long as the file system allows still leaves room for it.
std::string TempName() {
  static constexpr char kLetters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 random(std::random_device{}());
  std::string name = kTempPrefix;
  for (int i = 0; i < kRandomLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  name += kTempSuffix;
  return name;
}

// An unnamed file is given its name through its /proc entry, which needs no privilege.
bool CanNameUnnamedFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

}  // namespace

void MemorySink::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

AtomicFile::AtomicFile(std::string path, Temporary temporary) : path_(std::move(path)) {
  const std::size_t slash = path_.find_last_of('/');
  dir_ = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  struct stat st;
  if (name.empty() || (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    Fail(CannotCreateText(path_), EISDIR);
  if (temporary == Temporary::kUnnamedWhereSupported && CanNameUnnamedFiles()) {
    fd_ = ::open(dir_.empty() ? "." : dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return;
    }
    // Refused by the file system (or a kernel that predates it): a named file will do.
    const int error = errno;
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
      Fail(CannotCreateText(path_), error);
  }
  // Hidden and unique, so that nothing left by a killed run passes for an output.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_path_ = dir_ + TempName();
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt > 100)) {
      const int error = errno;
      temp_path_.clear();
      Fail(CannotCreateText(path_), error);
    }
  }
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

void AtomicFile::Fail(const std::string& text, int error) {
  Discard();
  throw ConvertError(path_, text, std::strerror(error));
}

void AtomicFile::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = fd_ < 0 ? -1 : ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = n < 0 && fd_ >= 0 ? std::strerror(errno) : std::string();
      Discard();
      throw ConvertError(path_, kStreamWriteError, reason);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void AtomicFile::Commit() { Place(true); }

bool AtomicFile::CommitUnlessExists() { return Place(false); }

bool AtomicFile::Place(bool replace) {
  if (fd_ < 0) throw ConvertError(path_, kStreamWriteError);
  bool exists = false;
  if (replace) {
    struct stat st;
    exists = ::lstat(path_.c_str(), &st) == 0;
    // Replacing a file is not meant to change who may read it.
    if (exists && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 0777);
  }
  return unnamed_ ? LinkUnnamed(replace, exists) : RenameNamed(replace);
}

bool AtomicFile::LinkUnnamed(bool replace, bool exists) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  const auto link_as = [&](const std::string& name) {
    return ::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  // A file known to be there is replaced at once; a direct link would only fail.
  if (exists || !link_as(path_)) {
    if (const int error = errno; !exists && error != EEXIST) Fail(CannotCreateText(path_), error);
    if (!replace) {
      Discard();
      return false;
    }
    // A name beside the old file, then a rename over it, so that the target never goes missing.
    for (int attempt = 0; temp_path_.empty(); ++attempt) {
      const std::string hidden = dir_ + TempName();
      if (link_as(hidden)) {
        temp_path_ = hidden;
      } else if (const int error = errno; error != EEXIST || attempt > 100) {
        Fail(CannotCreateText(path_), error);
      }
    }
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      Fail(CannotCreateText(path_), error);
    }
    temp_path_.clear();
  }
  // Local file systems report write errors at write, not here; a failure is still not whole.
  if (::close(fd_) != 0) {
    const int error = errno;
    fd_ = -1;
    ::unlink(path_.c_str());
    Fail(kStreamWriteError, error);
  }
  fd_ = -1;
  return true;
}

bool AtomicFile::RenameNamed(bool replace) {
  // close reports delayed write errors on some file systems; a file that fails it is not whole.
  const int closed = ::close(fd_);
  const int close_error = errno;
  fd_ = -1;
  if (closed != 0) Fail(kStreamWriteError, close_error);
  int result;
  bool linked = false;
  if (replace) {
    result = ::rename(temp_path_.c_str(), path_.c_str());
  } else {
    result = ::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
    // A file system without the no-replace rename: a hard link never replaces either.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      result = ::link(temp_path_.c_str(), path_.c_str());
      linked = result == 0;
    }
  }
  if (result != 0) {
    const int error = errno;
    if (error == EEXIST && !replace) {
      Discard();
      return false;
    }
    Fail(CannotCreateText(path_), error);
  }
  if (linked) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  return true;
}

bool IsTemporaryOutputName(const std::string& file_name) {
  const std::size_t prefix = std::strlen(kTempPrefix), suffix = std::strlen(kTempSuffix);
  return file_name.size() > prefix + suffix && file_name.compare(0, prefix, kTempPrefix) == 0 &&
         file_name.compare(file_name.size() - suffix, suffix, kTempSuffix) == 0;
}

}  // namespace zxpix
