#include "output/Error.h"

namespace zxpix {
namespace {

std::string Compose(const std::string& path, const std::string& text, const std::string& reason) {
  std::string message = text;
  if (!path.empty() && text.find(path) == std::string::npos) message = path + ": " + text;
  if (!reason.empty()) message += ": " + reason;
  return message;
}

}  // namespace

ConvertError::ConvertError(std::string path, std::string text, std::string reason)
    : std::runtime_error(Compose(path, text, reason)),
      path_(std::move(path)),
      text_(std::move(text)),
      reason_(std::move(reason)) {}

EJPEG::EJPEG(std::string path, int code)
    : ConvertError(std::move(path), "JPEG error #" + std::to_string(code)), code_(code) {}

std::string CannotCreateText(const std::string& path) { return "Cannot create file " + path; }

}  // namespace zxpix
