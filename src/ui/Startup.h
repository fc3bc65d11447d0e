#pragma once

#include <QStringList>

class QCommandLineParser;

namespace zxpix {

class TForm1;

// The window's command line, `zxpix [FILE...]`: help, version and the files to list.
void DescribeOptions(QCommandLineParser& parser);

// The files that a parsed command line names, as absolute paths (symlinks kept), in order.
QStringList StartFiles(const QCommandLineParser& parser);

// Lists `files` in `window` as a selection would, once the event loop runs, so that the window
// is on the screen and paints while they are read; a folder among them is walked as a dropped
// one is (SourcePaths). Nothing happens for no files. The window must outlive the event loop's
// next turn or be deleted before it.
void ListStartFiles(TForm1& window, const QStringList& files);

}  // namespace zxpix
