#pragma once

#include <QString>
#include <QStringList>
#include <optional>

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

// The files that a parsed command line names, as absolute paths (symlinks kept), in order.
QStringList StartFiles(const QCommandLineParser& parser);

// Lists `files` in `window` as a selection would, once the event loop runs, so that the window
// is on the screen and paints while they are read; a folder among them is walked as a dropped
// one is (SourcePaths). Nothing happens for no files. The window must outlive the event loop's
// next turn or be deleted before it.
void ListStartFiles(TForm1& window, const QStringList& files);

}  // namespace zxpix
