#include "cli/RunReport.h"

namespace zxpix::cli {
namespace {

// Lines are gathered to this size before they are written.
constexpr std::size_t kBufferBytes = 64 << 10;

}  // namespace

RunReport::RunReport(const std::string& path) : file_(path) { buffer_ = kReportHeader; }

std::string RunReport::Field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void RunReport::Add(const Line& line) {
  buffer_ += Field(line.path);
  buffer_ += '\t';
  buffer_ += Field(line.inside);
  buffer_ += '\t';
  buffer_ += line.outcome;
  buffer_ += '\t';
  buffer_ += std::to_string(line.images);
  buffer_ += '\t';
  buffer_ += Field(line.output);
  buffer_ += '\t';
  buffer_ += Field(line.reason);
  buffer_ += '\n';
  if (buffer_.size() >= kBufferBytes) Flush();
}

void RunReport::Flush() {
  // After a failure the rest goes nowhere; Finish says why.
  if (!error_) {
    try {
      file_.Write(buffer_.data(), buffer_.size());
    } catch (const ConvertError& e) {
      error_ = e;
    }
  }
  buffer_.clear();
}

void RunReport::Finish() {
  Flush();
  if (error_) throw *error_;
  file_.Commit();
}

}  // namespace zxpix::cli
