#pragma once

// The one unit that calls libspectrum. The rest of the code sees screens, not the library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "zx/ZXImage.h"

namespace zxpix::spectrum {

// A reason from the library ("not enough data in buffer"); its own messages never reach stdout
// or stderr.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// kWarajevoTape: a tape in the Warajevo emulator's own format, which the library does not read
// safely, so that it must not be handed a Tape.
enum class FileClass { kTape, kWarajevoTape, kSnapshot, kOther };

// What the library takes the file for, by signature first and then by the extension of `name`;
// compressed files are looked into. Throws Error when a compressed file cannot be unpacked.
FileClass Identify(const std::string& name, const std::uint8_t* data, std::size_t size);

// A tape read whole by the library; `data` need not outlive it.
class Tape {
 public:
  // Throws Error when the library refuses the tape.
  Tape(const std::string& name, const std::uint8_t* data, std::size_t size);
  ~Tape();
  Tape(const Tape&) = delete;
  Tape& operator=(const Tape&) = delete;

  // The payload of the next data block whose data is flag + 6912 bytes + checksum, with its
  // block number from 1. False when no block is left.
  bool NextScreen(std::array<std::uint8_t, kScreenBytes>* screen, int* block);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The screen on display in a snapshot, and the bank it came from (5 or 7). Throws Error when
// the library refuses the snapshot or it has no such bank.
int SnapshotScreen(const std::string& name, const std::uint8_t* data, std::size_t size,
                   std::array<std::uint8_t, kScreenBytes>* screen);

}  // namespace zxpix::spectrum
