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

namespace {

// The folder that a source's outputs go to, as the start of a path: "" or ending in '/'.
std::string OutputFolder(const SourceScreen& picture, const TConvertOptions& options) {
  if (options.SameDir) {
    const std::size_t slash = picture.source.find_last_of('/');
    return slash == std::string::npos ? std::string() : picture.source.substr(0, slash + 1);
  }
  std::string dir = options.DestDir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string SourceOutputPath(const SourceScreen& picture, const TConvertOptions& options) {
  return OutputFolder(picture, options) + picture.name + OutputExtension(options.Format);
}

void MakeOutputFolders(const SourceScreen& picture, const TConvertOptions& options) {
  const std::size_t slash = picture.name.find_last_of('/');
  if (slash == std::string::npos) return;
  const std::string base = OutputFolder(picture, options);
  std::error_code ec;
  // A missing destination fails as the writing of the image does.
  if (!base.empty() && !std::filesystem::is_directory(base, ec)) return;
  const std::string dir = base + picture.name.substr(0, slash);
  std::filesystem::create_directories(dir, ec);
  // A file in the way is reported as existing; what the user needs to hear is what it is not.
  if (ec == std::errc::file_exists) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw ConvertError(dir, "Cannot create directory " + dir, ec.message());
}

}  // namespace zxpix
