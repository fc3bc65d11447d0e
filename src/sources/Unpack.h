#pragma once

// The compressed files that tapes and snapshots come in, unpacked with zlib and libbzip2 here,
// never by libspectrum, so that every expansion is bounded and a damaged stream is a message.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zxpix::unpack {

using Bytes = std::vector<std::uint8_t>;

// A reason: "the gzip stream ends early", "expands to more than 64 MiB".
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Packing { kNone, kGzip, kBzip2, kZip };

// By signature (the first 2, 3 or 4 bytes), then by the extension of `name` (.gz, .bz2, .zip in
// any case).
Packing PackingOf(const std::string& name, const std::uint8_t* data, std::size_t size);

// The whole content of a gzip or bzip2 file, at most `limit` bytes. Throws Error.
Bytes Gunzip(const Bytes& packed, std::size_t limit);
Bytes Bunzip2(const Bytes& packed, std::size_t limit);

struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t header_offset = 0;  // of its local header
};

// The entries of a zip archive in the order of its central directory. Throws Error when the
// directory cannot be found or runs past the end.
std::vector<ZipEntry> ListZip(const Bytes& zip);

// One entry's content, checked against its size and CRC. Throws Error when it runs past the
// archive, is encrypted, packed by another method, larger than `limit`, or damaged.
Bytes Unzip(const Bytes& zip, const ZipEntry& entry, std::size_t limit);

}  // namespace zxpix::unpack
