// zxpix-window-timing KIND COUNT [FORMAT]: how long the window takes to list, and then to
// convert, COUNT screens held in files of one KIND: "scr" (screen files), "trd" (a disk image
// each), "tap" (a tape each) or "zip" (one zip archive of COUNT tapes). FORMAT is bmp, jpg or png
// (default jpg, the window's own). Run it on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen build/bench/zxpix-window-timing tap 1000
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "container_builders.h"
#include "main.h"

namespace {

using zxpix::test::build::Bytes;

// Answers nothing and keeps the closing box's text.
class QuietDialogs : public zxpix::Dialogs {
 public:
  QStringList OpenFiles(QWidget*, const QString&) override { return {}; }
  QString BrowseFolder(QWidget*, const QString&) override { return {}; }
  void ShowModal(QDialog&) override {}
  void MessageBox(QWidget*, Icon, const QString& text) override { last = text; }
  QString last;
};

// Screen k: stripes of its own width and colour.
Bytes MakeScreen(int k) {
  Bytes screen(zxpix::kScreenBytes);
  for (std::size_t i = 0; i < zxpix::kPixelBytes; ++i)
    screen[i] = static_cast<std::uint8_t>((i / (1 + k % 7)) % 2 ? 0xAA : 0x0F);
  for (std::size_t i = zxpix::kPixelBytes; i < screen.size(); ++i)
    screen[i] = static_cast<std::uint8_t>(0x40 | (k % 8) << 3 | (7 - k % 8));
  return screen;
}

Bytes Tape(int k) {
  const Bytes screen = MakeScreen(k);
  zxpix::test::build::Screen s;
  std::copy(screen.begin(), screen.end(), s.begin());
  return zxpix::test::build::Tap(
      {zxpix::test::build::CodeHeader("s" + std::to_string(k), zxpix::kScreenBytes),
       zxpix::test::build::TapeData(s)});
}

void Write(const QString& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror("write");
    std::exit(1);
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: zxpix-window-timing scr|trd|tap|zip COUNT [bmp|jpg|png]\n");
    return 2;
  }
  const QString kind = args[1];
  const int count = args[2].toInt();
  const QString format = args.size() > 3 ? args[3] : QStringLiteral("jpg");

  QTemporaryDir dir;
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, Bytes>> zipped;
  for (int k = 0; k < count; ++k) {
    const QString name = QStringLiteral("f%1.%2").arg(k, 5, 10, QLatin1Char('0')).arg(kind);
    if (kind == QLatin1String("scr")) {
      Write(dir.filePath(name), MakeScreen(k));
    } else if (kind == QLatin1String("trd")) {
      Write(dir.filePath(name),
            zxpix::test::build::Trd({{"PIC", 'C', zxpix::kScreenBytes, MakeScreen(k)}}));
    } else if (kind == QLatin1String("tap")) {
      Write(dir.filePath(name), Tape(k));
    } else if (kind == QLatin1String("zip")) {
      zipped.emplace_back(QStringLiteral("t%1.tap").arg(k, 5, 10, QLatin1Char('0')).toStdString(),
                          Tape(k));
      continue;
    } else {
      std::fprintf(stderr, "zxpix-window-timing: unknown kind %s\n", qPrintable(kind));
      return 2;
    }
    paths.push_back(dir.filePath(name).toStdString());
  }
  if (!zipped.empty()) {
    Write(dir.filePath(QStringLiteral("tapes.zip")), zxpix::test::build::Zip(zipped));
    paths.push_back(dir.filePath(QStringLiteral("tapes.zip")).toStdString());
  }

  QuietDialogs dialogs;
  zxpix::TForm1 window(&dialogs);
  window.show();
  QCoreApplication::processEvents();
  const int item = format == QLatin1String("bmp") ? 0 : format == QLatin1String("png") ? 2 : 1;
  window.findChild<QRadioButton*>(QStringLiteral("RadioGroup1_%1").arg(item))->click();

  QElapsedTimer timer;
  timer.start();
  window.SelectSourceFiles(paths);
  const qint64 listed = timer.restart();
  auto* list = window.findChild<QTreeWidget*>(QStringLiteral("slist"));
  list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() / 2));
  const qint64 preview = timer.restart();
  window.SenseButton1Click();
  const qint64 converted = timer.elapsed();

  std::printf(
      "%d %s files, %d rows: listed in %lld ms, one preview in %lld ms, converted to %s "
      "in %lld ms\n%s\n",
      count, qPrintable(kind), window.RowCount(), static_cast<long long>(listed),
      static_cast<long long>(preview), qPrintable(format), static_cast<long long>(converted),
      qPrintable(dialogs.last));
  return 0;
}
