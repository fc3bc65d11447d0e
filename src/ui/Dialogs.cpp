#include "Dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "sources/SourceReader.h"

namespace zxpix {

QStringList OpenFileFilters() {
  QStringList patterns;
  for (const std::string& extension : SourceExtensions()) {
    const QString lower = QString::fromStdString(extension);
    patterns << QStringLiteral("*.") + lower;
    if (lower.toUpper() != lower) patterns << QStringLiteral("*.") + lower.toUpper();
  }
  return {QObject::tr("ZX Spectrum screen files (*.scr)"),
          QObject::tr("ZX Spectrum pictures, tapes, snapshots, disk images and archives (%1)")
              .arg(patterns.join(QLatin1Char(' '))),
          QObject::tr("All files (*)")};
}

QStringList QtDialogs::OpenFiles(QWidget* parent, const QString& start_dir) {
  // An object rather than the static call, which has no default suffix: "game" typed in the name
  // box opens game.scr.
  QFileDialog dialog(parent, QObject::tr("Open"), start_dir);
  dialog.setNameFilters(OpenFileFilters());
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setDefaultSuffix(QStringLiteral("scr"));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString QtDialogs::BrowseFolder(QWidget* parent, const QString& start_dir) {
  return QFileDialog::getExistingDirectory(parent, QString(), start_dir);
}

void QtDialogs::ShowModal(QDialog& dialog) { dialog.exec(); }

void QtDialogs::MessageBox(QWidget* parent, Icon icon, const QString& text) {
  const bool error = icon == Icon::kError;
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                  error ? QObject::tr("Error") : QObject::tr("Information"), text, QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);  // paths may hold '<' and '&'
  box.exec();
}

}  // namespace zxpix
