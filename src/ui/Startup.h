#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "convert/ConvertOptions.h"

class QCommandLineParser;

namespace zxpix {

class TForm1;

// The window's command line, `zxpix [--palette NAME] [--gigascreen MODE] [FILE...]`: help,
// version, how pictures are shown and the files to list.
void DescribeOptions(QCommandLineParser& parser);

// How the command line asks pictures to be shown, as zxpix-convert's --palette and --gigascreen
// take them.
struct ShowOptions {
  std::optional<ColourModel> colours;
  GigascreenMode gigascreen = GigascreenMode::kMix;
};

// The ShowOptions of a parsed command line; nullopt, with "--palette X: reason" in `error`, for
// a value refused.
std::optional<ShowOptions> ReadShowOptions(const QCommandLineParser& parser, QString* error);

// The arguments of a command line after the program's name, as bytes, and as the text that
// QCommandLineParser parses (a name that is not UTF-8 shows replacement characters there).
std::vector<std::string> ArgumentBytes(int argc, char** argv);
QStringList ArgumentText(const std::vector<std::string>& arguments);

// The files that a command line names, as absolute paths (symlinks kept), in order, with the
// bytes of `arguments` (all of them, after the program's name) that `parser` parsed.
std::vector<std::string> StartFiles(const QCommandLineParser& parser,
                                    const std::vector<std::string>& arguments);

// Lists `files` in `window` as a selection would, once the event loop runs, so that the window
// is on the screen and paints while they are read; a folder among them is walked as a dropped
// one is (WalkSelection). Nothing happens for no files. The window must outlive the event loop's
// next turn or be deleted before it.
void ListStartFiles(TForm1& window, const std::vector<std::string>& files);

}  // namespace zxpix
