#include "pngoptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "Program.h"
#include "SenseButton.h"

namespace zxpix {

TForm3::TForm3(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(tr("PNG options"));
  setFont(WindowFont());
  setFixedSize(226, 127);

  GroupBox1 = Place(new QGroupBox(tr("PNG options"), this), "GroupBox1", 0, 0, 225, 89);

  Label1 = new QLabel(tr("Compression level"), GroupBox1);
  Label1->setObjectName(QStringLiteral("Label1"));
  PlaceLabel(*Label1, 5, 20, 85, 13);

  Edit1 = Place(new QLineEdit(QStringLiteral("5"), GroupBox1), "Edit1", 184, 14, 25, 21);
  MakeReadOnlyDisplay(*Edit1);

  TrackBar1 = Place(new QSlider(Qt::Horizontal, GroupBox1), "TrackBar1", 4, 37, 215, 25);
  TrackBar1->setRange(0, 9);
  TrackBar1->setSingleStep(1);
  TrackBar1->setTickPosition(QSlider::TicksAbove);
  TrackBar1->setTickInterval(1);
  TrackBar1->setValue(5);
  SetThumbLength(*TrackBar1, 14);

  CheckBox1 = Place(new QCheckBox(tr("Interlace"), GroupBox1), "CheckBox1", 8, 65, 97, 17);

  SenseButton1 = Place(new TSenseButton(tr("OK"), this), "SenseButton1", 80, 96, 75, 25);

  setTabOrder(TrackBar1, Edit1);
  setTabOrder(Edit1, CheckBox1);
  setTabOrder(CheckBox1, SenseButton1);

  connect(TrackBar1, &QSlider::valueChanged, this, &TForm3::TrackBar1Change);
  connect(SenseButton1, &QPushButton::clicked, this, &TForm3::SenseButton1Click);
}

int TForm3::Compression() const { return TrackBar1->value(); }

void TForm3::TrackBar1Change() { Edit1->setText(QString::number(TrackBar1->value())); }

void TForm3::SenseButton1Click() { close(); }

void TForm3::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnScreen(*this);
}

}  // namespace zxpix
