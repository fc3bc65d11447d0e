#include "cli/Thumbnail.h"

#include <exception>
#include <new>

#include "cli/CommandLine.h"
#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/Thumbnail.h"
#include "sources/SourceList.h"

namespace zxpix::cli {

int WriteThumbnail(const std::string& in, const std::string& out, int side, TConvertOptions options,
                   Console& console) {
  const auto say = [&](const std::string& label, const std::string& reason) {
    console.Print(std::string(kProgramName) + ": " + Printable(label) + ": " + Printable(reason) +
                  "\n");
  };
  options.Format = fmtPNG;
  options.Animate = false;
  SourceReader reader(in);
  reader.StopAtFirstScreen();
  if (options.ReadAs) reader.ReadAs(*options.ReadAs);
  SourceScreen picture;
  std::string message;
  for (;;) {
    switch (reader.Next(&picture, &message)) {
      case SourceReader::Step::kEnd:
        return 1;
      case SourceReader::Step::kProblem:
      case SourceReader::Step::kNote:
        say(in, message);
        continue;
      case SourceReader::Step::kScreen:
        break;
    }
    TZXImage screen;
    WorkBitmap bitmap;
    bitmap.SetPixelDepth(options.PixelDepth);
    LoadInfo info;
    if (!RenderSource(picture, options, screen, bitmap, &info)) {
      say(picture.Label(), info.error);
      continue;
    }
    try {
      ShrinkToFit(bitmap, side);
      WriteImage(bitmap, options, out);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      say(picture.Label(), e.what());
      return 1;
    }
    return 0;
  }
}

}  // namespace zxpix::cli
