#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "output/OutputFile.h"

namespace zxpix::cli {

// What tells images apart for --unique: the 128-bit XXH3 hash of a file's bytes.
using ImageDigest = std::array<std::uint64_t, 2>;

// Passes every byte on to `out` and hashes them on the way. `out` must outlive it.
class HashingSink : public ByteSink {
 public:
  explicit HashingSink(ByteSink& out);
  ~HashingSink() override;
  HashingSink(const HashingSink&) = delete;
  HashingSink& operator=(const HashingSink&) = delete;

  void Write(const void* data, std::size_t size) override;
  // The hash of the bytes written so far.
  ImageDigest Digest() const;

 private:
  struct State;
  ByteSink& out_;
  std::unique_ptr<State> state_;
};

}  // namespace zxpix::cli
