#include "sources/Tape.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sources/Pulses.h"

namespace zxpix::tape {
namespace {

constexpr char kTzxSignature[] = "ZXTape!\x1a";
constexpr std::size_t kTzxHeaderBytes = 10;  // signature, major and minor version
constexpr char kPzxTag[] = "PZXT";
constexpr std::size_t kPzxBlockHeaderBytes = 8;  // tag, 32-bit size
constexpr char kCswSignature[] = "Compressed Square Wave\x1a";
constexpr std::size_t kCswSignatureBytes = sizeof kCswSignature - 1;
constexpr std::size_t kCswV1HeaderBytes = 0x20;
constexpr std::size_t kCswV2HeaderBytes = 0x34;  // before its extension
constexpr std::size_t kScreenBlockBits = kScreenBlockBytes * 8;

std::uint64_t Le(const std::uint8_t* p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

bool StartsWith(const std::uint8_t* data, std::size_t size, const char* signature) {
  const std::size_t n = std::strlen(signature);
  return size >= n && std::memcmp(data, signature, n) == 0;
}

Error Damage(std::uint64_t block, std::size_t at) {
  return Error("block " + std::to_string(block) + " at byte " + std::to_string(at) +
               " runs past the end of the file");
}

// How far to step over a TZX block: `fixed` bytes after the ID, then a length field within
// them (little-endian, `field_bytes` wide at `field_at`) times `unit` bytes more.
struct TzxShape {
  std::uint8_t id;
  std::uint8_t fixed;
  std::uint8_t field_at;
  std::uint8_t field_bytes;
  std::uint8_t unit;
};

constexpr TzxShape kTzxShapes[] = {
    {0x10, 4, 2, 2, 1},    // pause, length, data
    {0x11, 18, 15, 3, 1},  // timings, used bits, pause, length, data
    {0x12, 4, 0, 0, 0},    // pulse length, count
    {0x13, 1, 0, 1, 2},    // count, pulse lengths
    {0x14, 10, 7, 3, 1},   // bit pulses, used bits, pause, length, data
    {0x15, 8, 5, 3, 1},    // T-states a sample, pause, used bits, length, samples
    {0x20, 2, 0, 0, 0},    // pause
    {0x21, 1, 0, 1, 1},    // group name
    {0x22, 0, 0, 0, 0},    // group end
    {0x23, 2, 0, 0, 0},    // jump
    {0x24, 2, 0, 0, 0},    // loop start
    {0x25, 0, 0, 0, 0},    // loop end
    {0x26, 2, 0, 2, 2},    // call sequence: count, offsets
    {0x27, 0, 0, 0, 0},    // return
    {0x28, 2, 0, 2, 1},    // select: length, selections
    {0x30, 1, 0, 1, 1},    // text
    {0x31, 2, 1, 1, 1},    // message: time, length, text
    {0x32, 2, 0, 2, 1},    // archive info
    {0x33, 1, 0, 1, 3},    // hardware: count, 3 bytes each
    {0x34, 8, 0, 0, 0},    // emulation info (old)
    {0x35, 20, 16, 4, 1},  // custom info: 16-byte name, length, data
    {0x40, 4, 1, 3, 1},    // snapshot (old): type, length, data
    {0x5A, 9, 0, 0, 0},    // glue: "XTape!", 0x1A, version
};

TzxShape ShapeOf(std::uint8_t id) {
  for (const TzxShape& shape : kTzxShapes)
    if (shape.id == id) return shape;
  // 0x16, 0x17 (old), 0x18, 0x19, 0x2A, 0x2B and every ID not known: a 32-bit length, as the
  // format has every later block begin.
  return {id, 4, 0, 4, 1};
}

// Lower-case extension of the last path component, without the dot.
std::string Extension(std::string_view name) {
  const std::size_t dot = name.find_last_of("./\\");
  if (dot == std::string_view::npos || name[dot] != '.') return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

std::optional<Kind> KindOf(std::string_view name, const std::uint8_t* data, std::size_t size) {
  if (StartsWith(data, size, kTzxSignature)) return Kind::kTzx;
  if (StartsWith(data, size, kPzxTag)) return Kind::kPzx;
  if (StartsWith(data, size, kCswSignature)) return Kind::kCsw;
  const std::string ext = Extension(name);
  if (ext == "tap") return Kind::kTap;
  if (ext == "tzx") return Kind::kTzx;
  if (ext == "pzx") return Kind::kPzx;
  if (ext == "csw") return Kind::kCsw;
  return std::nullopt;
}

struct TapeReader::Impl {
  Impl(Kind k, const std::uint8_t* d, std::size_t n) : kind(k), data(d), size(n) {}

  Kind kind;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;      // of the next block: TAP its length, TZX its ID, PZX its tag
  std::uint64_t block = 0;  // blocks walked so far
  // The recording being decoded and the block that holds it; CSW numbers its decoded blocks.
  std::unique_ptr<PulseSource> recording;
  std::uint64_t recording_block = 0;
  PulseDecoder decoder;
  const ReadGuard* guard = nullptr;

  using Screen = std::array<std::uint8_t, kScreenBytes>;

  // `block_data` is flag, screen, checksum.
  static void Hand(const std::uint8_t* block_data, std::uint64_t number, Screen* screen,
                   std::string* origin) {
    std::memcpy(screen->data(), block_data + 1, kScreenBytes);
    *origin = "block " + std::to_string(number);
  }

  void Record(std::unique_ptr<PulseSource> source) {
    recording = std::move(source);
    recording_block = block;
    decoder.Start(recording.get());
  }

  bool FromRecording(Screen* screen, std::string* origin) {
    std::size_t bytes;
    while (decoder.NextBlock(&bytes)) {
      if (kind == Kind::kCsw) recording_block = ++block;
      if (bytes == kScreenBlockBytes) {
        Hand(decoder.Data(), recording_block, screen, origin);
        return true;
      }
    }
    decoder.Start(nullptr);
    recording.reset();
    return false;
  }

  void OpenTzx() {
    if (!StartsWith(data, size, kTzxSignature)) throw Error("not a TZX file: no ZXTape! signature");
    if (size < kTzxHeaderBytes) throw Error("the TZX header runs past the end of the file");
    pos = kTzxHeaderBytes;
  }

  void OpenPzx() {
    if (!StartsWith(data, size, kPzxTag)) throw Error("not a PZX file: no PZXT header");
    if (size < kPzxBlockHeaderBytes || Le(data + 4, 4) > size - kPzxBlockHeaderBytes)
      throw Error("the PZX header runs past the end of the file");
    pos = kPzxBlockHeaderBytes + Le(data + 4, 4);
  }

  void OpenCsw() {
    if (!StartsWith(data, size, kCswSignature))
      throw Error("not a CSW file: no Compressed Square Wave signature");
    if (size <= kCswSignatureBytes) throw Error("the CSW header runs past the end of the file");
    const unsigned major = data[kCswSignatureBytes];
    std::size_t start;
    std::uint64_t rate;
    unsigned compression;
    if (major == 1) {
      start = kCswV1HeaderBytes;
      if (size < start) throw Error("the CSW header runs past the end of the file");
      rate = Le(data + 0x19, 2);
      compression = data[0x1B];
    } else if (major == 2) {
      if (size < kCswV2HeaderBytes) throw Error("the CSW header runs past the end of the file");
      start = kCswV2HeaderBytes + data[0x23];  // and its extension
      if (size < start) throw Error("the CSW header runs past the end of the file");
      rate = Le(data + 0x19, 4);
      compression = data[0x21];
    } else {
      throw Error("CSW version " + std::to_string(major) + " is not read");
    }
    if (compression != 1 && compression != 2)
      throw Error("CSW compression type " + std::to_string(compression) + " is not read");
    if (compression == 2 && major == 1) throw Error("CSW version 1 has no Z-RLE compression");
    if (rate == 0) throw Error("the CSW sample rate is 0");
    Record(std::make_unique<CswPulses>(data + start, size - start, static_cast<std::uint32_t>(rate),
                                       compression == 2));
    pos = size;
  }

  // Asks the guard every few thousand blocks: millions of empty ones take a while.
  void Checkpoint() {
    if (guard && (block & 0xFFF) == 0) guard->Check();
  }

  bool NextTap(Screen* screen, std::string* origin) {
    while (pos < size) {
      Checkpoint();
      const std::size_t at = pos;
      if (size - at < 2 || Le(data + at, 2) > size - at - 2) throw Damage(block + 1, at);
      const std::size_t length = Le(data + at, 2);
      pos = at + 2 + length;
      ++block;
      if (length == kScreenBlockBytes) {
        Hand(data + at + 2, block, screen, origin);
        return true;
      }
    }
    return false;
  }

  // Walks one TZX block; true when it is a screen, with `recording` set when it is a recording.
  bool StepTzx(Screen* screen, std::string* origin) {
    const std::size_t at = pos;
    const std::uint8_t id = data[at];
    const std::uint8_t* body = data + at + 1;
    const std::size_t rest = size - at - 1;
    const TzxShape shape = ShapeOf(id);
    if (shape.fixed > rest) throw Damage(block + 1, at);
    const std::uint64_t length = Le(body + shape.field_at, shape.field_bytes);
    // At most 2^32 * 3: no overflow in 64 bits.
    if (length * shape.unit > rest - shape.fixed) throw Damage(block + 1, at);
    const std::size_t total = shape.fixed + static_cast<std::size_t>(length * shape.unit);
    pos = at + 1 + total;
    ++block;
    switch (id) {
      case 0x10:
      case 0x11:
      case 0x14:
        if (length != kScreenBlockBytes) return false;
        Hand(body + shape.fixed, block, screen, origin);
        return true;
      case 0x15:
        if (Le(body, 2) != 0)
          Record(std::make_unique<SamplePulses>(body + 8, static_cast<std::size_t>(length), body[4],
                                                static_cast<unsigned>(Le(body, 2))));
        return false;
      case 0x18: {
        // Pause, 24-bit sample rate, compression, pulse count, then the CSW data.
        if (length < 10) return false;
        const std::uint8_t* csw = body + 4;
        const std::uint64_t rate = Le(csw + 2, 3);
        const unsigned compression = csw[5];
        if (rate == 0 || (compression != 1 && compression != 2)) return false;
        Record(std::make_unique<CswPulses>(csw + 10, static_cast<std::size_t>(length) - 10,
                                           static_cast<std::uint32_t>(rate), compression == 2));
        return false;
      }
      case 0x19:
        return GeneralizedScreen(body + 4, static_cast<std::size_t>(length), screen, origin);
      default:
        return false;
    }
  }

  // TZX block 0x19 after its length. Its data stream is read as the bits themselves when its
  // alphabet has two symbols, symbol 0 standing for bit 0; other alphabets give no screen.
  bool GeneralizedScreen(const std::uint8_t* b, std::size_t n, Screen* screen,
                         std::string* origin) {
    // Pause, pilot symbols, pulses and alphabet size, data symbols, pulses and alphabet size.
    constexpr std::size_t kFixed = 14;
    if (n < kFixed) return false;
    const std::uint64_t pilot_symbols = Le(b + 2, 4);
    const unsigned pilot_pulses = b[6];
    const unsigned pilot_alphabet = b[7] == 0 ? 256 : b[7];
    const std::uint64_t data_symbols = Le(b + 8, 4);
    const unsigned data_pulses = b[12];
    const unsigned data_alphabet = b[13] == 0 ? 256 : b[13];
    if (data_alphabet != 2 || data_symbols != kScreenBlockBits) return false;
    std::uint64_t at = kFixed;
    if (pilot_symbols > 0) at += pilot_alphabet * (1 + 2 * std::uint64_t{pilot_pulses});
    at += 3 * pilot_symbols;  // symbol, 16-bit repeat count
    at += data_alphabet * (1 + 2 * std::uint64_t{data_pulses});
    if (at > n || n - at < kScreenBlockBytes) return false;
    Hand(b + at, block, screen, origin);
    return true;
  }

  bool StepPzx(Screen* screen, std::string* origin) {
    const std::size_t at = pos;
    if (size - at < kPzxBlockHeaderBytes || Le(data + at + 4, 4) > size - at - kPzxBlockHeaderBytes)
      throw Damage(block + 1, at);
    const std::uint8_t* body = data + at + kPzxBlockHeaderBytes;
    const std::size_t n = Le(data + at + 4, 4);
    pos = at + kPzxBlockHeaderBytes + n;
    ++block;
    if (std::memcmp(data + at, "PULS", 4) == 0) {
      Record(std::make_unique<PzxPulses>(body, n));
      return false;
    }
    if (std::memcmp(data + at, "DATA", 4) != 0 || n < 8) return false;
    // Bit count (bit 31 the initial level), tail pulse, pulses of bit 0 and of bit 1, their
    // lengths, then the bits.
    const std::uint64_t bits = Le(body, 4) & 0x7FFFFFFF;
    const std::size_t start = 8 + 2 * (std::size_t{body[6]} + body[7]);
    if (bits != kScreenBlockBits || start > n || n - start < kScreenBlockBytes) return false;
    Hand(body + start, block, screen, origin);
    return true;
  }
};

TapeReader::TapeReader(Kind kind, const std::uint8_t* data, std::size_t size)
    : impl_(std::make_unique<Impl>(kind, data, size)) {
  switch (kind) {
    case Kind::kTap:
      break;
    case Kind::kTzx:
      impl_->OpenTzx();
      break;
    case Kind::kPzx:
      impl_->OpenPzx();
      break;
    case Kind::kCsw:
      impl_->OpenCsw();
      break;
  }
}

TapeReader::~TapeReader() = default;

void TapeReader::SetGuard(const ReadGuard* guard) {
  impl_->guard = guard;
  impl_->decoder.SetGuard(guard);
}

bool TapeReader::Next(std::array<std::uint8_t, kScreenBytes>* screen, std::string* origin) {
  Impl& m = *impl_;
  if (m.kind == Kind::kTap) return m.NextTap(screen, origin);
  for (;;) {
    if (m.recording && m.FromRecording(screen, origin)) return true;
    if (m.pos >= m.size) return false;
    m.Checkpoint();
    if (m.kind == Kind::kTzx ? m.StepTzx(screen, origin) : m.StepPzx(screen, origin)) return true;
  }
}

}  // namespace zxpix::tape
