#include "sources/Tape.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sources/FileKinds.h"
#include "sources/Pulses.h"
#include "zx/Files.h"
#include "zx/ScreenCheck.h"

namespace zxpix::tape {
namespace {

constexpr std::string_view kTzxSignature = SignatureOf(FileKind::kTzx);
constexpr std::size_t kTzxHeaderBytes = 10;  // signature, major and minor version
constexpr std::string_view kPzxTag = SignatureOf(FileKind::kPzx);
constexpr std::size_t kPzxBlockHeaderBytes = 8;  // tag, 32-bit size
constexpr std::string_view kCswSignature = SignatureOf(FileKind::kCsw);
constexpr std::size_t kCswSignatureBytes = kCswSignature.size();
constexpr std::size_t kCswV1HeaderBytes = 0x20;
constexpr std::size_t kCswV2HeaderBytes = 0x34;  // before its extension

std::uint64_t Le(const std::uint8_t* p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

std::string Place(std::uint64_t block, std::size_t at) {
  return "block " + std::to_string(block) + " at byte " + std::to_string(at);
}

Error Damage(std::uint64_t block, std::size_t at) {
  return Error(Place(block, at) + " runs past the end of the file");
}

std::string Hex(std::uint8_t id) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[id >> 4] + kDigits[id & 15];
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

bool IsKnownTzxBlock(std::uint8_t id) {
  for (const TzxShape& shape : kTzxShapes)
    if (shape.id == id) return true;
  return id == 0x16 || id == 0x17 || id == 0x18 || id == 0x19 || id == 0x2A || id == 0x2B;
}

}  // namespace

std::optional<std::size_t> TzxBlockBytes(const std::uint8_t* data, std::size_t size,
                                         std::size_t at) {
  const TzxShape shape = ShapeOf(data[at]);
  const std::size_t rest = size - at - 1;
  if (shape.fixed > rest) return std::nullopt;
  const std::uint64_t length = Le(data + at + 1 + shape.field_at, shape.field_bytes);
  if (length * shape.unit > rest - shape.fixed) return std::nullopt;
  return 1 + shape.fixed + static_cast<std::size_t>(length * shape.unit);
}

std::optional<Kind> KindOf(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::optional<FileKind> kind = KindIn(FileFamily::kTape, name, data, size);
  return kind ? KindOf(*kind) : std::nullopt;
}

std::optional<Kind> KindOf(FileKind kind) {
  constexpr std::pair<FileKind, Kind> kKinds[] = {{FileKind::kTap, Kind::kTap},
                                                  {FileKind::kTzx, Kind::kTzx},
                                                  {FileKind::kPzx, Kind::kPzx},
                                                  {FileKind::kCsw, Kind::kCsw}};
  for (const auto& [file_kind, tape_kind] : kKinds)
    if (file_kind == kind) return tape_kind;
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
  std::size_t recording_at = 0;
  std::uint64_t cut_block = 0;  // a decoded CSW block that the recording ended inside
  // The damage of a recording's block cut by the end of the file, met once its pulses are used.
  std::optional<std::string> after_recording;
  std::optional<std::string> damage;  // thrown, and thrown again on every later call
  std::vector<std::string> notes;
  std::uint64_t unknown_blocks = 0;  // TZX blocks of unknown kinds passed over
  bool pulse_limit_noted = false;
  PulseDecoder decoder;
  const ReadGuard* guard = nullptr;

  using Screen = std::array<std::uint8_t, kScreenBytes>;

  // Notes the unknown blocks past the first, once the tape is done with.
  void End() {
    if (unknown_blocks == 2) notes.push_back("1 more TZX block of an unknown kind passed over");
    if (unknown_blocks > 2)
      notes.push_back(std::to_string(unknown_blocks - 1) +
                      " more TZX blocks of unknown kinds passed over");
    unknown_blocks = 0;
  }

  // What Offer keeps between blocks: the length a standard header announced for the block after
  // it, and a headerless picture or attributes block waiting for the other half of its screen.
  std::optional<std::size_t> announced;
  std::array<std::uint8_t, kPixelBytes> picture{};
  std::uint64_t picture_block = 0;  // 0: none waiting
  std::array<std::uint8_t, kAttrBytes> attributes{};
  std::uint64_t attributes_block = 0;

  static std::string Block(std::uint64_t number) { return "block " + std::to_string(number); }

  // Hands out `screen` from block `number` unless it is noise, or, when `sure` is asked for,
  // unless it is clearly a picture; says why it gives none.
  bool Judged(const Screen& candidate, bool sure, const std::string& blocks, std::size_t bytes,
              std::string place, Screen* screen, std::string* origin) {
    const ScreenVerdict verdict = JudgeScreen(candidate.data());
    if (verdict == ScreenVerdict::kNoise || (sure && verdict != ScreenVerdict::kPicture)) {
      notes.push_back(blocks + ": " + std::to_string(bytes) + " bytes that are no picture (" +
                      (verdict == ScreenVerdict::kNoise ? "encrypted or packed" : "code or data") +
                      ")");
      return false;
    }
    if (AttributesHidePixels(candidate.data()))
      notes.push_back(blocks +
                      ": every cell's ink and paper are one colour, which hides its "
                      "pixels (--no-attributes shows them)");
    *screen = candidate;
    *origin = std::move(place);
    return true;
  }

  // Takes a data block of `length` bytes (flag, data, checksum; at least its first
  // `length - 1` at `block_data`) and fills `screen` when it holds one: 6912 bytes, or what a
  // header before it announces at 16384, or a near-screen block (6913 to 7000 bytes) or a
  // picture (6144) and attributes (768) block pair, with or without flag and checksum, that
  // clearly holds a picture.
  bool Offer(const std::uint8_t* block_data, std::size_t length, std::uint64_t number,
             Screen* screen, std::string* origin) {
    // A standard header: flag 0, type, name, data length, start address, a second parameter,
    // checksum.
    constexpr std::size_t kHeaderBlockBytes = 19;
    constexpr std::uint8_t kCodeType = 3;
    constexpr std::size_t kScreenAddress = 16384;
    constexpr std::size_t kMostNearScreen = 7000;
    const std::optional<std::size_t> header = std::exchange(announced, std::nullopt);
    if (length == kHeaderBlockBytes && block_data[0] == 0) {
      if (block_data[1] == kCodeType && Le(block_data + 14, 2) == kScreenAddress &&
          Le(block_data + 12, 2) >= kPixelBytes)
        announced = Le(block_data + 12, 2);
      return false;
    }
    if (length < 2) return false;
    const std::size_t bytes = length - 2;
    const std::uint8_t* d = block_data + 1;
    Screen candidate;
    if (header && bytes >= kPixelBytes) {
      // Loaded at the screen, so its first bytes are the screen, and what follows loads past
      // it; a shorter one leaves the cells it does not reach black on white.
      const std::size_t taken = std::min({*header, bytes, kScreenBytes});
      std::copy_n(d, taken, candidate.begin());
      std::fill(candidate.begin() + taken, candidate.end(), kPlainAttribute);
      std::string place = Block(number);
      if (taken == kPixelBytes)
        place += ", a picture without attributes";
      else if (taken < kScreenBytes)
        place += ", a screen of " + std::to_string(taken) + " bytes";
      else if (bytes > kScreenBytes)
        place += ", the first 6912 of " + std::to_string(bytes) + " bytes";
      return Judged(candidate, false, Block(number), bytes, std::move(place), screen, origin);
    }
    if (bytes >= kScreenBytes && bytes <= kMostNearScreen) {
      std::copy_n(d, kScreenBytes, candidate.begin());
      if (bytes == kScreenBytes)
        return Judged(candidate, false, Block(number), bytes, Block(number), screen, origin);
      return Judged(candidate, true, Block(number), bytes,
                    Block(number) + ", the first 6912 of " + std::to_string(bytes) + " bytes",
                    screen, origin);
    }
    // Turbo loaders often keep the two halves as bare bytes, with no flag nor checksum.
    const bool bare = length == kPixelBytes || length == kAttrBytes;
    const std::uint8_t* half = bare ? block_data : d;
    const std::size_t half_bytes = bare ? length : bytes;
    if (half_bytes != kPixelBytes && half_bytes != kAttrBytes) return false;
    if (half_bytes == kPixelBytes) {
      std::copy_n(half, kPixelBytes, picture.begin());
      picture_block = number;
    } else {
      std::copy_n(half, kAttrBytes, attributes.begin());
      attributes_block = number;
    }
    if (picture_block == 0 || attributes_block == 0) return false;
    std::copy(picture.begin(), picture.end(), candidate.begin());
    std::copy(attributes.begin(), attributes.end(), candidate.begin() + kPixelBytes);
    const bool picture_first = picture_block < attributes_block;
    const std::string blocks = "blocks " +
                               std::to_string(std::min(picture_block, attributes_block)) + " and " +
                               std::to_string(std::max(picture_block, attributes_block));
    picture_block = attributes_block = 0;
    return Judged(
        candidate, true, blocks, kScreenBytes,
        blocks + (picture_first ? ", picture and attributes" : ", attributes and picture"), screen,
        origin);
  }

  // `at` is the byte where the block that holds the recording begins.
  void Record(std::unique_ptr<PulseSource> source, std::size_t at) {
    recording = std::move(source);
    recording_block = block;
    recording_at = at;
    cut_block = 0;
    decoder.Start(recording.get());
  }

  bool FromRecording(Screen* screen, std::string* origin) {
    std::size_t bytes;
    while (decoder.NextBlock(&bytes)) {
      if (kind == Kind::kCsw) recording_block = ++block;
      if (decoder.EndedInsideBlock()) cut_block = recording_block;
      // The decoder keeps a block's first kScreenBlockBytes, all that Offer reads.
      if (Offer(decoder.Data(), bytes, recording_block, screen, origin)) return true;
    }
    EndRecording();
    return false;
  }

  // Says what stopped the recording just used up, when anything but its end did.
  void EndRecording() {
    const PulseSource::End end = recording->Ended();
    const bool inside = decoder.EndedInsideBlock();
    decoder.Start(nullptr);
    recording.reset();
    // A CSW file is one recording, and its blocks are those decoded from it.
    const std::string where =
        kind == Kind::kCsw ? "the recording" : Place(recording_block, recording_at);
    if (decoder.OutOfPulses() && !pulse_limit_noted) {
      pulse_limit_noted = true;
      notes.push_back("the recordings reach the limit of " +
                      std::to_string(PulseDecoder::kMaxPulses) +
                      " pulses (six hours of loading); the rest is not decoded");
    }
    if (end == PulseSource::End::kLimit)
      notes.push_back(where + " inflates past the limit of " +
                      std::to_string(kMaxEntryBytes >> 20) + " MiB; the rest is not decoded");
    if (after_recording) throw Error(*after_recording);
    if (kind == Kind::kCsw) {
      const std::string at_block = std::to_string(cut_block != 0 ? cut_block : block + 1);
      if (end == PulseSource::End::kDamaged)
        throw Error("the Z-RLE data is damaged at block " + at_block);
      // Decoding that stopped at a bound says nothing of the file.
      if (inside && end != PulseSource::End::kLimit)
        throw Error("block " + at_block + " runs past the end of the file");
      if (end == PulseSource::End::kCut) throw Error("the recording runs past the end of the file");
    } else if (end == PulseSource::End::kDamaged || end == PulseSource::End::kCut) {
      throw Error(where + ": its CSW data is damaged");
    }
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
                                       compression == 2),
           0);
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
      if (size - at >= 2 && Le(data + at, 2) == kScreenBlockBytes &&
          size - at - 2 == kScreenBlockBytes - 1) {
        // Flag and screen whole: a tape copied one byte short loses nothing of the picture.
        pos = size;
        ++block;
        if (!Offer(data + at + 2, kScreenBlockBytes, block, screen, origin)) continue;
        notes.push_back(Place(block, at) +
                        " ends before its checksum byte; its screen is taken without it");
        return true;
      }
      if (size - at < 2 || Le(data + at, 2) > size - at - 2) throw Damage(block + 1, at);
      const std::size_t length = Le(data + at, 2);
      pos = at + 2 + length;
      ++block;
      if (Offer(data + at + 2, length, block, screen, origin)) return true;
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
    const bool known = IsKnownTzxBlock(id);
    const auto past_the_end = [&] {
      if (known) return Damage(block + 1, at);
      return Error(Place(block + 1, at) + ", an unknown TZX block " + Hex(id) +
                   ", runs past the end of the file");
    };
    if (shape.fixed > rest) throw past_the_end();
    const std::uint64_t length = Le(body + shape.field_at, shape.field_bytes);
    // At most 2^32 * 3: no overflow in 64 bits.
    if (length * shape.unit > rest - shape.fixed) {
      // The pulses of a recording before the end of the file are decoded all the same.
      if (id != 0x15 && id != 0x18) throw past_the_end();
      after_recording = past_the_end().what();
      ++block;
      pos = size;
      if (!RecordTzx(id, body, rest - shape.fixed, at)) throw Error(*after_recording);
      return false;
    }
    const std::size_t total = shape.fixed + static_cast<std::size_t>(length * shape.unit);
    pos = at + 1 + total;
    ++block;
    // The first is named; the rest are counted, so that a tape of millions of them costs no
    // more memory, nor lines.
    if (!known && unknown_blocks++ == 0)
      notes.push_back(Place(block, at) + ": unknown TZX block " + Hex(id) + " passed over");
    switch (id) {
      case 0x10:
      case 0x11:
      case 0x14:
        return Offer(body + shape.fixed, static_cast<std::size_t>(length), block, screen, origin);
      case 0x15:
      case 0x18:
        RecordTzx(id, body, static_cast<std::size_t>(length), at);
        return false;
      case 0x19:
        return GeneralizedScreen(body + 4, static_cast<std::size_t>(length), screen, origin);
      default:
        return false;
    }
  }

  // Starts on the recording of TZX block 0x15 or 0x18 from its `n` bytes after the fixed fields,
  // fewer than it says when the file is cut; false when it holds no recording we read.
  bool RecordTzx(std::uint8_t id, const std::uint8_t* body, std::size_t n, std::size_t at) {
    if (id == 0x15) {
      // T-states a sample, pause, used bits of the last byte, length, then the samples.
      const auto per_sample = static_cast<unsigned>(Le(body, 2));
      if (per_sample == 0) return false;
      const unsigned used_bits = after_recording ? 8 : body[4];  // a cut one ends in a whole byte
      Record(std::make_unique<SamplePulses>(body + 8, n, used_bits, per_sample), at);
      return true;
    }
    // Pause, 24-bit sample rate, compression, pulse count, then the CSW data.
    if (n < 10) return false;
    const std::uint8_t* csw = body + 4;
    const std::uint64_t rate = Le(csw + 2, 3);
    const unsigned compression = csw[5];
    if (rate == 0 || (compression != 1 && compression != 2)) return false;
    Record(std::make_unique<CswPulses>(csw + 10, n - 10, static_cast<std::uint32_t>(rate),
                                       compression == 2),
           at);
    return true;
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
    if (data_alphabet != 2) return false;
    std::uint64_t at = kFixed;
    if (pilot_symbols > 0) at += pilot_alphabet * (1 + 2 * std::uint64_t{pilot_pulses});
    at += 3 * pilot_symbols;  // symbol, 16-bit repeat count
    at += data_alphabet * (1 + 2 * std::uint64_t{data_pulses});
    const std::uint64_t bytes = data_symbols / 8;
    if (at > n || n - at < bytes) return false;
    return Offer(b + at, static_cast<std::size_t>(bytes), block, screen, origin);
  }

  bool StepPzx(Screen* screen, std::string* origin) {
    const std::size_t at = pos;
    if (size - at < kPzxBlockHeaderBytes) throw Damage(block + 1, at);
    if (Le(data + at + 4, 4) > size - at - kPzxBlockHeaderBytes) {
      if (std::memcmp(data + at, "PULS", 4) != 0) throw Damage(block + 1, at);
      // The pulses before the end of the file are decoded all the same.
      after_recording = Damage(block + 1, at).what();
      ++block;
      pos = size;
      Record(std::make_unique<PzxPulses>(data + at + kPzxBlockHeaderBytes,
                                         size - at - kPzxBlockHeaderBytes),
             at);
      return false;
    }
    const std::uint8_t* body = data + at + kPzxBlockHeaderBytes;
    const std::size_t n = Le(data + at + 4, 4);
    pos = at + kPzxBlockHeaderBytes + n;
    ++block;
    if (std::memcmp(data + at, "PULS", 4) == 0) {
      Record(std::make_unique<PzxPulses>(body, n), at);
      return false;
    }
    if (std::memcmp(data + at, "DATA", 4) != 0 || n < 8) return false;
    // Bit count (bit 31 the initial level), tail pulse, pulses of bit 0 and of bit 1, their
    // lengths, then the bits.
    const std::uint64_t bits = Le(body, 4) & 0x7FFFFFFF;
    const std::size_t start = 8 + 2 * (std::size_t{body[6]} + body[7]);
    if (start > n || n - start < bits / 8) return false;
    return Offer(body + start, static_cast<std::size_t>(bits / 8), block, screen, origin);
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
  if (m.damage) throw Error(*m.damage);
  try {
    if (m.kind == Kind::kTap) return m.NextTap(screen, origin);
    for (;;) {
      if (m.recording && m.FromRecording(screen, origin)) return true;
      if (m.pos >= m.size) {
        m.End();
        return false;
      }
      m.Checkpoint();
      if (m.kind == Kind::kTzx ? m.StepTzx(screen, origin) : m.StepPzx(screen, origin)) return true;
    }
  } catch (const Error& e) {
    m.damage = e.what();
    m.End();
    throw;
  }
}

std::vector<std::string> TapeReader::TakeNotes() { return std::exchange(impl_->notes, {}); }

}  // namespace zxpix::tape
