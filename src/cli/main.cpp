// zxpix-convert: turns ZX Spectrum screen files into images from the command line.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "cli/BatchRun.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/InputWalker.h"
#include "cli/RunReport.h"
#include "cli/StopSignal.h"
#include "cli/TapeAnimation.h"
#include "cli/Thumbnail.h"
#include "convert/ContactSheet.h"
#include "convert/Gallery.h"
#include "convert/ImageRecords.h"

namespace zxpix::cli {
namespace {

// Buffers from this size up are mapped for themselves and unmapped when freed.
constexpr int kMmapThresholdBytes = 1 << 20;

// Creates the output directory with its parents. False, with the reason said, when it is
// something else or cannot be made.
bool PrepareOutputDir(const std::string& dir, Console& console) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && std::filesystem::is_directory(dir, ec)) return true;
  const std::string reason =
      ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message();
  console.Print(std::string(kProgramName) + ": --output-dir " + Printable(dir) + ": " + reason +
                "\n");
  return false;
}

// Writes the gallery and the contact sheet that the command line asks for from the run's
// records. False, with the reason said, when one could not be written.
bool MakeRunPages(const CommandLine& command_line, const RunLog& log, Console& console) {
  bool made = true;
  const auto attempt = [&](const char* option, const std::string& path, const auto& make) {
    if (path.empty()) return;
    try {
      make();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      // The error names the file.
      console.Print(std::string(kProgramName) + ": " + option + ": " + Printable(e.what()) + "\n");
      made = false;
    }
  };
  attempt("--gallery", command_line.gallery_dir,
          [&] { WriteGallery(log.records, command_line.gallery_dir); });
  attempt("--contact-sheet", command_line.contact_sheet, [&] {
    const ContactSheetCounts sheet =
        WriteContactSheet(log.records, log.distinct_pictures, command_line.contact_sheet);
    if (sheet.left_out > 0 && !command_line.quiet)
      console.Print(std::string(kProgramName) + ": " + Printable(command_line.contact_sheet) +
                    ": the first " + std::to_string(sheet.shown) + " pictures; " +
                    std::to_string(sheet.left_out) + " more are not shown\n");
  });
  return made;
}

int Main(int argc, char** argv) {
  // A reader that went away (zxpix-convert ... 2>&1 | head) costs the messages, not the run.
  std::signal(SIGPIPE, SIG_IGN);
  CommandLine command_line;
  if (const int status = ParseCommandLine(argc, argv, &command_line); status >= 0) return status;

  if (command_line.thumbnail > 0) {
    Console console(false);
    return WriteThumbnail(command_line.paths[0], command_line.paths[1], command_line.thumbnail,
                          command_line.convert, command_line.archive_charset, console);
  }

  const bool quiet = command_line.quiet;
  Console console(!quiet && ::isatty(STDERR_FILENO));
  if (command_line.gallery_only) {
    RunLog log;
    log.records = RecordsOfImages(command_line.paths);
    std::size_t failed = 0;
    for (const RunRecord& r : log.records) {
      if (r.outcome != RunOutcome::kFailed) continue;
      ++failed;
      console.PrintFailure(r.source, r.reason.c_str());
    }
    if (!MakeRunPages(command_line, log, console)) return 1;
    if (!quiet || failed > 0)
      console.Print(std::to_string(log.records.size() - failed) + " images shown, " +
                    std::to_string(failed) + " failed\n");
    return failed > 0 ? 1 : 0;
  }
  if (!command_line.output_dir.empty() && !PrepareOutputDir(command_line.output_dir, console))
    return kExitUsage;

  BatchSettings settings;
  settings.jobs = command_line.jobs;
  settings.no_clobber = command_line.no_clobber;
  settings.quiet = quiet;
  settings.recursive = command_line.recursive;
  settings.progress = !quiet && ::isatty(STDERR_FILENO);
  settings.to_stdout = command_line.to_stdout;
  settings.unique = command_line.unique;
  if (settings.unique) {
    // Each image waits, unnamed and open, until those before it are placed: as many as the
    // run's window of files, which passes the usual soft limit of 1024 open files at -j 256.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
  }
  std::unique_ptr<RunReport> report;
  if (!command_line.report.empty()) {
    try {
      report = std::make_unique<RunReport>(command_line.report);
    } catch (const ConvertError& e) {
      console.Print(std::string(kProgramName) + ": --report " + Printable(e.what()) + "\n");
      return kExitUsage;
    }
    settings.report = report.get();
  }
  if (!command_line.recursive) {
    bool containers = false;
    for (const std::string& path : command_line.paths) {
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        settings.known_total_bytes += static_cast<std::uint64_t>(st.st_size);
      containers = containers || IsContainerName(path);
    }
    // More threads than pictures would only be started to find nothing to do; a container or
    // archive may hold any number.
    if (!containers) {
      settings.jobs = static_cast<int>(std::min<std::size_t>(
          static_cast<std::size_t>(settings.jobs), command_line.paths.size()));
      settings.one_file = command_line.paths.size() == 1;
    }
  }

  // Each worker thread allocates from an arena of its own, which keeps what it frees for itself
  // while a large picture's buffers are above glibc's moving threshold: a fixed one gives them
  // back as they are freed, so that idle workers hold nothing of the pictures they wrote.
  if (settings.jobs > 1 && !settings.one_file) ::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);

  StopSignal stop;
  InputWalker inputs(command_line.paths, command_line.convert, command_line.recursive);
  inputs.SetArchiveCharset(command_line.archive_charset);
  inputs.SetTapeScreens(command_line.tape_screens);
  if (settings.jobs > 1) inputs.SetReadAhead(settings.jobs);
  // Heard inside the readers too, so that no file, however it is made, holds up a stop.
  inputs.SetStop([&stop] { return stop.Received() != 0; });
  RunLog log;
  if (!command_line.gallery_dir.empty() || !command_line.contact_sheet.empty()) settings.log = &log;
  if (!command_line.contact_sheet.empty()) {
    log.thumbnail_side = kSheetThumbSide;
    log.thumbnail_cap = kSheetMostPictures;
  }
  BatchRun run(command_line.convert, settings, inputs, console, stop);
  const BatchCounts counts = run.Run();

  console.ClearProgress();
  const bool pages_made = MakeRunPages(command_line, log, console);
  int animations_failed = 0;
  if (command_line.loading_speed > 0 && stop.Received() == 0) {
    // After the still pictures, which stay what the run is for: each tape named plays anew.
    std::shared_ptr<const emu::Rom> rom = command_line.tape_screens.rom;
    std::string rom_error;
    if (!rom) {
      try {
        rom = std::make_shared<const emu::Rom>(emu::ReadRom(emu::DefaultRomPath()));
      } catch (const std::runtime_error& e) {
        rom_error = e.what();
      }
    }
    for (const std::string& path : command_line.paths) {
      if (stop.Received() != 0) break;
      if (!rom) {
        console.Print(std::string(kProgramName) + ": --loading-animation: " + rom_error + "\n");
        ++animations_failed;
        break;
      }
      if (!WriteTapeAnimation(path, *rom, command_line.loading_speed, command_line.convert,
                              command_line.output_dir, !command_line.no_clobber, console))
        ++animations_failed;
    }
  }
  const int signal = stop.Received();
  if (signal != 0) console.Print(std::string(kProgramName) + ": interrupted\n");
  bool report_failed = false;
  if (report) {
    try {
      report->Finish();
    } catch (const ConvertError& e) {
      console.Print(std::string(kProgramName) + ": --report " + Printable(e.what()) + "\n");
      report_failed = true;
    }
  }
  if (counts.out_of_memory)
    console.Print(std::string(kProgramName) + ": out of memory; the run stopped early\n");
  if (!quiet || counts.failed > 0 || signal != 0 || counts.out_of_memory)
    console.Print(std::to_string(counts.converted) + " converted, " +
                  std::to_string(counts.skipped) + " skipped, " + std::to_string(counts.failed) +
                  " failed\n");
  if (signal != 0) return 128 + signal;
  return counts.failed > 0 || counts.out_of_memory || report_failed || !pages_made ||
                 animations_failed > 0
             ? 1
             : 0;
}

}  // namespace
}  // namespace zxpix::cli

int main(int argc, char** argv) {
  try {
    return zxpix::cli::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Nothing more can be allocated, not even for the message.
    static constexpr char kMessage[] = "zxpix-convert: out of memory\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    return 1;
  } catch (const std::exception& e) {
    zxpix::cli::Console(false).Print(std::string(zxpix::cli::kProgramName) + ": " + e.what() +
                                     "\n");
    return 1;
  }
}
