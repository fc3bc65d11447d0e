#pragma once

// Snapshots. libspectrum reads most kinds and is the only unit that calls it; it is loaded when
// the first snapshot is met, and handed a copy of the part of a snapshot that holds its screen,
// a few hundred KB at most, checked first. .sp is read here, as the library's reader of it
// writes past its buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sources/FileKinds.h"
#include "zx/ZXImage.h"

namespace zxpix::snapshot {

// A cause a user understands: damage as "damaged snapshot: REASON", whether we found it ("damaged
// snapshot: 40000 bytes, not the size of any snapshot") or the library did, and otherwise what
// is not read ("zx32 snapshots (.zxs) are not read"). The library's own messages never reach
// stdout or stderr.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for a snapshot by signature (SZX "ZXST") or by the extension of `name` in any letter
// case: .sna .z80 .szx .sp .snp .zxs.
bool IsSnapshot(std::string_view name, const std::uint8_t* data, std::size_t size);

// The screen on display in a snapshot, and the bank it came from (5 or 7: bank 7 when bit 3 of
// the last 0x7FFD write is set on a 128K machine). Throws Error when the snapshot is refused.
int SnapshotScreen(std::string_view name, const std::uint8_t* data, std::size_t size,
                   std::array<std::uint8_t, kScreenBytes>* screen);
// The same for a snapshot of a kind already told (FileKinds).
int SnapshotScreen(FileKind kind, const std::uint8_t* data, std::size_t size,
                   std::array<std::uint8_t, kScreenBytes>* screen);

}  // namespace zxpix::snapshot
