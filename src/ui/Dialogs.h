#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace zxpix {

// Every dialog and message box that the windows open goes through here, so that tests can
// answer them with a script.
class Dialogs {
 public:
  enum class Icon { kError, kInformation };

  virtual ~Dialogs() = default;

  // The file-open dialog for what the window reads, several files at once, starting in `start_dir`.
  // Returns the full paths in the dialog's order; empty when the user cancels or the dialog fails.
  virtual QStringList OpenFiles(QWidget* parent, const QString& start_dir) = 0;
  // The folder browser, opened at `start_dir`. Returns the chosen folder, or an empty string
  // when the user cancels.
  virtual QString BrowseFolder(QWidget* parent, const QString& start_dir) = 0;
  // Shows `dialog` modally and returns when it is closed.
  virtual void ShowModal(QDialog& dialog) = 0;
  // A message box with one OK button.
  virtual void MessageBox(QWidget* parent, Icon icon, const QString& text) = 0;
};

// The file-open dialog's filters, first the one it starts with: screen files, everything the
// window reads (by every extension of SourceExtensions, in lower and in upper case, as the
// dialog may tell them apart), all files.
QStringList OpenFileFilters();

// The desktop's own dialogs.
class QtDialogs : public Dialogs {
 public:
  QStringList OpenFiles(QWidget* parent, const QString& start_dir) override;
  QString BrowseFolder(QWidget* parent, const QString& start_dir) override;
  void ShowModal(QDialog& dialog) override;
  void MessageBox(QWidget* parent, Icon icon, const QString& text) override;
};

}  // namespace zxpix
