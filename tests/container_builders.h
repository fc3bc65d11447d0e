#pragma once

// Tapes, snapshots and disk images built from our own screens, to the layouts their formats
// define, for the container tests and the fuzzer's seeds.
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zx/ZXImage.h"

namespace zxpix::test::build {

using Bytes = std::vector<std::uint8_t>;
using Screen = std::array<std::uint8_t, kScreenBytes>;

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put24(Bytes& b, unsigned v) {
  Put16(b, v & 0xFFFF);
  b.push_back((v >> 16) & 0xFF);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void Append(Bytes& b, const Screen& s) { b.insert(b.end(), s.begin(), s.end()); }
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Flag byte, payload, XOR checksum: the data of a standard tape block.
inline Bytes TapeData(std::uint8_t flag, const Bytes& payload) {
  Bytes data{flag};
  Append(data, payload);
  std::uint8_t sum = flag;
  for (std::uint8_t b : payload) sum ^= b;
  data.push_back(sum);
  return data;
}
inline Bytes TapeData(const Screen& s) { return TapeData(0xFF, Bytes(s.begin(), s.end())); }

// The 17-byte header of a CODE file of `length` bytes loaded at `start`.
inline Bytes CodeHeader(const std::string& name, unsigned length, unsigned start = 16384) {
  Bytes h{3};
  std::string padded = name;
  padded.resize(10, ' ');
  Append(h, Text(padded));
  Put16(h, length);
  Put16(h, start);
  Put16(h, 32768);
  return TapeData(0x00, h);
}

// A .tap: each block's data behind its 16-bit length.
inline Bytes Tap(const std::vector<Bytes>& blocks) {
  Bytes tap;
  for (const Bytes& b : blocks) {
    Put16(tap, static_cast<unsigned>(b.size()));
    Append(tap, b);
  }
  return tap;
}

inline Bytes TzxHeader() {
  Bytes t = Text("ZXTape!");
  t.push_back(0x1A);
  t.push_back(1);
  t.push_back(20);
  return t;
}
inline Bytes TzxStandard(const Bytes& data) {
  Bytes b{0x10};
  Put16(b, 1000);  // pause, ms
  Put16(b, static_cast<unsigned>(data.size()));
  Append(b, data);
  return b;
}
inline Bytes TzxTurbo(const Bytes& data) {
  Bytes b{0x11};
  for (unsigned v : {2168u, 667u, 735u, 855u, 1710u, 3223u}) Put16(b, v);
  b.push_back(8);  // bits used in the last byte
  Put16(b, 1000);
  Put24(b, static_cast<unsigned>(data.size()));
  Append(b, data);
  return b;
}
inline Bytes TzxPureData(const Bytes& data) {
  Bytes b{0x14};
  Put16(b, 855);
  Put16(b, 1710);
  b.push_back(8);
  Put16(b, 0);
  Put24(b, static_cast<unsigned>(data.size()));
  Append(b, data);
  return b;
}
inline Bytes TzxText(const std::string& text) {
  Bytes b{0x30, static_cast<std::uint8_t>(text.size())};
  Append(b, Text(text));
  return b;
}

// RAM bank contents for snapshots: bank 5 and bank 7 hold screens, the others a fill byte each.
struct Banks {
  std::array<Bytes, 8> bank;
  Banks(const Screen& in5, const Screen& in7) {
    for (int i = 0; i < 8; ++i) bank[i].assign(16384, static_cast<std::uint8_t>(0x10 + i));
    std::copy(in5.begin(), in5.end(), bank[5].begin());
    std::copy(in7.begin(), in7.end(), bank[7].begin());
  }
};

inline Bytes SnaHeader() {
  Bytes h(27, 0);
  h[23] = 0x00;  // SP 0x8000, inside bank 2
  h[24] = 0x80;
  h[25] = 1;  // interrupt mode
  return h;
}
inline Bytes Sna48(const Banks& b) {
  Bytes s = SnaHeader();
  for (int bank : {5, 2, 0}) Append(s, b.bank[bank]);
  return s;
}
// 131103 bytes when the paged bank is neither 2 nor 5.
inline Bytes Sna128(const Banks& b, std::uint8_t port_7ffd) {
  Bytes s = SnaHeader();
  const int paged = port_7ffd & 7;
  for (int bank : {5, 2, paged}) Append(s, b.bank[bank]);
  Put16(s, 0x8000);  // PC
  s.push_back(port_7ffd);
  s.push_back(0);  // TR-DOS ROM not paged
  for (int bank = 0; bank < 8; ++bank)
    if (bank != 5 && bank != 2 && bank != paged) Append(s, b.bank[bank]);
  return s;
}

// ED ED nn bb for runs of five or more (and for any run of ED of two or more); a single ED is
// followed by one byte taken literally.
inline Bytes Z80Compress(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size();) {
    std::size_t run = 1;
    while (i + run < in.size() && in[i + run] == in[i] && run < 255) ++run;
    if (run >= 5 || (in[i] == 0xED && run >= 2)) {
      out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), in[i]});
      i += run;
    } else if (in[i] == 0xED) {
      out.push_back(0xED);
      if (i + 1 < in.size()) out.push_back(in[i + 1]);
      i += 2;
    } else {
      out.push_back(in[i++]);
    }
  }
  return out;
}

inline Bytes Z80V1(const Banks& b, bool compressed) {
  Bytes h(30, 0);
  h[6] = 0x00;  // PC 0x8000: version 1
  h[7] = 0x80;
  h[8] = 0x00;
  h[9] = 0x80;  // SP
  h[12] = compressed ? 0x20 : 0x00;
  Bytes ram;
  for (int bank : {5, 2, 0}) Append(ram, b.bank[bank]);
  if (!compressed) {
    Append(h, ram);
    return h;
  }
  Append(h, Z80Compress(ram));
  h.insert(h.end(), {0x00, 0xED, 0xED, 0x00});
  return h;
}

// Version 3, 128K, with the last 0x7FFD write in the extra header; pages 3..10 are banks 0..7.
inline Bytes Z80V3(const Banks& b, std::uint8_t port_7ffd, bool compressed) {
  Bytes h(30, 0);
  h[8] = 0x00;
  h[9] = 0x80;  // SP; PC 0 marks version 2 or 3
  Bytes extra(54, 0);
  extra[0] = 0x00;  // PC
  extra[1] = 0x80;
  extra[2] = 4;  // hardware: 128K in version 3
  extra[3] = port_7ffd;
  Put16(h, static_cast<unsigned>(extra.size()));
  Append(h, extra);
  for (int bank = 0; bank < 8; ++bank) {
    const Bytes data = compressed ? Z80Compress(b.bank[bank]) : b.bank[bank];
    Put16(h, compressed ? static_cast<unsigned>(data.size()) : 0xFFFF);
    h.push_back(static_cast<std::uint8_t>(bank + 3));
    Append(h, data);
  }
  return h;
}

inline void SzxChunk(Bytes& s, const char* id, const Bytes& body) {
  Append(s, Text(std::string(id, 4)));
  Put16(s, static_cast<unsigned>(body.size()) & 0xFFFF);
  Put16(s, static_cast<unsigned>(body.size()) >> 16);
  Append(s, body);
}

// A zlib stream of `mib` MiB of zeros in about 1 KB a MiB: one MiB deflated and flushed whole,
// the deflated part repeated, a last empty block and the Adler-32 of the zeros.
inline Bytes DeflatedZeros(std::size_t mib) {
  const Bytes zeros(1 << 20, 0);
  z_stream z{};
  deflateInit(&z, 9);
  Bytes piece(compressBound(zeros.size()));
  z.next_in = const_cast<Bytef*>(zeros.data());
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = piece.data();
  z.avail_out = static_cast<uInt>(piece.size());
  deflate(&z, Z_FULL_FLUSH);
  piece.resize(piece.size() - z.avail_out);
  deflateEnd(&z);
  Bytes out(piece.begin(), piece.begin() + 2);  // the zlib header
  for (std::size_t i = 0; i < mib; ++i) out.insert(out.end(), piece.begin() + 2, piece.end());
  out.insert(out.end(), {0x03, 0x00});  // a last block of fixed codes: its end code alone
  const std::uint64_t length = std::uint64_t{mib} << 20;
  const std::uint32_t adler = static_cast<std::uint32_t>(length % 65521) << 16 | 1;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(adler >> shift & 0xFF);
  return out;
}

// A 128K .szx: registers, the 0x7FFD value and the eight RAM pages, bank 7 zlib-compressed.
inline Bytes Szx128(const Banks& b, std::uint8_t port_7ffd) {
  Bytes s = Text("ZXST");
  s.insert(s.end(), {1, 4, 2, 0});  // version 1.4, machine 128K, flags
  Bytes regs(37, 0);
  regs[22] = 0x00;
  regs[23] = 0x80;  // PC
  SzxChunk(s, "Z80R", regs);
  SzxChunk(s, "SPCR", {0, port_7ffd, 0, 0, 0, 0, 0, 0});
  for (int bank = 0; bank < 8; ++bank) {
    Bytes body;
    if (bank == 7) {
      uLongf size = compressBound(16384);
      Bytes packed(size);
      compress2(packed.data(), &size, b.bank[bank].data(), 16384, 9);
      packed.resize(size);
      Put16(body, 1);  // compressed
      body.push_back(static_cast<std::uint8_t>(bank));
      Append(body, packed);
    } else {
      Put16(body, 0);
      body.push_back(static_cast<std::uint8_t>(bank));
      Append(body, b.bank[bank]);
    }
    SzxChunk(s, "RAMP", body);
  }
  return s;
}

// One file of a TR-DOS disk: its catalogue fields and data.
struct DiskFile {
  std::string name;  // up to 8 characters
  char type;
  unsigned length;  // bytes
  Bytes data;
};

inline Bytes CatalogueEntry(const DiskFile& f, unsigned sectors) {
  std::string name = f.name;
  name.resize(8, ' ');
  Bytes e = Text(name);
  e.push_back(static_cast<std::uint8_t>(f.type));
  Put16(e, 32768);
  Put16(e, f.length);
  e.push_back(static_cast<std::uint8_t>(sectors));
  return e;
}
inline unsigned Sectors(const DiskFile& f) {
  return static_cast<unsigned>((f.data.size() + 255) / 256);
}

// A .trd of the catalogue track and the files from track 1 on; only as long as its data.
inline Bytes Trd(const std::vector<DiskFile>& files) {
  Bytes disk(16 * 256, 0);
  unsigned at = 16;  // logical sector: track * 16 + sector
  for (std::size_t i = 0; i < files.size(); ++i) {
    Bytes e = CatalogueEntry(files[i], Sectors(files[i]));
    e.push_back(static_cast<std::uint8_t>(at % 16));
    e.push_back(static_cast<std::uint8_t>(at / 16));
    std::copy(e.begin(), e.end(), disk.begin() + 16 * i);
    Bytes data = files[i].data;
    data.resize(256 * Sectors(files[i]), 0);
    disk.resize(256 * at);
    Append(disk, data);
    at += Sectors(files[i]);
  }
  disk[8 * 256 + 0xE1] = static_cast<std::uint8_t>(at % 16);  // first free sector and track
  disk[8 * 256 + 0xE2] = static_cast<std::uint8_t>(at / 16);
  disk[8 * 256 + 0xE3] = 0x16;  // 80 tracks, two sides
  disk[8 * 256 + 0xE7] = 0x10;  // TR-DOS
  return disk;
}

inline Bytes Scl(const std::vector<DiskFile>& files) {
  Bytes s = Text("SINCLAIR");
  s.push_back(static_cast<std::uint8_t>(files.size()));
  for (const DiskFile& f : files) Append(s, CatalogueEntry(f, Sectors(f)));
  for (const DiskFile& f : files) {
    Bytes data = f.data;
    data.resize(256 * Sectors(f), 0);
    Append(s, data);
  }
  std::uint32_t sum = 0;
  for (std::uint8_t b : s) sum += b;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  return s;
}

// A gzip member around `data`.
inline Bytes Gzip(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline Bytes Bzip2(const Bytes& data) {
  Bytes out(data.size() + data.size() / 100 + 600);
  auto size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                           const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                           static_cast<unsigned>(data.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

// One zip entry, stored as it is whatever `method` says; `flags` as the headers give them.
struct ZipFile {
  std::string name;  // as stored: in a legacy code page too, without flag bit 11
  Bytes data;
  unsigned method = 0;
  unsigned flags = 0;
};

// A zip archive of `files` in order, each header saying its method and flags.
inline Bytes ZipFiles(const std::vector<ZipFile>& files) {
  auto put32 = [](Bytes& b, unsigned v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
  };
  Bytes z, central;
  for (const ZipFile& f : files) {
    const auto crc =
        static_cast<unsigned>(crc32(0, f.data.data(), static_cast<uInt>(f.data.size())));
    const auto size = static_cast<unsigned>(f.data.size());
    auto fields = [&](Bytes& b) {
      Put16(b, 20);  // version needed
      Put16(b, f.flags);
      Put16(b, f.method);
      Put16(b, 0);     // time
      Put16(b, 0x21);  // date
      put32(b, crc);
      put32(b, size);
      put32(b, size);
      Put16(b, static_cast<unsigned>(f.name.size()));
      Put16(b, 0);  // extra field
    };
    const auto offset = static_cast<unsigned>(z.size());
    z.insert(z.end(), {'P', 'K', 3, 4});
    fields(z);
    Append(z, Text(f.name));
    Append(z, f.data);
    central.insert(central.end(), {'P', 'K', 1, 2});
    Put16(central, 20);  // made by
    fields(central);
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    Append(central, Text(f.name));
  }
  const auto at = static_cast<unsigned>(z.size());
  Append(z, central);
  const auto n = static_cast<unsigned>(files.size());
  Bytes end{'P', 'K', 5, 6, 0, 0, 0, 0};
  Put16(end, n);
  Put16(end, n);
  put32(end, static_cast<unsigned>(central.size()));
  put32(end, at);
  Put16(end, 0);
  Append(z, end);
  return z;
}

// A zip archive of stored (uncompressed) files, in order.
inline Bytes Zip(const std::vector<std::pair<std::string, Bytes>>& files) {
  std::vector<ZipFile> stored;
  for (const auto& [name, data] : files) stored.push_back({name, data});
  return ZipFiles(stored);
}
inline Bytes ZipStored(const std::string& name, const Bytes& data) { return Zip({{name, data}}); }

// One ustar member: a regular file ('0'), a hard link ('1') or a symlink ('2') to `link`.
struct TarMember {
  std::string name;
  Bytes data;
  char type = '0';
  std::string link;
};

// A ustar archive of `members` in order, ended by two blocks of zeros.
inline Bytes Tar(const std::vector<TarMember>& members) {
  Bytes t;
  const auto field = [](Bytes& h, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), h.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const auto octal = [](std::size_t value, int digits) {
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value; --i, value /= 8)
      s[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 8);
    return s;
  };
  for (const TarMember& m : members) {
    Bytes h(512, 0);
    field(h, 0, m.name);
    field(h, 100, octal(0644, 7));
    field(h, 108, octal(0, 7));
    field(h, 116, octal(0, 7));
    field(h, 124, octal(m.data.size(), 11));
    field(h, 136, octal(1700000000, 11));
    field(h, 148, "        ");  // the checksum counts its own field as spaces
    h[156] = static_cast<std::uint8_t>(m.type);
    field(h, 157, m.link);
    field(h, 257,
          std::string("ustar\0"
                      "00",
                      8));
    unsigned sum = 0;
    for (std::uint8_t byte : h) sum += byte;
    field(h, 148, octal(sum, 6));
    h[154] = 0;
    Append(t, h);
    Append(t, m.data);
    t.resize((t.size() + 511) / 512 * 512, 0);
  }
  t.resize(t.size() + 1024, 0);
  return t;
}

// A 7z whose list of entries is encrypted (AES), as 7-Zip writes one with -mhe: the start
// header points at an encoded header whose one coder is AES. The "encrypted" bytes are zeros:
// a reader stops at the coder.
inline Bytes Encrypted7z() {
  const Bytes packed(16, 0);
  const Bytes header = {
      0x17,                                // encoded header
      0x06, 0x00, 0x01, 0x09, 16,   0x00,  // pack info: at 0, 1 stream of 16 bytes
      0x07, 0x0B, 0x01, 0x00,              // unpack info: 1 folder, inline
      0x01, 0x24, 0x06, 0xF1, 0x07, 0x01,  // 1 coder, 4-byte id with properties: AES
      0x02, 0x00, 0x00,                    // its 2 property bytes
      0x0C, 0x20, 0x00,                    // unpacked size 32; end of unpack info
      0x00};                               // end of streams info
  Bytes start;
  const auto put64 = [](Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto put32 = [](Bytes& b, unsigned long v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put64(start, packed.size());
  put64(start, header.size());
  put32(start, crc32(0, header.data(), static_cast<uInt>(header.size())));
  Bytes file = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  put32(file, crc32(0, start.data(), static_cast<uInt>(start.size())));
  Append(file, start);
  Append(file, packed);
  Append(file, header);
  return file;
}

// A +3DOS file header for `length` bytes of CODE, with its checksum.
inline Bytes Plus3Header(unsigned length) {
  Bytes h = Text("PLUS3DOS");
  h.insert(h.end(), {0x1A, 1, 0});
  const unsigned total = length + 128;
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(total >> (8 * i)));
  h.push_back(3);  // CODE
  Put16(h, length);
  Put16(h, 16384);
  h.resize(127, 0);
  unsigned sum = 0;
  for (std::uint8_t b : h) sum += b;
  h.push_back(static_cast<std::uint8_t>(sum));
  return h;
}

// One file of a +3 disk, its bytes as stored (with a +3DOS header or without).
struct Plus3File {
  std::string name;  // "NAME.EXT", up to 8 and 3 characters
  Bytes data;
};

// The sectors of a single-sided +3 disk of 40 tracks of 9 sectors of 512 bytes, in logical
// order: track 0 reserved (its first sector the format's description when `describe`), the
// directory in blocks 0 and 1 of 1K from track 1 on, then the files' blocks in turn, 16 to a
// directory entry.
inline Bytes Plus3Sectors(const std::vector<Plus3File>& files, bool describe = true) {
  constexpr std::size_t kTrackBytes = 9 * 512;
  Bytes disk(40 * kTrackBytes, 0xE5);
  if (describe) {
    const std::uint8_t spec[] = {0, 0, 40, 9, 2, 1, 3, 2, 0x2A, 0x52};
    std::copy(std::begin(spec), std::end(spec), disk.begin());
  }
  std::size_t entry = kTrackBytes;  // block 0
  unsigned block = 2;
  for (const Plus3File& f : files) {
    const std::size_t dot = f.name.find('.');
    std::string name = f.name.substr(0, dot),
                type = dot == std::string::npos ? "" : f.name.substr(dot + 1);
    name.resize(8, ' ');
    type.resize(3, ' ');
    const std::size_t records = (f.data.size() + 127) / 128;
    for (std::size_t extent = 0; extent * 128 < std::max<std::size_t>(records, 1); ++extent) {
      std::uint8_t* e = disk.data() + entry;
      entry += 32;
      std::fill(e, e + 32, 0);
      std::copy(name.begin(), name.end(), e + 1);
      std::copy(type.begin(), type.end(), e + 9);
      e[12] = static_cast<std::uint8_t>(extent & 0x1F);
      e[14] = static_cast<std::uint8_t>(extent >> 5);
      e[15] = static_cast<std::uint8_t>(std::min<std::size_t>(records - extent * 128, 128));
      for (std::size_t k = 0; k < 16 && (extent * 16 + k) * 8 < records; ++k) {
        e[16 + k] = static_cast<std::uint8_t>(block);
        const std::size_t from = (extent * 16 + k) * 1024;
        const std::size_t to = std::min(from + 1024, f.data.size());
        std::copy(f.data.begin() + from, f.data.begin() + to,
                  disk.begin() + kTrackBytes + 1024 * block);
        ++block;
      }
    }
  }
  return disk;
}

// `sectors` (tracks of 9 sectors of 512 bytes, as Plus3Sectors gives them) in a .dsk, standard
// or extended, each track's sectors stored out of order as interleaved disks have them,
// numbered from `first_id`. `unformatted` more tracks follow: listed as empty in an extended
// image's table; counted but not stored in a standard one.
inline Bytes Dsk(const Bytes& sectors, bool extended, std::uint8_t first_id = 1,
                 unsigned unformatted = 0) {
  constexpr unsigned kOrder[9] = {0, 2, 4, 6, 8, 1, 3, 5, 7};
  const unsigned tracks = static_cast<unsigned>(sectors.size() / (9 * 512));
  Bytes dsk = Text(extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
                            : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
  dsk.resize(0x30, 0);
  dsk.push_back(static_cast<std::uint8_t>(tracks + unformatted));
  dsk.push_back(1);
  Put16(dsk, extended ? 0 : 256 + 9 * 512);
  for (unsigned t = 0; t < tracks + unformatted && extended; ++t)
    dsk.push_back(t < tracks ? 0x13 : 0);
  dsk.resize(256, 0);
  for (unsigned t = 0; t < tracks; ++t) {
    Bytes info = Text("Track-Info\r\n");
    info.resize(0x10, 0);
    info.insert(info.end(), {static_cast<std::uint8_t>(t), 0, 0, 0, 2, 9, 0x2A, 0xE5});
    for (unsigned s : kOrder) {
      info.insert(info.end(), {static_cast<std::uint8_t>(t), 0,
                               static_cast<std::uint8_t>(first_id + s), 2, 0, 0});
      Put16(info, extended ? 512 : 0);
    }
    info.resize(256, 0);
    Append(dsk, info);
    for (unsigned s : kOrder) {
      const auto at = sectors.begin() + (t * 9 + s) * 512;
      dsk.insert(dsk.end(), at, at + 512);
    }
  }
  return dsk;
}

// One snapshot of an input recording: its kind ("z80", "sna", "szx") and bytes.
struct RzxSnapshot {
  std::string extension;
  Bytes data;
  bool compressed = true;
};

inline void PutLong(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// An .rzx: its header and creator block, then each snapshot in a block of its own followed by a
// block of recorded input.
inline Bytes Rzx(const std::vector<RzxSnapshot>& snapshots) {
  Bytes rzx = Text("RZX!");
  rzx.insert(rzx.end(), {0, 13});
  PutLong(rzx, 0);
  Bytes creator = Text("zxpix tests");
  creator.resize(20, 0);
  Put16(creator, 1);
  Put16(creator, 0);
  rzx.push_back(0x10);
  PutLong(rzx, static_cast<std::uint32_t>(5 + creator.size()));
  Append(rzx, creator);
  for (const RzxSnapshot& s : snapshots) {
    Bytes stored = s.data;
    if (s.compressed) {
      uLongf size = compressBound(s.data.size());
      stored.resize(size);
      compress(stored.data(), &size, s.data.data(), s.data.size());
      stored.resize(size);
    }
    rzx.push_back(0x30);
    PutLong(rzx, static_cast<std::uint32_t>(5 + 12 + stored.size()));
    PutLong(rzx, s.compressed ? 2 : 0);
    Bytes extension = Text(s.extension);
    extension.resize(4, 0);
    Append(rzx, extension);
    PutLong(rzx, static_cast<std::uint32_t>(s.data.size()));
    Append(rzx, stored);
    // Input: 1 frame of 3 port reads, not compressed.
    rzx.push_back(0x80);
    PutLong(rzx, 18 + 7);
    PutLong(rzx, 1);
    rzx.push_back(0);
    PutLong(rzx, 0);
    PutLong(rzx, 0);
    Put16(rzx, 100);
    Put16(rzx, 3);
    rzx.insert(rzx.end(), {0x1F, 0xFE, 0xFF});
  }
  return rzx;
}

// A Microdrive cartridge of 254 sectors, numbered down from 254 as a formatted cartridge has
// them, holding `files` (each its 9-byte header and data) record after record, then the
// write-protect byte.
inline Bytes Mdr(const std::vector<std::pair<std::string, Bytes>>& files) {
  Bytes mdr;
  unsigned sector = 254;
  const auto add = [&](const std::string& name, const Bytes* data, std::size_t record) {
    Bytes s{0x01, static_cast<std::uint8_t>(sector--), 0, 0};
    Append(s, Text("zxpix     "));
    s.push_back(0);
    if (!data) {
      s.resize(543, 0);
      Append(mdr, s);
      return;
    }
    const std::size_t from = record * 512;
    const std::size_t length = std::min<std::size_t>(512, data->size() - from);
    const bool last = from + length == data->size();
    s.push_back(last ? 0x06 : 0x04);
    s.push_back(static_cast<std::uint8_t>(record));
    Put16(s, static_cast<unsigned>(length));
    std::string padded = name;
    padded.resize(10, ' ');
    Append(s, Text(padded));
    s.push_back(0);
    s.insert(s.end(), data->begin() + from, data->begin() + from + length);
    s.resize(543, 0);
    Append(mdr, s);
  };
  for (const auto& [name, data] : files)
    for (std::size_t r = 0; r * 512 < data.size(); ++r) add(name, &data, r);
  while (sector > 0) add({}, nullptr, 0);
  mdr.push_back(0);
  return mdr;
}

// A Microdrive file's 9-byte header and data: CODE of `data`'s length at `start`.
inline Bytes MdrCode(const Bytes& data, unsigned start = 16384) {
  Bytes file{3};
  Put16(file, static_cast<unsigned>(data.size()));
  Put16(file, start);
  Put16(file, 0xFFFF);
  Put16(file, 0xFFFF);
  Append(file, data);
  return file;
}

// One file of a +D disk: its directory type (4 CODE, 5 48K snapshot, 7 SCREEN$), name, and data
// as stored (a CODE or SCREEN$ file's with its 9-byte header first).
struct MgtFile {
  std::uint8_t type;
  std::string name;
  Bytes data;
};

// A .mgt of 819200 bytes, the directory in tracks 0-3 and the files chained from track 4 on,
// sector after sector of side 0.
inline Bytes Mgt(const std::vector<MgtFile>& files) {
  Bytes disk(819200, 0);
  const auto at = [](unsigned track, unsigned sector) {
    return (((track & 0x7F) * 2 + (track >= 128)) * 10 + sector - 1) * 512;
  };
  unsigned track = 4, sector = 1;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const MgtFile& f = files[i];
    const std::size_t entry = at(static_cast<unsigned>(i / 20), i / 2 % 10 + 1) + i % 2 * 256;
    const unsigned sectors = static_cast<unsigned>((f.data.size() + 509) / 510);
    disk[entry] = f.type;
    std::string name = f.name;
    name.resize(10, ' ');
    std::copy(name.begin(), name.end(), disk.begin() + entry + 1);
    disk[entry + 11] = static_cast<std::uint8_t>(sectors >> 8);
    disk[entry + 12] = static_cast<std::uint8_t>(sectors);
    disk[entry + 13] = static_cast<std::uint8_t>(track);
    disk[entry + 14] = static_cast<std::uint8_t>(sector);
    if (f.type != 5) std::copy_n(f.data.begin(), 9, disk.begin() + entry + 211);
    for (unsigned s = 0; s < sectors; ++s) {
      const std::size_t here = at(track, sector);
      const std::size_t from = s * 510;
      std::copy(f.data.begin() + from, f.data.begin() + std::min(from + 510, f.data.size()),
                disk.begin() + here);
      if (++sector > 10) {
        sector = 1;
        ++track;
      }
      const bool last = s + 1 == sectors;
      disk[here + 510] = last ? 0 : static_cast<std::uint8_t>(track);
      disk[here + 511] = last ? 0 : static_cast<std::uint8_t>(sector);
    }
  }
  return disk;
}

// A .trd's bytes (16 sectors of 256 bytes a track, two sides a cylinder) in an .fdi: its
// header, the table of tracks with their sectors in the order 1, 3, ..., 15, 2, 4, ..., 16,
// then the data.
inline Bytes Fdi(const Bytes& trd) {
  const unsigned cylinders = static_cast<unsigned>((trd.size() + 2 * 4096 - 1) / (2 * 4096));
  Bytes table;
  Bytes data;
  for (unsigned t = 0; t < cylinders * 2; ++t) {
    PutLong(table, static_cast<std::uint32_t>(data.size()));
    Put16(table, 0);
    table.push_back(16);
    for (unsigned k = 0; k < 16; ++k) {
      const unsigned s = k < 8 ? 2 * k : 2 * (k - 8) + 1;  // sector s + 1
      table.insert(table.end(), {static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2),
                                 static_cast<std::uint8_t>(s + 1), 1, 0x02});
      Put16(table, k * 256);
    }
    for (unsigned k = 0; k < 16; ++k) {
      const unsigned s = k < 8 ? 2 * k : 2 * (k - 8) + 1;
      const std::size_t from = (t * 16 + s) * 256;
      Bytes sector(256, 0);
      if (from < trd.size())
        std::copy(trd.begin() + from, trd.begin() + std::min(from + 256, trd.size()),
                  sector.begin());
      Append(data, sector);
    }
  }
  Bytes fdi = Text("FDI");
  fdi.push_back(0);
  Put16(fdi, cylinders);
  Put16(fdi, 2);
  Put16(fdi, 0);  // no text
  Put16(fdi, static_cast<unsigned>(14 + table.size()));
  Put16(fdi, 0);
  Append(fdi, table);
  Append(fdi, data);
  return fdi;
}

// The same in a .udi: each track as the MFM bytes a controller reads, gaps, ID and data marks.
inline Bytes Udi(const Bytes& trd) {
  const unsigned cylinders = static_cast<unsigned>((trd.size() + 2 * 4096 - 1) / (2 * 4096));
  Bytes udi = Text("UDI!");
  PutLong(udi, 0);  // the length, below
  udi.push_back(0);
  udi.push_back(static_cast<std::uint8_t>(cylinders - 1));
  udi.push_back(1);
  udi.push_back(0);
  PutLong(udi, 0);
  for (unsigned t = 0; t < cylinders * 2; ++t) {
    Bytes track(80, 0x4E);
    for (unsigned s = 0; s < 16; ++s) {
      track.insert(track.end(), 12, 0x00);
      track.insert(track.end(),
                   {0xA1, 0xA1, 0xA1, 0xFE, static_cast<std::uint8_t>(t / 2),
                    static_cast<std::uint8_t>(t % 2), static_cast<std::uint8_t>(s + 1), 1, 0, 0});
      track.insert(track.end(), 22, 0x4E);
      track.insert(track.end(), 12, 0x00);
      track.insert(track.end(), {0xA1, 0xA1, 0xA1, 0xFB});
      const std::size_t from = (t * 16 + s) * 256;
      Bytes sector(256, 0);
      if (from < trd.size())
        std::copy(trd.begin() + from, trd.begin() + std::min(from + 256, trd.size()),
                  sector.begin());
      Append(track, sector);
      track.insert(track.end(), {0, 0});
      track.insert(track.end(), 54, 0x4E);
    }
    udi.push_back(0);
    Put16(udi, static_cast<unsigned>(track.size()));
    Append(udi, track);
    udi.insert(udi.end(), (track.size() + 7) / 8, 0);  // the sync bytes are not marked
  }
  const std::uint32_t length = static_cast<std::uint32_t>(udi.size());
  for (int i = 0; i < 4; ++i) udi[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  PutLong(udi, 0);  // its CRC, which the reader does not check
  return udi;
}

}  // namespace zxpix::test::build
