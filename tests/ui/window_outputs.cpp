// zxpix-window-outputs OUT [OPTION...] PATH...: what the window writes, for tools/outputs.sh.
// Lists PATHs (files, or folders as a drop walks them) in the real window, sets its options as
// a user would, chooses OUT as the destination (or keeps "Same as original" with --beside) and
// presses Convert, answering the option dialog as asked. Every message box is printed on
// stdout, "error: TEXT" or "info: TEXT"; exit status 0 unless an error box was shown.
//   --format bmp|jpg|png      (the window's default is JPG)
//   --depth 24|16|8|4         --blur diffuse|smooth|horizontal|vertical   --scanlines LEVEL
//   --quality N --progressive (the JPEG dialog)   --compression N --interlace (the PNG dialog)
//   --palette X --gigascreen M                    (the window's own command line)
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QFile>
#include <QSlider>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Startup.h"
#include "jpegoptions.h"
#include "main.h"
#include "pngoptions.h"

namespace {

// Answers the window's dialogs as the options say and prints its message boxes.
class AnsweringDialogs : public zxpix::Dialogs {
 public:
  QStringList OpenFiles(QWidget*, const QString&) override { return {}; }
  QString BrowseFolder(QWidget*, const QString&) override { return folder; }
  void ShowModal(QDialog& dialog) override {
    if (auto* slider = dialog.findChild<QSlider*>(QStringLiteral("TrackBar6")); slider && quality)
      slider->setValue(quality);
    if (auto* slider = dialog.findChild<QSlider*>(QStringLiteral("TrackBar1"));
        slider && compression >= 0)
      slider->setValue(compression);
    const char* button = nullptr;
    if (dialog.objectName() == QLatin1String("Form2") && progressive) button = "RadioButton3";
    if (dialog.objectName() == QLatin1String("Form3") && interlace) button = "CheckBox1";
    if (button) dialog.findChild<QAbstractButton*>(QLatin1String(button))->click();
    dialog.findChild<QAbstractButton*>(QStringLiteral("SenseButton1"))->click();
  }
  void MessageBox(QWidget*, Icon icon, const QString& text) override {
    const bool error = icon == Icon::kError;
    failed = failed || error;
    std::printf("%s: %s\n", error ? "error" : "info", text.toUtf8().constData());
  }

  QString folder;
  int quality = 0;
  int compression = -1;
  bool progressive = false;
  bool interlace = false;
  bool failed = false;
};

template <typename T>
T* Find(QObject& parent, const char* name) {
  T* found = parent.findChild<T*>(QLatin1String(name));
  if (found == nullptr) {
    std::fprintf(stderr, "zxpix-window-outputs: the window has no %s\n", name);
    std::exit(2);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QStringList args = QApplication::arguments().mid(1);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: zxpix-window-outputs OUT [OPTION...] PATH...\n");
    return 2;
  }
  AnsweringDialogs dialogs;
  dialogs.folder = args.takeFirst();
  zxpix::TForm1 form(&dialogs);
  // Windows of their own, so that the names looked up in the main window are its own.
  zxpix::TForm2 jpeg;
  zxpix::TForm3 png;
  form.SetOptionDialogs(&jpeg, &png);

  QStringList show_args = {QStringLiteral("zxpix")};
  std::vector<std::string> paths;
  const auto value = [&](qsizetype& i) {
    if (i + 1 >= args.size()) {
      std::fprintf(stderr, "zxpix-window-outputs: %s needs a value\n", qPrintable(args[i]));
      std::exit(2);
    }
    return args[++i];
  };
  bool beside = false;
  QString format = QStringLiteral("jpg"), depth, blur;
  int scanlines = -1;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--format")) {
      format = value(i);
    } else if (a == QLatin1String("--depth")) {
      depth = value(i);
    } else if (a == QLatin1String("--blur")) {
      blur = value(i);
    } else if (a == QLatin1String("--scanlines")) {
      scanlines = value(i).toInt();
    } else if (a == QLatin1String("--quality")) {
      dialogs.quality = value(i).toInt();
    } else if (a == QLatin1String("--compression")) {
      dialogs.compression = value(i).toInt();
    } else if (a == QLatin1String("--progressive")) {
      dialogs.progressive = true;
    } else if (a == QLatin1String("--interlace")) {
      dialogs.interlace = true;
    } else if (a == QLatin1String("--beside")) {
      beside = true;
    } else if (a == QLatin1String("--palette") || a == QLatin1String("--gigascreen")) {
      show_args << a << value(i);
    } else {
      paths.push_back(QFile::encodeName(a).toStdString());
    }
  }

  QCommandLineParser parser;
  zxpix::DescribeOptions(parser);
  if (!parser.parse(show_args)) {
    std::fprintf(stderr, "zxpix-window-outputs: %s\n", qPrintable(parser.errorText()));
    return 2;
  }
  QString error;
  const std::optional<zxpix::ShowOptions> show = zxpix::ReadShowOptions(parser, &error);
  if (!show) {
    std::fprintf(stderr, "zxpix-window-outputs: %s\n", qPrintable(error));
    return 2;
  }
  form.SetShowOptions(show->colours, show->gigascreen);

  const QStringList formats = {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("png")};
  const QStringList depths = {QStringLiteral("24"), QStringLiteral("16"), QStringLiteral("8"),
                              QStringLiteral("4")};
  const QStringList blurs = {QStringLiteral("diffuse"), QStringLiteral("smooth"),
                             QStringLiteral("horizontal"), QStringLiteral("vertical")};
  if (!formats.contains(format) || (!depth.isEmpty() && !depths.contains(depth)) ||
      (!blur.isEmpty() && !blurs.contains(blur))) {
    std::fprintf(stderr, "zxpix-window-outputs: no such format, depth or blur\n");
    return 2;
  }
  form.SelectSourceFiles(paths);
  Find<QAbstractButton>(form, ("RadioGroup1_" + std::to_string(formats.indexOf(format))).c_str())
      ->click();
  if (!depth.isEmpty())
    Find<QAbstractButton>(form, ("RadioGroup2_" + std::to_string(depths.indexOf(depth))).c_str())
        ->click();
  if (!blur.isEmpty()) {
    Find<QCheckBox>(form, "CheckBox1")->click();
    auto* kinds = Find<QComboBox>(form, "ComboBox1");
    kinds->setCurrentIndex(static_cast<int>(blurs.indexOf(blur)));
    Q_EMIT kinds->activated(kinds->currentIndex());
  }
  if (scanlines >= 0) {
    Find<QCheckBox>(form, "CheckBox2")->click();
    Find<QSlider>(form, "TrackBar1")->setValue(scanlines);
  }
  if (!beside) {
    Find<QAbstractButton>(form, "RadioButton2")->click();
    Find<QAbstractButton>(form, "SenseButton4")->click();
  }
  Find<QAbstractButton>(form, "SenseButton1")->click();
  return dialogs.failed ? 1 : 0;
}
