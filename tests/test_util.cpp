#include "test_util.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <linux/capability.h>
#include <png.h>  // also declares FILE, which jpeglib.h needs first
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/OutputFile.h"

namespace zxpix::test {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("zxpix-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const Screen& screen) {
  WriteFile(path, screen.data(), screen.size());
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const std::vector<std::uint8_t>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

void SetPixel(Screen& screen, int x, int y) {
  screen[PixelOffset(y, x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

void FillAttributes(Screen& screen, std::uint8_t attribute) {
  for (std::size_t i = kPixelBytes; i < kScreenBytes; ++i) screen[i] = attribute;
}

std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    s.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return s;
}

RunResult Run(const std::vector<std::string>& argv) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  RunResult r;
  std::thread t([&] { r.err = Drain(err[0]); });
  r.out = Drain(out[0]);
  t.join();
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  r.max_rss_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::vector<std::string> TemporaryFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (IsTemporaryOutputName(e.path().filename().string())) names.push_back(e.path().string());
  return names;
}

DecodedImage DecodePng(const std::vector<std::uint8_t>& file) {
  DecodedImage out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    out.error = image.message;
    return out;
  }
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr))
    out.error = image.message;
  png_image_free(&image);
  return out;
}

namespace {
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};
void JpegFail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  e->pub.format_message(c, e->message);
  std::longjmp(e->jump, 1);
}
// Only C state and the caller's vector between setjmp and longjmp; the vector lives outside
// the jump, so a jump out of a resize leaves it whole.
void JpegDecodeInto(const std::vector<std::uint8_t>& file, jpeg_decompress_struct& c,
                    DecodedImage& out) {
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  out.width = static_cast<int>(c.output_width);
  out.height = static_cast<int>(c.output_height);
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(c.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
}
}  // namespace

DecodedImage DecodeJpeg(const std::vector<std::uint8_t>& file) {
  DecodedImage out;
  jpeg_decompress_struct c{};
  JpegErrors errors{};
  c.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JpegFail;
  if (setjmp(errors.jump) == 0) {
    JpegDecodeInto(file, c, out);
  } else {
    out.error = errors.message;
  }
  jpeg_destroy_decompress(&c);
  return out;
}

SmallFileSystem::SmallFileSystem(const std::string& path, const std::string& size) : path_(path) {
  if (::geteuid() != 0) {
    error_ = "mounting a file system needs root";
  } else if (::mount("zxpix-test", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
    error_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  } else {
    mounted_ = true;
  }
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::MakeReadOnly() {
  return mounted_ && ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

ModesBind::ModesBind() {
  if (::geteuid() != 0) {
    holds_ = true;
    return;
  }
  // glibc has no wrapper for these; capabilities are per thread, as the raw calls set them.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  effective_[0] = data[0].effective;
  effective_[1] = data[1].effective;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  if (::syscall(SYS_capset, &header, data) != 0) return;
  dropped_ = holds_ = true;
}

ModesBind::~ModesBind() {
  if (!dropped_) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  data[0].effective = effective_[0];
  data[1].effective = effective_[1];
  ::syscall(SYS_capset, &header, data);
}

std::vector<std::uint8_t> FreshRender(const std::string& path, const TConvertOptions& options) {
  TZXImage screen;
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(options.PixelDepth);
  if (!RenderScreen(path, options, screen, bitmap)) throw std::runtime_error("cannot read " + path);
  MemorySink sink;
  WriteImage(bitmap, options, sink);
  return sink.bytes;
}

}  // namespace zxpix::test
