#pragma once

// Pulse recordings and the blocks around them, made here from our own bytes for the tape
// reader's tests: a small encoder writes each data block as a loader would hear it (pilot, two
// sync pulses, two pulses a bit, a pause), and the writers below store those pulses as CSW,
// TZX and PZX do.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container_builders.h"

namespace zxpix::test::build {

using Pulses = std::vector<std::uint32_t>;  // lengths in T-states of the 3.5 MHz clock

inline void Put32(Bytes& b, std::uint64_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, (v >> 16) & 0xFFFF);
}

struct Timing {
  unsigned pilot, pilot_pulses, sync1, sync2, zero, one;
};
inline constexpr Timing kStandardTiming{2168, 3223, 667, 735, 855, 1710};
// A turbo loader's: twice the bit rate after a shorter, quicker pilot, so that its bits are
// shorter against its pilot (a 0 pulse 0.27 pilot pulses, against the standard 0.39).
inline constexpr Timing kTurboTiming{1600, 1500, 450, 500, 430, 860};

inline constexpr std::uint32_t kSecond = 3500000;

// Appends one data block: pilot, sync, the bits of `data` (most significant first) as two
// pulses each, then `pause` T-states of silence; with none, the next pilot follows the last bit.
inline void Encode(Pulses& p, const Bytes& data, const Timing& t, std::uint32_t pause = kSecond) {
  p.insert(p.end(), t.pilot_pulses, t.pilot);
  p.push_back(t.sync1);
  p.push_back(t.sync2);
  for (std::uint8_t byte : data)
    for (int i = 7; i >= 0; --i) p.insert(p.end(), 2, (byte >> i) & 1 ? t.one : t.zero);
  if (pause != 0) p.push_back(pause);
}

// Pseudo-random pulses from 150 to 4000 T-states, with no tone in them.
inline Pulses Noise(std::size_t count, std::uint32_t seed = 1) {
  Pulses p;
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245 + 12345;
    p.push_back(150 + (seed >> 8) % 3850);
  }
  return p;
}

// Moves each pulse shorter than a second by up to `percent` either way, pseudo-randomly, as
// a worn tape and its player would.
inline void Jitter(Pulses& p, int percent, std::uint32_t seed = 7) {
  for (std::uint32_t& length : p) {
    if (length >= kSecond) continue;
    seed = seed * 1103515245 + 12345;
    const int change = static_cast<int>((seed >> 8) % (2 * percent + 1)) - percent;
    length = length * (100 + change) / 100;
  }
}

// The length of each pulse in samples of `per` per `t_states` T-states, each edge rounded to
// its nearest sample so that the rounding never builds up.
inline std::vector<std::uint64_t> Samples(const Pulses& p, std::uint64_t per,
                                          std::uint64_t t_states) {
  std::vector<std::uint64_t> out;
  std::uint64_t time = 0;
  std::uint64_t last_edge = 0;
  for (std::uint32_t length : p) {
    time += length;
    const std::uint64_t edge = (time * per + t_states / 2) / t_states;
    out.push_back(edge - last_edge);
    last_edge = edge;
  }
  return out;
}

// RLE: a byte per pulse in samples, or 0 and 32 bits.
inline Bytes CswRle(const Pulses& p, std::uint32_t rate) {
  Bytes out;
  for (std::uint64_t n : Samples(p, rate, kSecond)) {
    if (n > 0 && n < 256) {
      out.push_back(static_cast<std::uint8_t>(n));
    } else {
      out.push_back(0);
      Put32(out, n);
    }
  }
  return out;
}

inline Bytes Zlib(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  compress2(out.data(), &size, data.data(), data.size(), 9);
  out.resize(size);
  return out;
}

inline Bytes CswSignature(std::uint8_t major, std::uint8_t minor) {
  Bytes b = Text("Compressed Square Wave");
  b.insert(b.end(), {0x1A, major, minor});
  return b;
}

inline Bytes CswV1(const Pulses& p, std::uint32_t rate) {
  Bytes b = CswSignature(1, 1);
  Put16(b, rate);
  b.insert(b.end(), {1, 0, 0, 0, 0});  // RLE, flags, reserved
  Append(b, CswRle(p, rate));
  return b;
}

// With a header extension of 3 bytes, which the data follows.
inline Bytes CswV2(const Pulses& p, std::uint32_t rate, bool z_rle) {
  Bytes b = CswSignature(2, 0);
  Put32(b, rate);
  Put32(b, p.size());
  b.insert(b.end(), {static_cast<std::uint8_t>(z_rle ? 2 : 1), 0, 3});
  std::string app = "zxpix tests";
  app.resize(16, '\0');
  Append(b, Text(app));
  b.insert(b.end(), {0xEE, 0xEE, 0xEE});
  const Bytes rle = CswRle(p, rate);
  Append(b, z_rle ? Zlib(rle) : rle);
  return b;
}

// TZX block 0x15: one bit a sample, the first pulse low.
inline Bytes TzxDirect(const Pulses& p, unsigned t_states_per_sample) {
  Bytes samples;
  unsigned level = 0;
  std::uint64_t bits = 0;
  for (std::uint64_t n : Samples(p, 1, t_states_per_sample)) {
    for (std::uint64_t i = 0; i < n; ++i, ++bits) {
      if (bits % 8 == 0) samples.push_back(0);
      samples.back() |= level << (7 - bits % 8);
    }
    level ^= 1;
  }
  Bytes b{0x15};
  Put16(b, t_states_per_sample);
  Put16(b, 1000);
  b.push_back(static_cast<std::uint8_t>(bits % 8 == 0 ? 8 : bits % 8));
  Put24(b, static_cast<unsigned>(samples.size()));
  Append(b, samples);
  return b;
}

// TZX block 0x18.
inline Bytes TzxCsw(const Pulses& p, std::uint32_t rate, bool z_rle) {
  const Bytes rle = CswRle(p, rate);
  const Bytes data = z_rle ? Zlib(rle) : rle;
  Bytes b{0x18};
  Put32(b, 10 + data.size());
  Put16(b, 1000);
  Put24(b, rate);
  b.push_back(z_rle ? 2 : 1);
  Put32(b, p.size());
  Append(b, data);
  return b;
}

// TZX block 0x19 at the standard timing: 3223 pilot pulses and the sync pair as two runs of
// symbols, then a data alphabet of `alphabet` symbols (symbol s two pulses of 855 (s + 1)
// T-states) and the data stream as given.
inline Bytes TzxGeneralized(const Bytes& stream, std::uint32_t symbols, unsigned alphabet) {
  Bytes body;
  Put16(body, 1000);
  Put32(body, 2);  // pilot-and-sync symbols in the stream
  body.push_back(2);
  body.push_back(2);  // pilot alphabet: pilot pulse, sync pair
  Put32(body, symbols);
  body.push_back(2);
  body.push_back(static_cast<std::uint8_t>(alphabet));
  body.push_back(0);  // symbol 0: one pilot pulse (a 0 ends it early)
  Put16(body, 2168);
  Put16(body, 0);
  body.push_back(0);  // symbol 1: the sync pair
  Put16(body, 667);
  Put16(body, 735);
  body.push_back(0);  // pilot: 3223 of symbol 0, then one sync symbol
  Put16(body, 3223);
  body.push_back(1);
  Put16(body, 1);
  for (unsigned s = 0; s < alphabet; ++s) {
    body.push_back(0);
    Put16(body, 855 * (s + 1));
    Put16(body, 855 * (s + 1));
  }
  Append(body, stream);
  Bytes b{0x19};
  Put32(b, body.size());
  Append(b, body);
  return b;
}

inline Bytes PzxBlock(const char* tag, const Bytes& body) {
  Bytes b = Text(std::string(tag, 4));
  Put32(b, body.size());
  Append(b, body);
  return b;
}
inline Bytes PzxHeader() { return PzxBlock("PZXT", {1, 0, 'z', 'x', 'p', 'i', 'x', 0}); }

// Equal pulses in a row as one repeat count; lengths of 0x8000 and over in two words.
inline Bytes PzxPulses(const Pulses& p) {
  Bytes body;
  for (std::size_t i = 0; i < p.size();) {
    std::size_t run = 1;
    while (i + run < p.size() && p[i + run] == p[i] && run < 0x7FFF) ++run;
    if (run > 1) Put16(body, 0x8000 | static_cast<unsigned>(run));
    if (p[i] < 0x8000) {
      Put16(body, p[i]);
    } else {
      Put16(body, 0x8000 | p[i] >> 16);
      Put16(body, p[i] & 0xFFFF);
    }
    i += run;
  }
  return PzxBlock("PULS", body);
}

// The bits of `data`, each bit two pulses of the standard loader.
inline Bytes PzxData(const Bytes& data) {
  Bytes body;
  Put32(body, data.size() * 8);
  Put16(body, 945);  // tail pulse
  body.insert(body.end(), {2, 2});
  for (unsigned pulse : {855u, 855u, 1710u, 1710u}) Put16(body, pulse);
  Append(body, data);
  return PzxBlock("DATA", body);
}

// BASIC loaders for the emulated machine's tapes.
// BASIC: a number as a line holds it, its digits then 0x0E and its five-byte integer form.
inline Bytes Number(unsigned n) {
  Bytes b = Text(std::to_string(n));
  b.insert(b.end(),
           {0x0E, 0, 0, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8), 0});
  return b;
}
inline constexpr std::uint8_t kLoad = 0xEF, kScreenToken = 0xAA, kCode = 0xAF, kRandomize = 0xF9,
                              kUsr = 0xC0, kPause = 0xF2;

// The program header and the program: line 10 holding `line`, run from line 10.
inline std::vector<Bytes> Program(const Bytes& line) {
  Bytes program{0x00, 0x0A};
  Put16(program, static_cast<unsigned>(line.size() + 1));
  Append(program, line);
  program.push_back(0x0D);
  Bytes h{0};
  Append(h, Text("loader    "));
  Put16(h, static_cast<unsigned>(program.size()));
  Put16(h, 10);
  Put16(h, static_cast<unsigned>(program.size()));
  return {TapeData(0x00, h), TapeData(0xFF, program)};
}

// LOAD ""CODE (count times), then RANDOMIZE USR `usr` (0: none), then PAUSE 0.
inline Bytes LoadCode(int count, unsigned usr) {
  Bytes line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) line.push_back(':');
    line.insert(line.end(), {kLoad, '"', '"', kCode});
  }
  if (usr != 0) {
    line.insert(line.end(), {':', kRandomize, kUsr});
    Append(line, Number(usr));
  }
  line.insert(line.end(), {':', kPause});
  Append(line, Number(0));
  return line;
}

// A loading screen of runs and noise over colours: a picture by the machine's measure.
inline Screen LoadingScreen(unsigned seed) {
  Screen s;
  for (std::size_t i = 0; i < kScreenBytes; ++i) {
    seed = seed * 1103515245 + 12345;
    // Runs of equal bytes, so that the unpacker has something to do.
    s[i] = i < 6144 ? static_cast<std::uint8_t>((seed >> 16) % 7 < 4 ? (i / 37) * 13 : seed >> 24)
                    : static_cast<std::uint8_t>(0x38 ^ ((i / 7) % 64));
  }
  return s;
}

// A tape that only a machine shows the screen of: LOAD ""CODE of the screen and 256 bytes more
// (into the printer buffer), so that no block holds exactly a screen.
inline Bytes ScreenInALongerBlock(const Screen& s) {
  std::vector<Bytes> b = Program(LoadCode(1, 0));
  Bytes data(s.begin(), s.end());
  data.resize(kScreenBytes + 256, 0);
  b.push_back(CodeHeader("longer", static_cast<unsigned>(data.size())));
  b.push_back(TapeData(0xFF, data));
  return Tap(b);
}

}  // namespace zxpix::test::build
