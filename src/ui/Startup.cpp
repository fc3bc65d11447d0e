#include "Startup.h"

#include <QCommandLineParser>
#include <QFile>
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
  parser.addOption(QCommandLineOption(
      QStringLiteral("palette"),
      // Qt wraps the text to the terminal itself.
      QStringLiteral("The colours of the 15 Spectrum colours and of every mix of two frames: "
                     "zxpix (the default), srgb, pulsar, orthodox, alone, electroscale, or six "
                     "levels and a colour matrix in hex, "
                     "ZZ,ZN,NN,NB,BB,ZB:R11,R12,R13;R21,R22,R23;R31,R32,R33, as "
                     "zxpix-convert --palette takes them."),
      QStringLiteral("NAME")));
  parser.addOption(QCommandLineOption(
      QStringLiteral("gigascreen"),
      QStringLiteral("How a picture of two frames is shown: mix (the default), flicker, "
                     "interlace1 or interlace2, as zxpix-convert --gigascreen. The preview "
                     "and BMP and JPEG images show the mix; PNG images are animated."),
      QStringLiteral("MODE")));
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("A file or folder to list in the window."),
                               QStringLiteral("[FILE...]"));
  parser.addHelpOption();
  parser.addVersionOption();
}

std::optional<ShowOptions> ReadShowOptions(const QCommandLineParser& parser, QString* error) {
  ShowOptions show;
  const QString palette = parser.value(QStringLiteral("palette"));
  if (parser.isSet(QStringLiteral("palette"))) {
    const PaletteChoice choice = ParsePalette(palette.toStdString());
    if (!choice.error.empty()) {
      *error =
          QStringLiteral("--palette %1: %2").arg(palette, QString::fromStdString(choice.error));
      return std::nullopt;
    }
    show.colours = choice.model;
  }
  const QString mode = parser.value(QStringLiteral("gigascreen"));
  if (parser.isSet(QStringLiteral("gigascreen"))) {
    if (mode == QLatin1String("mix"))
      show.gigascreen = GigascreenMode::kMix;
    else if (mode == QLatin1String("flicker"))
      show.gigascreen = GigascreenMode::kFlicker;
    else if (mode == QLatin1String("interlace1"))
      show.gigascreen = GigascreenMode::kInterlace1;
    else if (mode == QLatin1String("interlace2"))
      show.gigascreen = GigascreenMode::kInterlace2;
    else {
      *error = QStringLiteral("--gigascreen %1: must be mix, flicker, interlace1 or interlace2")
                   .arg(mode);
      return std::nullopt;
    }
  }
  return show;
}

std::vector<std::string> ArgumentBytes(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int k = 1; k < argc; ++k) arguments.emplace_back(argv[k]);
  return arguments;
}

QStringList ArgumentText(const std::vector<std::string>& arguments) {
  QStringList text;
  for (const std::string& argument : arguments) text.append(QString::fromLocal8Bit(argument));
  return text;
}

std::vector<std::string> StartFiles(const QCommandLineParser& parser,
                                    const std::vector<std::string>& arguments) {
  // The parser gives the files as text; each is taken as the bytes of the next argument with
  // that text. An option's value matched instead has the same text, hence the same bytes
  // unless both are invalid UTF-8.
  std::vector<std::string> files;
  std::size_t next = 0;
  for (const QString& file : parser.positionalArguments()) {
    while (next < arguments.size() && QString::fromLocal8Bit(arguments[next]) != file) ++next;
    files.push_back(AbsolutePath(next < arguments.size() ? arguments[next++]
                                                         : QFile::encodeName(file).toStdString()));
  }
  return files;
}

void ListStartFiles(TForm1& window, const std::vector<std::string>& files) {
  if (files.empty()) return;
  QTimer::singleShot(0, &window, [&window, files] {
    try {
      window.SelectSourceFiles(files);
    } catch (const std::exception& e) {
      window.ShowError(e.what());
    }
  });
}

}  // namespace zxpix
