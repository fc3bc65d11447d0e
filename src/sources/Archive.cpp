#include "sources/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "sources/DynamicLibrary.h"
#include "sources/FileKinds.h"
#include "sources/Limits.h"
#include "sources/Unpack.h"
#include "zx/Files.h"

namespace zxpix::archive {
namespace {

// Each member is the library's function of the same name, found when the library is loaded.
#define ZXPIX_ARCHIVE_FUNCTION(name) \
  decltype(&::name) name = library.Function<decltype(&::name)>(#name)

struct Library {
  DynamicLibrary library{"libarchive.so.13"};
  ZXPIX_ARCHIVE_FUNCTION(archive_read_new);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_free);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_filter_gzip);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_filter_bzip2);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_filter_xz);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_filter_zstd);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_format_zip);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_format_7zip);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_format_rar);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_format_rar5);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_format_tar);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_format_raw);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_support_format_empty);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_set_options);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_open_filename);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_open_memory);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_open);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_next_header);
  ZXPIX_ARCHIVE_FUNCTION(archive_read_data);
  ZXPIX_ARCHIVE_FUNCTION(archive_error_string);
  ZXPIX_ARCHIVE_FUNCTION(archive_errno);
  ZXPIX_ARCHIVE_FUNCTION(archive_format);
  ZXPIX_ARCHIVE_FUNCTION(archive_filter_count);
  ZXPIX_ARCHIVE_FUNCTION(archive_filter_bytes);
  ZXPIX_ARCHIVE_FUNCTION(archive_entry_pathname);
  ZXPIX_ARCHIVE_FUNCTION(archive_entry_pathname_utf8);
  ZXPIX_ARCHIVE_FUNCTION(archive_entry_filetype);
  ZXPIX_ARCHIVE_FUNCTION(archive_entry_hardlink);
  ZXPIX_ARCHIVE_FUNCTION(archive_entry_size_is_set);
  ZXPIX_ARCHIVE_FUNCTION(archive_entry_size);
  ZXPIX_ARCHIVE_FUNCTION(archive_entry_is_encrypted);
};

#undef ZXPIX_ARCHIVE_FUNCTION

const Library& Lib() { return LoadOnce<Library, Error>(); }

// The library converts the names it reads to the character set of the current locale, and in
// the C locale a name in anything but ASCII comes out as no name at all. So each call runs in a
// UTF-8 locale of this thread only, which leaves the program's locale alone.
class Utf8Locale {
 public:
  Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8Locale() {
    if (previous_) uselocale(previous_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t previous_{};
};

// Bytes 0x80 to 0xFF of code page 437, the original PC's, in which zips name their entries
// unless they say otherwise.
constexpr char16_t kCp437High[] =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(std::size(kCp437High) == 129);

std::string FromCp437(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const char16_t code = kCp437High[byte - 0x80];  // all below U+10000: two or three bytes
    if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
    } else {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr char kEncrypted[] = "encrypted; not read";
// What a stream gives while its first header is read, kept to be given again should it have to
// be opened a second time (compressed zeros, which pass for an empty tar, are opened again as
// one file): a tar's first header is found in its first kilobyte.
constexpr std::size_t kMaxReplayBytes = 1 << 20;

// The archive or compression extension that `name` ends with, if any leaves a name before it.
const FileKindRow* ExtensionOf(std::string_view name) {
  const std::string lower = AsciiLower(name);
  const std::size_t stem_starts = lower.find_last_of('/') + 1;  // npos + 1 is 0
  for (const FileKindRow& row : kFileKindRows) {
    if (row.family != FileFamily::kArchive || row.extension.empty()) continue;
    const std::size_t dot = lower.size() - std::min(lower.size(), row.extension.size() + 1);
    if (dot > stem_starts && lower.ends_with(row.extension) && lower[dot] == '.') return &row;
  }
  return nullptr;
}

bool IsCompressed(FileKind kind) {
  return kind == FileKind::kGzip || kind == FileKind::kBzip2 || kind == FileKind::kXz ||
         kind == FileKind::kZstd;
}

// .tar, .tar.gz, .tgz, .tbz2 and the like.
bool NamedAsTar(std::string_view name) {
  const FileKindRow* e = ExtensionOf(name);
  return e && e->extension.starts_with("t");
}

// The library's message as a cause: without a final full stop, and in lower case when it starts
// with an ordinary word ("Truncated input file" but "ZIP bad CRC").
std::string Cause(const char* text, const char* fallback) {
  std::string cause = text && *text ? text : fallback;
  while (!cause.empty() && (cause.back() == '.' || cause.back() == '\n')) cause.pop_back();
  if (cause.size() > 1 && cause[0] >= 'A' && cause[0] <= 'Z' && cause[1] >= 'a' && cause[1] <= 'z')
    cause[0] = static_cast<char>(cause[0] - 'A' + 'a');
  return cause;
}

}  // namespace

Packing PackingOf(std::string_view name, const std::uint8_t* head, std::size_t size) {
  if (const auto kind = KindBySignature(FileFamily::kArchive, head, size))
    return IsCompressed(*kind) && !NamedAsTar(name) ? Packing::kCompressed : Packing::kArchive;
  const FileKindRow* e = ExtensionOf(name);
  if (!e) return Packing::kNone;
  return IsCompressed(e->kind) ? Packing::kCompressed : Packing::kArchive;
}

bool ReadsBySeeking(const std::uint8_t* head, std::size_t size) {
  return StartsWith(head, size, SignatureOf(FileKind::k7z));
}

std::string WithoutArchiveExtension(std::string_view name) {
  const FileKindRow* e = ExtensionOf(name);
  return std::string(e ? name.substr(0, name.size() - e->extension.size() - 1) : name);
}

const std::vector<std::string_view>& LastExtensions() {
  return LastExtensionsOf(FileFamily::kArchive);
}

bool IsKnownCharset(const std::string& charset) {
  if (charset.empty()) return false;  // iconv's own name for the locale's
  const iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

struct ArchiveReader::Impl {
  const Library& lib = Lib();
  // The source: the file at `path`, or bytes in memory.
  bool from_file = false;
  std::string path;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // Or the entry of an outer reader that holds the archive, read as a stream: first the bytes
  // that it holds already, let go once given, then what is read on from `outer`.
  ArchiveReader* outer = nullptr;
  Entry* outer_entry = nullptr;
  std::size_t head_given = 0;
  std::optional<StreamUnpacker::Kind> stream_kind;  // known from its first bytes
  int outer_number = 0;                             // of the entry in `outer`
  // The outer reader and its entry, of a reader made by Again.
  std::unique_ptr<ArchiveReader> own_outer;
  std::unique_ptr<Entry> own_entry;
  bool outer_ended = false;
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> given;  // by the stream while recording, to be given again
  bool recording = false;
  bool record_overflow = false;
  bool replaying = false;
  // A 7z read from a stream is copied here first: it is read by seeking.
  std::FILE* spill = nullptr;
  // Thrown in a callback of the library, where nothing may be thrown through it, and thrown
  // again once the library has returned.
  std::exception_ptr failure;
  // The one entry of a compressed file is named after the file.
  std::string name;
  struct archive* archive = nullptr;
  // A gzip or xz stream, unpacked here rather than by the library's filter.
  std::unique_ptr<StreamUnpacker> unpacker;
  bool single_file = false;
  // The header read ahead by the constructor, to tell what the archive is.
  bool pending = false;
  // A compressed file of no bytes: its one entry is handed out without a header.
  bool empty_single = false;
  bool done = false;
  struct archive_entry* entry = nullptr;
  int number = 0;                     // of the entry read last, counting every kind
  std::uint64_t relinked_bytes = 0;   // read again for hard links, of kMaxRelinkBytes
  std::string current;                // the path of the regular file read last
  bool data_left = false;             // of that entry, not yet read or passed over
  std::uint64_t data_read = 0;        // of that entry
  std::vector<std::uint8_t> scratch;  // for data read through and not kept
  ReadGuard* guard = nullptr;
  ReadOptions options;

  ~Impl() {
    Close();
    if (spill) std::fclose(spill);
  }

  void Close() {
    if (archive) lib.archive_read_free(archive);
    archive = nullptr;
    unpacker.reset();
  }

  // The layers of compression taken off: the library's filters but its bottom one, which reads
  // the source, and ours.
  int Layers() const { return lib.archive_filter_count(archive) - 1 + (unpacker ? 1 : 0); }

  void Rethrow() {
    if (!failure) return;
    const std::exception_ptr f = failure;
    failure = nullptr;
    std::rethrow_exception(f);
  }

  // The damage our unpacking met, which explains whatever the library then says.
  std::string DamageOr(const std::string& cause) {
    Rethrow();
    return unpacker && !unpacker->Damage().empty() ? unpacker->Damage() : cause;
  }

  // The next bytes of a stream from an outer reader; 0 at its end. Throws Error when the outer
  // entry cannot be read to its end, and whatever the outer reader throws.
  std::size_t Pull(const std::uint8_t** out) {
    std::size_t got = 0;
    if (replaying) {
      // Given whole at once, it is let go at the next call, when the library is done with it.
      replaying = false;
      if (!given.empty()) {
        *out = given.data();
        return given.size();
      }
    }
    if (!recording) given = {};
    Entry& e = *outer_entry;
    if (head_given < e.bytes.size()) {
      *out = e.bytes.data() + head_given;
      got = e.bytes.size() - head_given;
      head_given = e.bytes.size();
    } else {
      e.bytes = {};
      head_given = 0;
      if (outer_ended) return 0;
      block.resize(kBlockBytes);
      got = outer->ReadData(&e, block.data(), block.size());
      if (got == 0) {
        outer_ended = true;
        if (!e.problem.empty()) throw Error(e.problem);
      }
      *out = block.data();
    }
    if (recording) {
      if (given.size() + got > kMaxReplayBytes) {
        record_overflow = true;
        recording = false;
      } else {
        given.insert(given.end(), *out, *out + got);
      }
    }
    return got;
  }

  // Nothing may be thrown through the library: what is thrown in a callback is told as a failed
  // read, and thrown again once the library has returned. The damage of an outer archive ends
  // this one, and is told as its own.
  template <typename Read>
  static la_ssize_t Callback(Impl& s, const void** buffer, Read read) {
    try {
      const std::uint8_t* bytes = nullptr;
      const std::size_t got = read(&bytes);
      *buffer = bytes;
      return static_cast<la_ssize_t>(got);
    } catch (const Error& e) {
      s.failure = std::make_exception_ptr(s.outer ? Error(e.cause(), e.kind()) : e);
      return ARCHIVE_FATAL;
    } catch (...) {
      s.failure = std::current_exception();
      return ARCHIVE_FATAL;
    }
  }
  static la_ssize_t ReadUnpacked(struct archive*, void* self, const void** buffer) {
    Impl& s = *static_cast<Impl*>(self);
    return Callback(s, buffer, [&](const std::uint8_t** out) { return s.unpacker->Read(out); });
  }
  static la_ssize_t ReadStream(struct archive*, void* self, const void** buffer) {
    Impl& s = *static_cast<Impl*>(self);
    return Callback(s, buffer, [&](const std::uint8_t** out) { return s.Pull(out); });
  }

  // Copies the rest of a 7z from its outer reader into an unnamed temporary file, and reads
  // the archive from there.
  void Spill(ArchiveReader* from, Entry* e) {
    const auto not_read = [](const std::string& why) {
      return Error(why + "; not read", Error::Kind::kNotRead);
    };
    spill = std::tmpfile();
    if (!spill) throw not_read(std::string("no temporary file: ") + std::strerror(errno));
    std::uint64_t total = e->bytes.size();
    bool written = std::fwrite(e->bytes.data(), 1, e->bytes.size(), spill) == e->bytes.size();
    e->bytes = {};
    block.resize(kBlockBytes);
    try {
      while (written) {
        const std::size_t got = from->ReadData(e, block.data(), block.size());
        if (got == 0) break;
        total += got;
        if (total > kMaxEntryBytes)
          throw not_read("a 7z over 64 MiB in an archive, which is read only by seeking");
        written = std::fwrite(block.data(), 1, got, spill) == got;
      }
    } catch (const Error& damage) {
      if (damage.kind() == Error::Kind::kNotRead) throw;
      throw Error(damage.cause(), damage.kind());
    }
    block = {};
    if (!e->problem.empty()) throw Error(e->problem);
    if (!written || std::fflush(spill) != 0)
      throw not_read(std::string("cannot write a temporary file: ") + std::strerror(errno));
    from_file = true;
    path = "/proc/self/fd/" + std::to_string(fileno(spill));
  }

  // A gzip or xz source, opened for our own unpacking; null for anything else, and for a file
  // that cannot be opened, which the library then names.
  std::unique_ptr<StreamUnpacker> Unpacker() {
    if (outer) {
      if (!stream_kind) return nullptr;
      return std::make_unique<StreamUnpacker>(
          *stream_kind, [this](const std::uint8_t** out) { return Pull(out); });
    }
    if (!from_file) {
      const auto kind = StreamUnpacker::KindOf(data, size);
      return kind ? std::make_unique<StreamUnpacker>(*kind, data, size) : nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::uint8_t head[6];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const auto kind =
        got > 0 ? StreamUnpacker::KindOf(head, static_cast<std::size_t>(got)) : std::nullopt;
    if (!kind) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<StreamUnpacker>(*kind, fd);
  }

  std::string Why(const char* fallback) const {
    return Cause(lib.archive_error_string(archive), fallback);
  }

  // Sets up the library's reading with the formats and filters we read, or with the raw format
  // alone, and reads the first header, which settles the format.
  void Open(bool raw_only) {
    archive = lib.archive_read_new();
    if (!archive) throw Error("out of memory");
    // Filters are named one by one: "all" would take in ones that run an outside program.
    lib.archive_read_support_filter_gzip(archive);
    lib.archive_read_support_filter_bzip2(archive);
    lib.archive_read_support_filter_xz(archive);
    lib.archive_read_support_filter_zstd(archive);
    if (!raw_only) {
      lib.archive_read_support_format_zip(archive);
      lib.archive_read_support_format_7zip(archive);
      lib.archive_read_support_format_rar(archive);
      lib.archive_read_support_format_rar5(archive);
      lib.archive_read_support_format_tar(archive);
    }
    // Takes whatever no other format claims, as one entry: a compressed single file.
    lib.archive_read_support_format_raw(archive);
    // Takes nothing at all, which the raw format leaves: a compressed file of no bytes.
    lib.archive_read_support_format_empty(archive);
    const std::string& charset = options.name_charset;
    if (!charset.empty() &&
        lib.archive_read_set_options(archive, ("hdrcharset=" + charset).c_str()) < ARCHIVE_WARN)
      throw Error("names in " + charset + " cannot be read");
    unpacker = Unpacker();
    if (unpacker) {
      if (lib.archive_read_open(archive, this, nullptr, &Impl::ReadUnpacked, nullptr) != ARCHIVE_OK)
        throw Error(DamageOr(Why("cannot be opened")));
    } else if (outer) {
      if (lib.archive_read_open(archive, this, nullptr, &Impl::ReadStream, nullptr) != ARCHIVE_OK)
        throw Error(DamageOr(Why("cannot be opened")));
    } else if (from_file) {
      if (lib.archive_read_open_filename(archive, path.c_str(), kBlockBytes) != ARCHIVE_OK) {
        // The library's message names the file, which the caller names already.
        const int error = lib.archive_errno(archive);
        if (error > 0 && Why("").starts_with("failed to open"))
          throw Error(Cause(std::strerror(error), "cannot be opened"));
        throw Error(Why("cannot be opened"));
      }
    } else if (lib.archive_read_open_memory(archive, data, size) != ARCHIVE_OK) {
      throw Error(Why("cannot be opened"));
    }
    pending = ReadHeader();
    single_file = lib.archive_format(archive) == ARCHIVE_FORMAT_RAW;
    if (lib.archive_format(archive) == ARCHIVE_FORMAT_EMPTY) {
      // An empty file is no archive; compressed, it is an empty file unless it says tar.
      if (Layers() == 0) throw Error("unrecognized archive format");
      single_file = empty_single = pending = !NamedAsTar(name);
    }
  }

  void Start() {
    recording = outer != nullptr;
    Open(false);
    recording = false;
    // A tar ends with blocks of zeros and may be nothing else, so that compressed zeros (a
    // blank screen) pass for an empty tar; unless the name says tar, they are one file.
    const bool compressed = Layers() > 0;
    if (!pending && compressed && !single_file && !NamedAsTar(name)) {
      Close();
      if (record_overflow) throw Error("cannot be read again from its start");
      replaying = outer != nullptr;
      Open(true);
    }
    if (!replaying) given = {};
    // The raw format takes anything; with no compression under it, the file is neither an
    // archive nor compressed.
    if (single_file && Layers() == 0) throw Error("not an archive or a compressed file");
    done = !pending;
  }

  // False at the end. Throws Error on damage.
  bool ReadHeader() {
    for (int retries = 0;; ++retries) {
      const int status = lib.archive_read_next_header(archive, &entry);
      Rethrow();
      switch (status) {
        case ARCHIVE_OK:
        case ARCHIVE_WARN:  // e.g. a name that is not in the locale's character set
          ++number;
          return true;
        case ARCHIVE_EOF:
          // A stream cut between two members ends like a whole one.
          if (unpacker && !unpacker->Damage().empty()) throw Error(unpacker->Damage());
          return false;
        case ARCHIVE_RETRY:
          if (retries < 16) continue;
          [[fallthrough]];
        default: {
          std::string cause = DamageOr(Why("cannot be read"));
          // A 7z whose list of entries is encrypted cannot even be listed.
          if (cause.find("ncrypt") != std::string::npos)
            throw Error(cause, Error::Kind::kEncrypted);
          throw Error(cause);
        }
      }
    }
  }

  std::string Path() const {
    if (single_file) {
      // The library takes off every layer of compression at once (a .gz in a .gz), so the name
      // loses one extension for each.
      std::string unpacked = name.substr(name.find_last_of('/') + 1);
      for (int layers = Layers(); layers > 0; --layers)
        unpacked = WithoutArchiveExtension(unpacked);
      return unpacked;
    }
    if (const char* utf8 = lib.archive_entry_pathname_utf8(entry)) return utf8;
    const char* bytes = lib.archive_entry_pathname(entry);
    if (!bytes) return "entry " + std::to_string(number);
    // A zip's name that is neither marked nor valid as UTF-8 is CP437, by the zip rule. Names
    // that are valid UTF-8 without the mark are common enough (and CP437 text that reads as
    // UTF-8 rare enough) to be taken as UTF-8 above.
    if (options.name_charset.empty() &&
        (lib.archive_format(archive) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
      return FromCp437(bytes);
    // Elsewhere, bytes as stored; output names make them safe.
    return bytes;
  }

  // Counts what the entry gave, against the bound of the whole file.
  void Count(std::size_t got) {
    data_read += got;
    if (guard) guard->Unpacked(got);
  }

  // A zip is walked by its directory and a plain tar by seeking, so that the library passes
  // over an entry's data without unpacking it; any other (a compressed tar, a solid 7z or rar)
  // it would unpack, unseen and uncounted.
  bool SkipsUnread() const {
    const int format = lib.archive_format(archive) & ARCHIVE_FORMAT_BASE_MASK;
    // A zip read from a stream is walked by its local headers: one that gives the entry's
    // length is passed over packed, one that leaves it to after the data would unpack it.
    return (format == ARCHIVE_FORMAT_ZIP && (!outer || lib.archive_entry_size_is_set(entry))) ||
           (format == ARCHIVE_FORMAT_TAR && lib.archive_filter_count(archive) < 2);
  }

  // The next block of the entry into `buffer`, or its problem in `out`; -1 then. Throws Error
  // on damage that ends the reading.
  la_ssize_t ReadBlock(std::uint8_t* buffer, std::size_t want, Entry* out) {
    const la_ssize_t got = lib.archive_read_data(archive, buffer, want);
    Rethrow();
    if (got >= 0) {
      Count(static_cast<std::size_t>(got));
      if (got == 0) {
        data_left = false;
        // A compressed single file has no size of its own to show that it was cut; being the
        // file itself, it is not named again.
        if (single_file && unpacker && !unpacker->Damage().empty()) throw Error(unpacker->Damage());
      }
      return got;
    }
    data_left = false;
    out->bytes.clear();
    const std::string cause = Why("cannot be read");
    // Some formats tell of encryption only when the data is asked for.
    if (lib.archive_entry_is_encrypted(entry) || cause.find("assphrase") != std::string::npos ||
        cause.find("ncrypt") != std::string::npos) {
      out->problem = kEncrypted;
      return -1;
    }
    // The library can go on after an entry it cannot unpack (a method it does not know);
    // anything worse, a bad CRC included, is damage.
    if (got == ARCHIVE_FAILED) {
      out->problem = cause + "; not read";
      out->unreadable = true;
      return -1;
    }
    // Its data was all read but does not check out; the next entry does not depend on it.
    if (got == ARCHIVE_WARN) {
      out->problem = cause;
      out->damaged = true;
      return -1;
    }
    throw Error(DamageOr(cause), Error::Kind::kDamage, out->path);
  }

  void ReadOn(Entry* out, std::size_t most) {
    if (!data_left || !out->problem.empty()) return;
    std::vector<std::uint8_t>& bytes = out->bytes;
    // One byte more than the cap is asked for, to tell an entry of exactly the cap from one
    // that goes past it.
    const std::size_t limit =
        static_cast<std::size_t>(std::min<std::uint64_t>(most, kMaxEntryBytes + 1));
    // Room for the last read too, which finds the end: growing then would double the buffer
    // and copy all of it.
    if (out->size > 0)
      bytes.reserve(
          static_cast<std::size_t>(std::min<std::uint64_t>(out->size + kBlockBytes, limit)));
    std::size_t total = bytes.size();
    while (total < limit) {
      const std::size_t want = std::min(kBlockBytes, limit - total);
      // Of unknown size, it grows by doubling, but never past what may be read.
      if (total + want > bytes.capacity())
        bytes.reserve(std::min(std::max(2 * bytes.capacity(), total + want), limit));
      bytes.resize(total + want);
      const la_ssize_t got = ReadBlock(bytes.data() + total, want, out);
      if (got < 0) return;
      total += static_cast<std::size_t>(got);
      if (got == 0) {
        out->ended = true;
        out->size = total;
        break;
      }
    }
    bytes.resize(total);
    if (total > kMaxEntryBytes) {
      bytes = {};
      out->problem = kTooLarge;
    }
  }

  // Reads through the rest of the entry without keeping it, up to kMaxEntryBytes when `capped`.
  // False when it could not be read to its end, with its problem in `out`.
  bool ReadThrough(Entry* out, bool capped) {
    if (scratch.empty()) scratch.resize(kBlockBytes);
    while (data_left) {
      if (ReadBlock(scratch.data(), scratch.size(), out) < 0) return false;
      if (capped && data_read > kMaxEntryBytes) {
        out->bytes = {};
        out->problem = kTooLarge;
        return false;
      }
    }
    return true;
  }

  void SkipRest(Entry* out) {
    if (!data_left || !out->problem.empty()) return;
    const bool known = lib.archive_entry_size_is_set(entry) && lib.archive_entry_size(entry) >= 0;
    if (known && SkipsUnread()) return;  // out->size is the header's
    if (ReadThrough(out, true) && !known) out->size = data_read;
  }

  // Before the next header: what is left of the entry before, read through where the library
  // would unpack it unseen. Its problems no longer matter; damage that ends the reading does.
  // A reader over the same archive from its start. For a stream, the readers around it are made
  // again and moved on to the entry that holds it.
  std::unique_ptr<ArchiveReader> Again() const {
    if (outer) {
      std::unique_ptr<ArchiveReader> around = outer->impl_->Again();
      around->SetGuard(guard);
      auto e = std::make_unique<Entry>();
      do {
        if (!around->NextHeader(e.get())) throw Error("cannot be read again");
      } while (around->impl_->number < outer_number);
      around->ReadOn(e.get(), 512);  // what tells what it is
      auto again = std::make_unique<ArchiveReader>(name, around.get(), e.get());
      again->impl_->own_outer = std::move(around);
      again->impl_->own_entry = std::move(e);
      return again;
    }
    if (from_file) return std::make_unique<ArchiveReader>(path, options);
    return std::make_unique<ArchiveReader>(name, data, size, options);
  }

  void PassOver() {
    if (!data_left || SkipsUnread()) return;
    Entry ignored;
    ignored.path = current;
    ReadThrough(&ignored, false);
    data_left = false;
  }

  bool NextHeader(Entry* out) {
    PassOver();
    data_left = false;
    const char* link = nullptr;
    for (;;) {
      if (!pending && !ReadHeader()) return false;
      pending = false;
      if (empty_single) break;
      if (lib.archive_entry_filetype(entry) == AE_IFREG) break;
      // A hard link in a tar has no data of its own; one with data is read as a file.
      link = lib.archive_entry_hardlink(entry);
      if (link && !(lib.archive_entry_size_is_set(entry) && lib.archive_entry_size(entry) > 0))
        break;
      link = nullptr;
    }
    out->path = current = Path();
    out->bytes.clear();
    out->problem.clear();
    out->damaged = out->unreadable = false;
    out->ended = false;
    out->size = 0;
    data_read = 0;
    if (empty_single) {
      done = true;
      out->ended = true;
      return true;
    }
    if (link) {
      ReadLinked(link, number, out);
      out->ended = true;
      out->size = out->bytes.size();
      return true;
    }
    if (lib.archive_entry_is_encrypted(entry)) {
      out->problem = kEncrypted;
      return true;
    }
    data_left = true;
    if (lib.archive_entry_size_is_set(entry)) {
      const la_int64_t size = lib.archive_entry_size(entry);
      if (size > 0) out->size = static_cast<std::uint64_t>(size);
      if (out->size > kMaxEntryBytes) {
        out->problem = kTooLarge;
        out->past_cap = true;
      }
    }
    return true;
  }

  // Fills `out` with the last regular file at `target` among the entries before entry
  // `before`, read again from the start: a stream cannot go back, and keeping every entry in
  // case a link names it later would hold the whole archive. The reading again is bounded by
  // kMaxRelinkBytes for all the links of the archive.
  void ReadLinked(const std::string& target, int before, Entry* out) {
    Impl local;
    local.options = options;
    local.from_file = from_file;
    local.path = path;
    local.data = data;
    local.size = size;
    local.name = name;
    // A stream is read again from the start of the archives it is in.
    std::unique_ptr<ArchiveReader> stream;
    Impl* again = &local;
    bool found = false;
    bool too_much = relinked_bytes >= kMaxRelinkBytes;
    try {
      if (!too_much && outer) {
        stream = Again();
        again = stream->impl_.get();
      } else if (!too_much) {
        local.Open(false);
      }
      for (bool more = !too_much && again->pending; more && again->number < before;
           more = again->ReadHeader()) {
        // The top filter's count is of the tar's own bytes, compressed or not.
        const la_int64_t at = lib.archive_filter_bytes(again->archive, 0);
        if (at > 0 && relinked_bytes + static_cast<std::uint64_t>(at) > kMaxRelinkBytes) {
          too_much = true;
          break;
        }
        const char* at_path = lib.archive_entry_pathname(again->entry);
        if (lib.archive_entry_filetype(again->entry) != AE_IFREG || !at_path || target != at_path)
          continue;
        out->bytes.clear();
        out->problem.clear();
        out->damaged = out->unreadable = false;
        again->data_left = true;
        again->data_read = 0;
        again->ReadOn(out, static_cast<std::size_t>(kMaxEntryBytes) + 1);
        found = true;
      }
    } catch (const Error&) {
      found = false;
    }
    const la_int64_t at = again->archive ? lib.archive_filter_bytes(again->archive, 0) : 0;
    relinked_bytes += at > 0 ? static_cast<std::uint64_t>(at) : 0;
    if (too_much) {
      out->bytes = {};
      out->problem = "a hard link to " + target + ", past the " +
                     std::to_string(kMaxRelinkBytes >> 20) +
                     " MiB that the links of one archive may read again; not read";
      out->unreadable = true;
    } else if (!found) {
      out->bytes = {};
      out->problem = "a hard link to " + target + ", which is no file before it; not read";
      out->unreadable = true;
    }
  }
};

ArchiveReader::ArchiveReader(const std::string& path, const ReadOptions& options)
    : impl_(std::make_unique<Impl>()) {
  Utf8Locale utf8;
  impl_->options = options;
  impl_->from_file = true;
  impl_->path = path;
  impl_->name = path;
  impl_->Start();
}

ArchiveReader::ArchiveReader(std::string_view name, const std::uint8_t* data, std::size_t size,
                             const ReadOptions& options)
    : impl_(std::make_unique<Impl>()) {
  Utf8Locale utf8;
  impl_->options = options;
  impl_->data = data;
  impl_->size = size;
  impl_->name = name;
  impl_->Start();
}

ArchiveReader::ArchiveReader(std::string_view name, ArchiveReader* outer, Entry* entry)
    : impl_(std::make_unique<Impl>()) {
  Utf8Locale utf8;
  impl_->options = outer->impl_->options;
  impl_->name = name;
  if (ReadsBySeeking(entry->bytes.data(), entry->bytes.size())) {
    impl_->Spill(outer, entry);
  } else {
    impl_->outer = outer;
    impl_->outer_entry = entry;
    impl_->stream_kind = StreamUnpacker::KindOf(entry->bytes.data(), entry->bytes.size());
    impl_->outer_number = outer->impl_->number;
  }
  impl_->Start();
}

ArchiveReader::~ArchiveReader() {
  Utf8Locale utf8;
  impl_.reset();
}

bool ArchiveReader::IsSingleFile() const { return impl_->single_file; }

std::uint64_t ArchiveReader::BytesRead() const {
  const Impl& s = *impl_;
  if (!s.from_file || !s.archive) return 0;
  if (s.unpacker) return s.unpacker->BytesIn();
  // Filter -1 is the bottom one, which reads the file itself.
  const la_int64_t read = s.lib.archive_filter_bytes(s.archive, -1);
  return read > 0 ? static_cast<std::uint64_t>(read) : 0;
}

void ArchiveReader::SetGuard(ReadGuard* guard) { impl_->guard = guard; }

std::unique_ptr<ArchiveReader> ArchiveReader::Again() const {
  Utf8Locale utf8;
  return impl_->Again();
}

// Whatever ends the reading ends it for good: damage, or a stop.
template <typename Step>
auto ArchiveReader::Guarded(Step step) {
  Impl& s = *impl_;
  Utf8Locale utf8;
  try {
    return step(s);
  } catch (const Error&) {
    s.done = true;
    throw;
  } catch (const ReadStopped&) {
    s.done = true;
    throw;
  }
}

bool ArchiveReader::NextHeader(Entry* entry) {
  if (impl_->done) return false;
  return Guarded([&](Impl& s) {
    if (s.NextHeader(entry)) return true;
    s.done = true;
    return false;
  });
}

void ArchiveReader::ReadOn(Entry* entry, std::size_t most) {
  if (impl_->done) return;
  Guarded([&](Impl& s) { s.ReadOn(entry, most); });
}

void ArchiveReader::SkipRest(Entry* entry) {
  if (impl_->done) return;
  Guarded([&](Impl& s) { s.SkipRest(entry); });
}

std::size_t ArchiveReader::ReadData(Entry* entry, std::uint8_t* buffer, std::size_t size) {
  if (impl_->done) return 0;
  return Guarded([&](Impl& s) -> std::size_t {
    if (!s.data_left || !entry->problem.empty()) return 0;
    const la_ssize_t got = s.ReadBlock(buffer, size, entry);
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  });
}

bool ArchiveReader::Next(Entry* entry) {
  if (!NextHeader(entry)) return false;
  ReadOn(entry, static_cast<std::size_t>(kMaxEntryBytes) + 1);
  return true;
}

}  // namespace zxpix::archive
