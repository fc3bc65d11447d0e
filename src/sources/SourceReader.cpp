#include "sources/SourceReader.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <type_traits>
#include <utility>

#include "emu/Spectrum48.h"
#include "sources/Archive.h"
#include "sources/FileKinds.h"
#include "sources/Limits.h"
#include "sources/Pulses.h"
#include "sources/Microdrive.h"
#include "sources/Plus3Disk.h"
#include "sources/PlusD.h"
#include "sources/Rzx.h"
#include "sources/Snapshot.h"
#include "sources/Tape.h"
#include "sources/TrDos.h"
#include "sources/TrDosImages.h"
#include "zx/Files.h"
#include "zx/Formats.h"
#include "zx/PictureBytes.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// How much of a tape the machine plays for its first screen alone.
constexpr int kFirstScreenMinutes = 2;

// Lines of printable ASCII: a script or a note, not a picture.
bool IsText(const std::uint8_t* bytes, std::size_t size) {
  bool line_feed = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = bytes[i];
    if (c == '\n') line_feed = true;
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c > 0x7E) return false;
  }
  return line_feed;
}

// Tapes, snapshots and disk images, in the table's order.
const std::vector<std::string_view>& ContainerExtensions() {
  static const std::vector<std::string_view> kAll = [] {
    std::vector<std::string_view> all;
    for (const FileFamily family : {FileFamily::kTape, FileFamily::kSnapshot, FileFamily::kDisk})
      for (const std::string_view e : LastExtensionsOf(family)) all.push_back(e);
    return all;
  }();
  return kAll;
}

template <typename List>
bool OneOf(const std::string& ext, const List& list) {
  for (std::string_view e : list)
    if (ext == e) return true;
  return false;
}

// The last parts of the archive extensions, from the rows the archive reader reads too.
bool IsArchiveExtension(const std::string& ext) {
  return OneOf(ext, LastExtensionsOf(FileFamily::kArchive));
}

// An archive entry's name as part of an output name: control characters (a newline or an
// escape sequence in a file name) and bytes that are not UTF-8 become '_'.
void AppendNamePart(std::string_view part, std::string* out) {
  for (std::size_t i = 0; i < part.size();) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c < 0x80) {
      out->push_back(c < 0x20 || c == 0x7F ? '_' : static_cast<char>(c));
      ++i;
      continue;
    }
    // The length a lead byte announces; overlong forms, surrogates and code points past
    // U+10FFFF are no UTF-8.
    const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    char32_t code = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    bool valid = length != 0 && length <= part.size() - i && c < 0xF5;
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(part[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    valid = valid && (length != 3 || code >= 0x800) && (length != 4 || code >= 0x10000) &&
            code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      out->push_back('_');
      ++i;
    } else if (code >= 0x80 && code < 0xA0) {  // C1 controls
      out->push_back('_');
      i += length;
    } else {
      out->append(part.substr(i, length));
      i += length;
    }
  }
}

// What an error that ended an archive's reading says, after the name of the entry it is in.
std::string ArchiveProblem(const archive::Error& e) {
  if (e.kind() == archive::Error::Kind::kEncrypted) return "encrypted archive; not read";
  if (e.kind() == archive::Error::Kind::kNotRead) return e.cause();
  return (e.entry().empty() ? std::string() : e.entry() + ": ") + "damaged archive: " + e.cause();
}

// An entry's path with every part that would climb out of the archive's folder dropped:
// empty parts, ".", "..", a leading drive letter; backslashes count as separators.
std::string InsidePath(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    const bool drive = first && part.size() == 2 && part[1] == ':';
    if (!part.empty() && part != "." && part != ".." && !drive) {
      if (!out.empty()) out += '/';
      AppendNamePart(part, &out);
    }
    first = false;
    start = end + 1;
  }
  return out;
}

std::string Numbered(const std::string& name, int number) {
  return name + '.' + std::to_string(number);
}

}  // namespace

bool IsContainerName(std::string_view name) {
  const std::string ext = LowerExtension(name);
  return OneOf(ext, ContainerExtensions()) || IsArchiveExtension(ext);
}

bool IsSourceName(std::string_view name) {
  const std::string ext = LowerExtension(name);
  // ".scr" alone is a hidden file, not a screen.
  if (BaseName(name).size() <= ext.size() + 1) return false;
  return OneOf(ext, PictureExtensions()) || OneOf(ext, ContainerExtensions()) ||
         IsArchiveExtension(ext);
}

const std::vector<std::string>& SourceExtensions() {
  static const std::vector<std::string> kAll = [] {
    std::vector<std::string> all;
    for (std::string_view e : PictureExtensions()) all.emplace_back(e);
    for (std::string_view e : ContainerExtensions()) all.emplace_back(e);
    for (std::string_view e : LastExtensionsOf(FileFamily::kArchive)) all.emplace_back(e);
    return all;
  }();
  return kAll;
}

namespace {

// What a file is, told once from its name and first bytes and handed to its reader.
struct Identified {
  SourceKind kind = SourceKind::kPicture;
  std::optional<FileKind> container;  // of a kContainer: which tape, disk image or snapshot
  const char* image = nullptr;        // of a kImage: "a PNG image"
};

Identified Identify(std::string_view name, const std::uint8_t* head, std::size_t size) {
  const std::string ext = LowerExtension(name);
  if (IsArchiveExtension(ext)) return {SourceKind::kArchive};
  // A tape's signature or extension before a disk image's, before a snapshot's.
  for (const FileFamily family : {FileFamily::kTape, FileFamily::kDisk, FileFamily::kSnapshot})
    if (const auto kind = KindIn(family, name, head, size))
      return *KindName(*kind) ? Identified{SourceKind::kImage, {}, KindName(*kind)}
                              : Identified{SourceKind::kContainer, kind};
  // By signature under any other name (a .tar.gz renamed .dat), but a picture's name wins: the
  // first bytes of a screen may be anything.
  if (OneOf(ext, PictureExtensions())) {
    if (ext != "scr") return {SourceKind::kPicture};
  } else if (archive::PackingOf("", head, size) != archive::Packing::kNone) {
    return {SourceKind::kArchive};
  }
  if (const auto foreign = KindIn(FileFamily::kForeign, name, head, size))
    return {SourceKind::kImage, {}, KindName(*foreign)};
  return {};
}

}  // namespace

SourceKind KindOfSource(std::string_view name, const std::uint8_t* head, std::size_t size,
                        std::string* image) {
  const Identified what = Identify(name, head, size);
  if (what.image && image) *image = what.image;
  return what.kind;
}

namespace {

// The tape, snapshot or disk image that a reader is reading.
struct Container {
  Bytes bytes;
  std::string name;    // the output name of its pictures, before any number
  std::string origin;  // "ENTRY, " before the place in it
  std::string entry;   // "ENTRY: " before its damage
  std::string kind;    // "tape", "disk image": names its damage
  std::optional<tape::TapeReader> tape;
  std::optional<TrDosReader> disk;
  // What the emulated machine showed while loading the tape, when it showed anything; the tape's
  // screens are then these instead of its blocks'.
  std::optional<emu::LoadResult> shown;
  std::size_t next_shown = 0;
  std::optional<Plus3DiskReader> plus3;
  std::optional<RzxReader> rzx;
  std::optional<MicrodriveReader> cartridge;
  std::optional<PlusDReader> plus_d;
  std::optional<SourceScreen> held;  // the first screen, until a second or the end
  // Damage and notes met while the first screen was held.
  std::vector<std::pair<SourceReader::Step, std::string>> held_messages;
  int screens = 0;
};
// An archive that a reader is reading, or one of those it is inside of.
struct Archive {
  Bytes bytes;  // of a nested archive, which the reader reads from
  // Or the entry of the archive around it that it is read from as a stream, with the bytes of
  // it read ahead until the reader has them.
  std::unique_ptr<archive::Entry> source;
  std::unique_ptr<archive::ArchiveReader> reader;
  int depth = 1;
  std::string folder;  // the output name of its own folder ("tapes/")
  std::string single;  // the name its one file takes when it holds only one
  std::string origin;  // "ENTRY, " for a nested archive
  std::string entry;   // "ENTRY: " for a nested archive
  // The header of the next file, read ahead to learn whether there is more than one; its data
  // is read when it is taken.
  std::optional<archive::Entry> next;
  std::string damage;  // met while reading ahead: what it says
  bool first = true;
  bool is_single = false;
};
}  // namespace

struct SourceReader::Impl {
  std::string path;
  std::optional<Bytes> in_memory;  // the file's bytes, when they were given
  std::uint64_t file_size = 0;
  std::uint64_t bytes_read = 0;
  bool started = false;
  bool done = false;
  bool found = false;  // a picture, a problem or a note has been handed out
  bool first_only = false;
  std::optional<PictureFormat> read_as;
  bool walked = false;
  bool refuse_unknown = false;
  archive::ReadOptions archive_options;
  TapeScreens tape_screens;

  // The ROM that tapes are loaded with, null when their blocks are read instead: the free ROM
  // is read once for every reader, and when it is not installed the blocks are read.
  std::shared_ptr<const emu::Rom> MachineRom() const {
    if (tape_screens.way != TapeScreens::Way::kMachine) return nullptr;
    if (tape_screens.rom) return tape_screens.rom;
    static const std::shared_ptr<const emu::Rom> free_rom =
        []() -> std::shared_ptr<const emu::Rom> {
      try {
        return std::make_shared<const emu::Rom>(emu::ReadRom(emu::DefaultRomPath()));
      } catch (const std::runtime_error&) {
        return nullptr;
      }
    }();
    return free_rom;
  }

  // Why a picture file that a walk or an archive gave is an ordinary file that only shares the
  // extension of a picture format: nullptr when it is a picture; "" for a .c that is a C source,
  // passed over without a word; a note for a .scr shorter than a screen that is text (other
  // tools' scripts are named .scr). `bytes` are its first bytes, of `file_size`.
  const char* PassedOver(PictureFormat format, const std::uint8_t* bytes, std::size_t size,
                         std::uint64_t file_size) const {
    if (read_as) return nullptr;
    if (format == PictureFormat::kScreen)
      return file_size < kScreenBytes && IsText(bytes, size) ? "a text file, not a screen"
                                                             : nullptr;
    if (format != PictureFormat::kSpecscii) return nullptr;
    try {
      CheckPictureSize(format, bytes, size);
      return nullptr;
    } catch (const FormatError&) {
      return "";
    }
  }

  // Why a named file is not read: with RefuseUnknownNames, a name whose extension is none that
  // zxpix reads, unless it has a screen's size or bytes that name a picture; nullptr to read it.
  const char* Unread(std::string_view name, PictureFormat format, const std::uint8_t* head,
                     std::size_t size) const {
    if (!refuse_unknown || read_as || walked || format != PictureFormat::kScreen ||
        file_size == kScreenBytes || IsSourceName(name) || LowerExtension(name).empty() ||
        PictureFormatBySignature(head, size))
      return nullptr;
    return "not a file that zxpix reads; --read-as screen reads it as a screen";
  }

  // The one decision of what a picture file holds: by --read-as, by the name's extension, and
  // for a name without an extension by the signature that `head` (its first bytes) begins with.
  PictureFormat FormatOf(std::string_view name, std::uint64_t size,
                         const std::uint8_t* head = nullptr, std::size_t head_size = 0) const {
    if (read_as) return *read_as;
    if (const auto format = PictureFormatOf(name, size)) return *format;
    if (head && LowerExtension(name).empty())
      return PictureFormatBySignature(head, head_size).value_or(PictureFormat::kScreen);
    return PictureFormat::kScreen;
  }

  struct Out {
    Step step;
    SourceScreen screen;
    std::string message;
  };
  std::deque<Out> ready;

  std::optional<Container> container;

  std::vector<Archive> archives;
  // Shared by the readers of every level: counts what they unpack, and tells them to stop.
  ReadGuard guard;

  void Emit(Step step, std::string message, SourceScreen screen = {}) {
    found = true;
    if (screen.source.empty()) screen.source = path;
    ready.push_back({step, std::move(screen), std::move(message)});
  }

  SourceScreen Picture(std::string name, std::string origin) const {
    SourceScreen s;
    s.source = path;
    s.name = std::move(name);
    s.origin = std::move(origin);
    return s;
  }

  void Start() {
    started = true;
    if (in_memory) {
      Bytes bytes = std::move(*in_memory);
      in_memory.reset();
      file_size = bytes_read = bytes.size();
      if (file_size > kMaxEntryBytes)
        return Emit(Step::kProblem,
                    std::to_string(file_size) + " bytes; files over 64 MiB are not read");
      const std::string name(BaseName(path));
      const Identified what = Identify(name, bytes.data(), bytes.size());
      if (what.kind == SourceKind::kImage)
        return Emit(Step::kNote, std::string(what.image) + ", not a screen");
      return OpenFile(what, name, std::move(bytes), name, {}, {}, nullptr);
    }
    RegularFile file(path);
    if (!file.ok()) return Emit(Step::kProblem, file.error());
    file_size = file.size();
    Bytes head(kHeadBytes);
    std::size_t got = 0;
    if (!file.Read(head.data(), head.size(), &got)) return Emit(Step::kProblem, file.error());
    head.resize(got);
    const std::string name(BaseName(path));
    const Identified what = Identify(name, head.data(), head.size());
    switch (what.kind) {
      case SourceKind::kImage:
        return Emit(Step::kNote, std::string(what.image) + ", not a screen");
      case SourceKind::kPicture: {
        // Read when it is rendered, on whichever thread renders it, as what it is now.
        SourceScreen s = Picture(name, {});
        s.format = FormatOf(name, file_size, head.data(), head.size());
        if (const char* why =
                walked ? PassedOver(s.format, head.data(), head.size(), file_size) : nullptr) {
          if (*why) return Emit(Step::kNote, why);
          found = true;  // nothing to say of it
          return;
        }
        if (const char* why = Unread(name, s.format, head.data(), head.size())) {
          return Emit(Step::kNote, why);
        }
        s.listed_size = file_size;
        return Emit(Step::kScreen, {}, std::move(s));
      }
      case SourceKind::kArchive:
        try {
          Archive a;
          a.reader = std::make_unique<archive::ArchiveReader>(path, archive_options);
          a.reader->SetGuard(&guard);
          a.folder = archive::WithoutArchiveExtension(name) + '/';
          a.single = name;
          archives.push_back(std::move(a));
        } catch (const archive::Error& e) {
          Emit(Step::kProblem, ArchiveProblem(e));
        }
        return;
      case SourceKind::kContainer:
        break;
    }
    if (file_size > kMaxEntryBytes)
      return Emit(Step::kProblem, std::to_string(file_size) +
                                      " bytes; tapes, snapshots and disk images over 64 MiB are "
                                      "not read");
    Bytes bytes = std::move(head);
    // Up to the size that fstat gave, not the limit: the buffer is filled before it is read
    // into, and 64 MiB for each small tape made a folder of them crawl.
    const auto whole = static_cast<std::size_t>(file_size);
    if (whole > bytes.size()) {
      const std::size_t have = bytes.size();
      bytes.resize(whole);
      if (!file.Read(bytes.data() + have, whole - have, &got))
        return Emit(Step::kProblem, file.error());
      bytes.resize(have + got);
    }
    bytes_read = bytes.size();
    OpenContainer(*what.container, std::move(bytes), name, {}, {});
  }

  // Takes a file found whole in memory: a container, a picture or a nested archive, as `what`
  // says (told by `kind_name` and its first bytes); `name` is its output name; `origin` and `entry`
  // name it inside an archive. With `rest`, the entry of `parent` that it is, `bytes` are only
  // what was read of a nested archive, and the rest is read from `parent` as a stream.
  void OpenFile(const Identified& what, const std::string& kind_name, Bytes bytes,
                const std::string& name, const std::string& origin, const std::string& entry,
                const Archive* parent, std::uint64_t full_size = 0,
                archive::Entry* rest = nullptr) {
    switch (what.kind) {
      case SourceKind::kImage:
        return;  // archives hold pictures beside their screens
      case SourceKind::kPicture: {
        if (parent && !IsSourceName(kind_name)) return;  // nor do readme files count
        SourceScreen s =
            Picture(name, origin.empty() ? std::string() : origin.substr(0, origin.size() - 2));
        s.format = FormatOf(kind_name, std::max<std::uint64_t>(full_size, bytes.size()),
                            bytes.data(), bytes.size());
        if (const char* why = parent ? PassedOver(s.format, bytes.data(), bytes.size(),
                                                  std::max<std::uint64_t>(full_size, bytes.size()))
                                     : nullptr) {
          if (*why) Emit(Step::kNote, entry + why);
          return;
        }
        if (full_size > bytes.size()) s.full_size = full_size;
        s.bytes = std::make_shared<const Bytes>(std::move(bytes));
        return Emit(Step::kScreen, {}, std::move(s));
      }
      case SourceKind::kArchive: {
        const int depth = parent ? parent->depth + 1 : 1;
        if (depth > kMaxArchiveDepth)
          return Emit(Step::kNote, entry + "archives nested more than " +
                                       std::to_string(kMaxArchiveDepth) + " deep; not read");
        Archive a;
        a.bytes = std::move(bytes);
        a.depth = depth;
        // Its folder sits where its own output would have gone.
        const std::size_t slash = name.find_last_of('/');
        const std::string base =
            slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        a.folder = base + archive::WithoutArchiveExtension(BaseName(name)) + '/';
        a.single = name;
        a.origin = origin;
        a.entry = entry;
        try {
          if (rest) {
            const std::string base(BaseName(kind_name));  // before `rest`, which may hold it
            a.source = std::make_unique<archive::Entry>(std::move(*rest));
            a.source->bytes.swap(a.bytes);
            a.reader = std::make_unique<archive::ArchiveReader>(base, parent->reader.get(),
                                                                a.source.get());
          } else {
            a.reader = std::make_unique<archive::ArchiveReader>(BaseName(kind_name), a.bytes.data(),
                                                                a.bytes.size(), archive_options);
          }
          a.reader->SetGuard(&guard);
        } catch (const archive::Error& e) {
          return Emit(e.kind() == archive::Error::Kind::kNotRead ? Step::kNote : Step::kProblem,
                      entry + ArchiveProblem(e));
        }
        archives.push_back(std::move(a));
        return;
      }
      case SourceKind::kContainer:
        return OpenContainer(*what.container, std::move(bytes), name, origin, entry);
    }
  }

  void OpenContainer(FileKind kind, Bytes bytes, const std::string& name, const std::string& origin,
                     const std::string& entry) {
    if (bytes.empty()) return Emit(Step::kProblem, entry + "empty file");
    Container& c = container.emplace();
    c.bytes = std::move(bytes);
    c.name = name;
    c.origin = origin;
    c.entry = entry;
    const std::uint8_t* data = c.bytes.data();
    const std::size_t size = c.bytes.size();
    try {
      if (const auto tape_kind = tape::KindOf(kind)) {
        c.kind = "tape";
        c.tape.emplace(*tape_kind, data, size);
        c.tape->SetGuard(&guard);
        if (const std::shared_ptr<const emu::Rom> rom = MachineRom()) {
          // The first picture, for a thumbnail, comes in the tape's first minutes: a loader
          // that keeps its menu up while the tape plays on is not waited for.
          emu::LoadResult result =
              emu::LoadTape(*rom, *tape_kind, data, size, &guard,
                            first_only ? kFirstScreenMinutes : emu::kMostPlayingMinutes);
          if (!result.screens.empty()) c.shown = std::move(result);
        }
      } else if (kind == FileKind::kTrd || kind == FileKind::kScl) {
        c.kind = "disk image";
        c.disk.emplace(
            kind == FileKind::kScl ? TrDosReader::Format::kScl : TrDosReader::Format::kTrd, data,
            size);
      } else if (kind == FileKind::kFdi || kind == FileKind::kUdi) {
        c.kind = "disk image";
        c.bytes = kind == FileKind::kFdi ? trdos::FromFdi(data, size) : trdos::FromUdi(data, size);
        c.disk.emplace(TrDosReader::Format::kTrd, c.bytes.data(), c.bytes.size());
      } else if (kind == FileKind::kDsk || kind == FileKind::kDskExtended) {
        c.kind = "disk image";
        c.plus3.emplace(data, size);
      } else if (kind == FileKind::kMgt) {
        c.kind = "disk image";
        c.plus_d.emplace(data, size);
      } else if (kind == FileKind::kMdr) {
        c.kind = "cartridge";
        c.cartridge.emplace(data, size);
      } else if (kind == FileKind::kRzx) {
        c.kind = "input recording";
        c.rzx.emplace(data, size);
      } else {
        c.kind = "snapshot";
        SourceScreen s = Picture(name, {});
        std::array<std::uint8_t, kScreenBytes> raw;
        const int bank = snapshot::SnapshotScreen(kind, data, size, &raw);
        s.origin = origin + "bank " + std::to_string(bank);
        s.bytes = std::make_shared<const Bytes>(raw.begin(), raw.end());
        s.whole_screen = true;
        container.reset();
        return Emit(Step::kScreen, {}, std::move(s));
      }
    } catch (const snapshot::Error& e) {
      container.reset();
      return Emit(Step::kProblem, entry + e.what());
    } catch (const NotPlus3Disk& e) {
      container.reset();
      return Emit(Step::kNote, entry + e.what());
    } catch (const std::runtime_error& e) {
      const std::string kind = c.kind;
      container.reset();
      return Emit(Step::kProblem, entry + "damaged " + kind + ": " + e.what());
    }
  }

  // One step of the container being read: a screen, its damage or its end.
  void ContainerStep() {
    Container& c = *container;
    std::array<std::uint8_t, kScreenBytes> raw;
    std::string place;
    bool more = false;
    std::string damage;
    try {
      if (c.shown) {
        more = c.next_shown < c.shown->screens.size();
        if (more) {
          const emu::ShownScreen& shown = c.shown->screens[c.next_shown++];
          raw = shown.screen;
          const std::uint64_t tenths = shown.t_states / (tape::kTStatesPerSecond / 10);
          place = "shown " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
                  " s into loading";
        } else if (c.shown->damage) {
          damage = c.entry + "damaged tape: " + *c.shown->damage;
        }
      } else if (c.tape) {
        more = c.tape->Next(&raw, &place);
      } else {
        // The next entries do not depend on one that is damaged.
        std::string entry_damage;
        const auto step = [&](auto& reader) {
          using Reader = std::decay_t<decltype(reader)>;
          switch (reader.Next(&raw, &place, &entry_damage)) {
            case Reader::Step::kScreen:
              more = true;
              break;
            case Reader::Step::kDamage:
              return false;
            case Reader::Step::kEnd:
              break;
          }
          return true;
        };
        if (!(c.disk     ? step(*c.disk)
              : c.plus3  ? step(*c.plus3)
              : c.plus_d ? step(*c.plus_d)
              : c.rzx    ? step(*c.rzx)
                         : step(*c.cartridge)))
          return Say(c, Step::kProblem, c.entry + "damaged " + c.kind + ": " + entry_damage);
      }
    } catch (const std::runtime_error& e) {
      damage = c.entry + "damaged " + c.kind + ": " + e.what();
    }
    // A tape's notes follow the screen they came with.
    std::vector<std::string> notes;
    if (c.shown && !more)
      notes = std::move(c.shown->notes);
    else if (c.tape && !c.shown)
      notes = c.tape->TakeNotes();
    const auto say_notes = [&] {
      for (const std::string& note : notes) Say(c, Step::kNote, c.entry + note);
    };
    if (!damage.empty() || !more) {
      Flush(c);
      say_notes();
      if (!damage.empty()) Emit(Step::kProblem, damage);
      container.reset();
      return;
    }
    SourceScreen s = Picture(c.name, c.origin + place);
    s.bytes = std::make_shared<const Bytes>(raw.begin(), raw.end());
    s.whole_screen = true;
    ++c.screens;
    if (c.screens == 1 && !first_only) {
      c.held = std::move(s);
      return say_notes();
    }
    Flush(c);
    s.name = Numbered(c.name, c.screens);
    Emit(Step::kScreen, {}, std::move(s));
    say_notes();
  }

  // Hands out a first screen still held: with no second one, it is named without a number.
  void Flush(Container& c) {
    if (!c.held) return;
    SourceScreen s = std::move(*c.held);
    c.held.reset();
    if (c.screens > 1) s.name = Numbered(c.name, 1);
    Emit(Step::kScreen, {}, std::move(s));
    for (auto& [step, text] : c.held_messages) Emit(step, std::move(text));
    c.held_messages.clear();
  }

  // A problem or note of the container, after the first screen while that is held.
  void Say(Container& c, Step step, std::string text) {
    if (c.held)
      c.held_messages.emplace_back(step, std::move(text));
    else
      Emit(step, std::move(text));
  }

  // Reads of an entry what its pictures need: a tape, snapshot, disk image or archive whole, a
  // picture of another format up to the most its header can ask for (MostPictureBytes), a screen
  // its first bytes and its size, and of anything else (readme files, images) the bytes that tell
  // what it is. An archive is read as a stream instead (`stream` set), from what was read of it
  // on, but a 7z that fits beside the archives it is in, which is held. Fills `what` from the
  // first bytes. Returns why a picture is refused, or nothing.
  std::string Load(Archive& a, archive::Entry& e, bool* stream, Identified* what) {
    // A screen uses a +3DOS header and a screen's worth of bytes after it; the rest is only
    // counted, and kept out of the queue of pictures.
    constexpr std::size_t kUsed = kPlus3HeaderBytes + kScreenBytes;
    static_assert(kUsed >= kHeadBytes);
    if (e.past_cap) {
      // Too large to hold, but an archive that streams is never held.
      e.problem.clear();
      a.reader->ReadOn(&e, kUsed);
      if (e.problem.empty()) *what = Identify(e.path, e.bytes.data(), e.bytes.size());
      *stream = e.problem.empty() && what->kind == SourceKind::kArchive &&
                !archive::ReadsBySeeking(e.bytes.data(), e.bytes.size());
      if (!*stream) {
        e.bytes = {};
        if (e.problem.empty()) e.problem = archive::kTooLarge;
      }
      return {};
    }
    if (!e.problem.empty()) return {};
    a.reader->ReadOn(&e, kUsed);
    if (!e.problem.empty()) return {};
    *what = Identify(e.path, e.bytes.data(), e.bytes.size());
    const SourceKind kind = what->kind;
    switch (kind) {
      case SourceKind::kArchive:
      case SourceKind::kContainer: {
        std::uint64_t held = 0;
        for (const Archive& open : archives)
          held += open.bytes.size() + (open.source ? open.source->bytes.size() : 0);
        const std::uint64_t room = kMaxHeldBytes - std::min(held, kMaxHeldBytes);
        // An archive that reads as a stream is held by none of its entries' reading; one
        // that is read only by seeking is held whole while there is room.
        *stream = kind == SourceKind::kArchive &&
                  (!archive::ReadsBySeeking(e.bytes.data(), e.bytes.size()) || e.size > room);
        if (*stream) {
          return {};
        } else if (room >= kMaxEntryBytes) {
          a.reader->ReadOn(&e, static_cast<std::size_t>(kMaxEntryBytes) + 1);
        } else if (e.size <= room) {
          a.reader->ReadOn(&e, static_cast<std::size_t>(room) + 1);
          if (e.problem.empty() && e.bytes.size() > room) e.size = e.bytes.size();
        }
        if (e.problem.empty() && e.size > room) {
          *stream = kind == SourceKind::kArchive;
          if (*stream) return {};
          e.bytes = {};
          e.problem = std::string("over ") + kMaxHeldText + " with the archives it is in; not read";
        }
        return {};
      }
      case SourceKind::kImage:
        return {};
      case SourceKind::kPicture:
        break;
    }
    if (!IsSourceName(e.path) || e.ended) return {};
    // The header's size may tell already that it is a screen, or too large for anything else.
    const bool screen_by_size = e.size > 0 && FormatOf(e.path, e.size) == PictureFormat::kScreen;
    const std::size_t most = MostPictureBytes(FormatOf(e.path, e.size));
    if (!screen_by_size && e.size <= most) a.reader->ReadOn(&e, most + 1);
    if (!e.ended) a.reader->SkipRest(&e);
    if (!e.problem.empty()) return {};
    if (FormatOf(e.path, e.size) != PictureFormat::kScreen)
      return e.size > MostPictureBytes(FormatOf(e.path, e.size))
                 ? std::to_string(e.size) + " bytes; too large for a picture"
                 : std::string();
    if (e.bytes.size() > kUsed) e.bytes = Bytes(e.bytes.begin(), e.bytes.begin() + kUsed);
    return {};
  }

  // Reads the next entry of the innermost archive and takes it in.
  void ArchiveStep() {
    Archive& a = archives.back();
    const auto end = [&](std::string problem) {  // a copy: it may be the archive's own
      const std::string where = a.entry;
      archives.pop_back();
      if (!problem.empty()) Emit(Step::kProblem, where + problem);
    };
    archive::Entry entry;
    std::string refusal;
    bool stream = false;
    Identified what;
    try {
      if (!a.damage.empty()) return end(a.damage);
      if (a.next) {
        entry = std::move(*a.next);
        a.next.reset();
      } else if (!a.reader->NextHeader(&entry)) {
        return end({});
      }
      refusal = Load(a, entry, &stream, &what);
    } catch (const archive::Error& e) {
      return end(ArchiveProblem(e));
    }
    if (a.first && !first_only && stream) {
      a.first = false;
      a.is_single = !HasSecondFile(a);
    } else if (a.first && !first_only) {
      a.first = false;
      // A second file decides whether the first is named as the archive's only file; its
      // header is enough.
      try {
        archive::Entry second;
        if (a.reader->NextHeader(&second)) a.next = std::move(second);
      } catch (const archive::Error& e) {
        a.damage = ArchiveProblem(e);  // named once the first entry is taken
      }
      a.is_single = !a.next && a.damage.empty();
    }
    UpdateBytesRead();
    Take(a, what, std::move(entry), refusal, stream);
  }

  // Whether the archive holds a second file, asked of a reader of its own, as the first is to
  // be read as a stream: read on past it, this one could no longer read it.
  bool HasSecondFile(const Archive& a) {
    try {
      const std::unique_ptr<archive::ArchiveReader> again = a.reader->Again();
      again->SetGuard(&guard);
      archive::Entry e;
      return again->NextHeader(&e) && again->NextHeader(&e);
    } catch (const archive::Error&) {
      return true;  // as damage met reading ahead
    }
  }

  void Take(Archive& a, const Identified& what, archive::Entry e, const std::string& refusal,
            bool stream) {
    const std::string inside = InsidePath(e.path);
    const std::string label = e.path + ": ";
    if (!e.problem.empty()) {
      // Only what would have been read is worth a word.
      if (!IsSourceName(e.path)) return;
      if (e.damaged) return Emit(Step::kProblem, a.entry + label + "damaged archive: " + e.problem);
      // A screen may be lost.
      if (e.unreadable) return Emit(Step::kProblem, a.entry + label + e.problem);
      return Emit(Step::kNote, a.entry + label + e.problem);
    }
    if (inside.empty()) return Emit(Step::kProblem, a.entry + label + "no name to write it under");
    const std::string name = a.is_single ? a.single : a.folder + inside;
    const std::string origin = a.is_single ? a.origin : a.origin + e.path + ", ";
    const std::string entry = a.is_single ? a.entry : a.entry + label;
    if (!refusal.empty()) return Emit(Step::kProblem, entry + refusal);
    const Archive* parent = &a;
    OpenFile(what, e.path, std::move(e.bytes), name, origin, entry, parent, e.size,
             stream ? &e : nullptr);
  }

  void UpdateBytesRead() {
    if (!archives.empty() && archives.front().bytes.empty())
      bytes_read = archives.front().reader->BytesRead();
  }

  Step Next(SourceScreen* screen, std::string* message) {
    for (;;) {
      if (!ready.empty()) {
        Out& out = ready.front();
        const Step step = out.step;
        *screen = std::move(out.screen);
        *message = std::move(out.message);
        ready.pop_front();
        if (step == Step::kScreen && first_only) {
          ready.clear();
          container.reset();
          CloseArchives();
          done = true;
        }
        return step;
      }
      if (done) return Step::kEnd;
      try {
        guard.Check();
        if (!started) {
          Start();
        } else if (container) {
          ContainerStep();
        } else if (!archives.empty()) {
          ArchiveStep();
        } else {
          done = true;
          bytes_read = file_size;
          if (!found) Emit(Step::kNote, "no screen found");
        }
      } catch (const ReadStopped& stopped) {
        Stop(stopped.AtBound());
      }
    }
  }

  // Innermost first: a nested archive may be reading from the one around it.
  void CloseArchives() {
    while (!archives.empty()) archives.pop_back();
  }

  // Ends the reading: asked to, with nothing more handed out, or at the bound on unpacked
  // bytes, after what was found before it and a note.
  void Stop(bool at_bound) {
    done = true;
    container.reset();
    CloseArchives();
    if (!at_bound) {
      ready.clear();
      return;
    }
    Emit(Step::kNote, std::string("stopped after unpacking ") + kMaxUnpackedText +
                          ", the most read from one file; the rest of it is not read");
  }
};

SourceReader::SourceReader(std::string path) : impl_(new Impl) { impl_->path = std::move(path); }

SourceReader::SourceReader(std::string path, std::vector<std::uint8_t> bytes) : impl_(new Impl) {
  impl_->path = std::move(path);
  impl_->in_memory = std::move(bytes);
}

SourceReader::~SourceReader() = default;

SourceReader::Step SourceReader::Next(SourceScreen* screen, std::string* message) {
  return impl_->Next(screen, message);
}

void SourceReader::SetStop(std::function<bool()> stop_requested) {
  impl_->guard.SetStop(std::move(stop_requested));
}

void SourceReader::SetTapeScreens(TapeScreens way) { impl_->tape_screens = std::move(way); }

void SourceReader::StopAtFirstScreen() { impl_->first_only = true; }

void SourceReader::ReadAs(PictureFormat format) { impl_->read_as = format; }

void SourceReader::FoundByWalk() { impl_->walked = true; }

void SourceReader::RefuseUnknownNames() { impl_->refuse_unknown = true; }

void SourceReader::SetArchiveCharset(std::string charset) {
  impl_->archive_options.name_charset = std::move(charset);
}

std::uint64_t SourceReader::BytesRead() const { return impl_->bytes_read; }
std::uint64_t SourceReader::FileSize() const { return impl_->file_size; }

}  // namespace zxpix
