// zxpix [--palette NAME] [--gigascreen MODE] [FILE...]: the desktop window that turns ZX
// Spectrum screens into images, with the files named listed in it.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "Program.h"
#include "Startup.h"
#include "jpegoptions.h"
#include "main.h"
#include "pngoptions.h"

namespace {

void NameApplication() {
  QCoreApplication::setApplicationName(QLatin1String(zxpix::kProgramTitle));
  QCoreApplication::setApplicationVersion(QLatin1String(ZXPIX_VERSION));
}

// Help and the version are answered before any window system is reached, so that they work on
// a machine without a display (help2man asks for them during the build). Returns only when
// neither was asked for.
void AnswerHelpOrVersion(int argc, char** argv) {
  QCommandLineParser parser;
  zxpix::DescribeOptions(parser);
  parser.parse(QStringList(QString::fromLocal8Bit(argv[0])) +
               zxpix::ArgumentText(zxpix::ArgumentBytes(argc, argv)));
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

  // Qt's own options (-platform, -style, ...) are gone from the arguments by now, from argv as
  // well, which still holds the files' names as the bytes they were given as.
  const std::vector<std::string> arguments = zxpix::ArgumentBytes(argc, argv);
  QCommandLineParser parser;
  zxpix::DescribeOptions(parser);
  parser.process(application);
  QString error;
  const std::optional<zxpix::ShowOptions> show = zxpix::ReadShowOptions(parser, &error);
  if (!show) {
    std::fprintf(stderr, "zxpix: %s\n", qPrintable(error));
    return 2;
  }

  zxpix::TForm1 form1;
  zxpix::TForm2 form2(&form1);
  zxpix::TForm3 form3(&form1);
  form1.SetOptionDialogs(&form2, &form3);
  form1.SetShowOptions(show->colours, show->gigascreen);

  form1.show();
  zxpix::ListStartFiles(form1, zxpix::StartFiles(parser, arguments));
  return QApplication::exec();
}
