#include "convert/ConvertOptions.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "output/Error.h"
#include "sources/SourceReader.h"

namespace zxpix {

const char* OutputExtension(TOutputFormat format) {
  switch (format) {
    case fmtBMP:
      return ".bmp";
    case fmtJPG:
      return ".jpg";
    case fmtPNG:
      return ".png";
    case fmtGIF:
      return ".gif";
  }
  return ".png";
}

std::string OutputFolder(const std::string& source, const TConvertOptions& options,
                         std::string_view relative) {
  if (options.SameDir) {
    const std::size_t slash = source.find_last_of('/');
    return slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  }
  std::string dir = options.DestDir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir.append(relative);
}

void MakeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A file in the way is reported as existing; what the user needs to hear is what it is not.
  if (ec == std::errc::file_exists) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw ConvertError(dir, "Cannot create directory " + dir, ec.message());
}

void MakeFolderBelow(const std::string& base, const std::string& below) {
  const std::string target = base + below;
  const auto fail = [&](const std::string& reason) {
    throw ConvertError(target, "Cannot create directory " + target, reason);
  };
  std::size_t end = below.find('/');
  try {
    MakeFolder(base + below.substr(0, end));
  } catch (const ConvertError& e) {
    fail(e.Reason());
  }
  while (end != std::string::npos) {
    end = below.find('/', end + 1);
    const std::string dir = base + below.substr(0, end);
    if (::mkdir(dir.c_str(), 0777) == 0) continue;
    int error = errno;
    struct stat st;
    if (error == EEXIST && ::lstat(dir.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) fail(dir + " is a symlink, which is not followed");
      if (S_ISDIR(st.st_mode)) continue;
      error = ENOTDIR;
    }
    fail(std::generic_category().message(error));
  }
}

std::string SourceOutputPath(const SourceScreen& picture, const TConvertOptions& options,
                             std::string_view relative) {
  return OutputFolder(picture.source, options, relative) + picture.name +
         OutputExtension(options.Format);
}

void MakeOutputFolders(const SourceScreen& picture, const TConvertOptions& options,
                       std::string_view relative) {
  const std::size_t slash = picture.name.find_last_of('/');
  if (slash == std::string::npos) return;
  const std::string base = OutputFolder(picture.source, options, relative);
  std::error_code ec;
  // A missing destination fails as the writing of the image does.
  if (!base.empty() && !std::filesystem::is_directory(base, ec)) return;
  MakeFolderBelow(base, picture.name.substr(0, slash));
}

}  // namespace zxpix
