// Arbitrary bytes through the one step that every loader inside another program takes
// (LoadPictureBytes): it returns a whole picture or throws FormatError, never anything else.
// A picture told by the bytes alone is the one that a name of its format gives.
//
// Input: byte 0 picks the name: 0 none, 1 an extension of no format, then "a.EXT" for each
// extension of the format table in order, each once (2 .scr, 3 .hrg, 11 .mlt, 13 .bsc, ...). The
// rest are the file's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "zx/PictureBytes.h"

namespace {

using namespace zxpix;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

std::vector<std::string> Extensions(const FormatRow& row) {
  std::vector<std::string> out;
  std::istringstream words(row.extensions);
  for (std::string word; words >> word;) out.push_back(word);
  return out;
}

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = {"", "picture.png"};
    for (const FormatRow& row : FormatTable())
      for (const std::string& extension : Extensions(row)) {
        const std::string name = "a." + extension;
        if (std::find(all.begin(), all.end(), name) == all.end()) all.push_back(name);
      }
    return all;
  }();
  return names;
}

bool Load(std::span<const std::uint8_t> bytes, const std::string& name, RgbPicture* out) {
  try {
    *out = LoadPictureBytes(bytes, name);
    return true;
  } catch (const FormatError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string& name = Names()[data[0] % Names().size()];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  RgbPicture picture;
  if (!Load(bytes, name, &picture)) return 0;

  Check(!bytes.empty() && bytes.size() <= kMostPictureBytes, "only files within the bounds");
  Check(!IsWindowsProgram(bytes.data(), bytes.size()), "no Windows program");
  Check(picture.width > 0 && picture.height > 0 && picture.width <= 2040 && picture.height <= 2040,
        "a picture's size");
  Check(picture.rgb.size() == 3u * picture.width * picture.height, "the raster's size");
  if (const auto named = PictureFormatOf(name, bytes.size()))
    Check(picture.format == *named, "a name of ours decides the format");

  // Told by the bytes alone, the picture is the one that some name of its format gives.
  if (name.empty() && picture.format != PictureFormat::kScreen) {
    bool same = false;
    for (const std::string& extension : Extensions(FormatRowOf(picture.format))) {
      RgbPicture by_name;
      if (Load(bytes, "a." + extension, &by_name) && by_name.format == picture.format)
        same = same || by_name.rgb == picture.rgb;
    }
    Check(same, "the bytes alone give the picture that its name gives");
  }
  return 0;
}
