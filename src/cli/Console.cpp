#include "cli/Console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cli/CommandLine.h"

namespace zxpix::cli {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (at most `left` bytes) and its code point,
// or 0 when the bytes there are not one.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t left, char32_t* code_point) {
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    length = 2;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    length = 3;
    if (p[0] == 0xE0) low = 0xA0;   // no overlong forms
    if (p[0] == 0xED) high = 0x9F;  // no surrogates
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    length = 4;
    if (p[0] == 0xF0) low = 0x90;
    if (p[0] == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (left < length || p[1] < low || p[1] > high) return 0;
  char32_t c = p[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = c << 6 | (p[i] & 0x3F);
  }
  *code_point = c;
  return length;
}

// Characters that a terminal acts on or that reorder the text around them: the C1 controls
// and the bidirectional embeddings, overrides and isolates.
bool IsControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Writes `text` as Printable shows it, in pieces, through emit(const char*, std::size_t).
template <typename Emit>
void Escape(const std::string& text, Emit emit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  char escape[16];
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = bytes[i];
    std::size_t length = 1;
    char32_t code_point;
    if (c >= 0x80 && (length = DecodeUtf8(bytes + i, text.size() - i, &code_point)) == 0) {
      length = 1;
      emit(escape, std::snprintf(escape, sizeof escape, "\\x%02X", c));
    } else if (c >= 0x80 && IsControl(code_point)) {
      emit(escape,
           std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(code_point)));
    } else if (c >= 0x80 || (c >= 0x20 && c != 0x7F)) {
      emit(text.data() + i, length);
    } else if (c == '\n') {
      emit("\\n", 2);
    } else if (c == '\t') {
      emit("\\t", 2);
    } else {
      emit(escape, std::snprintf(escape, sizeof escape, "\\x%02X", c));
    }
    i += length;
  }
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendPrintable(text, &out);
  return out;
}

void AppendPrintable(const std::string& text, std::string* out) {
  Escape(text, [out](const char* p, std::size_t n) { out->append(p, n); });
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

void Console::WriteLocked(const std::string& text) { WriteLocked(text.data(), text.size()); }

void Console::WriteLocked(const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere else to report it
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Console::PrintFailure(const std::string& path, const char* reason) {
  char buffer[256];
  std::size_t used = 0;
  const auto emit = [&](const char* p, std::size_t n) {
    if (used + n > sizeof buffer) {
      WriteLocked(buffer, used);
      used = 0;
    }
    std::memcpy(buffer + used, p, n);  // n is at most a few bytes: one character or escape
    used += n;
  };
  std::lock_guard<std::mutex> lock(mu_);
  if (progress_shown_) {
    WriteLocked(kClearLine, std::strlen(kClearLine));
    progress_shown_ = false;
  }
  WriteLocked(kProgramName, std::strlen(kProgramName));
  WriteLocked(": ", 2);
  Escape(path, emit);
  WriteLocked(buffer, used);
  WriteLocked(": ", 2);
  WriteLocked(reason, std::strlen(reason));
  WriteLocked("\n", 1);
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

void Console::ShowProgress(std::uint64_t images, std::uint64_t bytes_done,
                           std::uint64_t bytes_total, double elapsed_seconds) {
  if (!live_progress_) return;
  const double rate = elapsed_seconds > 0 ? static_cast<double>(images) / elapsed_seconds : 0;
  std::string line = kClearLine + std::to_string(images);
  line += images == 1 ? " image, " : " images, ";
  line += std::to_string(static_cast<std::uint64_t>(rate + 0.5)) + "/s";
  // Nothing is foretold before the first input is through, nor once all are read but the last
  // images are still being written.
  if (bytes_total > 0 && bytes_done > 0 && bytes_done < bytes_total) {
    const double left = elapsed_seconds * static_cast<double>(bytes_total - bytes_done) /
                        static_cast<double>(bytes_done);
    line += ", " + Duration(std::max(left, 1.0)) + " left";
  }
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
