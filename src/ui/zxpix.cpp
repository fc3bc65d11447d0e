// zxpix: the desktop window that turns ZX Spectrum screen files into images.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "Program.h"
#include "jpegoptions.h"
#include "main.h"
#include "pngoptions.h"

namespace {

void NameApplication() {
  QCoreApplication::setApplicationName(QLatin1String(zxpix::kProgramTitle));
  QCoreApplication::setApplicationVersion(QLatin1String(ZXPIX_VERSION));
}

void DescribeOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Opens the zxpix window, which turns ZX Spectrum screen files (.scr) into\n"
                     "BMP, JPEG and PNG images. The window takes no files or settings from the\n"
                     "command line; zxpix-convert converts from a shell."));
  parser.addHelpOption();
  parser.addVersionOption();
}

// Help and the version are answered before any window system is reached, so that they work on
// a machine without a display (help2man asks for them during the build). Returns only when
// neither was asked for.
void AnswerHelpOrVersion(int argc, char** argv) {
  QStringList arguments;
  for (int k = 0; k < argc; ++k) arguments.append(QString::fromLocal8Bit(argv[k]));
  QCommandLineParser parser;
  DescribeOptions(parser);
  parser.parse(arguments);
  const bool version = parser.isSet(QStringLiteral("version"));
  if (!version && !parser.isSet(QStringLiteral("help"))) return;

  QCoreApplication application(argc, argv);
  NameApplication();
  if (version) parser.showVersion();
  parser.showHelp();
}

}  // namespace

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv);

  QApplication application(argc, argv);
  NameApplication();
  QApplication::setDesktopFileName(QStringLiteral("zxpix"));
  QApplication::setWindowIcon(zxpix::ProgramIcon());

  // Qt's own options (-platform, -style, ...) are gone from the arguments by now.
  QCommandLineParser parser;
  DescribeOptions(parser);
  parser.process(application);
  if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
    std::fprintf(stderr, "zxpix: unexpected argument '%s': the window takes no files\n",
                 qUtf8Printable(extra.front()));
    return 1;
  }

  zxpix::TForm1 form1;
  zxpix::TForm2 form2(&form1);
  zxpix::TForm3 form3(&form1);
  form1.SetOptionDialogs(&form2, &form3);

  form1.show();
  return QApplication::exec();
}
