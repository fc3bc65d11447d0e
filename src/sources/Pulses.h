#pragma once

// Pulse recordings of a tape, streamed from the file's bytes, and the decoder that reads data
// blocks (pilot tone, two sync pulses, two pulses a bit) out of them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sources/Limits.h"
#include "zx/ZXImage.h"

namespace zxpix::tape {

inline constexpr std::uint32_t kTStatesPerSecond = 3500000;
// Flag byte, screen, checksum.
inline constexpr std::size_t kScreenBlockBytes = kScreenBytes + 2;

// Pulse lengths in T-states of the 3.5 MHz clock, in recording order; the level changes from
// one pulse to the next. A pulse of length 0 only changes the level.
class PulseSource {
 public:
  // Why a recording ended: at its end, cut short by the end of the file, at damage it cannot be
  // read past, or at a bound on what it may cost.
  enum class End { kWhole, kCut, kDamaged, kLimit };

  virtual ~PulseSource() = default;
  // False at the end of the recording.
  virtual bool Next(std::uint64_t* t_states) = 0;
  // Once Next has returned false: why.
  virtual End Ended() const { return End::kWhole; }
};

// CSW pulses (a CSW file's data, or that of TZX block 0x18): each byte one pulse in samples, or
// 0 and then the count in 32 bits. Z-RLE data is inflated as it is read, in a small buffer and
// at most kMaxEntryBytes of it; a damaged or cut stream ends the recording, and Ended says which.
// `data` must outlive the source; `sample_rate` must not be 0.
class CswPulses : public PulseSource {
 public:
  CswPulses(const std::uint8_t* data, std::size_t size, std::uint32_t sample_rate, bool zlib);
  ~CswPulses() override;
  bool Next(std::uint64_t* t_states) override;
  End Ended() const override { return end_; }

 private:
  struct Inflater;
  bool NextByte(std::uint8_t* byte);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint32_t rate_;
  std::unique_ptr<Inflater> inflater_;  // Z-RLE only
  End end_ = End::kWhole;
};

// TZX block 0x15: one bit a sample, most significant bit first, 1 for the high level; a pulse
// is a run of equal bits. `used_bits` of the last byte count (1..8; anything else means 8).
class SamplePulses : public PulseSource {
 public:
  SamplePulses(const std::uint8_t* data, std::size_t size, unsigned used_bits,
               unsigned t_states_per_sample);
  bool Next(std::uint64_t* t_states) override;

 private:
  const std::uint8_t* data_;
  std::uint64_t bits_;  // samples in the recording
  std::uint64_t next_ = 0;
  unsigned t_states_per_sample_;
};

// The body of a PZX PULS block: 16-bit words, a word over 0x8000 being a repeat count for the
// duration that follows, and a duration with bit 15 set taking 15 more bits from the next word.
class PzxPulses : public PulseSource {
 public:
  PzxPulses(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Next(std::uint64_t* t_states) override;

 private:
  bool Word(std::uint32_t* word);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint32_t duration_ = 0;
  std::uint32_t repeats_ = 0;  // of duration_, still to hand out
};

// Finds data blocks in pulses: a pilot tone (at least kMinPilotPulses pulses of near-equal
// length), two sync pulses shorter than the pilot's, then one bit from the total length of each
// pair of pulses. The threshold between 0 and 1 comes from the block's own bits: the first bits
// fix one class, the first pair 1.4 times longer or shorter fixes the other, and both follow
// slow drift. Until the second class shows, the bits are guessed from the pilot as the standard
// loader's timing would have them, and inverted if the guess proves wrong. A block ends at a
// pulse far longer than its bits (a pause), at a glitch far shorter, at the start of the next
// block's pilot tone (which may follow the last bit with no pause at all), or at the end.
//
// All recordings of one tape give the decoder at most kMaxPulses pulses, over six hours of
// loading at the standard speed; the rest is not decoded. PZX repeat counts and Z-RLE would
// otherwise let a small file ask for days of decoding.
class PulseDecoder {
 public:
  static constexpr unsigned kMinPilotPulses = 128;
  static constexpr std::uint64_t kMaxPulses = kMaxTapePulses;

  // Starts on a new recording (the pulse budget carries over); `source` must outlive the
  // decoding.
  void Start(PulseSource* source);
  // Asked whether to stop every so many pulses; its ReadStopped passes out of NextBlock.
  void SetGuard(const ReadGuard* guard) { guard_ = guard; }
  // Decodes the next data block of at least one whole byte and sets `bytes` to its length;
  // false at the end of the recording.
  bool NextBlock(std::size_t* bytes);
  // The first kScreenBlockBytes bytes of the last block (fewer when it is shorter).
  const std::uint8_t* Data() const { return data_.data(); }
  // Once NextBlock has returned false: whether the pulses ran out inside a block (in its pilot
  // tone, before its first byte, or with its bytes failing the loader's XOR check), and whether
  // they ran out because kMaxPulses were taken.
  bool EndedInsideBlock() const { return inside_block_; }
  bool OutOfPulses() const { return out_of_pulses_; }

 private:
  // A run of near-equal pulses that may be a pilot tone; its mean is of its first pulses.
  struct Tone {
    std::uint64_t sum = 0;
    unsigned counted = 0;
    std::uint64_t run = 0;  // pulses in it so far; 0 when there is none

    std::uint64_t Mean() const { return sum / counted; }
    // Whether `pulse` is within a fifth of the mean either way.
    bool Fits(std::uint64_t pulse) const;
    // Adds `pulse` when it fits; otherwise starts a new run at it, or none when no tone has
    // pulses that long or short.
    void Add(std::uint64_t pulse);
  };

  bool Raw(std::uint64_t* t_states);
  bool Pulse(std::uint64_t* t_states);
  bool FindPilot(std::uint64_t* pilot);
  std::size_t ReadBits(std::uint64_t pilot);

  PulseSource* source_ = nullptr;
  const ReadGuard* guard_ = nullptr;
  std::uint64_t budget_ = kMaxPulses;  // pulses still to be taken, over all recordings
  bool has_peek_ = false;
  std::uint64_t peek_ = 0;
  bool out_of_pulses_ = false;
  bool inside_block_ = false;
  Tone tone_;  // begun inside the last block, when the next one followed it without a pause
  std::array<std::uint8_t, kScreenBlockBytes> data_{};
};

}  // namespace zxpix::tape
