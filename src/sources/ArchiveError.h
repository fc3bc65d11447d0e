#pragma once

// What the archive reader and the stream unpackers throw, in a header of its own so that the
// unpackers need not know the reader.
#include <stdexcept>
#include <string>
#include <utility>

namespace zxpix::archive {

// The cause, without the file's name: "the zip central directory is damaged". Damage inside an
// entry names the entry too, and what() starts with it: "b.scr: truncated input file".
class Error : public std::runtime_error {
 public:
  enum class Kind {
    kDamage,
    kEncrypted,  // the list of entries itself is encrypted
    kNotRead,    // not damaged, but not read: the cause says why
  };
  explicit Error(const std::string& cause, Kind kind = Kind::kDamage, std::string entry = {})
      : std::runtime_error(entry.empty() ? cause : entry + ": " + cause),
        kind_(kind),
        entry_(std::move(entry)),
        cause_(cause) {}
  Kind kind() const { return kind_; }
  const std::string& entry() const { return entry_; }  // empty for the archive as a whole
  const std::string& cause() const { return cause_; }

 private:
  Kind kind_;
  std::string entry_;
  std::string cause_;
};

}  // namespace zxpix::archive
