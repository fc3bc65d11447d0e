#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace zxpix {

class TSenseButton;

// The PNG options dialog: the compression level. "Interlace" is shown and keeps its state but
// feeds no setting; PNG output is never interlaced. Created once and only hidden when closed.
class TForm3 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);

  int Compression() const;

  void TrackBar1Change();
  void SenseButton1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLineEdit* Edit1;
  QSlider* TrackBar1;
  QCheckBox* CheckBox1;
  TSenseButton* SenseButton1;
};

}  // namespace zxpix
