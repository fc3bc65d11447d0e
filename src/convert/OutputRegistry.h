#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxpix {

// The output files claimed so far in a run, so that no input overwrites another's output. Two
// spellings of one file (x.png, ./x.png, sub/../x.png, a path through a symlinked directory)
// count as the same, for outputs and sources alike. Per output only a 64-bit hash of its
// resolved path is kept, with a 24-bit tag of its source's and the position of the input that
// claimed it, in a table at most half full: 32 to 64 bytes a file.
class OutputRegistry {
 public:
  enum class ClaimResult { kFirst, kSameSource, kOtherSource };

  OutputRegistry();
  OutputRegistry(const OutputRegistry&) = delete;
  OutputRegistry& operator=(const OutputRegistry&) = delete;

  // Claims `output` for input `seq` read from `source`. kFirst when no earlier call claimed the
  // same file; otherwise whether the earlier claim came from the same source, whose `seq` is
  // then put in `*first_seq`.
  ClaimResult Claim(const std::string& output, const std::string& source, std::uint64_t seq,
                    std::uint64_t* first_seq);

 private:
  // Spells a path from the root with its folder's symlinks resolved; remembers the last folder,
  // as paths come in runs that share one.
  class Resolver {
   public:
    explicit Resolver(const std::string& cwd) : cwd_(cwd) {}
    std::uint64_t Hash(const std::string& path);

   private:
    const std::string& cwd_;
    std::string parent_, resolved_parent_, key_;
  };
  struct Slot {
    std::uint64_t output = 0;  // 0: empty
    std::uint64_t first = 0;   // source tag in the top 24 bits, seq in the low 40
  };
  Slot* Find(std::uint64_t output_hash);
  void Grow();

  std::string cwd_;
  Resolver outputs_{cwd_}, sources_{cwd_};
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace zxpix
