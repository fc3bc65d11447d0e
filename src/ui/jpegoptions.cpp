#include "jpegoptions.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "Program.h"
#include "SenseButton.h"

namespace zxpix {

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(tr("JPEG options"));
  setFont(WindowFont());
  setFixedSize(186, 150);

  GroupBox12 = Place(new QGroupBox(tr("jpeg options"), this), "GroupBox12", 0, 0, 185, 113);

  RadioButton3 = Place(new QRadioButton(tr("Progressive encoding"), GroupBox12), "RadioButton3", 32,
                       16, 129, 17);

  RadioButton4 =
      Place(new QRadioButton(tr("Standart encoding"), GroupBox12), "RadioButton4", 32, 32, 113, 17);
  RadioButton4->setChecked(true);

  Label5 = new QLabel(tr("Compression factor:"), GroupBox12);
  Label5->setObjectName(QStringLiteral("Label5"));
  PlaceLabel(*Label5, 35, 48, 93, 13);

  Edit11 = Place(new QLineEdit(QStringLiteral("50"), GroupBox12), "Edit11", 136, 48, 25, 21);
  Edit11->setMaxLength(2);
  MakeReadOnlyDisplay(*Edit11);

  TrackBar6 = Place(new QSlider(Qt::Horizontal, GroupBox12), "TrackBar6", 8, 69, 169, 29);
  TrackBar6->setRange(1, 99);
  TrackBar6->setSingleStep(1);
  TrackBar6->setPageStep(1);
  // One interval across the whole range puts a tick at each end and none between.
  TrackBar6->setTickPosition(QSlider::TicksAbove);
  TrackBar6->setTickInterval(98);
  TrackBar6->setValue(50);
  SetThumbLength(*TrackBar6, 16);

  Label6 = new QLabel(tr("Low quality"), GroupBox12);
  Label6->setObjectName(QStringLiteral("Label6"));
  PlaceLabel(*Label6, 8, 96, 53, 13);

  Label7 = new QLabel(tr("Best quality"), GroupBox12);
  Label7->setObjectName(QStringLiteral("Label7"));
  PlaceLabel(*Label7, 120, 96, 54, 13);

  SenseButton1 = Place(new TSenseButton(tr("OK"), this), "SenseButton1", 56, 120, 75, 25);

  setTabOrder(RadioButton3, RadioButton4);
  setTabOrder(RadioButton4, Edit11);
  setTabOrder(Edit11, TrackBar6);
  setTabOrder(TrackBar6, SenseButton1);

  connect(TrackBar6, &QSlider::valueChanged, this, &TForm2::TrackBar6Change);
  connect(SenseButton1, &QPushButton::clicked, this, &TForm2::SenseButton1Click);
}

int TForm2::Quality() const { return TrackBar6->value(); }

bool TForm2::Progressive() const { return RadioButton3->isChecked(); }

void TForm2::TrackBar6Change() { Edit11->setText(QString::number(TrackBar6->value())); }

void TForm2::SenseButton1Click() { close(); }

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnScreen(*this);
}

}  // namespace zxpix
