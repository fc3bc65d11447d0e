#pragma once

// File names and the plain reading of regular files, as every reader of pictures and sources
// does them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zxpix {

// ASCII letters made lower case; other bytes, UTF-8 included, stay as they are.
std::string AsciiLower(std::string_view text);

// Whether `signature` stands in the `size` bytes at `data` from byte `at` on.
bool StartsWith(const std::uint8_t* data, std::size_t size, std::string_view signature,
                std::size_t at = 0);

// The last part of a '/'-separated path.
std::string_view BaseName(std::string_view path);

// The last extension of a path's last part, lower case, without the dot; none for ".profile".
std::string LowerExtension(std::string_view path);

// A regular file open for reading, closed with the object. A FIFO without a writer cannot hang
// the open, and anything but a regular file is refused.
class RegularFile {
 public:
  // Check ok(); error() then says why not ("No such file or directory", "Is a directory",
  // "Not a regular file").
  explicit RegularFile(const std::string& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  std::uint64_t size() const { return size_; }  // as the file was opened

  // Reads up to `limit` bytes into `out` from where the file stands, fewer only at its end;
  // sets *got. False, with error() set, when a read fails.
  bool Read(std::uint8_t* out, std::size_t limit, std::size_t* got);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

}  // namespace zxpix
