#include "zx/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zxpix {

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool StartsWith(const std::uint8_t* data, std::size_t size, std::string_view signature,
                std::size_t at) {
  if (size < at || size - at < signature.size()) return false;
  return signature.empty() || std::memcmp(data + at, signature.data(), signature.size()) == 0;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string LowerExtension(std::string_view path) {
  const std::string_view name = BaseName(path);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return AsciiLower(name.substr(dot + 1));
}

RegularFile::RegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (::fstat(fd, &st) != 0) {
    error_ = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error_ = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    error_ = "Not a regular file";
  } else {
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    return;
  }
  ::close(fd);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::Read(std::uint8_t* out, std::size_t limit, std::size_t* got) {
  *got = 0;
  while (*got < limit) {
    const ssize_t n = ::read(fd_, out + *got, limit - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zxpix
