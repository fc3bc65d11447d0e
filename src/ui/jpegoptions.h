#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace zxpix {

class TSenseButton;

// The JPEG options dialog: quality and progressive or standard encoding. Created once and
// only hidden when closed, so its controls keep the values for the whole run.
class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  int Quality() const;
  bool Progressive() const;

  void TrackBar6Change();
  void SenseButton1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QGroupBox* GroupBox12;
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton4;
  QLabel* Label5;
  QLineEdit* Edit11;
  QSlider* TrackBar6;
  QLabel* Label6;
  QLabel* Label7;
  TSenseButton* SenseButton1;
};

}  // namespace zxpix
