#pragma once

// An emulated 48K Spectrum that loads a tape, and the pictures it shows while it does: the
// screen memory sampled at each frame's end, a picture being a state that stays for half a
// second, shows something (not a blank or a line of text) and is not the one before it half
// drawn.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emu/TapeSignal.h"
#include "emu/Z80.h"
#include "sources/Tape.h"
#include "zx/ZXImage.h"

namespace zxpix {
class ReadGuard;
}

namespace zxpix::emu {

inline constexpr std::size_t kRomBytes = 16384;
using Rom = std::array<std::uint8_t, kRomBytes>;
inline constexpr std::uint32_t kFrameTStates = 69888;

// Where the free replacement ROM (Debian's opense-basic) is installed.
const char* DefaultRomPath();
// Reads a 48K ROM: a file of exactly 16384 bytes. Throws std::runtime_error naming `path` and
// the cause.
Rom ReadRom(const std::string& path);

// The machine: Z80, 48K of RAM over the ROM, the ULA's port 0xFE (border out; keyboard and EAR
// in) and its interrupt at the start of each frame. Memory is not contended.
class Spectrum48 : public Bus {
 public:
  explicit Spectrum48(const Rom& rom);

  std::array<std::uint8_t, 65536>& Memory() { return memory_; }
  Z80& Cpu() { return cpu_; }
  // T-states since power on.
  std::uint64_t Now() const { return now_; }
  // Runs up to the end of the frame that `Now` is in.
  void RunFrame();
  // Keys held down: 8 half-rows, a set bit a key down, bit 0 the key at the outer end.
  void HoldKeys(const std::array<std::uint8_t, 8>& rows) { keys_ = rows; }
  // Plays `tape` from now; it must outlive the machine's use of it.
  void Play(TapeSignal* tape);
  // Set when the CPU wrote into the screen (16384..23295) something that was not there.
  bool TakeScreenChanged() { return std::exchange(screen_changed_, false); }
  std::uint8_t Border() const { return border_; }
  // Stops RunFrame at the next instruction.
  void Stop() { stopped_ = true; }
  // The reads of port 0xFE, and the blocks loaded through LD-BYTES at once, since the last call.
  std::uint64_t TakeTapeReads() { return std::exchange(tape_reads_, 0); }
  // The error report the ROM last began (RST 8 with its code), when one was.
  std::optional<std::uint8_t> TakeError() { return std::exchange(error_, std::nullopt); }
  // On (the default), a standard block is loaded at once when the ROM's LD-BYTES is called;
  // off, the ROM loads it from the tape's signal as slowly as the machine would, its border
  // striped as it listens.
  void SetFastLoading(bool on) { fast_loading_ = on; }
  // The border through the frame that RunFrame last ran: its colour at the frame's start, and
  // each port 0xFE write after, in order, with its T-state from the frame's start.
  struct BorderChange {
    std::uint32_t t_state;
    std::uint8_t colour;
  };
  std::uint8_t FrameBorder() const { return frame_border_; }
  const std::vector<BorderChange>& BorderChanges() const { return border_changes_; }

  std::uint8_t Read(std::uint16_t address) override { return memory_[address]; }
  void Write(std::uint16_t address, std::uint8_t value) override;
  std::uint8_t In(std::uint16_t port, int t_state) override;
  void Out(std::uint16_t port, std::uint8_t value, int t_state) override;

 private:
  // A loop that only reads a port and tests it, found from the IN at `in_at`, and skipped
  // through up to `until` or the next tape edge.
  void FindPureLoop(std::uint16_t in_at);
  bool SkipPureLoop(std::uint64_t until);
  // Runs a round of the ROM loader's loops at `pc` at once, when it can; false otherwise.
  bool SkipLoaderLoop(std::uint16_t pc);
  // Loads the block the tape is about to play as the ROM's LD-BYTES would, and returns from it.
  void LoadBytes(const StandardBlock& block);

  std::array<std::uint8_t, 65536> memory_{};
  Z80 cpu_;
  std::uint64_t now_ = 0;
  std::array<std::uint8_t, 8> keys_{};
  TapeSignal* tape_ = nullptr;
  std::uint64_t tape_start_ = 0;
  std::uint8_t border_ = 7;
  std::uint64_t frame_start_ = 0;
  std::uint8_t frame_border_ = 7;
  std::vector<BorderChange> border_changes_;
  bool fast_loading_ = true;
  bool screen_changed_ = false;
  bool stopped_ = false;
  std::optional<std::uint8_t> error_;
  std::uint64_t tape_reads_ = 0;
  std::uint16_t step_at_ = 0;  // the instruction being run
  struct PureLoop {
    std::uint16_t in_at = 0;  // of the IN that found it
    bool found = false;
    std::uint16_t start = 0;
    std::uint16_t size = 0;
    std::array<std::uint8_t, 32> code{};  // as it was found: code that changes is looked at anew
    std::uint64_t period = 0;
    int value = -1;  // read last
    int same_reads = 0;
  } pure_;
};

struct ShownScreen {
  std::array<std::uint8_t, kScreenBytes> screen;
  std::uint64_t t_states;  // since the tape began to play
};

struct LoadResult {
  std::vector<ShownScreen> screens;
  std::vector<std::string> notes;  // a loading error, a crash
  // Where the tape's blocks are damaged ("block 5 at byte 27650 runs past the end of the
  // file"): the tape ended there.
  std::optional<std::string> damage;
};

// A tape loading in a 48K Spectrum, a frame at a time: LOAD "" typed into `rom`'s BASIC, then
// the tape played until it has ended and a few seconds after, or `most_minutes` of it (at most
// 15) have played, or the machine stops (a loading error, a reset, a program that no longer
// listens). `data` must outlive it. Throws tape::Error when the tape's header is damaged;
// ReadStopped from `guard` (may be null, else it must outlive it).
inline constexpr int kMostPlayingMinutes = 15;
class TapeLoading {
 public:
  TapeLoading(const Rom& rom, tape::Kind kind, const std::uint8_t* data, std::size_t size,
              const ReadGuard* guard, int most_minutes = kMostPlayingMinutes,
              bool fast_loading = true);
  TapeLoading(const TapeLoading&) = delete;
  TapeLoading& operator=(const TapeLoading&) = delete;

  // Runs the next frame of the tape; false, with nothing run, once the loading has ended.
  bool RunFrame();
  // The frames run since the tape began to play.
  std::uint64_t Frames() const { return frames_; }
  // T-states since the tape began to play, at the end of the frame last run.
  std::uint64_t TStates() const { return machine_->Now() - start_; }
  const std::uint8_t* Screen() const;
  // Whether the frame last run wrote something new into the screen.
  bool ScreenChanged() const { return screen_changed_; }
  const Spectrum48& Machine() const { return *machine_; }
  // Why the machine stopped, when it stopped before the tape ended.
  const std::vector<std::string>& Notes() const { return notes_; }
  const TapeSignal& Tape() const { return tape_; }

 private:
  TapeSignal tape_;
  std::unique_ptr<Spectrum48> machine_;
  const ReadGuard* guard_;
  std::uint64_t most_playing_;
  std::uint64_t start_ = 0;
  std::uint64_t frames_ = 0;
  std::optional<std::uint64_t> ended_;
  std::uint64_t listened_ = 0;
  bool screen_changed_ = false;
  bool over_ = false;
  std::vector<std::string> notes_;
};

// Types LOAD "" into `rom`'s BASIC, plays the tape and collects what the screen shows, until
// the tape has ended and a few seconds after, or `most_minutes` of it (at most 15) have played.
// Throws tape::Error when the tape's header is damaged; ReadStopped from `guard` (may be null).
LoadResult LoadTape(const Rom& rom, tape::Kind kind, const std::uint8_t* data, std::size_t size,
                    const ReadGuard* guard, int most_minutes = kMostPlayingMinutes);

}  // namespace zxpix::emu
