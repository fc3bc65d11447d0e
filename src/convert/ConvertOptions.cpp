#include "convert/ConvertOptions.h"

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

}  // namespace zxpix
