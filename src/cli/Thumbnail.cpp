#include "cli/Thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/Error.h"
#include "output/OutputFile.h"
#include "output/Thumbnail.h"
#include "sources/SourceReader.h"

namespace zxpix::cli {
namespace {

// Puts the thumbnail's bytes at `path`. A thumbnailer service may create the output file empty
// and keep reading it through its own descriptor (tumbler does): replacing it by a new file would
// leave the service an empty one, so an empty regular file is filled in place, and emptied again
// if that fails. Anything else gets a new file that appears only when complete.
void PutThumbnail(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw ConvertError(path, CannotCreateText(path), std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC;
        (void)!::ftruncate(fd, 0);
        ::close(fd);
        throw ConvertError(path, kStreamWriteError, std::strerror(error));
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
      const int error = errno;
      (void)!::truncate(path.c_str(), 0);
      throw ConvertError(path, kStreamWriteError, std::strerror(error));
    }
    return;
  }
  AtomicFile file(path);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace

int WriteThumbnail(const std::string& in, const std::string& out, int side, TConvertOptions options,
                   const std::string& archive_charset, Console& console) {
  const auto say = [&](const std::string& label, const std::string& reason) {
    console.Print(std::string(kProgramName) + ": " + Printable(label) + ": " + Printable(reason) +
                  "\n");
  };
  options.Format = fmtPNG;
  options.Animate = false;
  SourceReader reader(in);
  reader.StopAtFirstScreen();
  if (options.ReadAs) reader.ReadAs(*options.ReadAs);
  reader.SetArchiveCharset(archive_charset);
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
      MemorySink png;
      WriteImage(bitmap, options, png);
      PutThumbnail(out, png.bytes);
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
