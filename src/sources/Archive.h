#pragma once

// Archives and compressed files, read with libarchive. The library is loaded when the first
// archive is met, so that a run over plain screens never pays for it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/ArchiveError.h"

namespace zxpix {
class ReadGuard;
}

namespace zxpix::archive {

// The problem of an entry over kMaxEntryBytes.
inline constexpr char kTooLarge[] = "expands past 64 MiB; not read";

// How an archive's entries are read.
struct ReadOptions {
  // The code page of entry names that do not say theirs, by its iconv name ("CP866"), for
  // zips, tars and rars. Empty, the default: UTF-8 where a name is valid UTF-8, otherwise CP437
  // in a zip (the zip rule) and the bytes as stored elsewhere.
  std::string name_charset;
};
// Whether `charset` names a code page that names can be read in.
bool IsKnownCharset(const std::string& charset);

// kArchive: a collection of entries (.zip, .7z, .rar, .tar, .tar.gz, .tgz, .tar.bz2, .tbz2,
// .tar.xz, .txz, .tar.zst, .tzst);
// kCompressed: one compressed file (.gz, .bz2, .xz, .zst) that is not a tar.
enum class Packing { kNone, kArchive, kCompressed };

// By signature first, then by the extension of `name` in any letter case.
Packing PackingOf(std::string_view name, const std::uint8_t* head, std::size_t size);

// Whether the archive starting with `head` is read only by seeking in it (a 7z, whose list of
// entries is at its end), not as a stream.
bool ReadsBySeeking(const std::uint8_t* head, std::size_t size);

// The last part of every archive and compression extension, without the dot, lower case:
// "zip", "tgz", "gz", ... ("tar.gz" ends in "gz").
const std::vector<std::string_view>& LastExtensions();

// The file name without its archive or compression extension: "tapes.zip" -> "tapes",
// "game.tzx.gz" -> "game.tzx", "set.tar.bz2" -> "set", "all.tgz" -> "all". A name without one
// is returned as it is.
std::string WithoutArchiveExtension(std::string_view name);

struct Entry {
  // The path as the archive stores it ("Games/A/x.tzx"); for a compressed file, its own name
  // without the compression extension.
  std::string path;
  std::vector<std::uint8_t> bytes;
  // Set when the entry is not read, and why: "encrypted; not read", "expands past 64 MiB; not
  // read", or the library's reason for an entry it cannot unpack, packed by a method it does not
  // know ("unsupported ZIP compression method ...; not read"). `bytes` is then empty.
  std::string problem;
  // The entry is damaged (its CRC does not match, say): `problem` holds the library's reason,
  // and the entries after it are still read.
  bool damaged = false;
  // The entry cannot be unpacked (a method the library does not know, named in `problem`, or
  // a hard link to nothing before it), so whatever it holds is lost.
  bool unreadable = false;
  // Its header gives a size over kMaxEntryBytes, and `problem` says so: nothing is read of it,
  // but its first bytes may still be, with the problem cleared, to tell an archive, which is
  // read as a stream whatever its size.
  bool past_cap = false;
  // All its data has been read into `bytes`.
  bool ended = false;
  // Its whole size, once known: from the archive's header, or once all its data was read or
  // passed over; 0 until then.
  std::uint64_t size = 0;
};

// Hands out the regular files of an archive one at a time, in archive order; folders, symlinks
// and other entries are passed over. A hard link is handed out under its own path with the
// bytes of the last regular file before it at the path it links to. Each entry is read whole,
// at most kMaxEntryBytes.
class ArchiveReader {
 public:
  // Streams from the file at `path`. Throws Error when it cannot be opened as an archive or the
  // library cannot be loaded.
  explicit ArchiveReader(const std::string& path, const ReadOptions& options = {});
  // Over bytes in memory, which must outlive the reader; `name` counts for the identification.
  ArchiveReader(std::string_view name, const std::uint8_t* data, std::size_t size,
                const ReadOptions& options = {});
  // An archive inside another, read as a stream from the entry of `outer` that holds it:
  // `entry` is what outer's NextHeader filled, with its first bytes read into `entry->bytes`
  // by ReadOn; the reader takes those, lets them go once the library has them, and reads the
  // rest from `outer` as it goes, so that the archive is never held whole. A 7z, which cannot
  // be read without seeking, is first copied to an unnamed temporary file, of at most
  // kMaxEntryBytes. `outer` and `entry` must outlive the reader, and `outer` is not to be
  // moved on until the reader is done; damage of the outer archive met here ends both readers.
  // It reads with the options of `outer`.
  ArchiveReader(std::string_view name, ArchiveReader* outer, Entry* entry);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // True for a compressed single file: its one entry is the file unpacked, of no bytes when
  // nothing was compressed. Known from the constructor on, whatever the name says: a
  // compressed tar is an archive, however named.
  bool IsSingleFile() const;

  // Counts what is unpacked and asks whether to stop in every loop; `guard` must outlive the
  // reader. Its ReadStopped passes out of the calls below, after which the reader is done.
  void SetGuard(ReadGuard* guard);

  // Fills `entry` and returns true; false at the end. Throws Error when damage ends the
  // reading (naming the entry for damage inside one); the entries before it have been handed
  // out, and later calls return false.
  bool Next(Entry* entry);

  // Next in parts, so that an entry is read only as far as it is needed. NextHeader moves on to
  // the next regular file, passing over what is left of the one before, and fills `entry` but
  // for its bytes (`problem` is set when the entry is not to be read at all). False at the end.
  bool NextHeader(Entry* entry);
  // Reads on into `entry->bytes` until it holds `most` bytes or the data ends (`ended`).
  // Sets `problem` and `damaged`, or throws, as Next does.
  void ReadOn(Entry* entry, std::size_t most);
  // Passes over the rest of the entry and sets its `size`, reading through it only where the
  // format cannot move past it unread (compressed streams, solid archives). An entry that
  // turns out larger than kMaxEntryBytes gets Next's `problem`.
  void SkipRest(Entry* entry);

  // The bytes of the archive file read so far (of a file, not of bytes in memory).
  std::uint64_t BytesRead() const;

  // A second reader over the same archive, from its start: to look ahead past an entry that
  // is being read as a stream. A stream is read again through the archives around it, made
  // again. Throws Error as the constructors do.
  std::unique_ptr<ArchiveReader> Again() const;

  // Reads on from the entry that NextHeader filled last: up to `size` bytes into `buffer`,
  // counted as ReadOn counts them. 0 at the end of its data, or where it cannot be read on,
  // `entry->problem` then saying why. Throws as ReadOn does.
  std::size_t ReadData(Entry* entry, std::uint8_t* buffer, std::size_t size);

 private:
  struct Impl;
  template <typename Step>
  auto Guarded(Step step);

  std::unique_ptr<Impl> impl_;
};

}  // namespace zxpix::archive
