#pragma once

#include <QLabel>
#include <QString>

namespace zxpix {

// The status bar's one line: a message, shortened in its middle where the line is too narrow
// for it, then a tail that is always shown whole (the counts that go with the message). Shown
// as plain text, whatever it holds. It takes whatever width its layout gives it.
class TStatusLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusLabel(const QString& message, QWidget* parent = nullptr);

  void SetMessage(const QString& message, const QString& tail = {});
  // The whole line, however it is shortened on the screen.
  QString FullText() const { return message_ + tail_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Fit();

  QString message_;
  QString tail_;
};

}  // namespace zxpix
