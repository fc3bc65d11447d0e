#include "cli/CommandLine.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "cli/Console.h"
#include "cli/InputWalker.h"
#include "convert/LoadingAnimation.h"
#include "emu/Spectrum48.h"
#include "sources/Archive.h"
#include "zx/DisplayPalette.h"
#include "zx/Formats.h"

namespace zxpix::cli {
namespace {

const std::map<std::string, TBlurKind>& BlurNames() {
  static const std::map<std::string, TBlurKind> names = {
      {"horizontal-wind", bkHorzWind}, {"vertical-wind", bkVertWind}, {"diagonal-down", bkDiagDown},
      {"diagonal-up", bkDiagUp},       {"diffuse", bkDiffuse},        {"smooth", bkSmooth}};
  return names;
}

// The colours by name and by number, in the order of their numbers.
const std::map<std::string, int>& BorderNames() {
  static const std::map<std::string, int> names = {
      {"0", 0},     {"1", 1},    {"2", 2},      {"3", 3},    {"4", 4},   {"5", 5},
      {"6", 6},     {"7", 7},    {"black", 0},  {"blue", 1}, {"red", 2}, {"magenta", 3},
      {"green", 4}, {"cyan", 5}, {"yellow", 6}, {"white", 7}};
  return names;
}

// Whole numbers in decimal only, whatever their leading zeros: CLI11 would read 024 as octal
// and take 0x10. Too large a number comes back as LLONG_MAX, to fail its range.
std::optional<long long> Decimal(const std::string& text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  long long value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
    return LLONG_MAX;
  return value;
}

// A value that one of our checks refused, kept so that the message can name the option as the
// user wrote it: "-j 2x: not a whole number".
struct BadValue {
  std::string option;  // the long name, "--jobs"
  std::string value;
  std::string reason;
  int occurrence = 0;  // which giving of the option, from 0
  bool set = false;
};

// A check of every value given to `option`; `reason_of` returns why a value is refused, or
// nothing.
CLI::Validator Check(const std::string& option,
                     std::function<std::string(const std::string&)> reason_of, BadValue* bad) {
  auto count = std::make_shared<int>(0);
  return CLI::Validator(
      [=](std::string& value) {
        const int occurrence = (*count)++;
        std::string reason = reason_of(value);
        if (!reason.empty() && !bad->set) *bad = {option, value, reason, occurrence, true};
        return reason;
      },
      "");
}

std::function<std::string(const std::string&)> InRange(long long min, long long max) {
  return [=](const std::string& value) -> std::string {
    const std::optional<long long> n = Decimal(value);
    if (!n) return "not a whole number";
    if (*n < min || *n > max)
      return "must be from " + std::to_string(min) + " to " + std::to_string(max);
    return {};
  };
}

// `names` spelled for a message: "bmp, jpg or png".
std::function<std::string(const std::string&)> OneOf(std::vector<std::string> names) {
  return [names = std::move(names)](const std::string& value) -> std::string {
    const std::optional<long long> n = Decimal(value);
    for (const std::string& name : names)
      if (value == name || (n && Decimal(name) == n)) return {};
    std::string list = names.front();
    for (std::size_t i = 1; i < names.size(); ++i)
      list += (i + 1 == names.size() ? " or " : ", ") + names[i];
    return "must be " + list;
  };
}

// What a look over the arguments finds before CLI11 parses them.
struct Scan {
  bool help = false;
  std::string unknown;     // the first argument that names no option
  bool file_like = false;  // ... and it looks like a file name
  // How each giving of an option was written ("-j" or "--jobs"), by the option's name.
  std::map<std::string, std::vector<std::string>> spelled;
};

// Reads the arguments the way CLI11 does, far enough to see options and their spellings.
Scan ScanArguments(const CLI::App& app, int argc, char** argv) {
  Scan scan;
  const auto find = [&](const std::function<bool(const CLI::Option*)>& match) {
    const std::vector<const CLI::Option*> found = app.get_options(match);
    return found.empty() ? nullptr : found.front();
  };
  const auto note = [&](const CLI::Option* o, std::string spelling) {
    if (o == app.get_help_ptr()) scan.help = true;
    scan.spelled[o->get_name()].push_back(std::move(spelling));
  };
  const auto unknown = [&](const std::string& arg) {
    if (!scan.unknown.empty()) return;
    scan.unknown = arg;
    struct stat st;
    scan.file_like = IsSourceName(arg) || ::lstat(arg.c_str(), &st) == 0;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      const CLI::Option* o = find([&](const CLI::Option* o) { return o->check_lname(name); });
      if (o == nullptr) {
        unknown(arg);
        continue;
      }
      note(o, "--" + name);
      if (o->get_expected_max() > 0 && equals == std::string::npos) ++i;
      continue;
    }
    // A file name that starts with '-' would be read as options: -dash.scr as -d ash.scr.
    if (IsSourceName(arg)) {
      unknown(arg);
      continue;
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const std::string name(1, arg[k]);
      const CLI::Option* o = find([&](const CLI::Option* o) { return o->check_sname(name); });
      if (o == nullptr) {
        unknown(arg);
        break;
      }
      note(o, "-" + name);
      if (o->get_expected_max() > 0) {
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
  return scan;
}

void PrintUsageError(const std::string& text) {
  Console(false).Print(std::string(kProgramName) + ": " + text +
                       "\nRun with --help for more information.\n");
}

// Short, to be scanned: the manual page (packaging/zxpix-convert.h2m) explains every rule.
constexpr const char* kDescription =
    "Converts ZX Spectrum pictures into PNG, JPEG, BMP or GIF images: screen files\n"
    "(.scr), the other picture formats of ZX art (--list-formats), and the\n"
    "screens inside tapes, snapshots, disk images and archives. PATH gives\n"
    "PATH.png beside it (a container's screens PATH.1.png, PATH.2.png, ...), or\n"
    "in --output-dir. Problems are named on stderr and the run goes on.\n"
    "man zxpix-convert explains every format, container and rule.\n";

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
    "  129  stopped by SIGHUP (the terminal closed), 130 by SIGINT, 143 by SIGTERM";

// --list-formats: one line a format of the table the readers use, so that it cannot drift.
std::string FormatList() {
  std::vector<std::array<std::string, 4>> lines = {
      {"KEY", "EXTENSIONS", "BYTES OR SIGNATURE", "PICTURE"}};
  for (const FormatRow& row : FormatTable()) {
    std::string extensions;
    for (std::string_view rest = row.extensions; !rest.empty();) {
      const std::size_t end = std::min(rest.find(' '), rest.size());
      extensions += (extensions.empty() ? "." : " .") + std::string(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (extensions.empty()) extensions = "(--read-as)";  // no name or size tells it
    lines.push_back(
        {row.key, extensions, row.size != 0 ? std::to_string(row.size) : row.layout, row.picture});
  }
  // Each column as wide as its longest entry and two spaces.
  std::array<std::size_t, 3> widths{};
  for (const auto& line : lines)
    for (std::size_t c = 0; c < widths.size(); ++c)
      widths[c] = std::max(widths[c], line[c].size() + 2);
  std::string out;
  for (const auto& line : lines) {
    for (std::size_t c = 0; c < widths.size(); ++c)
      out += line[c] + std::string(widths[c] - line[c].size(), ' ');
    out += line[3] + "\n";
  }
  return out;
}

std::string FailureMessage(const CLI::App*, const CLI::Error& e) {
  return std::string(kProgramName) + ": " + Printable(e.what()) +
         "\nRun with --help for more information.\n";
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
  app.add_flag_callback(
         "--list-formats",
         [] {
           std::fputs(FormatList().c_str(), stdout);
           throw CLI::Success();
         },
         "List the picture formats read and exit")
      ->trigger_on_parse();
  // As GNU tools do, so that an option in an alias can be given again to change it.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  std::string format = "png";
  std::string depth = "auto";
  std::string blur;
  int scanlines = -1;
  std::string border;
  c.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  o.JpegQuality = 50;
  o.JpegProgressive = false;
  o.PngCompression = 5;
  BadValue bad;
  const auto number = [](int* target) {
    return [target](const std::string& value) { *target = static_cast<int>(*Decimal(value)); };
  };
  std::vector<std::string> border_names = {"0", "1", "2", "3", "4", "5", "6", "7"};
  for (const auto& [name, colour] : BorderNames())
    if (!Decimal(name)) border_names.push_back(name);
  std::sort(border_names.begin() + 8, border_names.end(),
            [](const std::string& a, const std::string& b) {
              return BorderNames().at(a) < BorderNames().at(b);
            });
  std::vector<std::string> blur_names;
  for (const auto& [name, kind] : BlurNames()) blur_names.push_back(name);
  // In the order of the kinds, as the help lists them.
  std::sort(blur_names.begin(), blur_names.end(), [](const std::string& a, const std::string& b) {
    return BlurNames().at(a) < BlurNames().at(b);
  });

  app.add_option("-f,--format", format,
                 "Output format (default png); gif holds at most 256 colours")
      ->type_name("bmp|jpg|png|gif")
      ->check(Check("--format", OneOf({"bmp", "jpg", "png", "gif"}), &bad));
  app.add_option("-d,--depth", depth,
                 "Bits per pixel: auto (the default) keeps the picture's own colours\n"
                 "exactly, in as few bits as hold them; 24, 16, 8, 4 reduce to that")
      ->type_name("auto|24|16|8|4")
      ->check(Check("--depth", OneOf({"auto", "24", "16", "8", "4"}), &bad));
  app.add_option("-b,--blur", blur,
                 "Blur the picture: horizontal-wind, vertical-wind, diagonal-down,\n"
                 "diagonal-up, diffuse or smooth")
      ->type_name("KIND")
      ->check(Check("--blur", OneOf(blur_names), &bad));
  app.add_option_function<std::string>("-s,--scanlines", number(&scanlines),
                                       "Darken every second row: 0 the darkest, 255 the lightest")
      ->type_name("LEVEL")
      ->check(Check("--scanlines", InRange(0, 255), &bad));
  app.add_option_function<std::string>("--flash-phase", number(&o.FlashPhase),
                                       "Flashing cells as stored (0, the default) or swapped (1)")
      ->type_name("0|1")
      ->check(Check("--flash-phase", OneOf({"0", "1"}), &bad));
  app.add_flag("--no-attributes", o.PlainAttributes,
               "Draw Spectrum screens' pixels black on white, whatever their\n"
               "attributes (for screens whose attributes hide them)");
  app.add_flag("--animate", o.Animate,
               "Write a picture that flashes as an animation of both phases");
  app.add_option("--border", border,
                 "Frame the picture in a Spectrum border: 0-7, black, blue, red,\n"
                 "magenta, green, cyan, yellow or white (256x192 becomes 320x240)")
      ->type_name("COLOUR")
      ->check(Check("--border", OneOf(border_names), &bad));
  app.add_option_function<std::string>("--scale", number(&o.Scale),
                                       "Enlarge every pixel to N x N, N from 1 to 8 (default 1)")
      ->type_name("N")
      ->check(Check("--scale", InRange(1, 8), &bad));
  app.add_option_function<std::string>("-q,--quality", number(&o.JpegQuality),
                                       "JPEG quality, 1 to 100 (default 50)")
      ->type_name("N")
      ->check(Check("--quality", InRange(1, 100), &bad));
  app.add_flag("-p,--progressive", o.JpegProgressive, "Progressive JPEG encoding");
  app.add_option_function<std::string>(
         "-z,--compression", number(&o.PngCompression),
         "PNG compression level, 0 (none) to 9 (smallest) (default 5)")
      ->type_name("N")
      ->check(Check("--compression", InRange(0, 9), &bad));
  app.add_option("-o,--output-dir", c.output_dir,
                 "Write the images into DIR instead of beside each source; -o - writes\n"
                 "the one image to standard output")
      ->type_name("DIR")
      ->check(Check(
          "--output-dir",
          [](const std::string& value) {
            return value.empty() ? "an empty name; use . for the current directory" : "";
          },
          &bad));
  app.add_flag("-r,--recursive", c.recursive,
               "Convert what the directories among PATH hold, all the way down;\n"
               "with -o, recreate their folders in DIR");
  app.add_flag("-n,--no-clobber", c.no_clobber,
               "Keep images that exist already; count their sources as skipped");
  app.add_option_function<std::string>(
         "-j,--jobs", number(&c.jobs),
         "Files converted at once (default: the number of processors, " + std::to_string(c.jobs) +
             ")")
      ->type_name("N")
      ->check(Check("--jobs", InRange(1, 1024), &bad));
  app.add_option("--archive-charset", c.archive_charset,
                 "Code page of archive names not marked as UTF-8: cp866, cp1251, ...")
      ->type_name("NAME")
      ->check(Check(
          "--archive-charset",
          [](const std::string& value) -> std::string {
            return archive::IsKnownCharset(value) ? "" : "not a code page that iconv knows";
          },
          &bad));
  app.add_option_function<std::string>(
         "--tape-screens",
         [&c](const std::string& value) {
           c.tape_screens.way =
               value == "blocks" ? TapeScreens::Way::kBlocks : TapeScreens::Way::kMachine;
         },
         "Tapes' screens: machine (the default: what an emulated 48K Spectrum\n"
         "shows while loading) or blocks (every screen block, quicker)")
      ->type_name("machine|blocks")
      ->check(Check(
          "--tape-screens",
          [](const std::string& value) -> std::string {
            return value == "machine" || value == "blocks" ? "" : "not machine or blocks";
          },
          &bad));
  app.add_option_function<std::string>(
         "--rom", [](const std::string&) {},
         std::string("The 48K ROM (16384 bytes) that the machine boots (default:\n") +
             emu::DefaultRomPath() + ")")
      ->type_name("FILE")
      ->check(Check(
          "--rom",
          [&c](const std::string& path) -> std::string {
            try {
              c.tape_screens.rom = std::make_shared<const emu::Rom>(emu::ReadRom(path));
              return "";
            } catch (const std::runtime_error& e) {
              return e.what();
            }
          },
          &bad));
  app.add_option_function<std::string>(
         "--loading-animation", number(&c.loading_speed),
         "Also write each tape loading in the machine, border stripes and all,\n"
         "as NAME.loading.png (.gif with -f gif), SPEED times as fast (1-50)")
      ->type_name("SPEED")
      ->check(Check("--loading-animation", InRange(1, kMostLoadingSpeed), &bad));
  app.add_option("--report", c.report,
                 "Write a TSV line for every file and entry to FILE: path, inside,\n"
                 "outcome, images, output, reason")
      ->type_name("FILE")
      ->check(Check(
          "--report", [](const std::string& value) { return value.empty() ? "an empty name" : ""; },
          &bad));
  app.add_flag("--unique", c.unique,
               "Write each distinct image once; note later copies as duplicates");
  app.add_option("--gallery", c.gallery_dir,
                 "After the run, make a web page of its pictures in DIR")
      ->type_name("DIR");
  app.add_flag("--gallery-only", c.gallery_only,
               "With --gallery: convert nothing; show the images among PATH");
  app.add_option("--contact-sheet", c.contact_sheet,
                 "After the run, write a PNG of its pictures in a grid to FILE")
      ->type_name("FILE");
  app.add_flag("--quiet", c.quiet, "Print errors only (and the summary when something failed)");
  app.add_option_function<std::string>(
         "--thumbnail", number(&c.thumbnail),
         "Write the first picture of IN as a PNG of at most SIZE x SIZE\n"
         "at OUT, for file managers (PATH is then IN OUT)")
      ->type_name("SIZE")
      ->check(Check("--thumbnail", InRange(1, kMaxBitmapSide), &bad));
  std::string palette(kDefaultPaletteName);
  std::string gigascreen = "mix";
  app.add_option("--palette", palette,
                 "The Spectrum's colours: zxpix (the default), srgb, pulsar,\n"
                 "orthodox, alone, electroscale, or ZZ,ZN,NN,NB,BB,ZB:MATRIX in hex")
      ->type_name("NAME|LEVELS:MATRIX")
      ->check(Check(
          "--palette", [](const std::string& value) { return ParsePalette(value).error; }, &bad));
  app.add_option("--gigascreen", gigascreen,
                 "Two-frame pictures: mix (the default), or animated: flicker,\n"
                 "interlace1, interlace2")
      ->type_name("MODE")
      ->check(Check("--gigascreen", OneOf({"mix", "flicker", "interlace1", "interlace2"}), &bad));
  std::string read_as;
  app.add_option("--read-as", read_as,
                 "Read every picture file as FORMAT (a key of --list-formats),\n"
                 "whatever its name and size")
      ->type_name("FORMAT")
      ->check(Check(
          "--read-as",
          [](const std::string& value) -> std::string {
            for (const FormatRow& row : FormatTable())
              if (value == row.key) return {};
            return "not a format; --list-formats lists their keys";
          },
          &bad));
  app.add_option("PATH", c.paths,
                 "Files to convert; with -r, directories too; - reads standard input")
      ->type_name("")
      ->required();

  // --help wins over every other option, good or bad.
  const Scan scan = ScanArguments(app, argc, argv);
  if (scan.help) return app.exit(CLI::CallForHelp());
  if (!scan.unknown.empty()) {
    PrintUsageError("unknown option " + Printable(scan.unknown) +
                    (scan.file_like ? " (use -- before file names that start with -)" : ""));
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
    if (scanlines >= 0 && depth != "auto" && Decimal(depth) != 24)
      throw CLI::ValidationError("--scanlines", "only works at --depth 24 or auto, not " + depth);
    if (o.Animate && format != "png" && format != "gif")
      throw CLI::ValidationError("--animate", "only works with --format png, not " + format);
    if (gigascreen != "mix" && format != "png" && format != "gif")
      throw CLI::ValidationError("--gigascreen",
                                 gigascreen + " only works with --format png, not " + format);
    if (c.gallery_only && (c.gallery_dir.empty() || !c.contact_sheet.empty() || c.thumbnail > 0))
      throw CLI::ValidationError("--gallery-only",
                                 "needs --gallery; not with --contact-sheet or --thumbnail");
    if (c.thumbnail > 0) {
      if (c.paths.size() != 2)
        throw CLI::ValidationError("--thumbnail", "takes two paths, the file and the PNG to write");
      if (c.recursive || !c.output_dir.empty() || c.no_clobber || o.Animate || format != "png")
        throw CLI::ValidationError("--thumbnail",
                                   "writes one PNG; not with -r, -o, -n, --animate or --format");
      if (!c.report.empty() || c.unique)
        throw CLI::ValidationError("--thumbnail", "writes one PNG; not with --report or --unique");
    }
    if (c.loading_speed > 0 && (c.thumbnail > 0 || c.to_stdout))
      throw CLI::ValidationError("--loading-animation",
                                 "writes files of its own; not with --thumbnail or -o -");
  } catch (const CLI::ParseError& e) {
    if (bad.set) {
      // As the user wrote it; the option's long name too when the value breaks its rule.
      const auto spelled = scan.spelled.find(bad.option);
      const std::string spelling =
          spelled != scan.spelled.end() && bad.occurrence < static_cast<int>(spelled->second.size())
              ? spelled->second[bad.occurrence]
              : bad.option;
      std::string reason = bad.reason;
      if (reason.rfind("must ", 0) == 0 && spelling != bad.option)
        reason = bad.option + " " + reason;
      PrintUsageError(spelling + " " + (bad.value.empty() ? "\"\"" : Printable(bad.value)) + ": " +
                      reason);
      return kExitUsage;
    }
    const int status = app.exit(e);
    return status == 0 ? 0 : kExitUsage;
  }

  o.Format = format == "bmp"   ? fmtBMP
             : format == "jpg" ? fmtJPG
             : format == "gif" ? fmtGIF
                               : fmtPNG;
  // The picture's own colours are taken from its 24-bit raster.
  o.AutoDepth = depth == "auto";
  o.PixelDepth = o.AutoDepth ? TPixelDepth::k24 : static_cast<TPixelDepth>(*Decimal(depth));
  o.BlurOn = !blur.empty();
  if (o.BlurOn) o.BlurKind = BlurNames().at(blur);
  o.ScanlinesOn = scanlines >= 0;
  if (o.ScanlinesOn) o.ScanlineLevel = scanlines;
  o.BorderOn = !border.empty();
  if (o.BorderOn) {
    const std::optional<long long> n = Decimal(border);
    o.BorderColour = n ? static_cast<int>(*n) : BorderNames().at(border);
  }
  for (const FormatRow& row : FormatTable())
    if (read_as == row.key) o.ReadAs = row.format;
  if (c.output_dir == "-") {
    c.to_stdout = true;
    c.output_dir.clear();
  }
  o.SameDir = c.output_dir.empty();
  o.DestDir = c.output_dir;
  o.Colours = ParsePalette(palette).model;
  o.Gigascreen = gigascreen == "flicker"      ? GigascreenMode::kFlicker
                 : gigascreen == "interlace1" ? GigascreenMode::kInterlace1
                 : gigascreen == "interlace2" ? GigascreenMode::kInterlace2
                                              : GigascreenMode::kMix;
  return -1;
}

}  // namespace zxpix::cli
