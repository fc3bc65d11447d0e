// zxpix-screenshot OUT.png [--jpeg] [--png] [--window] [--tooltip ROW] [--row ROW] FILE...: shows
// the main window with the files listed as zxpix lists them and the first row (or ROW, -1 for
// none) selected, and the option dialogs or the tooltip of a row when asked; waits until the
// display shows it, and saves the whole display (--window: the main window alone) to OUT.png.
// For looking at the real window.
#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <cstdio>

#include "jpegoptions.h"
#include "main.h"
#include "pngoptions.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QStringList args = QApplication::arguments().mid(1);
  if (args.size() < 2) {
    std::fprintf(stderr,
                 "usage: zxpix-screenshot OUT.png [--jpeg] [--png] [--window] [--tooltip ROW] "
                 "[--row ROW] FILE...\n");
    return 2;
  }
  const QString out = args.takeFirst();
  const bool show_jpeg = args.removeAll(QStringLiteral("--jpeg")) > 0;
  const bool show_png = args.removeAll(QStringLiteral("--png")) > 0;
  // The main window alone, as it draws itself, rather than the whole display.
  const bool window_only = args.removeAll(QStringLiteral("--window")) > 0;
  const auto take_row = [&](const char* option, int row) {
    if (const qsizetype at = args.indexOf(QLatin1String(option)); at >= 0 && at + 1 < args.size()) {
      row = args[at + 1].toInt();
      args.remove(at, 2);
    }
    return row;
  };
  const int tooltip_row = take_row("--tooltip", -1);
  const int selected_row = take_row("--row", 0);

  zxpix::TForm1 form1;
  zxpix::TForm2 form2(&form1);
  zxpix::TForm3 form3(&form1);
  form1.SetOptionDialogs(&form2, &form3);
  std::vector<std::string> files;
  for (const QString& file : args) files.push_back(QFile::encodeName(file).toStdString());
  form1.SelectSourceFiles(files);
  auto* list = form1.findChild<QTreeWidget*>(QStringLiteral("slist"));
  if (selected_row >= 0 && selected_row < list->topLevelItemCount())
    list->setCurrentItem(list->topLevelItem(selected_row));
  form1.show();
  if (show_jpeg) form2.show();
  if (show_png) form3.show();
  // Without a window manager nothing would take the keyboard focus; the last window shown does,
  // as on a desktop, so that the focus shows too.
  QWidget* last = show_png    ? static_cast<QWidget*>(&form3)
                  : show_jpeg ? static_cast<QWidget*>(&form2)
                              : &form1;
  last->activateWindow();

  if (tooltip_row >= 0 && tooltip_row < list->topLevelItemCount()) {
    // As if the pointer rested on the row: once the window is up, its tooltip shows.
    QTimer::singleShot(700, &form1, [&] {
      QTreeWidgetItem* item = list->topLevelItem(tooltip_row);
      const QRect rect = list->visualItemRect(item);
      QToolTip::showText(list->viewport()->mapToGlobal(rect.center()), item->toolTip(0),
                         list->viewport(), rect, 60000);
    });
  }
  QTimer::singleShot(1500, &form1, [&] {
    const QPixmap shot = window_only ? form1.grab() : form1.screen()->grabWindow(0);
    if (!shot.save(out))
      std::fprintf(stderr, "zxpix-screenshot: cannot save %s\n", qPrintable(out));
    QApplication::exit(0);
  });
  return QApplication::exec();
}
