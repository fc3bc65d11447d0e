#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace zxpix::cli {

// A file name as a message can show it on one line and without taking over the terminal:
// control characters (a newline in a name, say) and bytes that are not valid UTF-8 become \xNN
// (\n, \t), C1 controls and bidirectional overrides written in UTF-8 become \u{NNNN}; every
// other character passes as it is.
std::string Printable(const std::string& text);
// The same appended to `out`.
void AppendPrintable(const std::string& text, std::string* out);

// Everything the converter says goes to stderr through here, so that messages from several
// threads never mix and the self-updating progress line gets out of their way.
class Console {
 public:
  // With `live_progress` off, ShowProgress and ClearProgress do nothing.
  explicit Console(bool live_progress) : live_progress_(live_progress) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes whole lines (each ending in '\n'), clearing the progress line first.
  void Print(const std::string& lines);
  // Writes "zxpix-convert: PATH: reason" without allocating, for when memory has run out.
  void PrintFailure(const std::string& path, const char* reason);
  // Redraws the progress line: images done and the rate, and the time left as the share of the
  // input bytes read so far foretells it, when the total is known (0: not yet).
  void ShowProgress(std::uint64_t images, std::uint64_t bytes_done, std::uint64_t bytes_total,
                    double elapsed_seconds);
  void ClearProgress();

 private:
  void WriteLocked(const std::string& text);
  void WriteLocked(const char* data, std::size_t size);

  const bool live_progress_;
  std::mutex mu_;
  bool progress_shown_ = false;
};

}  // namespace zxpix::cli
