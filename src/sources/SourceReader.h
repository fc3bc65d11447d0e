#pragma once

// The one place where a path becomes the pictures it holds, for the window and the command line
// alike: picture files, screens inside tapes, snapshots and disk images, and everything inside
// archives, each with where it came from and the name its output takes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zx/Formats.h"

namespace zxpix {

// One picture: a file that is itself a picture, or a screen found inside another file.
struct SourceScreen {
  std::string source;  // the file named or walked
  // Where in `source` it was: empty for the file itself; "block 3", "bank 7",
  // "Games/A/x.tzx, block 2", "pics/a.scr".
  std::string origin;
  // The output's name without the image extension, relative to the folder that the source's
  // outputs go to: "game.scr", "game.tzx.2", "tapes/Games/A/x.tzx.1".
  std::string name;
  // Decided once, when the file is listed: by its name, and for .scr by its size, or as
  // SourceReader::ReadAs says.
  PictureFormat format = PictureFormat::kScreen;
  // The picture's bytes; null for a file that is itself the picture, read when it is rendered.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  // For a file read when it is rendered: its size when `format` was decided. A file that has
  // since changed size is refused rather than read as another format. Unset: not checked.
  std::optional<std::uint64_t> listed_size;
  // The bytes are exactly one screen taken from a tape, snapshot or disk image, so the rules of
  // screen files (short, long, +3DOS header) do not apply.
  bool whole_screen = false;
  // The size of the entry whose start `bytes` holds, when it was longer than a screen needs
  // (kScreen only); 0 when `bytes` is all of it.
  std::uint64_t full_size = 0;

  // "source" or "source (origin)", as messages name the picture.
  std::string Label() const { return origin.empty() ? source : source + " (" + origin + ")"; }
};

// True for names that a walk of folders takes, by extension in any letter case: screen files
// and the other picture formats, tapes, snapshots, disk images and archives.
bool IsSourceName(std::string_view name);

// Every extension that IsSourceName takes, without the dot, lower case ("scr", "tzx", "zip",
// "tar.gz", ...), for file dialogs and completions.
const std::vector<std::string>& SourceExtensions();

// What a named file is taken for, by its name and first bytes.
enum class SourceKind { kPicture, kContainer, kArchive, kImage };
// `head` holds the first bytes of the file (all of a short one; kHeadBytes are enough).
inline constexpr std::size_t kHeadBytes = 512;
// For kImage, `image` is set to what it is: "a PNG image".
SourceKind KindOfSource(std::string_view name, const std::uint8_t* head, std::size_t size,
                        std::string* image = nullptr);

// True when the path is a tape, snapshot, disk image or archive by its name alone, without
// opening it.
bool IsContainerName(std::string_view name);

// How the screens of a tape are found. kMachine: an emulated 48K Spectrum types LOAD "", plays
// the tape, and the pictures it shows while it loads are the screens (emu::LoadTape); a tape on
// which it shows none, and every tape when the ROM is not there, gives its blocks' screens.
// kBlocks: every block of 6912 bytes is a screen (tape::TapeReader), which is quicker.
struct TapeScreens {
  enum class Way { kMachine, kBlocks };
  Way way = Way::kMachine;
  // The 16384 bytes of the 48K ROM the machine boots; null: the free one that Debian's
  // opense-basic installs (emu::DefaultRomPath).
  std::shared_ptr<const std::array<std::uint8_t, 16384>> rom;
};

// Reads one path into its pictures, one at a time and in file order, holding only what the
// current file or archive entry needs. A container gives one picture per screen, named
// NAME.EXT when it holds one and NAME.EXT.1, NAME.EXT.2, ... when it holds several. An archive
// is read like a folder: its entries' outputs go under a folder named after it without its
// extension, mirroring the entries' paths (parts of a path that climb out are dropped); a
// compressed single file, or an archive of one file, keeps the names that file would have.
// An entry is read only as far as its pictures need, and a file stops being read once
// kMaxUnpackedBytes have been unpacked from it, with a note.
class SourceReader {
 public:
  // `path` is the file as named; nothing is read until Next.
  explicit SourceReader(std::string path);
  // The same over the bytes of a file already in memory; `path` names it.
  SourceReader(std::string path, std::vector<std::uint8_t> bytes);
  ~SourceReader();
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  enum class Step {
    kScreen,   // `screen` is filled
    kProblem,  // `message` says what could not be read and why; the file counts as failed
    kNote,     // `message` says why there is nothing, or why part was passed over
    kEnd,
  };
  // Never throws for anything about the file; only running out of memory escapes.
  Step Next(SourceScreen* screen, std::string* message);

  // `stop_requested` is asked, on the thread that calls Next, between steps and inside every
  // loop that may run long without handing anything out (entries without screens, data passed
  // over, tape blocks, pulses); once it returns true, Next returns kEnd and reads no more.
  void SetStop(std::function<bool()> stop_requested);

  // How tapes give their screens; call before the first Next.
  void SetTapeScreens(TapeScreens way);

  // Hands out the first screen as soon as it is found and reads nothing after it, for a caller
  // that wants one picture of the file: its name may then differ from a full read's.
  void StopAtFirstScreen();

  // Reads every picture file, the file named and each picture entry of an archive, as
  // `format` instead of by its name and size; a file that does not fit it fails as that
  // format's own check says. The screens found in tapes, snapshots and disk images are screens
  // by the blocks that hold them and are read as before. Call before the first Next.
  void ReadAs(PictureFormat format);

  // The file was found by walking a folder, not named. Like an archive's entries, a file whose
  // extension ordinary files share (.c: C sources) is then passed over without a word when its
  // first bytes are no picture of that format; named, it fails with the reason.
  void FoundByWalk();

  // A file named whose extension is none that zxpix reads (a PDF, a .pok) is passed over with a
  // note, unless it has 6912 bytes, bytes that name a picture, or no extension; without this, it
  // is read as a screen. For zxpix-convert: the window reads what the user picks.
  void RefuseUnknownNames();

  // Reads the names of archive entries that do not say their code page in `charset`, by its
  // iconv name (archive::ReadOptions); empty, the default, as the formats' own rules have them.
  // Call before the first Next.
  void SetArchiveCharset(std::string charset);

  // How much of the file has been read so far, and its size (0 until known).
  std::uint64_t BytesRead() const;
  std::uint64_t FileSize() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zxpix
