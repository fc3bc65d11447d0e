#include "StatusLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

namespace zxpix {

TStatusLabel::TStatusLabel(const QString& message, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // A long line would otherwise widen the label past the bar, and the bar cut off its end.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  SetMessage(message);
}

void TStatusLabel::SetMessage(const QString& message, const QString& tail) {
  message_ = message;
  tail_ = tail;
  Fit();
}

void TStatusLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void TStatusLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) Fit();
}

void TStatusLabel::Fit() {
  const QFontMetrics metrics(font());
  const int room = contentsRect().width() - metrics.horizontalAdvance(tail_);
  setText(metrics.elidedText(message_, Qt::ElideMiddle, std::max(room, 0)) + tail_);
}

}  // namespace zxpix
