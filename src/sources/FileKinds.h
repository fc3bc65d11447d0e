#pragma once

// What a tape, snapshot, disk image or archive is, or an image or program that is no ZX
// picture, told by its name and its first bytes: one row per extension or signature, which the
// source list, the readers and the lists of names that a walk and the window take all read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zx/PictureBytes.h"

namespace zxpix {

// Tapes, snapshots, TR-DOS and +3 disk images; archives (collections of entries); one compressed
// file, or a tar inside one.
enum class FileKind {
  kTap,
  kTzx,
  kPzx,
  kCsw,
  kSna,
  kZ80,
  kSzx,
  kSp,
  kSnp,
  kZxs,
  kRzx,
  kCpcSnapshot,
  kTrd,
  kScl,
  kDsk,
  kDskExtended,
  kMdr,
  kMgt,
  kFdi,
  kUdi,
  kZip,
  k7z,
  kRar,
  kTar,
  kGzip,
  kBzip2,
  kXz,
  kZstd,
  kWindowsProgram,
  kPng,
  kJpeg,
  kGif,
  kWebp,
  kTiff,
  kBmp,
};

// kForeign: images that we or others write, and Windows programs (a screensaver is a .scr),
// which are passed over with what they are.
enum class FileFamily { kTape, kSnapshot, kDisk, kArchive, kForeign };

namespace kinds {
// What a signature alone would take too often in a screen's bytes.
inline bool JpegMarker(const std::uint8_t* head, std::size_t size) {
  return size >= 4 && head[3] >= 0xC0;
}
inline bool WebpTag(const std::uint8_t* head, std::size_t size) {
  return size >= 12 && std::string_view(reinterpret_cast<const char*>(head) + 8, 4) == "WEBP";
}
// "BM" alone is too common; a bitmap's header also has its size of 40 or more.
inline bool BmpHeader(const std::uint8_t* head, std::size_t size) {
  return size >= 18 && head[6] == 0 && head[7] == 0 && head[8] == 0 && head[9] == 0 &&
         head[14] >= 12 && head[15] == 0 && head[16] == 0 && head[17] == 0;
}
// "FDI" alone is three bytes that a screen may start with; its header also has one or two heads.
inline bool FdiHeader(const std::uint8_t* head, std::size_t size) {
  return size >= 14 && (head[6] == 1 || head[6] == 2) && head[7] == 0;
}
}  // namespace kinds

struct FileKindRow {
  FileKind kind;
  FileFamily family;
  std::string_view extension;  // lower case, without its first dot ("tzx", "tar.gz"), or empty
  std::string_view signature;  // the bytes the file has at `offset`, or empty
  std::size_t offset = 0;
  // What the bytes must also pass for the signature to name them; null: nothing more.
  bool (*fits)(const std::uint8_t* head, std::size_t size) = nullptr;
  // In messages, for a file that is passed over as what it is: "a PNG image"; "" for a kind read.
  const char* what = "";
};

// The first row that fits is the kind. The extensions of a family come in the order that the
// lists of names give them, those of archives longest first, so that "tar.gz" is found before
// "gz"; a tar's signature, 257 bytes in, before those of the compressions it may be under.
inline constexpr FileKindRow kFileKindRows[] = {
    {FileKind::kTap, FileFamily::kTape, "tap", {}},
    {FileKind::kTzx, FileFamily::kTape, "tzx", "ZXTape!\x1a"},
    {FileKind::kPzx, FileFamily::kTape, "pzx", "PZXT"},
    {FileKind::kCsw, FileFamily::kTape, "csw", "Compressed Square Wave\x1a"},
    {FileKind::kSna, FileFamily::kSnapshot, "sna", {}},
    {FileKind::kZ80, FileFamily::kSnapshot, "z80", {}},
    {FileKind::kSzx, FileFamily::kSnapshot, "szx", "ZXST"},
    {FileKind::kSp, FileFamily::kSnapshot, "sp", {}},
    {FileKind::kSnp, FileFamily::kSnapshot, "snp", {}},
    {FileKind::kZxs, FileFamily::kSnapshot, "zxs", {}},
    // Input recordings, which hold the snapshots they start from.
    {FileKind::kRzx, FileFamily::kSnapshot, "rzx", "RZX!"},
    // Named .sna too, and passed over as what it is.
    {.kind = FileKind::kCpcSnapshot,
     .family = FileFamily::kSnapshot,
     .signature = "MV - SNA",
     .what = "an Amstrad CPC snapshot"},
    {FileKind::kTrd, FileFamily::kDisk, "trd", {}},
    {FileKind::kScl, FileFamily::kDisk, "scl", "SINCLAIR"},
    // +3 disks, in the two containers of the CPC emulators that hold them.
    {FileKind::kDsk, FileFamily::kDisk, "dsk", "MV - CPCEMU"},
    {FileKind::kDskExtended, FileFamily::kDisk, {}, "EXTENDED CPC DSK File"},
    {FileKind::kMdr, FileFamily::kDisk, "mdr", {}},  // Microdrive cartridges
    {FileKind::kMgt, FileFamily::kDisk, "mgt", {}},  // +D and DISCiPLE disks
    // TR-DOS disks in other emulators' containers.
    {.kind = FileKind::kFdi,
     .family = FileFamily::kDisk,
     .extension = "fdi",
     .signature = "FDI",
     .fits = kinds::FdiHeader},
    {FileKind::kUdi, FileFamily::kDisk, "udi", "UDI!"},
    {FileKind::kTar, FileFamily::kArchive, "tar.bz2", {}},
    {FileKind::kTar, FileFamily::kArchive, "tar.zst", {}},
    {FileKind::kTar, FileFamily::kArchive, "tar.gz", {}},
    {FileKind::kTar, FileFamily::kArchive, "tar.xz", {}},
    {FileKind::kTar, FileFamily::kArchive, "tbz2", {}},
    {FileKind::kTar, FileFamily::kArchive, "tzst", {}},
    {FileKind::kTar, FileFamily::kArchive, "tar", "ustar", 257},
    {FileKind::kTar, FileFamily::kArchive, "tbz", {}},
    {FileKind::kTar, FileFamily::kArchive, "tgz", {}},
    {FileKind::kTar, FileFamily::kArchive, "txz", {}},
    {FileKind::kZip, FileFamily::kArchive, "zip", "PK\x03\x04"},
    {FileKind::kZip, FileFamily::kArchive, {}, "PK\x05\x06"},  // an empty zip
    {FileKind::kBzip2, FileFamily::kArchive, "bz2", {}},
    {FileKind::kRar, FileFamily::kArchive, "rar", "Rar!\x1A\x07"},
    {FileKind::kZstd, FileFamily::kArchive, "zst", "\x28\xB5\x2F\xFD"},
    {FileKind::k7z, FileFamily::kArchive, "7z", "7z\xBC\xAF\x27\x1C"},
    // The third byte of a gzip stream is its method, always 8 (deflate), and "BZh" is followed
    // by the block size '1' to '9': both make a plain screen far less likely to pass for one.
    {FileKind::kGzip, FileFamily::kArchive, "gz", "\x1F\x8B\x08"},
    {FileKind::kXz, FileFamily::kArchive, "xz", std::string_view("\xFD\x37\x7A\x58\x5A\x00", 6)},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh1"},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh2"},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh3"},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh4"},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh5"},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh6"},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh7"},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh8"},
    {FileKind::kBzip2, FileFamily::kArchive, {}, "BZh9"},
    {.kind = FileKind::kWindowsProgram,
     .family = FileFamily::kForeign,
     .signature = "MZ",
     .fits = IsWindowsProgram,
     .what = "a Windows program"},
    {.kind = FileKind::kPng,
     .family = FileFamily::kForeign,
     .extension = "png",
     .signature = "\x89PNG\r\n\x1a\n",
     .what = "a PNG image"},
    {.kind = FileKind::kJpeg,
     .family = FileFamily::kForeign,
     .extension = "jpg",
     .signature = "\xFF\xD8\xFF",
     .fits = kinds::JpegMarker,
     .what = "a JPEG image"},
    {.kind = FileKind::kJpeg,
     .family = FileFamily::kForeign,
     .extension = "jpeg",
     .what = "a JPEG image"},
    {.kind = FileKind::kGif,
     .family = FileFamily::kForeign,
     .signature = "GIF87a",
     .what = "a GIF image"},
    {.kind = FileKind::kGif,
     .family = FileFamily::kForeign,
     .signature = "GIF89a",
     .what = "a GIF image"},
    {.kind = FileKind::kWebp,
     .family = FileFamily::kForeign,
     .signature = "RIFF",
     .fits = kinds::WebpTag,
     .what = "a WebP image"},
    {.kind = FileKind::kTiff,
     .family = FileFamily::kForeign,
     .signature = std::string_view("II*\0", 4),
     .what = "a TIFF image"},
    {.kind = FileKind::kTiff,
     .family = FileFamily::kForeign,
     .signature = std::string_view("MM\0*", 4),
     .what = "a TIFF image"},
    {.kind = FileKind::kBmp,
     .family = FileFamily::kForeign,
     .extension = "bmp",
     .signature = "BM",
     .fits = kinds::BmpHeader,
     .what = "a BMP image"},
};

// The first signature of `kind` in the table.
constexpr std::string_view SignatureOf(FileKind kind) {
  for (const FileKindRow& row : kFileKindRows)
    if (row.kind == kind && !row.signature.empty()) return row.signature;
  return {};
}

// What a kind that is passed over is called in messages: "a PNG image"; "" for a kind read.
const char* KindName(FileKind kind);

// The kind of `family` whose signature `head` (the first `size` bytes of a file) has.
std::optional<FileKind> KindBySignature(FileFamily family, const std::uint8_t* head,
                                        std::size_t size);

// The kind of `family` named by the last extension of `name` in any letter case (LowerExtension).
std::optional<FileKind> KindByExtension(FileFamily family, std::string_view name);

// By signature first, then by the extension of `name`.
std::optional<FileKind> KindIn(FileFamily family, std::string_view name, const std::uint8_t* head,
                               std::size_t size);

// The extensions of a family's rows in the table's order, each once, with no dot inside: the last
// part of a longer one ("gz" of "tar.gz").
const std::vector<std::string_view>& LastExtensionsOf(FileFamily family);

}  // namespace zxpix
