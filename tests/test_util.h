#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "convert/ConvertOptions.h"
#include "zx/ZXImage.h"

namespace zxpix::test {

using Screen = std::array<std::uint8_t, kScreenBytes>;

// A fresh, empty folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const void* data, std::size_t size);
void WriteFile(const std::string& path, const Screen& screen);
std::vector<std::uint8_t> ReadFile(const std::string& path);
// The parts one after another.
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts);

// Sets the pixel at (x, y) of a screen's bitmap area.
void SetPixel(Screen& screen, int x, int y);
// Sets the attribute of every cell.
void FillAttributes(Screen& screen, std::uint8_t attribute);

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the program's peak resident memory
};
// Runs a program with arguments (no shell) and collects its output.
RunResult Run(const std::vector<std::string>& argv);

// Everything `fd` gives until its end, then closes it.
std::string Drain(int fd);

// Names in `dir` that look like our temporary output files.
std::vector<std::string> TemporaryFiles(const std::string& dir);

// An image read back by an independent decoder: width, height and RGB rows, top row first.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::string error;  // set when the decoder refused the file
};

// libpng, any colour type expanded to 8-bit RGB.
DecodedImage DecodePng(const std::vector<std::uint8_t>& file);
// libjpeg's decompressor, to RGB.
DecodedImage DecodeJpeg(const std::vector<std::uint8_t>& file);

// A small tmpfs mounted at `path` (which must exist), unmounted with the object. Mounting needs
// root; where it fails, Mounted() is false and Error() says why.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const std::string& size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  bool MakeReadOnly();

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// While it lives, file modes bind the calling thread even as root: root's overrides of them
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are out of the thread's effective capabilities, and
// come back with the object's end. Where they cannot be dropped, Holds() is false.
class ModesBind {
 public:
  ModesBind();
  ~ModesBind();
  ModesBind(const ModesBind&) = delete;
  ModesBind& operator=(const ModesBind&) = delete;
  bool Holds() const { return holds_; }

 private:
  bool holds_ = false;
  bool dropped_ = false;
  std::uint32_t effective_[2] = {};
};

// What a fresh start of the window writes for one screen file with these settings.
std::vector<std::uint8_t> FreshRender(const std::string& path, const TConvertOptions& options);

}  // namespace zxpix::test
