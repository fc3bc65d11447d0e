#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <thread>

namespace zxpix::cli {
namespace {

const std::map<std::string, TBlurKind>& BlurNames() {
  static const std::map<std::string, TBlurKind> names = {
      {"horizontal-wind", bkHorzWind}, {"vertical-wind", bkVertWind}, {"diagonal-down", bkDiagDown},
      {"diagonal-up", bkDiagUp},       {"diffuse", bkDiffuse},        {"smooth", bkSmooth}};
  return names;
}

constexpr const char* kDescription =
    "Converts ZX Spectrum screen files (.scr: 6912-byte dumps of display memory)\n"
    "into 256x192 PNG, JPEG or BMP images. PATH.scr becomes PATH.scr.png (or .jpg,\n"
    ".bmp) beside it, or NAME.scr.png in --output-dir. A file shorter than 6912\n"
    "bytes is converted with its missing pixels blank and its cells without\n"
    "attributes black on white; of a longer one only the first 6912 bytes are\n"
    "used. A +3DOS header (SAVE \"x\" SCREEN$ on a +3) is stepped over.\n"
    "\n"
    "The screens inside tapes (.tap .tzx .pzx .csw), snapshots (.sna .z80 .szx\n"
    ".sp .snp .zxs) and TR-DOS disk images (.trd .scl), plain or in .zip, .gz or\n"
    ".bz2 files, are converted too: every tape block of 6912 bytes, the screen on\n"
    "display in a snapshot, every 6912-byte file on a disk. One screen gives\n"
    "NAME.EXT.png, several NAME.EXT.1.png, NAME.EXT.2.png, ... in file order. A\n"
    "container without a screen is noted and skipped; a damaged one fails, with\n"
    "the place and the cause. The closing count is of images.\n"
    "\n"
    "Problems are reported on stderr as \"zxpix-convert: PATH: reason\" and the\n"
    "run goes on with the next file.\n";

constexpr const char* kFooter =
    "Examples:\n"
    "  zxpix-convert game.scr                    writes game.scr.png beside it\n"
    "  zxpix-convert -f jpg -q 90 -o out *.scr   writes out/NAME.scr.jpg for each screen\n"
    "  zxpix-convert -r -d 8 -n -o png archive   mirrors archive/ under png/, keeping what\n"
    "                                            is already there\n"
    "\n"
    "Exit status:\n"
    "  0    every image was converted or skipped\n"
    "  1    at least one file or image failed (each is named on stderr)\n"
    "  2    a bad option or value; nothing was converted\n"
    "  130  stopped by SIGINT, 143 stopped by SIGTERM";

std::string FailureMessage(const CLI::App*, const CLI::Error& e) {
  return std::string(kProgramName) + ": " + e.what() + "\nRun with --help for more information.\n";
}

}  // namespace

int ParseCommandLine(int argc, char** argv, CommandLine* command_line) {
  CommandLine& c = *command_line;
  TConvertOptions& o = c.convert;
  CLI::App app{kDescription, kProgramName};
  app.failure_message(FailureMessage);
  app.footer(kFooter);
  app.set_version_flag("--version", std::string(kProgramName) + " " + ZXPIX_VERSION);
  app.get_formatter()->column_width(28);

  std::string format = "png";
  int depth = 24;
  std::string blur;
  int scanlines = -1;
  c.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  o.JpegQuality = 50;
  o.JpegProgressive = false;
  o.PngCompression = 5;

  app.add_option("-f,--format", format, "Output format (default png)")
      ->type_name("bmp|jpg|png")
      ->check(CLI::IsMember({"bmp", "jpg", "png"}).description(""));
  app.add_option("-d,--depth", depth, "Bits per pixel (default 24)")
      ->type_name("24|16|8|4")
      ->check(CLI::IsMember({24, 16, 8, 4}).description(""));
  app.add_option("-b,--blur", blur,
                 "Blur the screen before its depth is reduced, KIND being one of\n"
                 "horizontal-wind, vertical-wind, diagonal-down, diagonal-up,\n"
                 "diffuse, smooth")
      ->type_name("KIND")
      ->check(CLI::IsMember(BlurNames()).description(""));
  app.add_option("-s,--scanlines", scanlines,
                 "Darken every second row, from the top, by 255 - LEVEL per\n"
                 "colour byte: 0 is the darkest, 255 the lightest (depth 24 only)")
      ->type_name("LEVEL")
      ->check(CLI::Range(0, 255).description(""));
  app.add_option("-q,--quality", o.JpegQuality, "JPEG quality, 1 to 100 (default 50)")
      ->type_name("N")
      ->check(CLI::Range(1, 100).description(""));
  app.add_flag("-p,--progressive", o.JpegProgressive, "Progressive JPEG encoding");
  app.add_option("-z,--compression", o.PngCompression,
                 "PNG compression level, 0 (none) to 9 (smallest) (default 5)")
      ->type_name("N")
      ->check(CLI::Range(0, 9).description(""));
  app.add_option("-o,--output-dir", c.output_dir,
                 "Write the images into DIR, created if missing, instead of\n"
                 "beside each source")
      ->type_name("DIR");
  app.add_flag("-r,--recursive", c.recursive,
               "Convert the .scr files, tapes, snapshots, disk images and .zip,\n"
               ".gz, .bz2 files (any letter case) in each directory PATH and its\n"
               "subdirectories; with -o, recreate the subdirectories in DIR");
  app.add_flag("-n,--no-clobber", c.no_clobber,
               "Keep images that exist already; count their sources as skipped");
  app.add_option("-j,--jobs", c.jobs,
                 "Files converted at once (default: the number of processors, " +
                     std::to_string(c.jobs) + ")")
      ->type_name("N")
      ->check(CLI::Range(1, 1024).description(""));
  app.add_flag("--quiet", c.quiet, "Print errors only: no warnings, notes, progress or summary");
  app.add_option("PATH", c.paths, "Screen files and containers; with -r, directories too")
      ->type_name("")
      ->required();

  try {
    app.parse(argc, argv);
    if (scanlines >= 0 && depth != 24)
      throw CLI::ValidationError("--scanlines",
                                 "only works at --depth 24, not " + std::to_string(depth));
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : kExitUsage;
  }

  o.Format = format == "bmp" ? fmtBMP : format == "jpg" ? fmtJPG : fmtPNG;
  o.PixelDepth = static_cast<TPixelDepth>(depth);
  o.BlurOn = !blur.empty();
  if (o.BlurOn) o.BlurKind = BlurNames().at(blur);
  o.ScanlinesOn = scanlines >= 0;
  if (o.ScanlinesOn) o.ScanlineLevel = scanlines;
  o.SameDir = c.output_dir.empty();
  o.DestDir = c.output_dir;
  return -1;
}

}  // namespace zxpix::cli
