#include "emu/Spectrum48.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sources/Limits.h"
#include "sources/Pulses.h"

#ifndef ZXPIX_DEFAULT_ROM
#define ZXPIX_DEFAULT_ROM "/usr/share/spectrum-roms/opense.rom"
#endif

namespace zxpix::emu {
namespace {

constexpr std::uint16_t kScreenStart = 0x4000;
constexpr std::uint16_t kScreenEnd = kScreenStart + kScreenBytes;
// The ULA holds INT low this long at the start of a frame.
constexpr std::uint64_t kIntTStates = 32;
constexpr std::uint32_t kFramesPerSecond = 50;
// LD-BYTES of the Sinclair ROM ("The Complete Spectrum ROM Disassembly", Logan and O'Hara:
// IX the address, DE the length, A the flag, carry set to load and clear to verify; it returns
// carry set when the block loaded and its checksum held). Custom loaders call it there; the
// free ROM keeps the entry at the same address (its DI is one byte before, at 0x0555).
constexpr std::uint16_t kLdBytes = 0x0556;
constexpr std::uint16_t kErrorRestart = 0x0008;
constexpr std::uint8_t kDi = 0xF3;
// The loops of the ROM's LD-BYTES, which both ROMs have and which custom loaders copy, found by
// their code wherever it is: 0 in a pattern stands for any byte, marked in its mask.
struct LoopCode {
  std::uint8_t bytes[13];
  std::uint8_t size;
  std::uint16_t any;  // bit i set: byte i may be anything
};
// LD-SAMPLE: the round that counts in B until the EAR level changes (INC B; RET Z; LD A,n;
// IN A,(0xFE); RRA; RET NC; XOR C; AND 0x20; JR Z back), 59 T-states; some loaders drop the
// BREAK test (RET NC), 58.
constexpr LoopCode kSampleCode{
    {0x04, 0xC8, 0x3E, 0, 0xDB, 0xFE, 0x1F, 0xD0, 0xA9, 0xE6, 0x20, 0x28, 0xF3}, 13, 1 << 3};
constexpr LoopCode kSampleNopCode{
    {0x04, 0xC8, 0x3E, 0, 0xDB, 0xFE, 0x1F, 0x00, 0xA9, 0xE6, 0x20, 0x28, 0xF3}, 13, 1 << 3};
constexpr LoopCode kSampleNoBreakCode{
    {0x04, 0xC8, 0x3E, 0, 0xDB, 0xFE, 0x1F, 0xA9, 0xE6, 0x20, 0x28, 0xF4}, 12, 1 << 3};
// A round reads the port within its first 28 T-states.
constexpr std::uint64_t kSampleReadBy = 28;
// LD-EDGE-1's delay: LD A,n; DEC A; JR NZ back.
constexpr LoopCode kDelayCode{{0x3E, 0, 0x3D, 0x20, 0xFD}, 5, 1 << 1};
// LD-WAIT, the pause before the leader is looked for: DJNZ here; DEC HL; LD A,L; OR H (or
// LD A,H; OR L); JR NZ back.
constexpr LoopCode kWaitCode{{0x10, 0xFE, 0x2B, 0x7D, 0xB4, 0x20, 0xF9}, 7, 0};
constexpr LoopCode kWaitCodeHl{{0x10, 0xFE, 0x2B, 0x7C, 0xB5, 0x20, 0xF9}, 7, 0};

// One instruction of a loop that changes nothing but A and the flags (and reads ports and
// memory): its length and T-states, and for a relative jump its offset. Size 0: not one.
struct Step {
  unsigned size = 0;
  unsigned t_states = 0;  // not taken, for a jump or a conditional return
  unsigned taken = 0;     // a jump's
  int jump = 0;           // a relative jump's offset
};

Step PureStep(const std::array<std::uint8_t, 65536>& memory, std::uint16_t at) {
  const std::uint8_t op = memory[at];
  const auto next = [&] { return memory[static_cast<std::uint16_t>(at + 1)]; };
  switch (op) {
    case 0x00:
    case 0x07:
    case 0x0F:
    case 0x17:
    case 0x1F:
    case 0x2F:
    case 0x37:
    case 0x3F:
    case 0x3C:
    case 0x3D:
      return {1, 4};
    case 0x3E:
    case 0xE6:
    case 0xEE:
    case 0xF6:
    case 0xFE:
      return {2, 7};
    case 0xDB:
      return {2, 11};
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
      return {2, 7, 12, static_cast<std::int8_t>(next())};
    case 0x18:
      return {2, 12, 12, static_cast<std::int8_t>(next())};
    case 0xC0:
    case 0xC8:
    case 0xD0:
    case 0xD8:
      return {1, 5};
    case 0xF3:  // DI
      return {1, 4};
    case 0xC2:
    case 0xCA:
    case 0xD2:
    case 0xDA: {  // JP cc: out of the loop, or back to its start
      const std::uint16_t to = memory[static_cast<std::uint16_t>(at + 1)] |
                               memory[static_cast<std::uint16_t>(at + 2)] << 8;
      return {3, 10, 10, static_cast<int>(to) - static_cast<int>(at + 3)};
    }
    case 0xCB:  // BIT b,r; BIT b,(HL)
      if (next() >= 0x40 && next() <= 0x7F) return {2, (next() & 7) == 6 ? 12u : 8u};
      return {};
    case 0xED:
      if (next() == 0x78) return {2, 12};  // IN A,(C)
      return {};
    default:
      // LD A,r; AND, XOR, OR, CP r; (HL) forms take 7.
      if ((op >= 0x78 && op <= 0x7F) || (op >= 0xA0 && op <= 0xBF))
        return {1, (op & 7) == 6 ? 7u : 4u};
      return {};
  }
}

bool Matches(const std::array<std::uint8_t, 65536>& memory, std::uint16_t at,
             const LoopCode& code) {
  for (unsigned i = 0; i < code.size; ++i)
    if (!(code.any >> i & 1) && memory[static_cast<std::uint16_t>(at + i)] != code.bytes[i])
      return false;
  return true;
}

// A frame with this many reads of port 0xFE listens to the tape (the ROM's keyboard scan reads
// it 8 times); a program that has not listened for kDeaf has crashed, or runs on without the
// tape, and the machine is stopped.
constexpr std::uint64_t kListeningReads = 20;
constexpr std::uint64_t kDeaf = 10 * tape::kTStatesPerSecond;
// A tape is played for at most this long: the loading screens come well before, and a tape
// that would play for hours (millions of blocks, loops) costs no more.
constexpr std::uint64_t kMostPlaying =
    std::uint64_t{kMostPlayingMinutes} * 60 * tape::kTStatesPerSecond;
constexpr std::uint16_t kBordcr = 23624;  // system variable: border colour in bits 3-5
constexpr std::uint16_t kELine = 23641;   // system variable: the edit line's address
constexpr std::uint8_t kLoadToken = 0xEF;
constexpr std::uint8_t kTapeLoadingError = 0x1A;  // report R, as RST 8 gives it

// Sampled at each frame's end: a picture stays this long unchanged.
constexpr std::uint64_t kSteady = tape::kTStatesPerSecond / 2;
// After the tape ends, the program may still draw (a decompressor, say): this much more.
constexpr std::uint64_t kAfterTape = 3 * tape::kTStatesPerSecond;
// The BASIC's start-up runs with interrupts off; they come on at its prompt, and a few frames
// later it reads keys. A ROM that never turns them on is given up after this many frames.
constexpr int kBootFrames = 250;
constexpr int kPromptFrames = 20;
// Key down, then up, for this many frames each: the ROM reads the keyboard at each interrupt
// and takes a key held over two reads.
constexpr int kKeyFrames = 4;

// The character cells of the upper 22 lines (the ROM prints its messages in the lower two)
// that show two colours: pixels set and clear under an ink unlike the paper.
int CellsShown(const std::uint8_t* s) {
  int shown = 0;
  for (int row = 0; row < 22; ++row) {
    for (int column = 0; column < 32; ++column) {
      const std::uint8_t attribute = s[6144 + row * 32 + column];
      // Attribute byte: flash, bright, paper (3 bits), ink (3 bits).
      if ((attribute & 7) == ((attribute >> 3) & 7)) continue;
      // Pixel line `line` of the cell: the thirds, then the line in the cell, then the row.
      const int base = (row / 8) * 2048 + (row % 8) * 32 + column;
      bool set = false, clear = false;
      for (int line = 0; line < 8; ++line) {
        const std::uint8_t b = s[base + line * 256];
        set |= b != 0;
        clear |= b != 0xFF;
      }
      shown += set && clear;
    }
  }
  return shown;
}

// A picture shows two colours over at least this many cells: more than a line of text.
constexpr int kPictureCells = 48;

// The cells of the upper 22 lines whose pixels or attribute differ: the ROM's messages in the
// lower two leave a picture as it was.
int CellsDiffering(const std::uint8_t* a, const std::uint8_t* b) {
  int differing = 0;
  for (int row = 0; row < 22; ++row) {
    for (int column = 0; column < 32; ++column) {
      const int cell = row * 32 + column;
      bool differs = a[6144 + cell] != b[6144 + cell];
      const int base = (row / 8) * 2048 + (row % 8) * 32 + column;
      for (int line = 0; line < 8 && !differs; ++line)
        differs = a[base + line * 256] != b[base + line * 256];
      differing += differs;
    }
  }
  return differing;
}
// A picture after another differs from it over at least this many cells (a twentieth): a
// counter or a blinking line on a loading screen leaves it the same picture.
constexpr int kNewPictureCells = 38;

// Whether `later` is `earlier` drawn further (a screen loaded in pieces, pixels before their
// colours): the cells of `earlier` with pixels set keep them in `later`, but for fewer than
// make a new picture (a message of the ROM's printed over it).
bool DrawnFurther(const std::uint8_t* earlier, const std::uint8_t* later) {
  int overdrawn = 0;
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 32; ++column) {
      const int base = (row / 8) * 2048 + (row % 8) * 32 + column;
      bool changed = false;
      for (int line = 0; line < 8 && !changed; ++line) {
        const int i = base + line * 256;
        changed = earlier[i] != 0 && earlier[i] != later[i];
      }
      overdrawn += changed;
    }
  }
  return overdrawn < kNewPictureCells;
}

// Decides, frame by frame, which states of the screen are pictures.
class Watch {
 public:
  void Frame(const std::uint8_t* screen, bool changed, std::uint64_t t) {
    if (changed) {
      since_ = t;
      handled_ = false;
      return;
    }
    if (t - since_ < kSteady || handled_) return;
    handled_ = true;
    if (CellsShown(screen) < kPictureCells) return;
    ShownScreen s;
    std::memcpy(s.screen.data(), screen, kScreenBytes);
    s.t_states = since_;
    if (pending_) {
      if (DrawnFurther(pending_->screen.data(), screen)) {
        s.t_states = pending_->t_states;
        pending_ = s;
        return;
      }
      if (CellsDiffering(pending_->screen.data(), screen) < kNewPictureCells) return;
      kept_.push_back(*pending_);
    }
    pending_ = s;
  }

  std::vector<ShownScreen> Finish() {
    if (pending_) kept_.push_back(*pending_);
    pending_.reset();
    return std::move(kept_);
  }

 private:
  std::uint64_t since_ = 0;  // when the screen last changed
  bool handled_ = false;
  std::optional<ShownScreen> pending_;
  std::vector<ShownScreen> kept_;
};

// Half-row and bit of each key that typing LOAD "" needs.
struct Key {
  int row;
  int bit;
};
constexpr Key kCaps{0, 0}, kSymbol{7, 1}, kEnter{6, 0}, kJ{6, 3}, kL{6, 1}, kO{5, 1}, kA{1, 0},
    kD{1, 2}, kP{5, 0}, kZero{4, 0};

void Press(Spectrum48& m, std::initializer_list<Key> keys) {
  std::array<std::uint8_t, 8> rows{};
  for (const Key& k : keys) rows[k.row] |= 1 << k.bit;
  m.HoldKeys(rows);
  for (int i = 0; i < kKeyFrames; ++i) m.RunFrame();
  m.HoldKeys({});
  for (int i = 0; i < kKeyFrames; ++i) m.RunFrame();
}

std::string Seconds(std::uint64_t t_states) {
  const std::uint64_t tenths = t_states / (tape::kTStatesPerSecond / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

const char* DefaultRomPath() { return ZXPIX_DEFAULT_ROM; }

Rom ReadRom(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read the ROM " + path + ": no such file or no access");
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != kRomBytes)
    throw std::runtime_error("Cannot use the ROM " + path + ": it holds " +
                             std::to_string(bytes.size()) + " bytes, and a 48K ROM is 16384 bytes");
  Rom rom;
  std::memcpy(rom.data(), bytes.data(), kRomBytes);
  return rom;
}

Spectrum48::Spectrum48(const Rom& rom) : cpu_(this) {
  std::memcpy(memory_.data(), rom.data(), kRomBytes);
  cpu_.Reset();
}

// A loop through the IN at `in_at` of instructions that change nothing but A and the flags:
// after one round with the same value read, every round is the same until the port's value
// changes (a tape edge, a key, an interrupt).
void Spectrum48::FindPureLoop(std::uint16_t in_at) {
  pure_ = {};
  pure_.in_at = in_at;
  // Forward from the IN to a jump back to at most it, within a few instructions.
  std::uint16_t at = in_at;
  unsigned to_end = 0;
  for (int i = 0; i < 12; ++i) {
    const Step step = PureStep(memory_, at);
    if (step.size == 0) return;
    const std::uint16_t after = static_cast<std::uint16_t>(at + step.size);
    if (step.taken != 0 && step.jump < 0) {
      const std::uint16_t target = static_cast<std::uint16_t>(after + step.jump);
      if (target > in_at || in_at - target > 24) return;
      // From the jump's target on to the IN.
      unsigned from_start = 0;
      for (std::uint16_t p = target; p != in_at;) {
        const Step s = PureStep(memory_, p);
        if (s.size == 0 || (s.taken != 0 && s.jump < 0)) return;
        from_start += s.t_states;
        p = static_cast<std::uint16_t>(p + s.size);
        if (p > in_at) return;
      }
      pure_.start = target;
      pure_.period = from_start + to_end + step.taken;
      pure_.size = static_cast<std::uint16_t>(after - target);
      std::copy_n(memory_.begin() + target, std::min<std::size_t>(pure_.size, pure_.code.size()),
                  pure_.code.begin());
      pure_.found = pure_.size <= pure_.code.size();
      return;
    }
    to_end += step.t_states;
    at = after;
  }
}

bool Spectrum48::SkipPureLoop(std::uint64_t until) {
  if (!std::equal(pure_.code.begin(), pure_.code.begin() + pure_.size,
                  memory_.begin() + pure_.start))
    return false;
  std::uint64_t limit = until;
  if (tape_) {
    const std::uint64_t edge = tape_->NextEdge();
    if (edge != TapeSignal::kNever) limit = std::min(limit, tape_start_ + edge);
  }
  if (limit <= now_) return false;
  // A round to spare: the reads never reach the change.
  const std::uint64_t rounds = (limit - now_) / pure_.period;
  if (rounds < 2) return false;
  now_ += (rounds - 1) * pure_.period;
  return true;
}

// With interrupts off nothing but the tape can change what the loops find, so their rounds are
// counted rather than run.
bool Spectrum48::SkipLoaderLoop(std::uint16_t pc) {
  const std::uint8_t first = memory_[pc];
  if (first != 0x04 && first != 0x3E && first != 0x10) return false;
  if (cpu_.Get(Z80::Reg::kIFF1)) return false;
  if (first == 0x3E && Matches(memory_, pc, kDelayCode)) {
    const std::uint64_t n = memory_[static_cast<std::uint16_t>(pc + 1)];
    now_ += 7 + ((n == 0 ? 256 : n) - 1) * 16 + 11;
    cpu_.Set(Z80::Reg::kAF, cpu_.Get(Z80::Reg::kAF) & 0x00FF);
    cpu_.Set(Z80::Reg::kPC, static_cast<std::uint16_t>(pc + 5));
    return true;
  }
  if (first == 0x10 && (Matches(memory_, pc, kWaitCode) || Matches(memory_, pc, kWaitCodeHl))) {
    const std::uint16_t bc = cpu_.Get(Z80::Reg::kBC);
    const std::uint64_t b = (bc >> 8) == 0 ? 256 : bc >> 8;
    const std::uint64_t hl = cpu_.Get(Z80::Reg::kHL);
    // DJNZ rounds of 13 T-states, the last 8; then DEC HL, LD, OR, JR (26, the last 21) and
    // a whole DJNZ loop for each HL that is not yet 0.
    const std::uint64_t more = (hl == 0 ? 65536 : hl) - 1;
    now_ += (b - 1) * 13 + 8 + more * (26 + 255 * 13 + 8) + 21;
    cpu_.Set(Z80::Reg::kBC, bc & 0x00FF);
    cpu_.Set(Z80::Reg::kHL, 0);
    cpu_.Set(Z80::Reg::kAF, 0x0044);  // A 0; OR gives Z and even parity
    cpu_.Set(Z80::Reg::kPC, static_cast<std::uint16_t>(pc + 7));
    return true;
  }
  if (first != 0x04) return false;
  std::uint64_t round;
  if (Matches(memory_, pc, kSampleCode))
    round = 59;
  else if (Matches(memory_, pc, kSampleNopCode))
    round = 58;
  else if (Matches(memory_, pc, kSampleNoBreakCode))
    round = 54;
  else
    return false;
  const std::uint16_t bc = cpu_.Get(Z80::Reg::kBC);
  // Rounds that end with B wrapping to 0 return; those before it do not.
  std::uint64_t rounds = 255 - (bc >> 8);
  const std::uint64_t edge = tape_->NextEdge();
  const std::uint64_t t = now_ - tape_start_;
  if (edge != TapeSignal::kNever)
    rounds = std::min(rounds, edge > t + kSampleReadBy ? (edge - t - kSampleReadBy) / round : 0);
  if (rounds == 0) return false;
  now_ += rounds * round;
  cpu_.Set(Z80::Reg::kBC, static_cast<std::uint16_t>(bc + (rounds << 8)));
  return true;
}

void Spectrum48::Write(std::uint16_t address, std::uint8_t value) {
  if (address < kRomBytes) return;
  if (address < kScreenEnd && address >= kScreenStart && memory_[address] != value)
    screen_changed_ = true;
  memory_[address] = value;
}

std::uint8_t Spectrum48::In(std::uint16_t port, int t_state) {
  // Only the ULA answers on a 48K with nothing attached; elsewhere the bus floats high.
  if (port & 1) return 0xFF;
  ++tape_reads_;
  std::uint8_t keys = 0;
  for (int row = 0; row < 8; ++row)
    if ((port >> (8 + row) & 1) == 0) keys |= keys_[row];
  // Bits 0-4 the keys of the half-rows selected by the address's high byte (0 for down), bit 6
  // the EAR input, bits 5 and 7 high.
  std::uint8_t value = 0xA0 | (~keys & 0x1F);
  if (tape_ && tape_->LevelAt(now_ + t_state - tape_start_)) value |= 0x40;
  // An IN A,(n) read: the same loop reading the same value again may be skipped through.
  if (memory_[step_at_] == 0xDB || memory_[step_at_] == 0xED) {
    if (step_at_ != pure_.in_at) FindPureLoop(step_at_);
    if (value == pure_.value) {
      ++pure_.same_reads;
    } else {
      pure_.same_reads = 0;
      pure_.value = value;
    }
  }
  return value;
}

void Spectrum48::Out(std::uint16_t port, std::uint8_t value, int t_state) {
  if ((port & 1) == 0) {
    border_ = value & 7;
    const std::uint64_t at = now_ + t_state - frame_start_;
    border_changes_.push_back(
        {static_cast<std::uint32_t>(std::min<std::uint64_t>(at, kFrameTStates - 1)), border_});
  }
}

void Spectrum48::Play(TapeSignal* tape) {
  tape_ = tape;
  tape_start_ = now_;
}

void Spectrum48::RunFrame() {
  const std::uint64_t frame_start = now_ - now_ % kFrameTStates;
  const std::uint64_t frame_end = frame_start + kFrameTStates;
  stopped_ = false;
  frame_start_ = frame_start;
  frame_border_ = border_;
  border_changes_.clear();
  while (now_ < frame_end && !stopped_) {
    if (now_ < frame_start + kIntTStates) {
      if (const int taken = cpu_.Interrupt()) {
        now_ += taken;
        continue;
      }
    }
    if (cpu_.Halted()) {
      // Nothing but the next interrupt wakes it.
      if (now_ >= frame_start + kIntTStates)
        now_ = frame_end;
      else
        now_ += 4;
      continue;
    }
    const std::uint16_t pc = cpu_.Get(Z80::Reg::kPC);
    if (pc == kLdBytes && tape_ && fast_loading_) {
      if (const std::optional<StandardBlock> block =
              tape_->ComingStandardBlock(now_ - tape_start_)) {
        LoadBytes(*block);
        continue;
      }
      // The Sinclair ROM turns interrupts off after this entry; the free ROM does it one byte
      // before (DI at 0x0555), which a loader calling 0x0556 would miss, its timing upset by
      // interrupts.
      if (memory_[kLdBytes - 1] == kDi) {
        cpu_.Set(Z80::Reg::kIFF1, 0);
        cpu_.Set(Z80::Reg::kIFF2, 0);
      }
    } else if (tape_ && SkipLoaderLoop(pc)) {
      continue;
    } else if (pc == pure_.start && pure_.found && pure_.same_reads >= 2) {
      pure_.same_reads = 0;
      // An interrupt may come at the frame's end; nothing else happens before it but edges.
      if (SkipPureLoop(cpu_.Get(Z80::Reg::kIFF1) ? frame_end : frame_end + kFrameTStates)) continue;
    } else if (pc == kErrorRestart) {
      const std::uint16_t sp = cpu_.Get(Z80::Reg::kSP);
      error_ = memory_[memory_[sp] | memory_[static_cast<std::uint16_t>(sp + 1)] << 8];
    }
    step_at_ = pc;
    now_ += cpu_.Step();
  }
}

void Spectrum48::LoadBytes(const StandardBlock& block) {
  const std::uint16_t af = cpu_.Get(Z80::Reg::kAF);
  const std::uint8_t flag = af >> 8;
  const bool load = af & 1;
  std::uint16_t ix = cpu_.Get(Z80::Reg::kIX);
  std::uint16_t de = cpu_.Get(Z80::Reg::kDE);
  bool ok = false;
  if (block.size > 0 && block.data[0] == flag) {
    std::uint8_t parity = flag;
    std::size_t i = 1;
    bool same = true;
    while (de > 0 && i < block.size) {
      const std::uint8_t byte = block.data[i++];
      parity ^= byte;
      if (load) {
        Write(ix, byte);
      } else if (memory_[ix] != byte) {
        same = false;
        break;
      }
      ++ix;
      --de;
    }
    if (de == 0 && same && i < block.size) ok = (parity ^ block.data[i]) == 0;
  }
  // As many reads as a frame of listening.
  tape_reads_ += kListeningReads;
  // The time it takes passes all the same: what the screen shows meanwhile stays as long.
  now_ = tape_start_ + tape_->PlayBlock();
  cpu_.Set(Z80::Reg::kIX, ix);
  cpu_.Set(Z80::Reg::kDE, de);
  cpu_.Set(Z80::Reg::kAF, (af & 0xFF00) | (af & 0xFE) | (ok ? 1 : 0));
  // As SA/LD-RET ends it: the border back to BORDCR's colour, interrupts on, and back to the
  // caller.
  border_ = (memory_[kBordcr] >> 3) & 7;
  border_changes_.push_back(
      {static_cast<std::uint32_t>((now_ - frame_start_) % kFrameTStates), border_});
  cpu_.Set(Z80::Reg::kIFF1, 1);
  cpu_.Set(Z80::Reg::kIFF2, 1);
  const std::uint16_t sp = cpu_.Get(Z80::Reg::kSP);
  cpu_.Set(Z80::Reg::kPC, memory_[sp] | memory_[static_cast<std::uint16_t>(sp + 1)] << 8);
  cpu_.Set(Z80::Reg::kSP, static_cast<std::uint16_t>(sp + 2));
}

TapeLoading::TapeLoading(const Rom& rom, tape::Kind kind, const std::uint8_t* data,
                         std::size_t size, const ReadGuard* guard, int most_minutes,
                         bool fast_loading)
    : tape_(kind, data, size),
      machine_(std::make_unique<Spectrum48>(rom)),
      guard_(guard),
      most_playing_(std::min<std::uint64_t>(
          kMostPlaying, std::uint64_t(std::max(most_minutes, 1)) * 60 * tape::kTStatesPerSecond)) {
  tape_.SetGuard(guard);
  tape_.Start();
  Spectrum48& m = *machine_;
  m.SetFastLoading(fast_loading);
  for (int i = 0, at_prompt = 0; i < kBootFrames && at_prompt < kPromptFrames; ++i) {
    m.RunFrame();
    if (m.Cpu().Get(Z80::Reg::kIFF1)) ++at_prompt;
  }
  // The Sinclair ROM takes keywords from single keys (J gives LOAD); the free ROM takes them
  // spelled out. Which one it is shows in the edit line once J is pressed.
  Press(m, {kJ});
  const auto& mem = m.Memory();
  const std::uint16_t e_line = mem[kELine] | mem[kELine + 1] << 8;
  if (mem[e_line] != kLoadToken) {
    Press(m, {kCaps, kZero});  // delete the j
    for (const Key& k : {kL, kO, kA, kD}) Press(m, {k});
  }
  Press(m, {kSymbol, kP});
  Press(m, {kSymbol, kP});
  m.TakeError();
  m.TakeScreenChanged();
  std::array<std::uint8_t, 8> enter{};
  enter[kEnter.row] = 1 << kEnter.bit;
  m.HoldKeys(enter);
  m.Play(&tape_);
  start_ = m.Now();
}

const std::uint8_t* TapeLoading::Screen() const { return machine_->Memory().data() + kScreenStart; }

bool TapeLoading::RunFrame() {
  if (over_) return false;
  Spectrum48& m = *machine_;
  const std::uint64_t frame = frames_++;
  if (frame == kKeyFrames) m.HoldKeys({});
  m.RunFrame();
  const std::uint64_t t = TStates();
  screen_changed_ = m.TakeScreenChanged();
  // The frame just run is the caller's; one that ends the loading is its last.
  over_ = true;
  if (const std::optional<std::uint8_t> error = m.TakeError()) {
    if (*error == kTapeLoadingError) {
      notes_.push_back("the machine stopped at a tape loading error, " + Seconds(t) +
                       " into the tape");
      return true;
    }
  }
  if (m.Cpu().Get(Z80::Reg::kPC) < 0x0004 && frame > 2 * kKeyFrames) {
    notes_.push_back("the machine reset " + Seconds(t) + " into the tape");
    return true;
  }
  if (t > most_playing_) {
    notes_.push_back("the machine stopped after " +
                     std::to_string(most_playing_ / tape::kTStatesPerSecond / 60) +
                     " minutes of the tape");
    return true;
  }
  if (m.TakeTapeReads() >= kListeningReads) listened_ = t;
  if (t - listened_ > kDeaf) return true;
  if (tape_.Ended() && !ended_) ended_ = t;
  if (ended_ && t - *ended_ > kAfterTape) return true;
  over_ = false;
  if (guard_ && (frame & 63) == 0) guard_->Check();
  return true;
}

LoadResult LoadTape(const Rom& rom, tape::Kind kind, const std::uint8_t* data, std::size_t size,
                    const ReadGuard* guard, int most_minutes) {
  TapeLoading loading(rom, kind, data, size, guard, most_minutes);
  Watch watch;
  while (loading.RunFrame())
    watch.Frame(loading.Screen(), loading.ScreenChanged(), loading.TStates());
  LoadResult result;
  result.screens = watch.Finish();
  result.notes = loading.Notes();
  result.damage = loading.Tape().Damage();
  return result;
}

}  // namespace zxpix::emu
