#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Dialogs.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace zxpix::test {

// Answers the windows' dialogs from a script and remembers what was asked.
class ScriptedDialogs : public Dialogs {
 public:
  struct Box {
    Icon icon;
    QString text;
  };

  QStringList OpenFiles(QWidget*, const QString& start_dir) override;
  QString BrowseFolder(QWidget*, const QString& start_dir) override;
  void ShowModal(QDialog& dialog) override;
  void MessageBox(QWidget*, Icon icon, const QString& text) override;

  QStringList open_answer;                 // the next file selection; empty cancels
  QString folder_answer;                   // the next folder; empty cancels
  std::function<void(QDialog&)> in_modal;  // what the user does in a modal dialog
  QStringList open_starts;
  QStringList browse_starts;
  QStringList modal_shown;  // object names, in order
  std::vector<Box> boxes;
};

struct JpegInfo {
  bool ok = false;
  int width = 0;
  int height = 0;
  bool progressive = false;
  int luma_dc_quant = 0;  // first entry of the luminance quantisation table
};
// Reads a JPEG file's header with libjpeg.
JpegInfo ReadJpegInfo(const std::string& path);

struct PngPixels {
  bool ok = false;
  int width = 0;
  int height = 0;
  int interlace = -1;             // IHDR's interlace method
  std::vector<std::uint8_t> rgb;  // rows top-down, red, green, blue
};
// Decodes a PNG file with libpng.
PngPixels ReadPng(const std::string& path);

}  // namespace zxpix::test
