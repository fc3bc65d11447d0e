#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zxpix {

// Where the writers put their bytes. Write either takes every byte or throws ConvertError
// "Stream write error".
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const void* data, std::size_t size) = 0;
};

class MemorySink : public ByteSink {
 public:
  void Write(const void* data, std::size_t size) override;
  std::vector<std::uint8_t> bytes;
};

// An output file that appears under its name only when complete. The bytes go to a hidden,
// uniquely named temporary file beside the target; Commit renames it over the target. Without
// a Commit (an error, an exception) the temporary file is removed and an older file of the
// target name is left as it was.
class AtomicFile : public ByteSink {
 public:
  // Throws ConvertError "Cannot create file <path>" with the reason.
  explicit AtomicFile(std::string path);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(const void* data, std::size_t size) override;
  // Closes the file and puts it in place. Throws ConvertError on failure; the temporary file is
  // gone either way.
  void Commit();

  const std::string& Path() const { return path_; }
  const std::string& TempPath() const { return temp_path_; }

 private:
  void Discard();

  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
};

// True for the names that AtomicFile gives its temporary files.
bool IsTemporaryOutputName(const std::string& file_name);

}  // namespace zxpix
