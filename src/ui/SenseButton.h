#pragma once

#include <QPushButton>

namespace zxpix {

// A push button that paints itself lighter while the mouse pointer is over it.
class TSenseButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TSenseButton(const QString& text, QWidget* parent = nullptr);

  bool IsHighlighted() const { return hovered_ && isEnabled(); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool hovered_ = false;
};

}  // namespace zxpix
