#include "sources/Unpack.h"

#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "sources/ArchiveError.h"
#include "sources/DynamicLibrary.h"
#include "sources/FileKinds.h"
#include "zx/Files.h"

namespace zxpix::archive {
namespace {

// Loaded only when the first .xz is met, as libarchive is.
#define ZXPIX_LZMA_FUNCTION(name) \
  decltype(&::name) name = library.Function<decltype(&::name)>(#name)

struct Lzma {
  DynamicLibrary library{"liblzma.so.5"};
  ZXPIX_LZMA_FUNCTION(lzma_stream_decoder);
  ZXPIX_LZMA_FUNCTION(lzma_code);
  ZXPIX_LZMA_FUNCTION(lzma_end);
};

#undef ZXPIX_LZMA_FUNCTION

constexpr std::size_t kBlockBytes = 64 * 1024;
// An xz stream made with the largest preset needs 65 MiB to unpack; one that asks for more is
// refused rather than let it take the memory the rest of the run needs.
constexpr std::uint64_t kMaxXzMemory = std::uint64_t{128} << 20;

}  // namespace

struct StreamUnpacker::Impl {
  Kind kind;
  int fd = -1;
  StreamUnpacker::Pull pull;
  const std::uint8_t* data = nullptr;  // in memory, or the file's bytes read into `in`
  std::size_t size = 0;
  std::size_t at = 0;  // in `data`
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kBlockBytes);
  std::uint64_t bytes_in = 0;
  bool input_ended = false;
  bool ended = false;
  std::string damage;
  z_stream z{};
  const Lzma* lzma = nullptr;
  lzma_stream x = LZMA_STREAM_INIT;

  ~Impl() {
    if (kind == Kind::kGzip) inflateEnd(&z);
    if (lzma) lzma->lzma_end(&x);
    if (fd >= 0) ::close(fd);
  }

  void Start() {
    if (kind == Kind::kGzip) {
      if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::bad_alloc();
      return;
    }
    lzma = &LoadOnce<Lzma, Error>();
    if (lzma->lzma_stream_decoder(&x, kMaxXzMemory, LZMA_CONCATENATED) != LZMA_OK)
      throw std::bad_alloc();
  }

  // Packed bytes still to be unpacked: what is left of `data`, topped up from the file.
  std::size_t Available() {
    if (at < size || input_ended) return size - at;
    if (pull) {
      const std::uint8_t* next = nullptr;
      const std::size_t got = pull(&next);
      if (got == 0) {
        input_ended = true;
        return 0;
      }
      data = next;
      size = got;
      at = 0;
      bytes_in += size;
      return size;
    }
    if (fd < 0) {
      input_ended = true;
      return 0;
    }
    in.resize(kBlockBytes);
    ssize_t got;
    do {
      got = ::read(fd, in.data(), in.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      if (got < 0) damage = std::strerror(errno);
      input_ended = true;
      return 0;
    }
    data = in.data();
    size = static_cast<std::size_t>(got);
    at = 0;
    bytes_in += size;
    return size;
  }

  std::size_t ReadGzip() {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    while (z.avail_out > 0 && !ended) {
      const std::size_t available = Available();
      if (available == 0) {
        if (damage.empty()) damage = "truncated gzip input";
        ended = true;
        break;
      }
      z.next_in = const_cast<Bytef*>(data + at);
      z.avail_in = static_cast<uInt>(available);
      const int status = inflate(&z, Z_NO_FLUSH);
      at = size - z.avail_in;
      if (status == Z_STREAM_END) {
        // Members may follow one another; anything else after a member is not gzip.
        if (Available() > 0 && data[at] == 0x1F) {
          inflateReset(&z);
        } else {
          ended = true;
        }
      } else if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        damage = "gzip decompression failed";
        ended = true;
      }
    }
    return out.size() - z.avail_out;
  }

  std::size_t ReadXz() {
    x.next_out = out.data();
    x.avail_out = out.size();
    while (x.avail_out > 0 && !ended) {
      const std::size_t available = Available();
      x.next_in = data + at;
      x.avail_in = available;
      const lzma_ret status = lzma->lzma_code(&x, available == 0 ? LZMA_FINISH : LZMA_RUN);
      at = size - x.avail_in;
      if (status == LZMA_STREAM_END) {
        ended = true;
      } else if (status == LZMA_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (status == LZMA_MEMLIMIT_ERROR) {
        damage = "needs more than 128 MiB to unpack";
        ended = true;
      } else if (status == LZMA_BUF_ERROR && available == 0) {
        if (damage.empty()) damage = "truncated xz input";
        ended = true;
      } else if (status != LZMA_OK && status != LZMA_BUF_ERROR) {
        damage = "xz data is damaged";
        ended = true;
      }
    }
    return out.size() - x.avail_out;
  }
};

std::optional<StreamUnpacker::Kind> StreamUnpacker::KindOf(const std::uint8_t* head,
                                                           std::size_t size) {
  // The third byte of a gzip stream is its method, always 8 (deflate).
  if (StartsWith(head, size, SignatureOf(FileKind::kGzip))) return Kind::kGzip;
  if (StartsWith(head, size, SignatureOf(FileKind::kXz))) return Kind::kXz;
  return std::nullopt;
}

StreamUnpacker::StreamUnpacker(Kind kind, int fd) : impl_(std::make_unique<Impl>()) {
  impl_->kind = kind;
  impl_->fd = fd;
  impl_->Start();
}

StreamUnpacker::StreamUnpacker(Kind kind, const std::uint8_t* data, std::size_t size)
    : impl_(std::make_unique<Impl>()) {
  impl_->kind = kind;
  impl_->data = data;
  impl_->size = size;
  impl_->Start();
}

StreamUnpacker::StreamUnpacker(Kind kind, Pull pull) : impl_(std::make_unique<Impl>()) {
  impl_->kind = kind;
  impl_->pull = std::move(pull);
  impl_->Start();
}

StreamUnpacker::~StreamUnpacker() = default;

std::size_t StreamUnpacker::Read(const std::uint8_t** out) {
  Impl& s = *impl_;
  *out = s.out.data();
  if (s.ended) return 0;
  return s.kind == Kind::kGzip ? s.ReadGzip() : s.ReadXz();
}

const std::string& StreamUnpacker::Damage() const { return impl_->damage; }

std::uint64_t StreamUnpacker::BytesIn() const { return impl_->bytes_in; }

}  // namespace zxpix::archive
