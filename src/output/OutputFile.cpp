#include "output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "output/Error.h"

namespace zxpix {
namespace {

constexpr const char* kTempPrefix = ".zxpix-";
constexpr const char* kTempSuffix = ".part";

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long seed = std::random_device{}();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld-%llx-%u", static_cast<long>(::getpid()), seed,
                counter.fetch_add(1));
  return buf;
}

}  // namespace

void MemorySink::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  const std::size_t slash = path_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  struct stat st;
  if (name.empty() || (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    throw ConvertError(path_, CannotCreateText(path_), std::strerror(EISDIR));
  // Hidden and unique, so that nothing left by a killed run passes for an output.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_path_ = dir + kTempPrefix + name + "." + UniqueSuffix() + kTempSuffix;
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt > 100)) {
      const int error = errno;
      temp_path_.clear();
      throw ConvertError(path_, CannotCreateText(path_), std::strerror(error));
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

void AtomicFile::Commit() {
  if (fd_ < 0) throw ConvertError(path_, kStreamWriteError);
  // close reports delayed write errors on some file systems; a file that fails it is not whole.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    const int error = errno;
    Discard();
    throw ConvertError(path_, kStreamWriteError, std::strerror(error));
  }
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    Discard();
    throw ConvertError(path_, CannotCreateText(path_), std::strerror(error));
  }
  temp_path_.clear();
}

bool IsTemporaryOutputName(const std::string& file_name) {
  const std::size_t prefix = std::strlen(kTempPrefix), suffix = std::strlen(kTempSuffix);
  return file_name.size() > prefix + suffix && file_name.compare(0, prefix, kTempPrefix) == 0 &&
         file_name.compare(file_name.size() - suffix, suffix, kTempSuffix) == 0;
}

}  // namespace zxpix
