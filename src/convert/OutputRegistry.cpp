#include "convert/OutputRegistry.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>

namespace zxpix {
namespace {

// A fixed mix on top of std::hash, so that the low bits used as the slot index are spread
// whatever the library's hash does with short keys.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h == 0 ? 1 : h;
}

}  // namespace

constexpr int kSeqBits = 40;
constexpr std::uint64_t kSeqMask = (std::uint64_t{1} << kSeqBits) - 1;

OutputRegistry::OutputRegistry() : slots_(1024) {
  std::error_code ec;
  cwd_ = std::filesystem::current_path(ec).string();
}

std::uint64_t OutputRegistry::Resolver::Hash(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view parent =
      slash == std::string::npos ? std::string_view(".") : std::string_view(path).substr(0, slash);
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  if (parent != parent_ || resolved_parent_.empty()) {
    parent_.assign(parent.empty() ? std::string_view("/") : parent);
    char resolved[PATH_MAX];
    if (::realpath(parent_.c_str(), resolved) != nullptr) {
      resolved_parent_ = resolved;
    } else {
      // A folder that does not exist yet cannot hold a symlink to resolve; spelling is enough.
      std::filesystem::path p(parent_);
      if (p.is_relative()) p = std::filesystem::path(cwd_) / p;
      resolved_parent_ = p.lexically_normal().string();
    }
  }
  key_.assign(resolved_parent_);
  key_ += '/';
  key_.append(name);
  return Mix(std::hash<std::string_view>{}(key_));
}

OutputRegistry::ClaimResult OutputRegistry::Claim(const std::string& output,
                                                  const std::string& source, std::uint64_t seq,
                                                  std::uint64_t* first_seq) {
  const std::uint64_t output_hash = outputs_.Hash(output);
  const std::uint64_t source_tag = sources_.Hash(source) >> kSeqBits << kSeqBits;
  if (2 * (used_ + 1) > slots_.size()) Grow();
  Slot* slot = Find(output_hash);
  if (slot->output == 0) {
    *slot = {output_hash, source_tag | (seq & kSeqMask)};
    ++used_;
    return ClaimResult::kFirst;
  }
  if ((slot->first & ~kSeqMask) != source_tag) return ClaimResult::kOtherSource;
  *first_seq = slot->first & kSeqMask;
  return ClaimResult::kSameSource;
}

OutputRegistry::Slot* OutputRegistry::Find(std::uint64_t output_hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = output_hash & mask;; i = (i + 1) & mask)
    if (slots_[i].output == output_hash || slots_[i].output == 0) return &slots_[i];
}

void OutputRegistry::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  for (const Slot& s : old)
    if (s.output != 0) *Find(s.output) = s;
}

}  // namespace zxpix
