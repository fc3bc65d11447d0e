#include "sources/Unpack.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zxpix::unpack {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::uint32_t U16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return U16(b, at) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

[[noreturn]] void TooLarge(std::size_t limit) {
  throw Error("expands to more than " + std::to_string(limit >> 20) + " MiB");
}

// Room for the next chunk of output, within the limit.
void Grow(Bytes& out, std::size_t used, std::size_t limit) {
  if (used == limit) TooLarge(limit);
  out.resize(std::min(limit, used + kChunk));
}

}  // namespace

Packing PackingOf(const std::string& name, const std::uint8_t* data, std::size_t size) {
  // As short as libspectrum takes them, so that nothing it would unpack reaches it.
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) return Packing::kGzip;
  if (size >= 3 && std::memcmp(data, "BZh", 3) == 0) return Packing::kBzip2;
  if (size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0) return Packing::kZip;
  const std::string lower = Lower(name);
  if (EndsWith(lower, ".gz")) return Packing::kGzip;
  if (EndsWith(lower, ".bz2")) return Packing::kBzip2;
  if (EndsWith(lower, ".zip")) return Packing::kZip;
  return Packing::kNone;
}

Bytes Gunzip(const Bytes& packed, std::size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw Error("zlib cannot start");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  Bytes out;
  std::size_t used = 0;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());  // at most 64 MiB, checked by the caller
  for (;;) {
    if (used == out.size()) Grow(out, used, limit);
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(out.size() - used);
    const int status = inflate(&z, Z_NO_FLUSH);
    used = out.size() - z.avail_out;
    if (status == Z_STREAM_END) {
      // gzip allows members one after another; anything else after the end is ignored.
      if (z.avail_in >= 2 && z.next_in[0] == 0x1F && z.next_in[1] == 0x8B) {
        inflateReset(&z);
        continue;
      }
      break;
    }
    if (status == Z_BUF_ERROR && z.avail_in == 0) throw Error("the gzip stream ends early");
    if (status != Z_OK && status != Z_BUF_ERROR)
      throw Error(std::string("the gzip stream is damaged") +
                  (z.msg ? ": " + std::string(z.msg) : ""));
  }
  out.resize(used);
  return out;
}

Bytes Bunzip2(const Bytes& packed, std::size_t limit) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) throw Error("libbzip2 cannot start");
  struct End {
    bz_stream* s;
    ~End() { BZ2_bzDecompressEnd(s); }
  } end{&s};
  Bytes out;
  std::size_t used = 0;
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data()));
  s.avail_in = static_cast<unsigned>(packed.size());
  for (;;) {
    if (used == out.size()) Grow(out, used, limit);
    s.next_out = reinterpret_cast<char*>(out.data() + used);
    s.avail_out = static_cast<unsigned>(out.size() - used);
    const unsigned had_in = s.avail_in;
    const int status = BZ2_bzDecompress(&s);
    const std::size_t now = out.size() - s.avail_out;
    const bool progress = now != used || s.avail_in != had_in;
    used = now;
    if (status == BZ_STREAM_END) {
      // bzip2 files may be streams one after another, as pbzip2 writes them.
      if (s.avail_in >= 4 && std::memcmp(s.next_in, "BZh", 3) == 0) {
        BZ2_bzDecompressEnd(&s);
        const unsigned left = s.avail_in;
        char* next = s.next_in;
        s = bz_stream{};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) throw Error("libbzip2 cannot start");
        s.next_in = next;
        s.avail_in = left;
        continue;
      }
      break;
    }
    if (status != BZ_OK) throw Error("the bzip2 stream is damaged");
    if (!progress)
      throw Error(s.avail_in == 0 ? "the bzip2 stream ends early" : "the bzip2 stream is damaged");
  }
  out.resize(used);
  return out;
}

std::vector<ZipEntry> ListZip(const Bytes& zip) {
  constexpr std::size_t kEndBytes = 22;      // end of central directory record, no comment
  constexpr std::size_t kCentralBytes = 46;  // central directory entry before its name
  if (zip.size() < kEndBytes) throw Error("too short for a zip archive");
  // The end record sits before a comment of at most 65535 bytes.
  std::size_t end = zip.size() - kEndBytes;
  const std::size_t lowest = end > 65535 ? end - 65535 : 0;
  while (U32(zip, end) != 0x06054B50) {
    if (end == lowest) throw Error("no zip central directory");
    --end;
  }
  const std::uint64_t count = U16(zip, end + 10);
  const std::uint64_t dir_size = U32(zip, end + 12);
  const std::uint64_t dir_offset = U32(zip, end + 16);
  if (dir_offset + dir_size > end) throw Error("the zip central directory runs past its end");
  std::vector<ZipEntry> entries;
  std::size_t at = static_cast<std::size_t>(dir_offset);
  const std::size_t stop = static_cast<std::size_t>(dir_offset + dir_size);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (stop - at < kCentralBytes || U32(zip, at) != 0x02014B50)
      throw Error("zip entry " + std::to_string(i + 1) + " runs past the central directory");
    const std::size_t name_bytes = U16(zip, at + 28);
    const std::size_t skip = kCentralBytes + name_bytes + U16(zip, at + 30) + U16(zip, at + 32);
    if (stop - at < skip)
      throw Error("zip entry " + std::to_string(i + 1) + " runs past the central directory");
    ZipEntry e;
    e.name.assign(reinterpret_cast<const char*>(zip.data() + at + kCentralBytes), name_bytes);
    e.method = static_cast<std::uint16_t>(U16(zip, at + 10));
    e.crc = U32(zip, at + 16);
    e.packed_size = U32(zip, at + 20);
    e.size = U32(zip, at + 24);
    e.header_offset = U32(zip, at + 42);
    if (U16(zip, at + 8) & 1) e.method = 0xFFFF;  // encrypted: never read
    entries.push_back(std::move(e));
    at += skip;
  }
  return entries;
}

Bytes Unzip(const Bytes& zip, const ZipEntry& entry, std::size_t limit) {
  constexpr std::size_t kLocalBytes = 30;  // local header before its name
  if (entry.method == 0xFFFF) throw Error("encrypted");
  if (entry.method != 0 && entry.method != 8)
    throw Error("packed by method " + std::to_string(entry.method));
  if (entry.size > limit) TooLarge(limit);
  const std::uint64_t at = entry.header_offset;
  if (at > zip.size() || zip.size() - at < kLocalBytes || U32(zip, at) != 0x04034B50)
    throw Error("its local header runs past the end of the archive");
  const std::uint64_t data = at + kLocalBytes + U16(zip, at + 26) + U16(zip, at + 28);
  if (data > zip.size() || zip.size() - data < entry.packed_size)
    throw Error("runs past the end of the archive");
  const std::uint8_t* in = zip.data() + data;
  Bytes out(static_cast<std::size_t>(entry.size));
  if (entry.method == 0) {
    if (entry.packed_size != entry.size) throw Error("stored with two different sizes");
    std::copy_n(in, out.size(), out.begin());
  } else {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw Error("zlib cannot start");
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(entry.packed_size);
    // One byte of spare room shows a stream that would run longer than its size says.
    std::uint8_t spare;
    z.next_out = out.empty() ? &spare : out.data();
    z.avail_out = out.empty() ? 1 : static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    const bool complete = status == Z_STREAM_END && z.total_out == out.size();
    inflateEnd(&z);
    if (!complete) throw Error("damaged compressed data");
  }
  if (crc32(0, out.data(), static_cast<uInt>(out.size())) != entry.crc)
    throw Error("its CRC does not match");
  return out;
}

}  // namespace zxpix::unpack
