#include "cli/TapeAnimation.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "cli/CommandLine.h"
#include "convert/LoadingAnimation.h"
#include "convert/WriteImage.h"
#include "output/Error.h"
#include "sources/Limits.h"
#include "sources/Tape.h"

namespace zxpix::cli {

bool WriteTapeAnimation(const std::string& path, const emu::Rom& rom, int speed,
                        TConvertOptions options, const std::string& output_dir, bool replace,
                        Console& console) {
  const auto fail = [&](const std::string& reason) {
    console.Print(std::string(kProgramName) + ": " + Printable(path) + ": " + reason + "\n");
    return false;
  };
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxEntryBytes) return true;  // the conversion says what is wrong with it
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> data(size);
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
    return fail("cannot read the tape for its loading animation");
  const std::optional<tape::Kind> kind = tape::KindOf(path, data.data(), data.size());
  if (!kind) return true;
  // Only PNG and GIF animate.
  if (options.Format != fmtGIF) options.Format = fmtPNG;
  options.Scale = std::max(options.Scale, 1);
  const std::filesystem::path source(path);
  const std::filesystem::path dir =
      output_dir.empty() ? source.parent_path() : std::filesystem::path(output_dir);
  const std::string out =
      (dir / source.filename()).string() + ".loading." + (options.Format == fmtGIF ? "gif" : "png");
  try {
    PictureFrames frames = LoadingFrames(rom, *kind, data.data(), data.size(), speed, options);
    if (frames.Delays().empty()) return fail("the machine shows nothing of its loading");
    WorkBitmap bitmap;
    bitmap.SetPixelDepth(options.PixelDepth);
    const WorkBitmap& first = frames.Frame(0, bitmap);
    if (&first != &bitmap) bitmap = first;
    if (!WriteUnscaledFrames(frames, bitmap, options, out, replace))
      console.Print(std::string(kProgramName) + ": " + Printable(out) + ": skipped, it exists\n");
  } catch (const ConvertError& e) {
    return fail(e.what());
  } catch (const std::runtime_error& e) {
    return fail(std::string("cannot play the tape: ") + e.what());
  }
  return true;
}

}  // namespace zxpix::cli
