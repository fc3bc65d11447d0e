#include "sources/Pulses.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>

#include "sources/Limits.h"

namespace zxpix::tape {
namespace {

// Pulses saturate at about 87 hours, so that the sums and products below never overflow.
constexpr std::uint64_t kLongest = std::uint64_t{1} << 40;
// A pilot tone lies between about 35 Hz and 6 kHz; outside it, a run of equal pulses is a
// pause or noise, and the sums below stay far from overflow.
constexpr std::uint64_t kShortestPilot = 300;
constexpr std::uint64_t kLongestPilot = 50000;
// The pilot's mean is taken over its first pulses; a tone lasts seconds.
constexpr unsigned kPilotMeanPulses = 1024;
// Whatever the drift of the bits' classes, a pulse longer than this is a pause.
constexpr std::uint64_t kLongestBitPulse = 3 * kLongestPilot;

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return std::min(kLongest, a + std::min(b, kLongest));
}

}  // namespace

struct CswPulses::Inflater {
  z_stream z{};
  bool ended = false;
  std::uint64_t produced = 0;  // bytes inflated so far
  std::size_t at = 0;          // next byte of `out` to hand out
  std::size_t filled = 0;
  std::array<std::uint8_t, 16384> out;
};

CswPulses::CswPulses(const std::uint8_t* data, std::size_t size, std::uint32_t sample_rate,
                     bool zlib)
    : data_(data), size_(size), rate_(sample_rate) {
  if (!zlib) return;
  inflater_ = std::make_unique<Inflater>();
  if (inflateInit(&inflater_->z) != Z_OK) inflater_->ended = true;
}

CswPulses::~CswPulses() {
  if (inflater_ && !inflater_->ended) inflateEnd(&inflater_->z);
}

bool CswPulses::NextByte(std::uint8_t* byte) {
  if (!inflater_) {
    if (pos_ >= size_) return false;
    *byte = data_[pos_++];
    return true;
  }
  Inflater& f = *inflater_;
  while (f.at == f.filled) {
    if (f.ended) return false;
    if (f.produced >= kMaxEntryBytes) {
      end_ = End::kLimit;
      return false;
    }
    if (f.z.avail_in == 0 && pos_ < size_) {
      // avail_in is 32 bits wide; larger inputs go in by pieces.
      const std::size_t piece = std::min<std::size_t>(size_ - pos_, UINT_MAX);
      f.z.next_in = const_cast<Bytef*>(data_ + pos_);
      f.z.avail_in = static_cast<uInt>(piece);
      pos_ += piece;
    }
    f.z.next_out = f.out.data();
    f.z.avail_out = static_cast<uInt>(f.out.size());
    const int status = inflate(&f.z, Z_NO_FLUSH);
    f.at = 0;
    f.filled = f.out.size() - f.z.avail_out;
    f.produced += f.filled;
    const bool starved = f.filled == 0 && f.z.avail_in == 0 && pos_ >= size_;
    if (status != Z_OK || starved) {
      // Z_BUF_ERROR: no progress, which with all the input given means the stream was cut.
      if (status == Z_STREAM_END)
        end_ = End::kWhole;
      else if (status == Z_OK || (status == Z_BUF_ERROR && starved))
        end_ = End::kCut;
      else
        end_ = End::kDamaged;
      inflateEnd(&f.z);
      f.ended = true;
    }
  }
  *byte = f.out[f.at++];
  return true;
}

bool CswPulses::Next(std::uint64_t* t_states) {
  std::uint8_t byte;
  if (!NextByte(&byte)) return false;
  std::uint64_t samples = byte;
  if (byte == 0) {
    samples = 0;
    for (int i = 0; i < 4; ++i) {
      if (!NextByte(&byte)) {
        if (end_ == End::kWhole) end_ = End::kCut;  // inside a long pulse's count
        return false;
      }
      samples |= std::uint64_t{byte} << (8 * i);
    }
  }
  // At most 2^32 samples times 3.5 million: well inside 64 bits.
  *t_states = (samples * kTStatesPerSecond + rate_ / 2) / rate_;
  return true;
}

SamplePulses::SamplePulses(const std::uint8_t* data, std::size_t size, unsigned used_bits,
                           unsigned t_states_per_sample)
    : data_(data), bits_(0), t_states_per_sample_(t_states_per_sample) {
  if (used_bits < 1 || used_bits > 8) used_bits = 8;
  if (size > 0) bits_ = (std::uint64_t{size} - 1) * 8 + used_bits;
}

bool SamplePulses::Next(std::uint64_t* t_states) {
  if (next_ >= bits_) return false;
  auto bit = [this](std::uint64_t i) { return (data_[i / 8] >> (7 - i % 8)) & 1u; };
  const unsigned level = bit(next_);
  const std::uint8_t whole = level ? 0xFF : 0x00;
  std::uint64_t run = 0;
  while (next_ < bits_) {
    // Silence is long: whole bytes of one level are taken at once.
    if (next_ % 8 == 0 && bits_ - next_ >= 8 && data_[next_ / 8] == whole) {
      next_ += 8;
      run += 8;
      continue;
    }
    if (bit(next_) != level) break;
    ++next_;
    ++run;
  }
  *t_states = run * t_states_per_sample_;
  return true;
}

bool PzxPulses::Word(std::uint32_t* word) {
  if (size_ - pos_ < 2) return false;
  *word = data_[pos_] | data_[pos_ + 1] << 8;
  pos_ += 2;
  return true;
}

bool PzxPulses::Next(std::uint64_t* t_states) {
  while (repeats_ == 0) {
    std::uint32_t count = 1;
    std::uint32_t duration;
    if (!Word(&duration)) return false;
    if (duration > 0x8000) {
      count = duration & 0x7FFF;
      if (!Word(&duration)) return false;
    }
    if (duration >= 0x8000) {
      std::uint32_t low;
      if (!Word(&low)) return false;
      duration = (duration & 0x7FFF) << 16 | low;
    }
    duration_ = duration;
    repeats_ = count;
  }
  --repeats_;
  *t_states = duration_;
  return true;
}

void PulseDecoder::Start(PulseSource* source) {
  source_ = source;
  has_peek_ = false;
  inside_block_ = false;
  tone_ = {};
}

bool PulseDecoder::Raw(std::uint64_t* t_states) {
  if (has_peek_) {
    has_peek_ = false;
    *t_states = peek_;
    return true;
  }
  if (source_ == nullptr) return false;
  if (budget_ == 0) {
    out_of_pulses_ = true;
    return false;
  }
  if (!source_->Next(t_states)) return false;
  // Hours of recording take seconds to decode.
  if ((--budget_ & 0xFFFF) == 0 && guard_) guard_->Check();
  return true;
}

// A pulse of length 0 leaves the level as it was, so the pulses on either side of it are one.
bool PulseDecoder::Pulse(std::uint64_t* t_states) {
  for (;;) {
    std::uint64_t total;
    if (!Raw(&total)) return false;
    std::uint64_t next;
    while (Raw(&next)) {
      if (next != 0) {
        peek_ = next;
        has_peek_ = true;
        break;
      }
      if (!Raw(&next)) break;
      total = SaturatingAdd(total, next);
    }
    if (total != 0) {
      *t_states = std::min(total, kLongest);
      return true;
    }
  }
}

bool PulseDecoder::Tone::Fits(std::uint64_t pulse) const {
  const std::uint64_t mean = Mean();
  return pulse * 5 >= mean * 4 && pulse * 4 <= mean * 5;
}

void PulseDecoder::Tone::Add(std::uint64_t pulse) {
  if (run > 0 && Fits(pulse)) {
    ++run;
    if (counted < kPilotMeanPulses) {
      sum += pulse;
      ++counted;
    }
    return;
  }
  *this = {};
  if (pulse >= kShortestPilot && pulse <= kLongestPilot) {
    run = 1;
    sum = pulse;
    counted = 1;
  }
}

bool PulseDecoder::FindPilot(std::uint64_t* pilot) {
  std::uint64_t pulse;
  for (;;) {
    if (!Pulse(&pulse)) {
      if (tone_.run >= kMinPilotPulses && !out_of_pulses_) inside_block_ = true;
      tone_ = {};
      return false;
    }
    if (tone_.run >= kMinPilotPulses && pulse * 5 < tone_.Mean() * 4) {
      const std::uint64_t mean = tone_.Mean();
      tone_ = {};
      std::uint64_t second;
      if (!Pulse(&second)) {
        if (!out_of_pulses_) inside_block_ = true;
        return false;
      }
      if (second * 5 < mean * 4) {
        *pilot = mean;
        return true;
      }
      pulse = second;
    }
    tone_.Add(pulse);
  }
}

std::size_t PulseDecoder::ReadBits(std::uint64_t pilot) {
  std::size_t bytes = 0;
  unsigned bits = 0;  // in `byte`, most significant first
  unsigned byte = 0;
  unsigned check = 0;  // the XOR of the bytes, which is 0 over a whole block of the ROM's loader
  auto put = [&](unsigned bit) {
    byte = byte << 1 | bit;
    if (++bits < 8) return;
    if (bytes < data_.size()) data_[bytes] = static_cast<std::uint8_t>(byte);
    ++bytes;
    check ^= byte;
    bits = 0;
    byte = 0;
  };

  // Pair lengths: `first` is the class of the first bits until the other class shows.
  std::uint64_t first = 0;
  unsigned first_bit = 0;  // as guessed
  std::uint64_t zero = 0;
  std::uint64_t one = 0;
  auto not_a_bit = [&](std::uint64_t pulse) {
    if (pulse > kLongestBitPulse) return true;
    if (one != 0) return pulse * 4 > one * 5 || pulse * 6 < zero;  // 2.5 one pulses, a third
    if (first != 0) return pulse * 2 > first * 3;                  // 3 pulses of the first
    return pulse > pilot * 3;
  };

  // Pairs in a row too long for a 1, which may be the next block's pilot tone begun with no
  // pause after this block (a standard pilot pair is only 1.27 one pairs long, and a pulse at
  // 22 kHz may be 8% off): the 1 they are measured against, the bytes whole before them, a
  // pair that fell short among them, and the tone they make. They are looked for once the 1 has
  // followed 16 pairs and settled: a header named in spaces holds only about 20.
  unsigned ones_seen = 0;
  unsigned long_pairs = 0;
  std::uint64_t one_before = 0;
  std::size_t bytes_before = 0;
  bool missed = false;
  Tone next;

  bool ran_out = false;
  for (;;) {
    std::uint64_t a;
    if (!Pulse(&a)) {
      ran_out = true;
      break;
    }
    if (not_a_bit(a)) break;
    std::uint64_t b;
    // A bit whose second pulse runs into the pause is still read from its first.
    const bool got_b = Pulse(&b);
    ran_out = !got_b;
    const bool last = !got_b || not_a_bit(b);
    const std::uint64_t pair = last ? 2 * a : a + b;
    unsigned bit;
    if (one != 0) {
      bit = pair * 2 > zero + one;
      if (ones_seen >= 16) {
        if (long_pairs == 0) one_before = one;
        if (pair * 100 > one_before * 112) {
          if (long_pairs++ == 0) {
            bytes_before = bytes;
            next = {};
          }
          missed = false;
        } else if (long_pairs > 0 && bit && !missed) {
          missed = true;
        } else {
          long_pairs = 0;
        }
        if (long_pairs > 0) {
          next.Add(a);
          if (!last) next.Add(b);
        }
        // 16 pairs of a tone are past any jitter, and well inside the shortest pilot.
        if (long_pairs >= 16 && next.run >= 24) {
          tone_ = next;
          return bytes_before;
        }
      }
      ones_seen += bit;
      // Follow drift: each new pair moves its class by an eighth.
      std::uint64_t& mean = bit ? one : zero;
      mean = (mean * 7 + pair) / 8;
    } else if (first == 0) {
      first = pair;
      // The standard loader's pairs are 0.79 and 1.58 pilot pulses long: guess by the middle.
      first_bit = pair * 100 > pilot * 118;
      bit = first_bit;
    } else if (pair * 5 > first * 7 || pair * 7 < first * 5) {
      const unsigned first_is = pair < first;
      if (first_is != first_bit) {
        for (std::size_t i = 0; i < std::min(bytes, data_.size()); ++i) data_[i] ^= 0xFF;
        byte ^= (1u << bits) - 1;
        if (bytes % 2) check ^= 0xFF;
      }
      zero = first_is ? pair : first;
      one = first_is ? first : pair;
      bit = !first_is;
    } else {
      first = (first * 7 + pair) / 8;
      bit = first_bit;
    }
    put(bit);
    if (last) break;
  }
  // Whole bytes that check out are the whole block, whatever stray bits a last short pulse made.
  if (ran_out && !out_of_pulses_ && (check != 0 || bytes == 0)) inside_block_ = true;
  return bytes;
}

bool PulseDecoder::NextBlock(std::size_t* bytes) {
  std::uint64_t pilot;
  while (FindPilot(&pilot)) {
    *bytes = ReadBits(pilot);
    if (*bytes > 0) return true;
  }
  return false;
}

}  // namespace zxpix::tape
