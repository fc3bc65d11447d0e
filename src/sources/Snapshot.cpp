#include "sources/Snapshot.h"

#include <libspectrum.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "sources/DynamicLibrary.h"
#include "sources/FileKinds.h"
#include "zx/Files.h"

namespace zxpix::snapshot {
namespace {

enum class Kind { kSna, kZ80, kSzx, kSp, kSnp, kZxs };

std::optional<Kind> KindOf(FileKind kind) {
  constexpr std::pair<FileKind, Kind> kKinds[] = {
      {FileKind::kSna, Kind::kSna}, {FileKind::kZ80, Kind::kZ80}, {FileKind::kSzx, Kind::kSzx},
      {FileKind::kSp, Kind::kSp},   {FileKind::kSnp, Kind::kSnp}, {FileKind::kZxs, Kind::kZxs}};
  for (const auto& [file_kind, snapshot_kind] : kKinds)
    if (file_kind == kind) return snapshot_kind;
  return std::nullopt;
}

// The first error of the current call on this thread; later ones mostly follow from it. A plain
// array: a thread_local with a destructor aborts the process when memory runs out on first use.
thread_local char last_error[512];

libspectrum_error Capture(libspectrum_error error, const char* format, va_list ap) {
  if (error == LIBSPECTRUM_ERROR_WARNING || last_error[0] != '\0') return error;
  std::vsnprintf(last_error, sizeof last_error, format, ap);
  return error;
}

// Each member is the library's function of the same name, found when the library is loaded.
#define ZXPIX_SPECTRUM_FUNCTION(name) \
  decltype(&::name) name = library.Function<decltype(&::name)>(#name)

struct Library {
  DynamicLibrary library{"libspectrum.so.8"};
  ZXPIX_SPECTRUM_FUNCTION(libspectrum_init);
  ZXPIX_SPECTRUM_FUNCTION(libspectrum_snap_alloc);
  ZXPIX_SPECTRUM_FUNCTION(libspectrum_snap_free);
  ZXPIX_SPECTRUM_FUNCTION(libspectrum_snap_read);
  ZXPIX_SPECTRUM_FUNCTION(libspectrum_snap_machine);
  ZXPIX_SPECTRUM_FUNCTION(libspectrum_snap_out_128_memoryport);
  ZXPIX_SPECTRUM_FUNCTION(libspectrum_snap_pages);
  ZXPIX_SPECTRUM_FUNCTION(libspectrum_machine_capabilities);
  // A constant the library exports rather than a macro of its header.
  int capability_128_memory =
      *static_cast<const int*>(library.Address("LIBSPECTRUM_MACHINE_CAPABILITY_128_MEMORY"));

  Library() {
    // Its default prints every message on stderr; ours keeps the first for the Error.
    *static_cast<libspectrum_error_function_t*>(library.Address("libspectrum_error_function")) =
        Capture;
    libspectrum_init();
  }
};

#undef ZXPIX_SPECTRUM_FUNCTION

const Library& Lib() { return LoadOnce<Library, Error>(); }

// Damage that we find ourselves, named as the library's is.
Error Damaged(const std::string& reason) { return Error("damaged snapshot: " + reason); }

// The library's reason, without the name of its internal function that some messages start with.
[[noreturn]] void Fail(const char* fallback) {
  std::string text = last_error[0] != '\0' ? last_error : fallback;
  last_error[0] = '\0';
  const std::size_t colon = text.find(": ");
  if (colon != std::string::npos && text.find(' ') > colon && text.find('_') < colon)
    text.erase(0, colon + 2);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  throw Damaged(text);
}

// .sp: "SP", the length and start address of the memory that follows, then registers; the
// memory from byte 38 on.
constexpr std::size_t kSpHeaderBytes = 38;
constexpr std::size_t kScreenAddress = 0x4000;

unsigned Word(const std::uint8_t* p) { return p[0] | p[1] << 8; }

int SpScreen(const std::uint8_t* data, std::size_t size,
             std::array<std::uint8_t, kScreenBytes>* screen) {
  if (size < kSpHeaderBytes)
    throw Damaged(std::to_string(size) + " bytes, shorter than the 38-byte header of an .sp");
  if (data[0] != 'S' || data[1] != 'P') throw Damaged("no SP signature");
  const std::size_t length = Word(data + 2);
  const std::size_t start = Word(data + 4);
  if (size - kSpHeaderBytes < length)
    throw Damaged("shorter than its header says: " + std::to_string(size - kSpHeaderBytes) +
                  " of " + std::to_string(length) + " bytes of memory");
  if (start + length > 0x10000) throw Damaged("its memory runs past address 65535");
  if (start > kScreenAddress || start + length < kScreenAddress + kScreenBytes)
    throw Damaged("its memory does not hold the screen");
  std::memcpy(screen->data(), data + kSpHeaderBytes + (kScreenAddress - start), kScreenBytes);
  return 5;
}

// The sizes of the 48K snapshot and of the two 128K ones (without and with the paged bank
// stored twice).
constexpr std::size_t kSnaSizes[] = {49179, 131103, 147487};

// libspectrum 1.5 reads through the null pointer of an empty buffer and past the end of a
// snapshot shorter than its format's header (found by fuzzing an empty and a 3-byte .z80); no
// snapshot that holds a RAM bank is anywhere near this short.
constexpr std::size_t kMinSnapshotBytes = 64;

libspectrum_id_t IdOf(Kind kind) {
  switch (kind) {
    case Kind::kSna:
      return LIBSPECTRUM_ID_SNAPSHOT_SNA;
    case Kind::kZ80:
      return LIBSPECTRUM_ID_SNAPSHOT_Z80;
    case Kind::kSzx:
      return LIBSPECTRUM_ID_SNAPSHOT_SZX;
    case Kind::kSnp:
      return LIBSPECTRUM_ID_SNAPSHOT_SNP;
    case Kind::kZxs:
      return LIBSPECTRUM_ID_SNAPSHOT_ZXS;
    case Kind::kSp:
      break;
  }
  return LIBSPECTRUM_ID_UNKNOWN;
}

constexpr std::size_t kPageBytes = 16384;

// The bytes a packed block of a .z80 expands to: "ED ED n b" is n times b, any other byte
// itself. A run cut off by the end of the block counts as damage (nullopt).
std::optional<std::size_t> Z80BlockBytes(const std::uint8_t* block, std::size_t size) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < size;) {
    if (block[i] == 0xED && i + 1 < size && block[i + 1] == 0xED) {
      if (size - i < 4) return std::nullopt;
      out += block[i + 2];
      i += 4;
    } else {
      ++out;
      ++i;
    }
  }
  return out;
}

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes* out, const std::uint8_t* data, std::size_t size) {
  out->insert(out->end(), data, data + size);
}

// A .z80 of version 1 (a program counter in the first header): the 48K of memory follows that
// header, as it is or packed and ended by 00 ED ED 00. libspectrum 1.5 unpacks the packed memory
// into a buffer that grows with every run, each of 4 bytes asking for up to 255, and then reads
// what follows as another 48K block, as often as the file allows: so only the header and the
// first block are handed to it.
constexpr std::size_t kZ80HeaderBytes = 30;
constexpr std::size_t kRam48Bytes = 3 * 16384;

Bytes Z80V1ForLibrary(const std::uint8_t* data, std::size_t size) {
  if (!(data[12] & 0x20)) return Bytes(data, data + std::min(size, kZ80HeaderBytes + kRam48Bytes));
  constexpr std::uint8_t kEnd[] = {0x00, 0xED, 0xED, 0x00};
  const std::uint8_t* memory = data + kZ80HeaderBytes;
  const std::uint8_t* end = std::search(memory, data + size, std::begin(kEnd), std::end(kEnd));
  if (end == data + size) throw Damaged("its memory has no end marker");
  const std::size_t packed = end - memory;
  // 48K packs into at most 4 bytes a byte (runs of one); what is longer holds runs of none, and
  // would have the library allocate half its length.
  if (packed > 4 * kRam48Bytes || Z80BlockBytes(memory, packed) != kRam48Bytes)
    throw Damaged("its memory does not hold 49152 bytes");
  return Bytes(data, end + sizeof kEnd);
}

// A .z80 of version 2 or 3 (the program counter in the first header is 0) has a second header
// of the length at byte 30, then blocks of memory: a 16-bit length (0xFFFF: 16384 bytes stored
// as they are), a page number, the data. libspectrum 1.5 reads past the end of the file when
// it ends inside the second header or in the 3-byte header of a block, and keeps a block that
// expands to less than 16384 bytes as a page that short, which the screen is then copied from
// (all found by fuzzing, or by a sweep under valgrind). It stops at a page it does not know (0,
// or past 18) and unpacks every block it meets, so with each page stored once it is handed at
// most 19 blocks.
Bytes Z80V2ForLibrary(const std::uint8_t* data, std::size_t size) {
  const std::size_t blocks = 32 + Word(data + 30);
  if (blocks > size) throw Damaged("shorter than its header says");
  Bytes out(data, data + blocks);
  std::array<bool, 256> seen{};
  for (std::size_t at = blocks; at < size;) {
    if (size - at < 3) throw Damaged("ends inside the header of a memory block");
    const unsigned length = Word(data + at);
    const int page = data[at + 2];
    const std::size_t stored = length == 0xFFFF ? kPageBytes : length;
    if (stored > size - at - 3) {
      Append(&out, data + at, size - at);  // less than a block: the library says so itself
      break;
    }
    if (length != 0xFFFF && Z80BlockBytes(data + at + 3, length) != kPageBytes)
      throw Damaged("memory block " + std::to_string(page) + " does not hold 16384 bytes");
    if (seen[page]) throw Damaged("memory block " + std::to_string(page) + " is stored twice");
    seen[page] = true;
    Append(&out, data + at, 3 + stored);
    at += 3 + stored;
    if (page == 0 || page > 18) break;  // the library refuses it
  }
  return out;
}

// An .szx: "ZXST", version, machine and flags, then blocks: a 4-letter name, a 32-bit length
// and the body. libspectrum 1.5 inflates every compressed block whole (a ROM, the RAM of a
// Multiface, of a disk interface ...) into a buffer that grows without bound, whatever length
// the block declares, and keeps a compressed RAM page that expands to less than 16384 bytes as a
// page that short (found by trying). So it is handed the header and the blocks the screen needs
// alone: the 0x7FFD value ("SPCR"), and the last RAM page ("RAMP": 16-bit flags, the page
// number, the data, zlib-compressed when bit 0 of the flags is set) of each bank that may be on
// display, which is inflated here against the size of a page and handed on as it is stored.
constexpr std::size_t kSzxHeaderBytes = 8;
constexpr std::size_t kSzxBlockHeaderBytes = 8;
constexpr std::size_t kSpcrBytes = 8;
constexpr int kScreenBanks[] = {5, 7};

void AppendSzxBlock(Bytes* out, const char* name, const std::uint8_t* body, std::size_t length) {
  Append(out, reinterpret_cast<const std::uint8_t*>(name), 4);
  for (int shift = 0; shift < 32; shift += 8) out->push_back(length >> shift & 0xFF);
  Append(out, body, length);
}

Bytes SzxForLibrary(const std::uint8_t* data, std::size_t size) {
  if (!StartsWith(data, size, SignatureOf(FileKind::kSzx))) throw Damaged("no ZXST signature");
  const std::uint8_t* spcr = nullptr;
  std::array<const std::uint8_t*, 2> page_blocks{};  // the bodies of the last RAMP of each
  std::array<std::size_t, 2> page_lengths{};
  std::size_t at = kSzxHeaderBytes;
  for (; size - at >= kSzxBlockHeaderBytes;) {
    const std::uint8_t* block = data + at;
    std::string name(reinterpret_cast<const char*>(block), 4);
    const std::size_t length = Word(block + 4) | std::size_t{Word(block + 6)} << 16;
    at += kSzxBlockHeaderBytes;
    if (length > size - at) {
      // Named as far as it is printable ("ROM\0" as "ROM").
      name.erase(
          std::remove_if(name.begin(), name.end(), [](char c) { return c < '!' || c > '~'; }),
          name.end());
      throw Damaged("block " + name + " runs past the end of the file");
    }
    if (name == "SPCR") {
      if (length != kSpcrBytes)
        throw Damaged("block SPCR of " + std::to_string(length) + " bytes, not 8");
      spcr = data + at;
    } else if (name == "RAMP" && length >= 3) {
      for (std::size_t i = 0; i < std::size(kScreenBanks); ++i) {
        if (data[at + 2] != kScreenBanks[i]) continue;
        page_blocks[i] = data + at;
        page_lengths[i] = length;
      }
    }
    at += length;
  }
  if (at != size) throw Damaged("ends inside the header of a block");
  Bytes out(data, data + kSzxHeaderBytes);
  if (spcr) AppendSzxBlock(&out, "SPCR", spcr, kSpcrBytes);
  for (std::size_t i = 0; i < std::size(kScreenBanks); ++i) {
    const std::uint8_t* body = page_blocks[i];
    if (!body) continue;
    // One byte more than a page, to tell a page from more than one.
    std::array<std::uint8_t, 3 + kPageBytes + 1> page;
    std::size_t expanded = page_lengths[i] - 3;
    if (body[0] & 1) {
      uLongf inflated = kPageBytes + 1;
      uLong packed = page_lengths[i] - 3;
      const int status = uncompress2(page.data() + 3, &inflated, body + 3, &packed);
      expanded = status == Z_OK || status == Z_BUF_ERROR ? inflated : 0;
    } else if (expanded >= kPageBytes) {
      expanded = kPageBytes;
      std::memcpy(page.data() + 3, body + 3, kPageBytes);
    }
    if (expanded != kPageBytes)
      throw Damaged("RAM page " + std::to_string(kScreenBanks[i]) + " does not hold 16384 bytes");
    page[0] = page[1] = 0;  // stored as it is
    page[2] = body[2];
    AppendSzxBlock(&out, "RAMP", page.data(), 3 + kPageBytes);
  }
  return out;
}

// libspectrum 1.5 unpacks a snapshot that starts like a gzip, bzip2 or zip file before it reads
// it as the kind it is told, and without bound; so a copy whose first byte is the start of such
// a signature has it set to 0. That byte is a register in an .sna or .z80, "Z" in an .szx, and
// the first byte of the screen in an .snp, which SnapshotScreen puts back.
constexpr const char* kPackedSignatures[] = {"\x1f\x8b", "BZh", "PK\x03\x04"};

std::optional<std::uint8_t> ClearPackedSignature(Bytes* copy) {
  for (const char* signature : kPackedSignatures) {
    if (StartsWith(copy->data(), copy->size(), signature)) {
      const std::uint8_t first = (*copy)[0];
      (*copy)[0] = 0;
      return first;
    }
  }
  return std::nullopt;
}

// What the library is handed of a snapshot: a copy of the part it needs, at most a few hundred
// KB whatever the file holds, which it reads without reading past its end or crashing. Throws
// Error for the damage found on the way.
Bytes ForLibrary(Kind kind, const std::uint8_t* data, std::size_t size) {
  if (size < kMinSnapshotBytes)
    throw Damaged(std::to_string(size) + " bytes, too short to hold a screen");
  switch (kind) {
    case Kind::kSna:
      if (std::find(std::begin(kSnaSizes), std::end(kSnaSizes), size) == std::end(kSnaSizes))
        throw Damaged(std::to_string(size) + " bytes, not the size of any snapshot");
      return Bytes(data, data + size);
    case Kind::kZ80:
      return Word(data + 6) != 0 ? Z80V1ForLibrary(data, size) : Z80V2ForLibrary(data, size);
    case Kind::kSzx:
      return SzxForLibrary(data, size);
    case Kind::kSnp:
      // The 48K of memory and 31 bytes of registers; the library reads no more.
      return Bytes(data, data + std::min<std::size_t>(size, kRam48Bytes + 31));
    case Kind::kZxs:
      // libspectrum 1.5 copies from a pointer it never set when it reads the RAM of a .zxs (a
      // 16384-byte "ram5" chunk, stored or compressed, crashes it); the format is rare and has no
      // description to check a file against before the library sees it.
      throw Error("zx32 snapshots (.zxs) are not read");
    case Kind::kSp:
      break;
  }
  throw Error("not a snapshot");
}

// The name the library is handed with a copy: it goes by the extension too in deciding whether
// to unpack a file, and a user's name may end in ".gz".
const char* LibraryName(Kind kind) {
  switch (kind) {
    case Kind::kSna:
      return "snapshot.sna";
    case Kind::kZ80:
      return "snapshot.z80";
    case Kind::kSzx:
      return "snapshot.szx";
    case Kind::kSnp:
      return "snapshot.snp";
    default:
      return "snapshot";
  }
}

}  // namespace

bool IsSnapshot(std::string_view name, const std::uint8_t* data, std::size_t size) {
  return KindIn(FileFamily::kSnapshot, name, data, size).has_value();
}

int SnapshotScreen(std::string_view name, const std::uint8_t* data, std::size_t size,
                   std::array<std::uint8_t, kScreenBytes>* screen) {
  const std::optional<FileKind> kind = KindIn(FileFamily::kSnapshot, name, data, size);
  if (!kind) throw Error("not a snapshot");
  return SnapshotScreen(*kind, data, size, screen);
}

int SnapshotScreen(FileKind file_kind, const std::uint8_t* data, std::size_t size,
                   std::array<std::uint8_t, kScreenBytes>* screen) {
  const std::optional<Kind> kind = KindOf(file_kind);
  if (!kind) throw Error("not a snapshot");
  if (size == 0) throw Error("empty file");
  // The library's own reader of .sp writes past its buffer.
  if (*kind == Kind::kSp) return SpScreen(data, size, screen);
  Bytes copy = ForLibrary(*kind, data, size);
  const std::optional<std::uint8_t> first_byte = ClearPackedSignature(&copy);
  const Library& lib = Lib();
  last_error[0] = '\0';
  libspectrum_snap* snap = lib.libspectrum_snap_alloc();
  struct Free {
    const Library& lib;
    libspectrum_snap* snap;
    ~Free() { lib.libspectrum_snap_free(snap); }
  } free_snap{lib, snap};
  // The kind is always given: the library would otherwise go by the contents, and might take
  // a file for an .sp.
  if (lib.libspectrum_snap_read(snap, copy.data(), copy.size(), IdOf(*kind), LibraryName(*kind)) !=
      LIBSPECTRUM_ERROR_NONE)
    Fail("cannot be read");
  int bank = 5;
  // The 128K machines show bank 7 when bit 3 of the last write to port 0x7FFD is set.
  if (lib.libspectrum_machine_capabilities(lib.libspectrum_snap_machine(snap)) &
      lib.capability_128_memory)
    bank = (lib.libspectrum_snap_out_128_memoryport(snap) & 0x08) ? 7 : 5;
  const libspectrum_byte* page = lib.libspectrum_snap_pages(snap, bank);
  if (!page) throw Damaged("no RAM bank " + std::to_string(bank));
  std::memcpy(screen->data(), page, kScreenBytes);
  if (*kind == Kind::kSnp && first_byte) (*screen)[0] = *first_byte;
  return bank;
}

}  // namespace zxpix::snapshot
