#pragma once

#include <string>
#include <vector>

#include "convert/ConvertOptions.h"
#include "sources/SourceReader.h"

namespace zxpix::cli {

inline constexpr const char* kProgramName = "zxpix-convert";
inline constexpr int kExitUsage = 2;

struct CommandLine {
  TConvertOptions convert;  // SameDir and DestDir follow output_dir
  std::vector<std::string> paths;
  std::string output_dir;  // empty: each output beside its source
  bool to_stdout = false;  // -o -: the one image to standard output, output_dir empty
  std::string report;      // --report FILE; empty: none
  bool unique = false;     // --unique
  bool recursive = false;
  bool no_clobber = false;
  bool quiet = false;
  int jobs = 1;
  std::string archive_charset;  // empty: the default code pages of archive entry names
  TapeScreens tape_screens;     // its ROM read from --rom
  std::string gallery_dir;      // set: a web page of the run's pictures is made there
  bool gallery_only = false;    // with gallery_dir: convert nothing, show the images among paths
  std::string contact_sheet;    // set: a PNG of the run's pictures in a grid is written there
  int loading_speed = 0;        // --loading-animation SPEED; 0: none
  int thumbnail = 0;            // above 0: paths are IN and OUT, and OUT a PNG of at most this side
};

// Fills `command_line` from the arguments. Returns -1 when the run should go ahead, otherwise
// the exit status after --help, --version (0) or a bad option or value (kExitUsage, with a
// one-line message and a hint on stderr).
int ParseCommandLine(int argc, char** argv, CommandLine* command_line);

}  // namespace zxpix::cli
