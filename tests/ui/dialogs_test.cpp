#include "Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "sources/SourceReader.h"
#include "test_util.h"
#include "ui_test_util.h"

namespace zxpix::test {
namespace {

// The desktop's open dialog, answered by typing in its name box and pressing "Open".
TEST(QtDialogsTest, OpenDialogPutsScrOnANameTypedWithoutExtension) {
  TempDir dir;
  for (const char* name : {"game.scr", "rings.scr", "notes.txt"}) WriteFile(dir / name, "x", 1);
  const QString start = QString::fromStdString(dir.path().string());
  const auto in_dir = [&](const char* name) { return QDir(start).filePath(QLatin1String(name)); };

  struct Case {
    const char* typed;
    QStringList opened;
  };
  const Case cases[] = {
      {"game", {in_dir("game.scr")}},
      {"\"game\" \"rings\"", {in_dir("game.scr"), in_dir("rings.scr")}},
      {"notes.txt", {in_dir("notes.txt")}},  // an extension of its own stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QStringList filters;
    QString directory;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) {
        ADD_FAILURE() << "no file dialog";
        if (modal != nullptr) modal->close();
        return;
      }
      filters = dialog->nameFilters();
      filters.prepend(dialog->selectedNameFilter());
      directory = dialog->directory().absolutePath();
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name != nullptr) name->setText(QLatin1String(c.typed));
      // A name that does not exist would stop "Open" with a message box of its own.
      if (dialog->selectedFiles() == c.opened) {
        static_cast<QDialog*>(dialog)->accept();  // public there, and QFileDialog's own runs
      } else {
        ADD_FAILURE() << "the dialog would open "
                      << dialog->selectedFiles().join(' ').toStdString();
        dialog->reject();
      }
    });
    QtDialogs desktop;
    EXPECT_EQ(desktop.OpenFiles(nullptr, start), c.opened);
    EXPECT_EQ(filters, QStringList({"ZX Spectrum screen files (*.scr)"}) + OpenFileFilters());
    EXPECT_EQ(directory, QDir(start).absolutePath());
  }
}

TEST(QtDialogsTest, FiltersOfferScreensThenEverythingReadThenAllFiles) {
  const QStringList filters = OpenFileFilters();
  ASSERT_EQ(filters.size(), 3);
  EXPECT_EQ(filters[0], "ZX Spectrum screen files (*.scr)");
  EXPECT_EQ(filters[2], "All files (*)");
  // The patterns are the words between the brackets.
  const qsizetype open = filters[1].lastIndexOf('(');
  ASSERT_TRUE(open > 0 && filters[1].endsWith(')'));
  const QStringList patterns =
      filters[1].mid(open + 1, filters[1].size() - open - 2).split(' ', Qt::SkipEmptyParts);
  // Every kind that the window reads, whatever the letter case of its name.
  QStringList extensions = {"scr", "tap", "tzx", "pzx", "csw", "sna", "z80", "szx", "sp",  "snp",
                            "zxs", "trd", "scl", "zip", "gz",  "bz2", "7z",  "hrg", "mg1", "ch$"};
  for (const std::string& extension : SourceExtensions())
    extensions << QString::fromStdString(extension);
  for (const QString& extension : extensions) {
    EXPECT_TRUE(patterns.contains("*." + extension)) << extension.toStdString();
    EXPECT_TRUE(patterns.contains("*." + extension.toUpper())) << extension.toStdString();
  }
  // And nothing that it does not read.
  for (const QString& pattern : patterns) {
    SCOPED_TRACE(pattern.toStdString());
    ASSERT_TRUE(pattern.startsWith("*."));
    EXPECT_TRUE(IsSourceName(("name" + pattern.mid(1)).toStdString()));
  }
}

}  // namespace
}  // namespace zxpix::test
