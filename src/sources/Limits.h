#pragma once

// Every bound on what one input may cost, in one place, and the guard that holds the readers of
// one named file to them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace zxpix {

// A file, or one entry of an archive, larger than this is not read.
inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{64} << 20;
// The pulses that all the recordings of one tape may give the decoder, over six hours of loading
// at standard speed: a repeat count of a few bytes can otherwise ask for more than any tape holds.
inline constexpr std::uint64_t kMaxTapePulses = std::uint64_t{1} << 26;
// A tar's hard links are read by reading the archive again up to the file linked to; the links
// of one archive together unpack at most this much again, so that a tar of links alone is quick.
inline constexpr std::uint64_t kMaxRelinkBytes = std::uint64_t{256} << 20;
// Archives inside archives are opened to this depth (the outermost archive is depth 1).
inline constexpr int kMaxArchiveDepth = 4;
// An archive inside another is read as a stream from the entry that holds it, but a 7z, which is
// read by seeking, is held in memory (or, with no room, copied to a temporary file); the 7zs
// open inside one another and the entry read whole from the innermost (a tape, say) hold their
// bytes at once: at most this many.
inline constexpr std::uint64_t kMaxHeldBytes = std::uint64_t{128} << 20;
inline constexpr char kMaxHeldText[] = "128 MiB";
// The bytes unpacked from one named file, at every nesting level together. The largest
// collections of tapes and screens unpack to a small part of it; a file that expands past it
// is an archive bomb, which would otherwise keep a run busy for hours.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{4} << 30;
inline constexpr char kMaxUnpackedText[] = "4 GiB";
// A picture's own bytes are bounded where the decoders are: kMostPictureBytes (zx/Formats.h).

// Thrown out of a reader's loop when the reading of the file must end there: asked from outside
// (a signal), or at kMaxUnpackedBytes.
class ReadStopped : public std::exception {
 public:
  explicit ReadStopped(bool at_bound) : at_bound_(at_bound) {}
  const char* what() const noexcept override {
    return at_bound_ ? "too many bytes unpacked" : "stopped";
  }
  bool AtBound() const { return at_bound_; }

 private:
  bool at_bound_;
};

// One per named file, shared by the readers of every level in it: counts what they unpack and
// asks whether to stop. The readers call Check in every loop that may run long without handing
// anything out, every few thousand rounds of the tightest ones.
class ReadGuard {
 public:
  // `stop_requested` is called on the reading thread; empty: never.
  void SetStop(std::function<bool()> stop_requested) { stop_ = std::move(stop_requested); }

  // Throws ReadStopped when asked to stop.
  void Check() const {
    if (stop_ && stop_()) throw ReadStopped(false);
  }
  // Counts `bytes` more unpacked; throws ReadStopped past kMaxUnpackedBytes or when asked to stop.
  void Unpacked(std::uint64_t bytes) {
    unpacked_ += bytes;
    if (unpacked_ > kMaxUnpackedBytes) throw ReadStopped(true);
    Check();
  }
  std::uint64_t UnpackedBytes() const { return unpacked_; }

 private:
  std::function<bool()> stop_;
  std::uint64_t unpacked_ = 0;
};

}  // namespace zxpix
