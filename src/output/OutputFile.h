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

// An output file that appears under its name only when complete. Where the file system allows,
// the bytes go to an unnamed file in the target's folder (O_TMPFILE), so that even a killed
// process leaves nothing behind; elsewhere to a hidden temporary file with a short random name
// beside the target. Without a Commit (an error, an exception) the bytes are dropped and an older
// file of the target name is left as it was.
class AtomicFile : public ByteSink {
 public:
  enum class Temporary { kUnnamedWhereSupported, kNamed };

  // Throws ConvertError "Cannot create file <path>" with the reason. kNamed skips the unnamed
  // file, as on a file system that refuses it.
  explicit AtomicFile(std::string path, Temporary temporary = Temporary::kUnnamedWhereSupported);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(const void* data, std::size_t size) override;
  // Closes the file and puts it in place, replacing a file of that name and keeping its
  // permission bits. Throws ConvertError on failure; the temporary file is gone either way.
  void Commit();
  // The same without replacing: false, with nothing written, when a file of that name exists,
  // even one that appeared after the constructor ran.
  bool CommitUnlessExists();

  const std::string& Path() const { return path_; }
  bool Unnamed() const { return unnamed_; }

 private:
  bool Place(bool replace);
  bool LinkUnnamed(bool replace, bool exists);
  bool RenameNamed(bool replace);
  void Discard();
  [[noreturn]] void Fail(const std::string& text, int error);

  std::string path_;
  std::string dir_;        // the target's folder, ending in '/', or empty for the current one
  std::string temp_path_;  // the named temporary file, if any
  int fd_ = -1;
  bool unnamed_ = false;
};

// True for the names that AtomicFile gives its temporary files.
bool IsTemporaryOutputName(const std::string& file_name);

}  // namespace zxpix
