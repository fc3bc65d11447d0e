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

constexpr const char* kDescription =
    "Converts ZX Spectrum screen files (.scr: 6912-byte dumps of display memory)\n"
    "into PNG, JPEG or BMP images. PATH.scr becomes PATH.scr.png (or .jpg,\n"
    ".bmp) beside it, or NAME.scr.png in --output-dir. A file shorter than 6912\n"
    "bytes is converted with its missing pixels blank and its cells without\n"
    "attributes black on white (an empty file fails); of a longer one only the\n"
    "first 6912 bytes are used. A +3DOS header (SAVE \"x\" SCREEN$ on a +3) is\n"
    "stepped over.\n"
    "\n"
    "Other picture formats are read by extension: ULAplus (.scr of 6976 bytes),\n"
    "Timex hi-colour and hi-res (.scr of 12288 and 12289 bytes), Timex hi-colour\n"
    "with a ULAplus palette (.scr of 12352 bytes), gigascreen (.img, .hrg, .hlr,\n"
    ".stl), Multiartist (.mg1 .mg2 .mg4 .mg8), multicolour (.ifl .mc4 .mlt .mc),\n"
    "border screens (.bsc .bmc4 .bsp), 53c attributes (.atr .53c), tricolor\n"
    "(.3 .rgb), chr$ (.ch$ .chr$ .ch-), the Next's layer 2 and lores (.nxi .sl2\n"
    ".slr), the ZX-Uno's Radastan mode (.rad), the SAM Coupe's screens (.ss3\n"
    ".ss4 .ssx), the ZX Evolution's pictures (.sxg), the Profi's (.grf), ZX81\n"
    "and ZX80 character screens (.s81 .s80) and Specscii text screens (.C; a .c\n"
    "with a line feed outside a control, or without any colour control or\n"
    "graphics code, is a C source and is passed over in walks and archives).\n"
    "Two-frame pictures are mixed as the eye sees them (see --gigascreen). A file\n"
    "of a size its format cannot have fails, naming the size expected.\n"
    "--list-formats lists them. An .sca animation becomes an animated PNG of its\n"
    "frames with their delays, each in the border its header names (320x240); as\n"
    "BMP or JPEG, its first frame. A .bmc4 of 6976 bytes is a ULAplus picture, as\n"
    "ULAplus art is often named.\n"
    "\n"
    "The screens inside tapes (.tap .tzx .pzx .csw, data blocks and pulse\n"
    "recordings), snapshots (.sna .z80 .szx .sp .snp .zxs) and TR-DOS disk images\n"
    "(.trd .scl) are converted too: every tape block of 6912 bytes, the screen on\n"
    "display in a snapshot, every 6912-byte file on a disk. One screen gives\n"
    "NAME.EXT.png, several NAME.EXT.1.png, NAME.EXT.2.png, ... in file order. A\n"
    "container without a screen is noted and skipped; a damaged one fails, with\n"
    "the place and the cause, after the screens before the damage.\n"
    "\n"
    "Archives (.zip .7z .rar .tar .tgz .tar.gz .tar.bz2 .tbz2 .tar.xz .txz\n"
    ".tar.zst .tzst; under other names but a picture's, by their first bytes) are\n"
    "read like folders, archives inside them too (4 deep): the images of NAME.zip\n"
    "go into a folder NAME beside it (or in --output-dir), the entries' paths\n"
    "mirrored: tapes.zip holding Games/x.tzx and Games/y.tap gives\n"
    "tapes/Games/x.tzx.png and tapes/Games/y.tap.png. Parts of a path that would\n"
    "climb out of that folder are dropped, control characters in names become _,\n"
    "and no symlink is followed below that folder. Of entries with one output\n"
    "name, the last is kept, as extracting would, with a note. A compressed file\n"
    "(.gz .bz2 .xz .zst), or an archive of one file, is named as that file would\n"
    "be, after its own name: game.tzx.gz gives game.tzx.gz.png. An entry or file\n"
    "over 64 MiB, and an encrypted entry, is noted and not read; an entry packed\n"
    "by a method that cannot be unpacked (Deflate64, Implode, Shrink) fails.\n"
    "Named images (.png, .jpg, .bmp, or a file that begins as an image does) and\n"
    "Windows programs named .scr (screensavers) are skipped. The closing count is\n"
    "of images.\n"
    "Once 4 GiB have been unpacked from one named file, all the archives in it\n"
    "together, the rest of it is not read, with a note.\n"
    "\n"
    "Problems are reported on stderr as \"zxpix-convert: PATH: reason\" and the\n"
    "run goes on with the next file. A file named twice is converted once. Given\n"
    "twice, an option takes its last value; numbers are decimal.\n";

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
         "Print the picture formats read (key, extensions, bytes or signature,\n"
         "picture size) and exit")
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

  app.add_option("-f,--format", format, "Output format (default png)")
      ->type_name("bmp|jpg|png")
      ->check(Check("--format", OneOf({"bmp", "jpg", "png"}), &bad));
  app.add_option("-d,--depth", depth,
                 "Bits per pixel. auto (the default): PNG and BMP in the picture's\n"
                 "own colours, exactly, as a palette image of the fewest bits that\n"
                 "hold them (PNG 1, 2, 4 or 8, BMP 1, 4 or 8), or 24 bits when it\n"
                 "has more than 256; JPEG at 24. 24, 16, 8 and 4 reduce every\n"
                 "picture to that depth (8 and 4 to fixed palettes)")
      ->type_name("auto|24|16|8|4")
      ->check(Check("--depth", OneOf({"auto", "24", "16", "8", "4"}), &bad));
  app.add_option("-b,--blur", blur,
                 "Blur the screen before its depth is reduced, KIND being one of\n"
                 "horizontal-wind, vertical-wind, diagonal-down, diagonal-up,\n"
                 "diffuse, smooth")
      ->type_name("KIND")
      ->check(Check("--blur", OneOf(blur_names), &bad));
  app.add_option_function<std::string>(
         "-s,--scanlines", number(&scanlines),
         "Darken every second row, from the top, by 255 - LEVEL per\n"
         "colour byte: 0 is the darkest, 255 the lightest (depth auto or\n"
         "24 only)")
      ->type_name("LEVEL")
      ->check(Check("--scanlines", InRange(0, 255), &bad));
  app.add_option_function<std::string>(
         "--flash-phase", number(&o.FlashPhase),
         "Draw the flashing cells (attribute bit 7) as stored (0, the\n"
         "default) or with ink and paper swapped (1)")
      ->type_name("0|1")
      ->check(Check("--flash-phase", OneOf({"0", "1"}), &bad));
  app.add_flag("--animate", o.Animate,
               "Write a screen with flashing cells as an animated PNG of both\n"
               "phases, 320 ms each, starting with --flash-phase (png only)");
  app.add_option("--border", border,
                 "Surround the screen with a border of COLOUR, 32 pixels left and\n"
                 "right and 24 above and below (320x240 in all): 0 to 7 or black,\n"
                 "blue, red, magenta, green, cyan, yellow, white. Pictures with a\n"
                 "border of their own (.bsc, .bmc4, .bsp with border data, .sca)\n"
                 "keep theirs")
      ->type_name("COLOUR")
      ->check(Check("--border", OneOf(border_names), &bad));
  app.add_option_function<std::string>(
         "--scale", number(&o.Scale),
         "Enlarge every pixel to an N x N block, after everything else,\n"
         "N from 1 to 8 (default 1): at 2, 256x192 becomes 512x384")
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
                 "Write the images into DIR, created if missing, instead of\n"
                 "beside each source")
      ->type_name("DIR")
      ->check(Check(
          "--output-dir",
          [](const std::string& value) {
            return value.empty() ? "an empty name; use . for the current directory" : "";
          },
          &bad));
  app.add_flag("-r,--recursive", c.recursive,
               "Convert the screens, pictures, tapes, snapshots, disk images and\n"
               "archives (by the extensions above, any letter case) in each\n"
               "directory PATH and its subdirectories; with -o, recreate the\n"
               "subdirectories in DIR.\n"
               "Symlinked directories are not entered; broken symlinks, FIFOs\n"
               "and devices with those names are passed over");
  app.add_flag("-n,--no-clobber", c.no_clobber,
               "Keep images that exist already, even those another run writes\n"
               "meanwhile; count their sources as skipped");
  app.add_option_function<std::string>(
         "-j,--jobs", number(&c.jobs),
         "Files converted at once (default: the number of processors, " + std::to_string(c.jobs) +
             ")")
      ->type_name("N")
      ->check(Check("--jobs", InRange(1, 1024), &bad));
  app.add_option("--archive-charset", c.archive_charset,
                 "Read the names in archives that do not mark them as UTF-8\n"
                 "(zips, tars, rars) in the code page NAME, as iconv knows it:\n"
                 "cp866, cp1251, ... (default: UTF-8 where a name is valid\n"
                 "UTF-8, otherwise cp437 in zips, as the zip rule says)")
      ->type_name("NAME")
      ->check(Check(
          "--archive-charset",
          [](const std::string& value) -> std::string {
            return archive::IsKnownCharset(value) ? "" : "not a code page that iconv knows";
          },
          &bad));
  app.add_option("--gallery", c.gallery_dir,
                 "After the run, make a web page of every picture it wrote in DIR\n"
                 "(index.html, opened from disk in any browser): grouped by\n"
                 "source, identical pictures once, with what was skipped or\n"
                 "failed and why")
      ->type_name("DIR");
  app.add_flag("--gallery-only", c.gallery_only,
               "With --gallery: convert nothing, but make the page of the images\n"
               "(.png, .jpg, .bmp) that an earlier run wrote, each PATH an image\n"
               "or a directory of them, walked; x.tzx.2.png is shown as picture 2\n"
               "of x.tzx");
  app.add_option("--contact-sheet", c.contact_sheet,
                 "After the run, write FILE, a PNG of the run's pictures in a grid\n"
                 "of 8 columns, each shrunk to 128x96 or less and captioned with\n"
                 "its source; identical pictures once, the first 256 at most")
      ->type_name("FILE");
  app.add_flag("--quiet", c.quiet,
               "Print errors only: no warnings, notes or progress; the summary\n"
               "only when a file failed or the run was stopped");
  app.add_option_function<std::string>(
         "--thumbnail", number(&c.thumbnail),
         "Write the first picture of one file (a tape's loading screen, a\n"
         "snapshot's screen, an archive's first) as a PNG of at most SIZE x\n"
         "SIZE pixels, shrunk with its aspect kept, for file managers:\n"
         "PATH is then the file and the PNG to write. No picture: exit 1\n"
         "and nothing written")
      ->type_name("SIZE")
      ->check(Check("--thumbnail", InRange(1, kMaxBitmapSide), &bad));
  std::string palette(kDefaultPaletteName);
  std::string gigascreen = "mix";
  app.add_option("--palette", palette,
                 "The colours of the 15 Spectrum colours and of every mix of two\n"
                 "frames: zxpix (the default: 0, 198 and 254 a channel, mixes the\n"
                 "mean), zx-image's srgb, pulsar, orthodox, alone or electroscale,\n"
                 "or six levels and a colour matrix in hex as zx-image writes\n"
                 "them, ZZ,ZN,NN,NB,BB,ZB:R11,R12,R13;R21,R22,R23;R31,R32,R33:\n"
                 "a channel off (Z), normal (N) or bright (B) in both frames or\n"
                 "mixed, then each of red, green and blue out the sum of red, green\n"
                 "and blue in times its row / 255. Formats with palettes of their\n"
                 "own (ULAplus, Next, Radastan) keep them")
      ->type_name("NAME|LEVELS:MATRIX")
      ->check(Check(
          "--palette", [](const std::string& value) { return ParsePalette(value).error; }, &bad));
  app.add_option("--gigascreen", gigascreen,
                 "How a picture of two frames (.img, .mg1-.mg8, .hrg, .hlr, .stl,\n"
                 "a chr$ of two) is shown: mix (the default, the mean of the two),\n"
                 "flicker (an animated PNG of the two in turn, 20 ms each),\n"
                 "interlace1 or interlace2 (an animated PNG of the two frames'\n"
                 "lines interlaced one or two at a time, then the other way round)\n"
                 "(png only, except mix)")
      ->type_name("MODE")
      ->check(Check("--gigascreen", OneOf({"mix", "flicker", "interlace1", "interlace2"}), &bad));
  std::string read_as;
  app.add_option("--read-as", read_as,
                 "Read every picture file named or walked, and every picture in an\n"
                 "archive, as FORMAT, a key of --list-formats, whatever its name\n"
                 "and size: for files they cannot tell (12288 bytes: timex-hicolour,\n"
                 "mlt or mc; hwflash; no extension). One that does not fit FORMAT\n"
                 "fails. Screens in tapes, snapshots and disk images stay screens")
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
                 "Screens, pictures, containers and archives; with -r, directories\n"
                 "too")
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
    if (o.Animate && format != "png")
      throw CLI::ValidationError("--animate", "only works with --format png, not " + format);
    if (gigascreen != "mix" && format != "png")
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
    }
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

  o.Format = format == "bmp" ? fmtBMP : format == "jpg" ? fmtJPG : fmtPNG;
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
