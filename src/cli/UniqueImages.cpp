#include "cli/UniqueImages.h"

// The hash is compiled in here, so that the program needs no library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

namespace zxpix::cli {

struct HashingSink::State {
  XXH3_state_t xxh;
};

HashingSink::HashingSink(ByteSink& out) : out_(out), state_(std::make_unique<State>()) {
  if (XXH3_128bits_reset(&state_->xxh) != XXH_OK) throw std::bad_alloc();
}

HashingSink::~HashingSink() = default;

void HashingSink::Write(const void* data, std::size_t size) {
  out_.Write(data, size);
  XXH3_128bits_update(&state_->xxh, data, size);
}

ImageDigest HashingSink::Digest() const {
  const XXH128_hash_t h = XXH3_128bits_digest(&state_->xxh);
  return {h.low64, h.high64};
}

}  // namespace zxpix::cli
