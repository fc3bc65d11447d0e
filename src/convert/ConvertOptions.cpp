#include "convert/ConvertOptions.h"

#include <filesystem>
#include <system_error>

#include "output/Error.h"
#include "sources/SourceList.h"

namespace zxpix {

const char* OutputExtension(TOutputFormat format) {
  switch (format) {
    case fmtBMP:
      return ".bmp";
    case fmtJPG:
      return ".jpg";
    case fmtPNG:
      return ".png";
  }
  return ".png";
}

std::string OutputPath(const std::string& source, const TConvertOptions& options) {
  const std::string extension = OutputExtension(options.Format);
  if (options.SameDir) return source + extension;
  const std::size_t slash = source.find_last_of('/');
  const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  std::string dir = options.DestDir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name + extension;
}

std::string SourceOutputPath(const SourceScreen& picture, const TConvertOptions& options) {
  std::string dir;
  if (options.SameDir) {
    const std::size_t slash = picture.source.find_last_of('/');
    if (slash != std::string::npos) dir = picture.source.substr(0, slash + 1);
  } else {
    dir = options.DestDir;
    if (dir.empty() || dir.back() != '/') dir += '/';
  }
  return dir + picture.name + OutputExtension(options.Format);
}

void MakeOutputFolder(const std::string& output) {
  const std::size_t slash = output.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string dir = output.substr(0, slash);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A file in the way is reported as existing; what the user needs to hear is what it is not.
  if (ec == std::errc::file_exists) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw ConvertError(dir, "Cannot create directory " + dir, ec.message());
}

}  // namespace zxpix
