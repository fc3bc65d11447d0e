#pragma once

// gzip and xz streams unpacked ahead of libarchive. Its own filters drop the block of output they
// were filling when the stream is cut short, and with it every whole tar member in that block;
// this gives every byte before the cut, and then names the damage.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zxpix::archive {

class StreamUnpacker {
 public:
  enum class Kind { kGzip, kXz };
  // By the stream's signature; nullopt for anything else.
  static std::optional<Kind> KindOf(const std::uint8_t* head, std::size_t size);

  // From the open file `fd`, which the unpacker closes, or from bytes in memory that must
  // outlive it. Throws Error when the library it needs cannot be loaded.
  StreamUnpacker(Kind kind, int fd);
  StreamUnpacker(Kind kind, const std::uint8_t* data, std::size_t size);
  // Or from `pull`, which points its argument at the next packed bytes, valid until it is called
  // again, and returns how many; 0 at the end. What it throws passes out of Read.
  using Pull = std::function<std::size_t(const std::uint8_t**)>;
  StreamUnpacker(Kind kind, Pull pull);
  ~StreamUnpacker();
  StreamUnpacker(const StreamUnpacker&) = delete;
  StreamUnpacker& operator=(const StreamUnpacker&) = delete;

  // Points `out` at the next unpacked bytes, valid until the next call, and returns how many;
  // 0 at the end of the stream, or where damage ends it (Damage then says why).
  std::size_t Read(const std::uint8_t** out);
  // "truncated gzip input", or empty while the stream is whole.
  const std::string& Damage() const;
  // Of the packed stream, read so far.
  std::uint64_t BytesIn() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zxpix::archive
