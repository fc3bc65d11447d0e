#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QLineEdit;
class QSlider;
class QWidget;

namespace zxpix {

// The program's title: application title and main window caption.
inline constexpr const char* kProgramTitle = "zxpix";

// The status bar's line at start-up: title, version and credits.
QString AboutLine();

// The font of every window: "MS Sans Serif", 11 pixels; the desktop substitutes where it is
// missing.
QFont WindowFont();

// The same picture as the installed zxpix.svg, painted here because the SVG image plugin is not
// always installed.
QIcon ProgramIcon();

// Names a control and puts it at its stated spot, in pixels of its parent.
template <typename W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

// Places a label at its stated spot, widened to its text where the face in use is wider than
// the one that the size was measured in, as a self-sizing label would be.
void PlaceLabel(QLabel& label, int left, int top, int width, int height);

// A read-only edit box on the button-face colour, for showing a value that nobody types.
void MakeReadOnlyDisplay(QLineEdit& edit);

// Centres a window on the screen that it is shown on.
void CentreOnScreen(QWidget& window);

// Gives a horizontal track bar a thumb `length` pixels long along its groove; everything else
// keeps the look of the program's style.
void SetThumbLength(QSlider& slider, int length);

}  // namespace zxpix
