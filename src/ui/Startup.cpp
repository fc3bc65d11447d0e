#include "Startup.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>
#include <exception>

#include "main.h"

namespace zxpix {

void DescribeOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral(
      "Opens the zxpix window, which turns ZX Spectrum screens into BMP, JPEG and PNG\n"
      "images: screen files (.scr) and the other picture formats, and the screens in tapes,\n"
      "snapshots, disk images and archives. The FILEs named are listed in the window as\n"
      "\"Select files\" would list them, one row per screen found; a folder is walked as\n"
      "zxpix-convert -r walks it. What cannot be read is named in the status bar.\n"
      "zxpix-convert converts from a shell."));
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("A file or folder to list in the window."),
                               QStringLiteral("[FILE...]"));
  parser.addHelpOption();
  parser.addVersionOption();
}

QStringList StartFiles(const QCommandLineParser& parser) {
  QStringList files;
  for (const QString& argument : parser.positionalArguments())
    files.append(QFileInfo(argument).absoluteFilePath());
  return files;
}

void ListStartFiles(TForm1& window, const QStringList& files) {
  if (files.isEmpty()) return;
  QTimer::singleShot(0, &window, [&window, files] {
    try {
      window.SelectSourceFiles(SourcePaths(files));
    } catch (const std::exception& e) {
      window.ShowError(e.what());
    }
  });
}

}  // namespace zxpix
