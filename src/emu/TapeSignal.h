#pragma once

// A tape as the EAR socket hears it: one stream of pulses, each with its level, over the whole
// tape in playing order, whatever kind of file holds it. Data blocks given as bytes (TAP, TZX
// 0x10, 0x11, 0x14, 0x19, PZX DATA) become pilot, sync, bit pulses and pause as their rules
// have them; recordings (CSW, TZX 0x15 and 0x18, PZX PULS) come from the pulse sources.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sources/Tape.h"

namespace zxpix {
class ReadGuard;
}

namespace zxpix::emu {

// A data block the ROM's loader reads at its own timing, which may be loaded without playing it.
struct StandardBlock {
  const std::uint8_t* data;  // flag, bytes, checksum, as the file holds them
  std::size_t size;
};

class TapeSignal {
 public:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};

  // `data` must outlive the signal. Throws tape::Error when the file's header is damaged.
  TapeSignal(tape::Kind kind, const std::uint8_t* data, std::size_t size);
  ~TapeSignal();
  TapeSignal(const TapeSignal&) = delete;
  TapeSignal& operator=(const TapeSignal&) = delete;

  // Asks `guard` whether to stop while blocks are walked; it must outlive the signal.
  void SetGuard(const ReadGuard* guard);
  // Walks to the first sound; call once, before the rest.
  void Start();

  // The level at `t` T-states after the tape began to play; `t` never goes back. After the end,
  // the level stays low.
  bool LevelAt(std::uint64_t t);
  // When the level next changes (after the last LevelAt), kNever once the tape has ended.
  std::uint64_t NextEdge() const;
  // Whether the pulses have run out (the tape ended) by the last LevelAt.
  bool Ended() const;
  // At `t`: the block about to be played, when it is a data block of the ROM's timing and
  // nothing of it past its pilot tone has played yet; nullopt otherwise.
  std::optional<StandardBlock> ComingStandardBlock(std::uint64_t t);
  // Plays the block ComingStandardBlock gave with nobody listening, up to its pause, and
  // returns when its last bit ended.
  std::uint64_t PlayBlock();
  // The damage met while the blocks were walked ("block 5 at byte 27650 runs past the end of
  // the file"): the tape ends there.
  const std::optional<std::string>& Damage() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zxpix::emu
