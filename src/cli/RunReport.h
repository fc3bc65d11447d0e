#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/Error.h"
#include "output/OutputFile.h"

namespace zxpix::cli {

// The first line of a report, naming its columns.
inline constexpr const char* kReportHeader = "path\tinside\toutcome\timages\toutput\treason\n";

// --report FILE: one line per input and per entry of a container or archive, as TSV under
// kReportHeader, in the order the console reports them. A field's backslash, tab, newline and
// carriage return are written \\, \t, \n and \r, so that every line is one record; other bytes
// are kept as they are, names that are not UTF-8 included. The file is written unnamed and
// named when Finish is called, which the run does also when a signal stops it: it then holds the
// lines of what was reported before the stop. Not thread-safe: the run adds lines under its lock.
class RunReport {
 public:
  struct Line {
    std::string path;     // the file named or walked
    std::string inside;   // where in it ("block 3", "pics/a.scr"), empty for the file itself
    std::string outcome;  // converted, skipped, failed or duplicate
    int images = 0;       // images written for this line
    std::string output;   // the image written or meant, when there is one
    std::string reason;   // why it failed or was skipped, or a warning
  };

  // Throws ConvertError when the file cannot be made.
  explicit RunReport(const std::string& path);
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  void Add(const Line& line);

  // Puts the file in place. Throws ConvertError for the first failure to write it, when the
  // file is left unnamed.
  void Finish();

  // `text` as a field: escaped as above.
  static std::string Field(std::string_view text);

 private:
  void Flush();

  AtomicFile file_;
  std::string buffer_;
  std::optional<ConvertError> error_;
};

}  // namespace zxpix::cli
