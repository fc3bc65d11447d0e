#include "emu/TapeSignal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sources/Limits.h"
#include "sources/Pulses.h"

namespace zxpix::emu {
namespace {

constexpr std::uint64_t kMs = tape::kTStatesPerSecond / 1000;
// A tape told to stop is started again by whoever plays it; two seconds is a player's pause.
constexpr std::uint64_t kStopPause = 2000 * kMs;
// The ROM's loader: pilot, syncs, the two pulses of a 0 and of a 1, and the pilot pulses of a
// header (flag below 128) and of a data block.
constexpr std::uint32_t kPilot = 2168, kSync1 = 667, kSync2 = 735, kZero = 855, kOne = 1710;
constexpr std::uint64_t kHeaderPilots = 8063, kDataPilots = 3223;
// TAP has no pauses: a second, as a saved tape has them.
constexpr std::uint64_t kTapPause = 1000 * kMs;

std::uint64_t Le(const std::uint8_t* p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

// How a pulse sets the level: the opposite of the last one's, as it was, low or high.
enum class Edge { kToggle, kSame, kLow, kHigh };

class Segment {
 public:
  virtual ~Segment() = default;
  virtual bool Next(std::uint64_t* t_states, Edge* edge) = 0;
  // Whether this is a block of the ROM's timing still in its pilot tone (or before it).
  virtual std::optional<StandardBlock> Standard() const { return std::nullopt; }
  // Drops what is left but the pause.
  virtual void SkipToPause() {}
  // The length of the pulses still to come before the pause, and with it; nullopt for a
  // recording, whose length is known only by playing it.
  virtual std::optional<std::uint64_t> BeforePause() const { return std::nullopt; }
  virtual std::optional<std::uint64_t> Rest() const { return std::nullopt; }
};

// Pilot, syncs, bits (each a list of pulses), a tail pulse, a pause at the low level.
class BitsSegment : public Segment {
 public:
  std::uint32_t pilot = 0;
  std::uint64_t pilot_pulses = 0;
  std::vector<std::uint32_t> syncs;
  std::vector<std::uint32_t> zero{kZero, kZero}, one{kOne, kOne};
  const std::uint8_t* bits = nullptr;
  std::uint64_t bit_count = 0;
  std::uint32_t tail = 0;
  std::uint64_t pause = 0;
  std::optional<Edge> first;  // how the first pulse sets the level; toggles by default
  std::optional<StandardBlock> standard;

  bool Next(std::uint64_t* t_states, Edge* edge) override {
    *edge = Edge::kToggle;
    if (!started_ && first) *edge = *first;
    started_ = true;
    for (;;) {
      switch (phase_) {
        case 0:
          if (index_ < pilot_pulses) {
            ++index_;
            *t_states = pilot;
            return true;
          }
          phase_ = 1, index_ = 0;
          break;
        case 1:
          if (index_ < syncs.size()) {
            *t_states = syncs[index_++];
            return true;
          }
          phase_ = 2, index_ = 0, sub_ = 0;
          break;
        case 2: {
          if (index_ >= bit_count) {
            phase_ = 3;
            break;
          }
          const bool bit = (bits[index_ / 8] >> (7 - index_ % 8)) & 1;
          const std::vector<std::uint32_t>& pulses = bit ? one : zero;
          if (sub_ < pulses.size()) {
            *t_states = pulses[sub_++];
            return true;
          }
          ++index_, sub_ = 0;
          break;
        }
        case 3:
          phase_ = 4;
          if (tail != 0) {
            *t_states = tail;
            return true;
          }
          break;
        case 4:
          phase_ = 5;
          if (pause != 0) {
            *t_states = pause;
            *edge = Edge::kLow;
            return true;
          }
          break;
        default:
          return false;
      }
    }
  }

  std::optional<StandardBlock> Standard() const override {
    if (phase_ == 0 || (phase_ == 1 && index_ == 0)) return standard;
    return std::nullopt;
  }
  void SkipToPause() override { phase_ = 4; }

  std::optional<std::uint64_t> BeforePause() const override {
    std::uint64_t t = 0;
    if (phase_ == 0) t += pilot * (pilot_pulses - index_);
    for (std::size_t i = phase_ == 1 ? index_ : 0; phase_ <= 1 && i < syncs.size(); ++i)
      t += syncs[i];
    if (phase_ <= 2) {
      std::uint64_t sum0 = 0, sum1 = 0;
      for (std::uint32_t p : zero) sum0 += p;
      for (std::uint32_t p : one) sum1 += p;
      std::uint64_t from = phase_ == 2 ? index_ : 0;
      if (phase_ == 2 && from < bit_count) {
        const bool bit = (bits[from / 8] >> (7 - from % 8)) & 1;
        const std::vector<std::uint32_t>& pulses = bit ? one : zero;
        for (std::size_t i = sub_; i < pulses.size(); ++i) t += pulses[i];
        ++from;
      }
      std::uint64_t ones = 0;
      for (std::uint64_t i = from; i < bit_count; ++i) ones += (bits[i / 8] >> (7 - i % 8)) & 1;
      t += ones * sum1 + (bit_count - from - ones) * sum0;
    }
    if (phase_ <= 3) t += tail;
    return t;
  }
  std::optional<std::uint64_t> Rest() const override {
    return *BeforePause() + (phase_ <= 4 ? pause : 0);
  }

 private:
  bool started_ = false;
  int phase_ = 0;
  std::uint64_t index_ = 0;
  std::size_t sub_ = 0;
};

// A recording, from the first pulse at the low level, then a pause.
class RecordingSegment : public Segment {
 public:
  RecordingSegment(std::unique_ptr<tape::PulseSource> source, std::uint64_t pause)
      : source_(std::move(source)), pause_(pause) {}
  bool Next(std::uint64_t* t_states, Edge* edge) override {
    *edge = started_ ? Edge::kToggle : Edge::kLow;
    started_ = true;
    if (source_ && source_->Next(t_states)) return true;
    source_.reset();
    if (pause_ == 0) return false;
    *t_states = std::exchange(pause_, 0);
    *edge = Edge::kLow;
    return true;
  }

 private:
  std::unique_ptr<tape::PulseSource> source_;
  std::uint64_t pause_;
  bool started_ = false;
};

// TZX block 0x19 after its length: pause, pilot and data streams of symbols, each symbol a flag
// (bits 0-1: how its first pulse sets the level) and pulses up to the first of length 0.
class GeneralizedSegment : public Segment {
 public:
  // False when its tables run past `n`.
  bool Open(const std::uint8_t* b, std::size_t n) {
    if (n < 14) return false;
    pause_ = Le(b, 2) * kMs;
    pilot_symbols_ = Le(b + 2, 4);
    pilot_pulses_ = b[6];
    pilot_alphabet_ = b[7] == 0 ? 256 : b[7];
    data_symbols_ = Le(b + 8, 4);
    data_pulses_ = b[12];
    data_alphabet_ = b[13] == 0 ? 256 : b[13];
    std::uint64_t at = 14;
    if (pilot_symbols_ > 0) {
      pilot_table_ = b + at;
      at += pilot_alphabet_ * (1 + 2 * std::uint64_t{pilot_pulses_});
      pilot_stream_ = b + at;
      at += 3 * pilot_symbols_;
    }
    if (data_symbols_ > 0) {
      data_table_ = b + at;
      at += data_alphabet_ * (1 + 2 * std::uint64_t{data_pulses_});
      data_stream_ = b + at;
      while ((1u << symbol_bits_) < data_alphabet_) ++symbol_bits_;
      at += (data_symbols_ * symbol_bits_ + 7) / 8;
    }
    return at <= n;
  }

  bool Next(std::uint64_t* t_states, Edge* edge) override {
    for (;;) {
      if (symbol_ != nullptr && pulse_ < symbol_pulses_) {
        const std::uint64_t length = Le(symbol_ + 1 + 2 * pulse_, 2);
        if (length != 0) {
          *edge = pulse_ == 0 ? static_cast<Edge>(symbol_[0] & 3) : Edge::kToggle;
          ++pulse_;
          *t_states = length;
          return true;
        }
      }
      symbol_ = nullptr;
      if (!NextSymbol()) break;
    }
    if (pause_ == 0) return false;
    *t_states = std::exchange(pause_, 0);
    *edge = Edge::kLow;
    return true;
  }

 private:
  bool NextSymbol() {
    pulse_ = 0;
    if (pilot_at_ < pilot_symbols_) {
      const std::uint8_t* entry = pilot_stream_ + 3 * pilot_at_;
      if (repeat_ == 0) repeat_ = Le(entry + 1, 2);
      if (repeat_ == 0 || --repeat_ == 0) ++pilot_at_;
      if (entry[0] >= pilot_alphabet_) return NextSymbol();
      symbol_ = pilot_table_ + entry[0] * (1 + 2 * std::size_t{pilot_pulses_});
      symbol_pulses_ = pilot_pulses_;
      return true;
    }
    if (data_at_ < data_symbols_) {
      unsigned symbol = 0;
      for (unsigned i = 0; i < symbol_bits_; ++i, ++bit_) {
        symbol = symbol << 1 | ((data_stream_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
      }
      ++data_at_;
      if (symbol >= data_alphabet_) return NextSymbol();
      symbol_ = data_table_ + symbol * (1 + 2 * std::size_t{data_pulses_});
      symbol_pulses_ = data_pulses_;
      return true;
    }
    return false;
  }

  std::uint64_t pause_ = 0;
  std::uint64_t pilot_symbols_ = 0, data_symbols_ = 0;
  unsigned pilot_pulses_ = 0, pilot_alphabet_ = 0, data_pulses_ = 0, data_alphabet_ = 0;
  const std::uint8_t* pilot_table_ = nullptr;
  const std::uint8_t* pilot_stream_ = nullptr;
  const std::uint8_t* data_table_ = nullptr;
  const std::uint8_t* data_stream_ = nullptr;
  unsigned symbol_bits_ = 0;
  std::uint64_t pilot_at_ = 0, repeat_ = 0, data_at_ = 0, bit_ = 0;
  const std::uint8_t* symbol_ = nullptr;
  unsigned symbol_pulses_ = 0, pulse_ = 0;
};

bool Near(std::uint64_t value, std::uint64_t target) {
  return value * 10 >= target * 9 && value * 10 <= target * 11;
}

std::unique_ptr<BitsSegment> Pause(std::uint64_t t_states) {
  auto s = std::make_unique<BitsSegment>();
  s->pause = t_states;
  return s;
}

// A data block of `size` bytes at `data`, with the ROM's timing unless told otherwise.
std::unique_ptr<BitsSegment> Data(const std::uint8_t* data, std::size_t size, std::uint64_t pause) {
  auto s = std::make_unique<BitsSegment>();
  s->pilot = kPilot;
  s->pilot_pulses = size > 0 && data[0] < 128 ? kHeaderPilots : kDataPilots;
  s->syncs = {kSync1, kSync2};
  s->bits = data;
  s->bit_count = std::uint64_t{size} * 8;
  s->pause = pause;
  if (size > 0) s->standard = StandardBlock{data, size};
  return s;
}

}  // namespace

struct TapeSignal::Impl {
  tape::Kind kind;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::uint64_t index = 0;  // blocks passed, as the format counts them
  std::uint64_t block = 0;  // blocks walked, for the guard
  std::optional<std::string> damage;
  // TZX: loops go back to an offset; jumps and calls count blocks, found by walking them.
  std::size_t loop_start = 0;
  std::uint64_t loop_count = 0;
  std::vector<std::uint64_t> calls;  // TZX 0x26: the blocks still to call, the next last
  std::size_t call_return = 0;
  bool in_call = false;
  const ReadGuard* guard = nullptr;

  std::unique_ptr<Segment> current, coming;
  bool level = false;
  std::uint64_t edge_at = 0;  // when the current pulse ends
  bool ended = false;
  std::uint64_t budget = kMaxTapePulses;

  void Fail(std::string what) {
    if (!damage) damage = std::move(what);
    pos = size;
  }

  // Counts one block walked against the budget, and asks the guard every few thousand: millions
  // of empty ones take a while.
  bool Walked() {
    if (budget == 0) return false;
    --budget;
    if (guard && (++block & 0xFFF) == 0) guard->Check();
    return true;
  }

  std::unique_ptr<Segment> NextSegment() {
    for (;;) {
      std::unique_ptr<Segment> s;
      bool more = true;
      switch (kind) {
        case tape::Kind::kTap:
          more = Tap(&s);
          break;
        case tape::Kind::kTzx:
          more = Tzx(&s);
          break;
        case tape::Kind::kPzx:
          more = Pzx(&s);
          break;
        case tape::Kind::kCsw:
          more = Csw(&s);
          break;
      }
      if (s) return s;
      if (!more || !Walked()) return nullptr;
    }
  }

  bool Tap(std::unique_ptr<Segment>* s) {
    if (pos >= size) return false;
    if (size - pos < 2 || Le(data + pos, 2) > size - pos - 2) {
      Fail("block " + std::to_string(index + 1) + " at byte " + std::to_string(pos) +
           " runs past the end of the file");
      return false;
    }
    ++index;
    const std::size_t length = Le(data + pos, 2);
    // An empty block is no sound at all.
    if (length > 0) *s = Data(data + pos + 2, length, kTapPause);
    pos += 2 + length;
    return true;
  }

  bool Csw(std::unique_ptr<Segment>* s) {
    if (pos >= size) return false;
    pos = size;
    const unsigned major = data[23];
    std::size_t start = major == 1 ? 0x20 : 0x34 + data[0x23];
    const std::uint64_t rate = major == 1 ? Le(data + 0x19, 2) : Le(data + 0x19, 4);
    const unsigned compression = major == 1 ? data[0x1B] : data[0x21];
    if (start > size || rate == 0) return false;
    *s = std::make_unique<RecordingSegment>(
        std::make_unique<tape::CswPulses>(data + start, size - start,
                                          static_cast<std::uint32_t>(rate), compression == 2),
        0);
    return true;
  }

  bool Pzx(std::unique_ptr<Segment>* s) {
    if (pos >= size) return false;
    const std::size_t at = pos;
    if (size - at < 8 || Le(data + at + 4, 4) > size - at - 8) {
      Fail("block " + std::to_string(index + 1) + " at byte " + std::to_string(at) +
           " runs past the end of the file");
      return false;
    }
    const std::uint8_t* b = data + at + 8;
    const std::size_t n = Le(data + at + 4, 4);
    pos = at + 8 + n;
    if (index++ == 0) return true;  // PZXT
    if (std::memcmp(data + at, "PULS", 4) == 0) {
      *s = std::make_unique<RecordingSegment>(std::make_unique<tape::PzxPulses>(b, n), 0);
    } else if (std::memcmp(data + at, "DATA", 4) == 0 && n >= 8) {
      auto d = std::make_unique<BitsSegment>();
      const std::uint64_t count = Le(b, 4);
      d->first = count >> 31 ? Edge::kHigh : Edge::kLow;
      d->bit_count = count & 0x7FFFFFFF;
      d->tail = static_cast<std::uint32_t>(Le(b + 4, 2));
      const unsigned p0 = b[6], p1 = b[7];
      const std::size_t start = 8 + 2 * (std::size_t{p0} + p1);
      if (start > n || (d->bit_count + 7) / 8 > n - start) return true;
      d->zero.clear();
      d->one.clear();
      for (unsigned i = 0; i < p0; ++i)
        d->zero.push_back(static_cast<std::uint32_t>(Le(b + 8 + 2 * i, 2)));
      for (unsigned i = 0; i < p1; ++i)
        d->one.push_back(static_cast<std::uint32_t>(Le(b + 8 + 2 * (p0 + i), 2)));
      d->bits = b + start;
      *s = std::move(d);
    } else if (std::memcmp(data + at, "PAUS", 4) == 0 && n >= 4) {
      auto d = Pause(Le(b, 4) & 0x7FFFFFFF);
      d->first = Le(b, 4) >> 31 ? Edge::kHigh : Edge::kLow;
      d->pilot = static_cast<std::uint32_t>(d->pause);
      d->pilot_pulses = 1;
      d->pause = 0;
      *s = std::move(d);
    } else if (std::memcmp(data + at, "STOP", 4) == 0) {
      *s = Pause(kStopPause);
    }
    return true;
  }

  // Moves to the block numbered `target` from 0 after the header, walking from the start.
  void SeekTzx(std::uint64_t target) {
    pos = 10;
    index = 0;
    while (index < target && pos < size && Walked()) {
      const std::optional<std::size_t> bytes = tape::TzxBlockBytes(data, size, pos);
      if (!bytes) break;
      pos += *bytes;
      ++index;
    }
  }

  bool Tzx(std::unique_ptr<Segment>* s) {
    if (pos >= size) {
      if (!in_call || damage) return false;
      in_call = false;
      calls.clear();
      pos = call_return;
      return true;
    }
    const std::size_t at = pos;
    const std::optional<std::size_t> bytes = tape::TzxBlockBytes(data, size, at);
    if (!bytes) {
      Fail("block " + std::to_string(index + 1) + " at byte " + std::to_string(at) +
           " runs past the end of the file");
      return false;
    }
    const std::uint64_t this_block = index++;
    pos = at + *bytes;
    const std::uint8_t* b = data + at + 1;
    const std::size_t n = *bytes - 1;
    switch (data[at]) {
      case 0x10: {
        *s = Data(b + 4, n - 4, Le(b, 2) * kMs);
        break;
      }
      case 0x11: {
        auto d = std::make_unique<BitsSegment>();
        d->pilot = static_cast<std::uint32_t>(Le(b, 2));
        d->syncs = {static_cast<std::uint32_t>(Le(b + 2, 2)),
                    static_cast<std::uint32_t>(Le(b + 4, 2))};
        const auto zero = static_cast<std::uint32_t>(Le(b + 6, 2));
        const auto one = static_cast<std::uint32_t>(Le(b + 8, 2));
        d->zero = {zero, zero};
        d->one = {one, one};
        d->pilot_pulses = Le(b + 10, 2);
        const unsigned used = b[12] >= 1 && b[12] <= 8 ? b[12] : 8;
        d->pause = Le(b + 13, 2) * kMs;
        const std::size_t length = n - 18;
        d->bits = b + 18;
        d->bit_count = length == 0 ? 0 : (std::uint64_t{length} - 1) * 8 + used;
        if (length > 0 && used == 8 && Near(d->pilot, kPilot) && Near(zero, kZero) &&
            Near(one, kOne) && d->pilot_pulses >= 1000)
          d->standard = StandardBlock{b + 18, length};
        *s = std::move(d);
        break;
      }
      case 0x12: {
        auto d = std::make_unique<BitsSegment>();
        d->pilot = static_cast<std::uint32_t>(Le(b, 2));
        d->pilot_pulses = Le(b + 2, 2);
        *s = std::move(d);
        break;
      }
      case 0x13: {
        auto d = std::make_unique<BitsSegment>();
        for (unsigned i = 0; i < b[0]; ++i)
          d->syncs.push_back(static_cast<std::uint32_t>(Le(b + 1 + 2 * i, 2)));
        *s = std::move(d);
        break;
      }
      case 0x14: {
        auto d = std::make_unique<BitsSegment>();
        const auto zero = static_cast<std::uint32_t>(Le(b, 2));
        const auto one = static_cast<std::uint32_t>(Le(b + 2, 2));
        d->zero = {zero, zero};
        d->one = {one, one};
        const unsigned used = b[4] >= 1 && b[4] <= 8 ? b[4] : 8;
        d->pause = Le(b + 5, 2) * kMs;
        const std::size_t length = n - 10;
        d->bits = b + 10;
        d->bit_count = length == 0 ? 0 : (std::uint64_t{length} - 1) * 8 + used;
        *s = std::move(d);
        break;
      }
      case 0x15: {
        const auto per_sample = static_cast<unsigned>(Le(b, 2));
        if (per_sample == 0) break;
        *s = std::make_unique<RecordingSegment>(
            std::make_unique<tape::SamplePulses>(b + 8, n - 8, b[4], per_sample),
            Le(b + 2, 2) * kMs);
        break;
      }
      case 0x18: {
        if (n < 14) break;
        const std::uint64_t rate = Le(b + 6, 3);
        const unsigned compression = b[9];
        if (rate == 0 || (compression != 1 && compression != 2)) break;
        *s = std::make_unique<RecordingSegment>(
            std::make_unique<tape::CswPulses>(b + 14, n - 14, static_cast<std::uint32_t>(rate),
                                              compression == 2),
            Le(b + 4, 2) * kMs);
        break;
      }
      case 0x19: {
        auto g = std::make_unique<GeneralizedSegment>();
        if (g->Open(b + 4, n - 4)) *s = std::move(g);
        break;
      }
      case 0x20: {
        const std::uint64_t ms = Le(b, 2);
        *s = Pause(ms == 0 ? kStopPause : ms * kMs);
        break;
      }
      case 0x2A:
        *s = Pause(kStopPause);
        break;
      case 0x2B: {
        auto d = std::make_unique<BitsSegment>();
        d->first = n >= 5 && b[4] ? Edge::kHigh : Edge::kLow;
        d->pilot_pulses = 1;
        *s = std::move(d);
        break;
      }
      case 0x23: {
        const std::int64_t to =
            static_cast<std::int64_t>(this_block) + static_cast<std::int16_t>(Le(b, 2));
        if (to < 0)
          pos = size;
        else
          SeekTzx(static_cast<std::uint64_t>(to));
        break;
      }
      case 0x24:
        loop_start = pos;
        loop_count = Le(b, 2);
        break;
      case 0x25:
        if (loop_count > 1) {
          --loop_count;
          pos = loop_start;
        }
        break;
      case 0x26: {
        if (in_call) break;
        const std::size_t count = Le(b, 2);
        calls.clear();
        for (std::size_t i = count; i-- > 0;) {
          const std::int64_t to = static_cast<std::int64_t>(this_block) +
                                  static_cast<std::int16_t>(Le(b + 2 + 2 * i, 2));
          if (to >= 0) calls.push_back(static_cast<std::uint64_t>(to));
        }
        call_return = pos;
        [[fallthrough]];
      }
      case 0x27:
        if (data[at] == 0x27 && !in_call) break;
        if (calls.empty()) {
          in_call = false;
          pos = call_return;
        } else {
          in_call = true;
          SeekTzx(calls.back());
          calls.pop_back();
        }
        break;
      default:
        break;
    }
    return true;
  }

  // Takes the next pulse; false at the end of the tape.
  bool Advance() {
    while (current) {
      std::uint64_t length;
      Edge edge;
      if (budget > 0 && current->Next(&length, &edge)) {
        --budget;
        switch (edge) {
          case Edge::kToggle:
            level = !level;
            break;
          case Edge::kSame:
            break;
          case Edge::kLow:
            level = false;
            break;
          case Edge::kHigh:
            level = true;
            break;
        }
        edge_at += length;
        return true;
      }
      current = std::move(coming);
      if (budget == 0) current.reset();
      if (current) coming = NextSegment();
    }
    ended = true;
    level = false;
    return false;
  }
};

TapeSignal::TapeSignal(tape::Kind kind, const std::uint8_t* data, std::size_t size)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.kind = kind;
  m.data = data;
  m.size = size;
  // The block readers check the headers the same way; their error is the one shown.
  tape::TapeReader check(kind, data, size);
  if (kind == tape::Kind::kTzx) m.pos = 10;
  if (kind == tape::Kind::kCsw && size <= 24) m.pos = size;
}

void TapeSignal::Start() {
  Impl& m = *impl_;
  m.current = m.NextSegment();
  if (m.current) m.coming = m.NextSegment();
  if (!m.current) m.ended = true;
}

TapeSignal::~TapeSignal() = default;

bool TapeSignal::LevelAt(std::uint64_t t) {
  Impl& m = *impl_;
  while (!m.ended && m.edge_at <= t) m.Advance();
  return m.level;
}

std::uint64_t TapeSignal::NextEdge() const { return impl_->ended ? kNever : impl_->edge_at; }

bool TapeSignal::Ended() const { return impl_->ended; }

std::optional<StandardBlock> TapeSignal::ComingStandardBlock(std::uint64_t t) {
  Impl& m = *impl_;
  LevelAt(t);
  if (m.ended || !m.current) return std::nullopt;
  if (auto s = m.current->Standard()) return s;
  // In the pause or the silence before one, whose length is known.
  if (!m.coming || !m.current->Rest()) return std::nullopt;
  return m.coming->Standard();
}

std::uint64_t TapeSignal::PlayBlock() {
  Impl& m = *impl_;
  std::uint64_t end = m.edge_at;
  if (!m.current->Standard()) {
    end += *m.current->Rest();
    m.current = std::move(m.coming);
    m.coming = m.NextSegment();
  }
  end += *m.current->BeforePause();
  m.current->SkipToPause();
  m.edge_at = end;
  m.Advance();
  return end;
}

const std::optional<std::string>& TapeSignal::Damage() const { return impl_->damage; }

void TapeSignal::SetGuard(const ReadGuard* guard) { impl_->guard = guard; }

}  // namespace zxpix::emu
