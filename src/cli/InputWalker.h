#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/OutputRegistry.h"
#include "convert/ConvertOptions.h"

namespace zxpix::cli {

// One file to convert, or a failure to report in its place.
struct InputItem {
  std::uint64_t seq = 0;  // position in the run, from 0
  std::string source;
  std::string output;
  std::string error;  // set: the item fails with this reason and nothing is read or written
  // The same source was handed out before, as item first_seq.
  bool named_before = false;
  std::uint64_t first_seq = 0;
};

// Hands out the inputs of a run one at a time, in a fixed order: the paths as given and, with
// `recursive`, the screen files under each directory among them, by name at every level. Only
// the listings of the directories on the way down to the current one are held. Each output is
// claimed as it is handed out, so a second input with the same output comes with an error, or,
// when it names the same source again, marked as named before.
// With an output directory and `recursive`, the structure below a given directory is recreated
// there as files are handed out.
class InputWalker {
 public:
  // `paths` and `options` must outlive the walker.
  InputWalker(const std::vector<std::string>& paths, const TConvertOptions& options,
              bool recursive);
  InputWalker(const InputWalker&) = delete;
  InputWalker& operator=(const InputWalker&) = delete;

  // Fills `item` (all but seq) with the next input. False when there are no more.
  bool Next(InputItem* item);

 private:
  struct Entry {
    std::string name;
    bool is_directory;
    bool operator<(const Entry& other) const { return name < other.name; }
  };
  struct Frame {
    std::string dir;       // as the user would spell it, ending in '/'
    std::string relative;  // below the given directory, ending in '/' unless empty
    std::vector<Entry> entries;
    std::size_t next = 0;
    bool output_dir_ready = false;
    std::string output_dir_error;
  };

  bool NextItem(InputItem* item);
  // Lists `dir` and pushes it; on failure fills `item` with the error instead and returns true.
  bool Enter(std::string dir, std::string relative, InputItem* item);
  void MakeFileItem(Frame& frame, const std::string& name, InputItem* item);
  void SetOutput(std::string output, InputItem* item);

  const std::vector<std::string>& paths_;
  const TConvertOptions& options_;
  const bool recursive_;
  std::size_t next_path_ = 0;
  std::vector<Frame> stack_;
  OutputRegistry registry_;
  std::uint64_t handed_out_ = 0;
};

// True for names ending in ".scr" in any letter case, with something before it.
bool IsScreenFileName(const std::string& name);

}  // namespace zxpix::cli
