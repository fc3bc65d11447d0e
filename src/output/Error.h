#pragma once

#include <stdexcept>
#include <string>

namespace zxpix {

// The one error type of the conversion road. Text() is the message as the user has always seen
// it ("Cannot create file /x/y.png", "Stream write error", "JPEG error #42"); what() adds the file
// when the text does not name it, and the system's reason when there is one.
class ConvertError : public std::runtime_error {
 public:
  ConvertError(std::string path, std::string text, std::string reason = {});

  const std::string& Path() const { return path_; }
  const std::string& Text() const { return text_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  std::string text_;
  std::string reason_;
};

// A fatal error of the JPEG library; Text() is "JPEG error #<code>".
class EJPEG : public ConvertError {
 public:
  EJPEG(std::string path, int code);
  int Code() const { return code_; }

 private:
  int code_;
};

inline constexpr const char* kStreamWriteError = "Stream write error";

// "Cannot create file <path>", the text of every failure to make an output file.
std::string CannotCreateText(const std::string& path);

}  // namespace zxpix
