#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cli/OutputRegistry.h"
#include "sources/Container.h"
#include "convert/ConvertOptions.h"

namespace zxpix::cli {

// One screen to convert, or a failure or note to report in its place.
struct InputItem {
  std::uint64_t seq = 0;  // position in the run, from 0
  std::string source;
  std::string output;
  std::string error;  // set: the item fails with this reason and nothing is read or written
  // The same source was handed out before, as item first_seq.
  bool named_before = false;
  std::uint64_t first_seq = 0;
  std::string note;  // set: the item is skipped with this note
  // A screen found in a container: its bytes and where in `source` it was. Empty: the screen is
  // the file `source` itself.
  std::vector<std::uint8_t> screen;
  std::string origin;
};

// Hands out the inputs of a run one at a time, in a fixed order: the paths as given and, with
// `recursive`, the screen files and containers under each directory among them, by name at
// every level. A container (tape, snapshot, disk image) is read here, once, and gives one item
// per screen in file order, named NAME.EXT.png when it holds one and NAME.EXT.1.png,
// NAME.EXT.2.png, ... when it holds several; one that holds none gives a note. Only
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
  void Claim(InputItem* item);
  // The next item of the open container; false when it has given all.
  bool NextFromContainer(InputItem* item);

  const std::vector<std::string>& paths_;
  const TConvertOptions& options_;
  const bool recursive_;
  std::size_t next_path_ = 0;
  std::vector<Frame> stack_;
  OutputRegistry registry_;
  std::uint64_t handed_out_ = 0;

  struct Container {
    std::unique_ptr<ContainerReader> reader;
    std::string source;
    std::string output;  // as a container with one screen names it
    // What was found from the first screen on, until a second screen (or the end) settles
    // whether outputs are numbered; 0 in `numbers` marks a damage report.
    std::deque<InputItem> held;
    std::deque<int> numbers;
    int screens = 0;
    bool found = false;  // a screen or a damaged entry
    bool ended = false;
  };
  std::unique_ptr<Container> container_;
};

// True for a file to read as a container rather than as a screen: a container's extension, or
// a tape, snapshot or disk image signature in its first bytes.
bool IsContainerFile(const std::string& path);

// True for names ending in ".scr" in any letter case, with something before it. The walk of
// directories also takes the names of containers (HasContainerExtension).
bool IsScreenFileName(const std::string& name);

}  // namespace zxpix::cli
