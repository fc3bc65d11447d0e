#include "Program.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPolygonF>
#include <QProxyStyle>
#include <QScreen>
#include <QSlider>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>

namespace zxpix {

QString AboutLine() {
  return QStringLiteral(
             "%1 %2 - ZX Spectrum screens to BMP, JPEG and PNG. Built with Qt, zlib "
             "and libjpeg-turbo.")
      .arg(QLatin1String(kProgramTitle), QLatin1String(ZXPIX_VERSION));
}

QFont WindowFont() {
  // The control sizes were made for this narrow face; where it is missing, a face of about its
  // width keeps the captions whole, which the desktop's usual wide default would cut.
  static const bool substituted = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans Condensed")});
    return true;
  }();
  (void)substituted;
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  return font;
}

namespace {

QPixmap PaintIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 48.0, size / 48.0);  // drawn in the SVG's 48x48 coordinates
  QPainterPath body;
  body.addRoundedRect(QRectF(2, 2, 44, 44), 6, 6);
  painter.fillPath(body, QColor(0x1c, 0x1c, 0x1c));
  painter.setPen(QPen(Qt::white, 2));
  painter.setBrush(QColor(0x00, 0x00, 0xd8));
  painter.drawRect(QRectF(8, 8, 24, 18));
  painter.setClipPath(body);
  painter.setPen(Qt::NoPen);
  const QColor stripes[] = {QColor(0xd8, 0, 0), QColor(0xd8, 0xd8, 0), QColor(0, 0xc0, 0),
                            QColor(0, 0xc8, 0xd8)};
  for (int k = 0; k < 4; ++k) {
    const double a = 20 + 6 * k;
    painter.setBrush(stripes[k]);
    painter.drawPolygon(
        QPolygonF({QPointF(a, 46), QPointF(a + 6, 46), QPointF(46, a + 6), QPointF(46, a)}));
  }
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(PaintIcon(size));
  return icon;
}

void PlaceLabel(QLabel& label, int left, int top, int width, int height) {
  label.setGeometry(left, top, std::max(width, label.sizeHint().width()), height);
}

void MakeReadOnlyDisplay(QLineEdit& edit) {
  edit.setReadOnly(true);
  QPalette palette = edit.palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  edit.setPalette(palette);
}

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return;
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

namespace {

class ThumbLengthStyle : public QProxyStyle {
 public:
  explicit ThumbLengthStyle(int length)
      : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), length_(length) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_SliderLength) return length_;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  int length_;
};

}  // namespace

void SetThumbLength(QSlider& slider, int length) {
  // A style of its own rather than a style sheet: a sheet sizes the handle only once it draws
  // the whole slider itself.
  auto* style = new ThumbLengthStyle(length);
  style->setParent(&slider);
  slider.setStyle(style);
}

}  // namespace zxpix
