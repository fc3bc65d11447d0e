#include "cli/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace zxpix::cli {

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
namespace {

constexpr const char* kClearLine = "\r\033[K";

std::string Duration(double seconds) {
  const auto s = static_cast<std::uint64_t>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02u:%02u", s / 3600,
                  static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%u:%02u", static_cast<unsigned>(s / 60),
                  static_cast<unsigned>(s % 60));
  return buf;
}

}  // namespace

void Console::WriteLocked(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere else to report it
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Console::Print(const std::string& lines) {
  std::lock_guard<std::mutex> lock(mu_);
  if (progress_shown_) {
    WriteLocked(kClearLine + lines);
    progress_shown_ = false;
  } else {
    WriteLocked(lines);
  }
}

void Console::ShowProgress(std::uint64_t done, std::uint64_t total, double elapsed_seconds) {
  if (!live_progress_) return;
  const double rate = elapsed_seconds > 0 ? static_cast<double>(done) / elapsed_seconds : 0;
  std::string line = kClearLine + std::to_string(done);
  if (total > 0) line += " of " + std::to_string(total);
  line += " files, " + std::to_string(static_cast<std::uint64_t>(rate + 0.5)) + "/s";
  if (total > 0 && rate > 0 && done <= total)
    line += ", " + Duration(static_cast<double>(total - done) / rate) + " left";
  std::lock_guard<std::mutex> lock(mu_);
  WriteLocked(line);
  progress_shown_ = true;
}

void Console::ClearProgress() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!progress_shown_) return;
  WriteLocked(kClearLine);
  progress_shown_ = false;
}

}  // namespace zxpix::cli
