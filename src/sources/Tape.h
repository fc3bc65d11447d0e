#pragma once

// Our own readers of tape files: .tap, .tzx, .pzx and .csw, walked block by block over bytes in
// memory with every length checked before it is used. Data blocks give their bytes directly;
// pulse recordings (CSW, TZX 0x15/0x18/0x19, PZX PULS) go through a pulse-width decoder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sources/FileKinds.h"
#include "zx/ZXImage.h"

namespace zxpix {
class ReadGuard;
}

namespace zxpix::tape {

enum class Kind { kTap, kTzx, kPzx, kCsw };

// By signature first ("ZXTape!\x1a", "PZXT", "Compressed Square Wave\x1a"), then by the
// extension of `name` in any letter case (.tap, .tzx, .pzx, .csw). nullopt for anything else.
std::optional<Kind> KindOf(std::string_view name, const std::uint8_t* data, std::size_t size);
// The tape kind of a kind of file (FileKinds); nullopt for what is no tape.
std::optional<Kind> KindOf(FileKind kind);

// The bytes of the TZX block whose ID is at `at` (`at` < `size`), its ID included; nullopt when
// it runs past the end of the file. Blocks of unknown kinds take the 32-bit length that the format
// has every later kind begin with.
std::optional<std::size_t> TzxBlockBytes(const std::uint8_t* data, std::size_t size,
                                         std::size_t at);

// The place and cause of damage, without the file's name: "block 5 at byte 27650 runs past the
// end of the file".
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Hands out the screens of one tape in file order: every block whose data is flag + 6912 bytes
// + checksum (neither checked), and a TAP's last block cut just before its checksum byte; the
// first 6912 bytes of the block after a standard header that says CODE at 16384 of 6912 bytes
// or more (of 6144, the picture with kPlainAttribute cells); and, when JudgeScreen finds them
// clearly a picture, the first 6912 bytes of a block of 6913 to 7000 and a pair of blocks of
// 6144 (picture) and 768 (attributes), with flag and checksum or bare. A block of 6912, with
// or without a header, stays a screen unless JudgeScreen finds it noise. Memory beyond the
// tape's bytes stays small and bounded whatever the tape holds (millions of tiny blocks, hours
// of recording).
class TapeReader {
 public:
  // `data` must outlive the reader. Throws Error when the file's header is damaged.
  TapeReader(Kind kind, const std::uint8_t* data, std::size_t size);
  ~TapeReader();
  TapeReader(const TapeReader&) = delete;
  TapeReader& operator=(const TapeReader&) = delete;

  // Fills `screen` and `origin` ("block 3", "block 3, the first 6912 of 6946 bytes", "blocks 4
  // and 5, picture and attributes"; blocks counted from 1 as the format counts them) and
  // returns true; false when the tape has no more. Throws Error at damage, after every screen
  // before it has been handed out (those decoded from the part of a recording before the end of
  // a cut file among them), and again on every later call. A CSW file that ends inside a data
  // block, and Z-RLE data that is cut or damaged, are damage too.
  // Blocks are counted after the TZX header and after the PZXT block; a screen decoded from a
  // TZX or PZX recording carries the number of the block that holds the recording. A CSW file
  // has no blocks: its count is of the data blocks decoded from it.
  bool Next(std::array<std::uint8_t, kScreenBytes>* screen, std::string* origin);

  // What Next met since the last call that did not stop it, each with its place: a screen block
  // taken without its checksum byte, a block that is no picture ("block 5: 6912 bytes that are
  // no picture (encrypted or packed)"), a screen whose attributes hide every pixel, the first TZX
  // block of an unknown kind passed over (and, at the end, how many more), a bound that stopped the
  // decoding of recordings. The tape still counts as read.
  std::vector<std::string> TakeNotes();

  // Asks `guard` whether to stop while blocks and pulses are walked; its ReadStopped passes out
  // of Next. `guard` must outlive the reader.
  void SetGuard(const ReadGuard* guard);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zxpix::tape
