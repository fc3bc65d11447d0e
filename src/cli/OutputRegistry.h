#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxpix::cli {

// The output files claimed so far in a run, so that no input overwrites another's output. Two
// spellings of one file (x.png, ./x.png, sub/../x.png, a path through a symlinked directory)
// count as the same. Only a 64-bit hash of each resolved path is kept, in a table at most half
// full: 16 to 32 bytes a file.
class OutputRegistry {
 public:
  OutputRegistry();
  OutputRegistry(const OutputRegistry&) = delete;
  OutputRegistry& operator=(const OutputRegistry&) = delete;

  // True when no earlier call claimed the same file.
  bool Claim(const std::string& path);

 private:
  bool Insert(std::uint64_t hash);

  std::string cwd_;
  // The last directory resolved: outputs come in runs that share one.
  std::string parent_, resolved_parent_;
  std::string key_;
  // Open addressing, 0 marks an empty slot; at most half full.
  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

}  // namespace zxpix::cli
