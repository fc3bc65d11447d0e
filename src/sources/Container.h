#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zx/ZXImage.h"

namespace zxpix {

// Larger files are refused before anything is read.
inline constexpr std::uint64_t kMaxContainerBytes = std::uint64_t{64} << 20;

// The first bytes that HasContainerSignature looks at.
inline constexpr std::size_t kSignatureBytes = 24;

// One screen found inside a container file.
struct ContainedScreen {
  std::array<std::uint8_t, kScreenBytes> bytes;
  std::string origin;  // where it came from: "block 3", "bank 7", "entry 2, SCREEN.C"
};

// A container that cannot be read at all, or no further. what() is "PATH: REASON".
class ContainerError : public std::runtime_error {
 public:
  ContainerError(std::string path, std::string reason);
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// True for the extensions, in any letter case, of the tapes, snapshots, disk images and
// compressed files that ContainerReader reads: .tap .tzx .pzx .csw .sna .z80 .szx .sp .snp .zxs
// .trd .scl .zip .gz .bz2.
bool HasContainerExtension(std::string_view name);

// True when the first bytes (at least kSignatureBytes of the file, or all of a shorter one) carry
// the signature of a tape, snapshot or disk image: TZX, PZX, CSW, SZX or SCL. Compressed files
// are known by name only: their signatures are too short to tell from screen bytes.
bool HasContainerSignature(const std::uint8_t* head, std::size_t size);

// Lists the screens of one tape, snapshot or disk image in file order, one at a time, so that
// only the file itself is held. Tapes: every data block of flag + 6912 bytes + checksum.
// Snapshots: the screen on display (bank 7 when bit 3 of the last 0x7FFD write is set, else
// bank 5). TR-DOS images (.trd, .scl): every catalogue file of exactly 6912 bytes. Tapes and
// snapshots inside .zip, .gz and .bz2 files are read as the file inside.
class ContainerReader {
 public:
  // Reads the file. Throws ContainerError when it cannot be read, is larger than
  // kMaxContainerBytes, or is damaged as a whole (for tapes and snapshots, any damage).
  explicit ContainerReader(const std::string& path);
  // The same over bytes already in memory; `path` names the file in messages and its extension
  // counts for the identification.
  ContainerReader(std::string path, std::vector<std::uint8_t> bytes);
  ~ContainerReader();
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;

  enum class Step { kScreen, kDamage, kEnd };
  // kScreen fills `screen`; kDamage fills `damage` with the fault of one catalogue entry
  // ("damaged disk image: entry 3, TITLE.C runs past the end of the image"), after which the
  // next entries are still read; kEnd when nothing is left. Throws ContainerError when the
  // damage ends the reading.
  Step Next(ContainedScreen* screen, std::string* damage);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zxpix
