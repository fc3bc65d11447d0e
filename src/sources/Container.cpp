#include "sources/Container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "sources/Spectrum.h"
#include "sources/TrDos.h"
#include "sources/Unpack.h"

namespace zxpix {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Extension(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ||
      dot == 0 || dot == slash + 1)
    return {};
  return Lower(name.substr(dot + 1));
}

bool StartsWith(const std::uint8_t* head, std::size_t size, std::string_view signature) {
  return size >= signature.size() && std::memcmp(head, signature.data(), signature.size()) == 0;
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  const auto fail = [&](int error) { throw ContainerError(path, std::strerror(error)); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_fd{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) fail(errno);
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  if (!S_ISREG(st.st_mode)) throw ContainerError(path, "Not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxContainerBytes)
    throw ContainerError(path, std::to_string(size) +
                                   " bytes; tapes, snapshots and disk images over 64 MiB are "
                                   "not read");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    if (n == 0) break;  // shrunk since the fstat
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

ContainerError::ContainerError(std::string path, std::string reason)
    : std::runtime_error(path + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

bool HasContainerExtension(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {"tap", "tzx", "pzx", "csw", "sna",
                                                     "z80", "szx", "sp",  "snp", "zxs",
                                                     "trd", "scl", "zip", "gz",  "bz2"};
  const std::string ext = Extension(name);
  for (std::string_view e : kExtensions)
    if (ext == e) return true;
  return false;
}

bool HasContainerSignature(const std::uint8_t* head, std::size_t size) {
  return StartsWith(head, size, "ZXTape!\x1a") || StartsWith(head, size, "PZXT") ||
         StartsWith(head, size, "Compressed Square Wave\x1a") || StartsWith(head, size, "ZXST") ||
         StartsWith(head, size, "SINCLAIR");
}

struct ContainerReader::Impl {
  std::string path;  // names the file in messages

  // The file being read: the container itself, the content of a .gz or .bz2, or one entry of a
  // zip archive (then `prefix` names it in origins and damage).
  std::vector<std::uint8_t> bytes;
  std::string kind;    // "tape", "snapshot", "disk image", "archive": names the damage
  std::string prefix;  // "ENTRY, " before origins
  std::string entry;   // "ENTRY: " before damage
  std::optional<spectrum::Tape> tape;
  std::optional<TrDosReader> disk;
  std::optional<ContainedScreen> snapshot;

  // A zip archive: its entries that are tapes, snapshots or disk images, read one at a time.
  std::vector<std::uint8_t> archive;
  std::vector<unpack::ZipEntry> entries;
  std::size_t next_entry = 0;
  bool done = false;

  [[noreturn]] void Damaged(const std::string& reason) const {
    throw ContainerError(path, entry + "damaged " + kind + ": " + reason);
  }

  void Open(const std::string& name, std::vector<std::uint8_t> data) {
    kind = "archive";
    try {
      switch (unpack::PackingOf(name, data.data(), data.size())) {
        case unpack::Packing::kZip:
          entries = unpack::ListZip(data);
          // Archives hold readme files and pictures beside their tapes.
          std::erase_if(entries, [](const unpack::ZipEntry& e) {
            return !HasContainerExtension(e.name) ||
                   unpack::PackingOf(e.name, nullptr, 0) != unpack::Packing::kNone;
          });
          archive = std::move(data);
          return;
        case unpack::Packing::kGzip:
          return OpenPlain(Unpacked(name), unpack::Gunzip(data, kMaxContainerBytes));
        case unpack::Packing::kBzip2:
          return OpenPlain(Unpacked(name), unpack::Bunzip2(data, kMaxContainerBytes));
        case unpack::Packing::kNone:
          return OpenPlain(name, std::move(data));
      }
    } catch (const unpack::Error& e) {
      Damaged(e.what());
    }
  }

  // game.tzx.gz is read as game.tzx; a packed file without such a name keeps its own.
  static std::string Unpacked(const std::string& name) {
    const std::string ext = Extension(name);
    if (ext != "gz" && ext != "bz2") return name;
    return name.substr(0, name.size() - ext.size() - 1);
  }

  void OpenPlain(const std::string& name, std::vector<std::uint8_t> data) {
    bytes = std::move(data);
    if (bytes.empty()) throw ContainerError(path, entry + "empty file");
    const std::string ext = Extension(name);
    const bool scl = StartsWith(bytes.data(), bytes.size(), "SINCLAIR");
    if (ext == "trd" || ext == "scl" || scl) {
      kind = "disk image";
      try {
        disk.emplace(scl || ext == "scl" ? TrDosReader::Format::kScl : TrDosReader::Format::kTrd,
                     bytes.data(), bytes.size());
      } catch (const std::runtime_error& e) {
        Damaged(e.what());
      }
      return;
    }
    // Compressed data inside is not handed to the library, which would unpack it unbounded (a
    // damaged bzip2 stream for ever, its memory growing; found by fuzzing).
    if (unpack::PackingOf(name, bytes.data(), bytes.size()) != unpack::Packing::kNone) {
      kind = "archive";
      Damaged("compressed twice");
    }
    kind = "file";
    try {
      switch (spectrum::Identify(name, bytes.data(), bytes.size())) {
        case spectrum::FileClass::kTape:
          kind = "tape";
          tape.emplace(name, bytes.data(), bytes.size());
          break;
        case spectrum::FileClass::kWarajevoTape:
          throw ContainerError(path, entry + "a tape in Warajevo's format, which is not read");
        case spectrum::FileClass::kSnapshot: {
          kind = "snapshot";
          ContainedScreen screen;
          const int bank =
              spectrum::SnapshotScreen(name, bytes.data(), bytes.size(), &screen.bytes);
          screen.origin = "bank " + std::to_string(bank);
          snapshot = std::move(screen);
          break;
        }
        case spectrum::FileClass::kOther:
          break;
      }
    } catch (const spectrum::Error& e) {
      Damaged(e.what());
    }
    // The library keeps what it needs.
    std::vector<std::uint8_t>().swap(bytes);
  }

  // The next screen of the file being read, or kEnd when it has no more.
  Step NextInFile(ContainedScreen* screen, std::string* damage) {
    if (snapshot) {
      *screen = std::move(*snapshot);
      snapshot.reset();
      screen->origin.insert(0, prefix);
      return Step::kScreen;
    }
    if (tape) {
      int block = 0;
      if (tape->NextScreen(&screen->bytes, &block)) {
        screen->origin = prefix + "block " + std::to_string(block);
        return Step::kScreen;
      }
      tape.reset();
    }
    if (disk) {
      try {
        switch (disk->Next(&screen->bytes, &screen->origin, damage)) {
          case TrDosReader::Step::kScreen:
            screen->origin.insert(0, prefix);
            return Step::kScreen;
          case TrDosReader::Step::kDamage:
            *damage = entry + "damaged disk image: " + *damage;
            return Step::kDamage;
          case TrDosReader::Step::kEnd:
            break;
        }
      } catch (const std::runtime_error& e) {
        disk.reset();
        Damaged(e.what());
      }
      disk.reset();
    }
    return Step::kEnd;
  }
};

ContainerReader::ContainerReader(const std::string& path)
    : ContainerReader(path, ReadWhole(path)) {}

ContainerReader::ContainerReader(std::string path, std::vector<std::uint8_t> bytes)
    : impl_(new Impl) {
  impl_->path = std::move(path);
  if (bytes.size() > kMaxContainerBytes)
    throw ContainerError(impl_->path, std::to_string(bytes.size()) +
                                          " bytes; tapes, snapshots and disk images over 64 MiB "
                                          "are not read");
  impl_->Open(impl_->path, std::move(bytes));
}

ContainerReader::~ContainerReader() = default;

ContainerReader::Step ContainerReader::Next(ContainedScreen* screen, std::string* damage) {
  Impl& m = *impl_;
  while (!m.done) {
    try {
      const Step step = m.NextInFile(screen, damage);
      if (step != Step::kEnd) return step;
    } catch (const ContainerError& e) {
      // Within an archive the next entry does not depend on this one.
      if (m.archive.empty()) {
        m.done = true;
        throw;
      }
      *damage = e.Reason();
      return Step::kDamage;
    }
    if (m.next_entry == m.entries.size()) break;
    const unpack::ZipEntry& entry = m.entries[m.next_entry++];
    m.prefix = entry.name + ", ";
    m.entry = entry.name + ": ";
    m.kind = "archive";
    try {
      m.OpenPlain(entry.name, unpack::Unzip(m.archive, entry, kMaxContainerBytes));
    } catch (const unpack::Error& e) {
      *damage = m.entry + "damaged archive: " + e.what();
      return Step::kDamage;
    } catch (const ContainerError& e) {
      *damage = e.Reason();
      return Step::kDamage;
    }
  }
  m.done = true;
  return Step::kEnd;
}

}  // namespace zxpix
