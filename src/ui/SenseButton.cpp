#include "SenseButton.h"

#include <QEnterEvent>
#include <QPainter>

namespace zxpix {

TSenseButton::TSenseButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Enter presses the focused button in the main window too, not only in dialogs.
  setAutoDefault(true);
}

void TSenseButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QPushButton::enterEvent(event);
}

void TSenseButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QPushButton::leaveEvent(event);
}

void TSenseButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (!IsHighlighted()) return;
  // A veil over whatever the style drew keeps the highlight independent of the style.
  QPainter painter(this);
  painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(255, 255, 255, 80));
}

}  // namespace zxpix
