#include "sources/Spectrum.h"

#include <libspectrum.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zxpix::spectrum {
namespace {

// The first error of the current call on this thread; later ones mostly follow from it.
thread_local std::string last_error;

libspectrum_error Capture(libspectrum_error error, const char* format, va_list ap) {
  if (error == LIBSPECTRUM_ERROR_WARNING || !last_error.empty()) return error;
  char text[512];
  std::vsnprintf(text, sizeof text, format, ap);
  last_error = text;
  return error;
}

// libspectrum 1.5 reads through the null pointer of an empty buffer (found by fuzzing an empty
// .z80), so no empty buffer is ever handed to it.
void CheckNotEmpty(std::size_t size) {
  if (size == 0) throw Error("empty file");
}

// The library reads past the end of a snapshot shorter than its format's header (found by
// fuzzing a 3-byte .z80); no snapshot that holds a RAM bank is anywhere near this short.
constexpr std::size_t kMinSnapshotBytes = 64;

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    libspectrum_error_function = Capture;
    libspectrum_init();
  });
  last_error.clear();
}

// The library's reason, without the name of its internal function that some messages start with.
[[noreturn]] void Fail(const char* fallback) {
  std::string text = last_error.empty() ? fallback : last_error;
  last_error.clear();
  const std::size_t colon = text.find(": ");
  if (colon != std::string::npos && text.find(' ') > colon && text.find('_') < colon)
    text.erase(0, colon + 2);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  throw Error(text);
}

}  // namespace

FileClass Identify(const std::string& name, const std::uint8_t* data, std::size_t size) {
  CheckNotEmpty(size);
  Init();
  libspectrum_id_t type = LIBSPECTRUM_ID_UNKNOWN;
  libspectrum_class_t file_class = LIBSPECTRUM_CLASS_UNKNOWN;
  if (libspectrum_identify_file_with_class(&type, &file_class, name.c_str(), data, size) !=
      LIBSPECTRUM_ERROR_NONE)
    Fail("cannot be identified");
  switch (file_class) {
    case LIBSPECTRUM_CLASS_TAPE:
      // libspectrum 1.5 copies overlapping memory while reading a damaged Warajevo tape, and
      // then crashes when the tape it failed to read is freed (both found by fuzzing).
      return type == LIBSPECTRUM_ID_TAPE_WARAJEVO ? FileClass::kWarajevoTape : FileClass::kTape;
    case LIBSPECTRUM_CLASS_SNAPSHOT:
      return FileClass::kSnapshot;
    default:
      return FileClass::kOther;
  }
}

struct Tape::State {
  libspectrum_tape* tape = nullptr;
  libspectrum_tape_iterator it = nullptr;
  libspectrum_tape_block* block = nullptr;
  int number = 0;
  bool started = false;
};

Tape::Tape(const std::string& name, const std::uint8_t* data, std::size_t size) {
  CheckNotEmpty(size);
  Init();
  state_ = std::make_unique<State>();
  state_->tape = libspectrum_tape_alloc();
  if (libspectrum_tape_read(state_->tape, data, size, LIBSPECTRUM_ID_UNKNOWN, name.c_str()) !=
      LIBSPECTRUM_ERROR_NONE) {
    libspectrum_tape_free(state_->tape);
    Fail("cannot be read");
  }
}

Tape::~Tape() { libspectrum_tape_free(state_->tape); }

bool Tape::NextScreen(std::array<std::uint8_t, kScreenBytes>* screen, int* block) {
  State& s = *state_;
  for (;;) {
    s.block = s.started ? libspectrum_tape_iterator_next(&s.it)
                        : libspectrum_tape_iterator_init(&s.it, s.tape);
    s.started = true;
    if (!s.block) return false;
    ++s.number;
    switch (libspectrum_tape_block_type(s.block)) {
      case LIBSPECTRUM_TAPE_BLOCK_ROM:
      case LIBSPECTRUM_TAPE_BLOCK_TURBO:
      case LIBSPECTRUM_TAPE_BLOCK_PURE_DATA:
      case LIBSPECTRUM_TAPE_BLOCK_DATA_BLOCK:
        break;
      default:
        continue;
    }
    // Flag byte, payload, checksum; neither the flag nor the checksum is checked, as loaders
    // use their own flags and a bad checksum still holds a picture.
    const libspectrum_byte* bytes = libspectrum_tape_block_data(s.block);
    if (!bytes || libspectrum_tape_block_data_length(s.block) != kScreenBytes + 2) continue;
    std::memcpy(screen->data(), bytes + 1, kScreenBytes);
    *block = s.number;
    return true;
  }
}

int SnapshotScreen(const std::string& name, const std::uint8_t* data, std::size_t size,
                   std::array<std::uint8_t, kScreenBytes>* screen) {
  CheckNotEmpty(size);
  if (size < kMinSnapshotBytes)
    throw Error(std::to_string(size) + " bytes, too short to hold a screen");
  Init();
  libspectrum_snap* snap = libspectrum_snap_alloc();
  struct Free {
    libspectrum_snap* snap;
    ~Free() { libspectrum_snap_free(snap); }
  } free_snap{snap};
  if (libspectrum_snap_read(snap, data, size, LIBSPECTRUM_ID_UNKNOWN, name.c_str()) !=
      LIBSPECTRUM_ERROR_NONE)
    Fail("cannot be read");
  int bank = 5;
  // The 128K machines show bank 7 when bit 3 of the last write to port 0x7FFD is set.
  if (libspectrum_machine_capabilities(libspectrum_snap_machine(snap)) &
      LIBSPECTRUM_MACHINE_CAPABILITY_128_MEMORY)
    bank = (libspectrum_snap_out_128_memoryport(snap) & 0x08) ? 7 : 5;
  const libspectrum_byte* page = libspectrum_snap_pages(snap, bank);
  if (!page) throw Error("no RAM bank " + std::to_string(bank));
  std::memcpy(screen->data(), page, kScreenBytes);
  return bank;
}

}  // namespace zxpix::spectrum
