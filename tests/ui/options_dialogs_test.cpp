#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include "Dialogs.h"
#include "SenseButton.h"
#include "jpegoptions.h"
#include "pngoptions.h"
#include "ui_test_util.h"

namespace zxpix::test {
namespace {

template <typename T>
T* Find(const QObject& window, const char* name) {
  T* widget = window.findChild<T*>(QLatin1String(name));
  if (widget == nullptr) ADD_FAILURE() << "no " << name;
  return widget;
}

TEST(OptionsDialogsTest, EditBoxShowsTheTrackBarAndTheValueIsRead) {
  TForm2 jpeg;
  TForm3 png;
  struct Case {
    QDialog* dialog;
    const char* slider;
    const char* edit;
    int position;
    const char* text;
  };
  const Case cases[] = {
      {&jpeg, "TrackBar6", "Edit11", 1, "1"}, {&jpeg, "TrackBar6", "Edit11", 99, "99"},
      {&jpeg, "TrackBar6", "Edit11", 7, "7"}, {&jpeg, "TrackBar6", "Edit11", 100, "99"},
      {&png, "TrackBar1", "Edit1", 0, "0"},   {&png, "TrackBar1", "Edit1", 9, "9"},
      {&png, "TrackBar1", "Edit1", -1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Find<QSlider>(*c.dialog, c.slider)->setValue(c.position);
    EXPECT_EQ(Find<QLineEdit>(*c.dialog, c.edit)->text(), c.text);
    EXPECT_EQ(c.dialog == &jpeg ? jpeg.Quality() : png.Compression(), QString(c.text).toInt());
  }
}

TEST(OptionsDialogsTest, OkOrCloseEndsTheModalShowingAndKeepsTheValues) {
  TForm2 jpeg;
  TForm3 png;
  QtDialogs desktop;
  struct Case {
    QDialog* dialog;
    bool by_ok;
  };
  const Case cases[] = {{&jpeg, true}, {&jpeg, false}, {&png, true}, {&png, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog->windowTitle().toStdString() + (c.by_ok ? " OK" : " close"));
    bool was_shown = false;
    QTimer::singleShot(0, c.dialog, [&] {
      was_shown = c.dialog->isVisible();
      Find<QSlider>(*c.dialog, c.dialog == &jpeg ? "TrackBar6" : "TrackBar1")->setValue(3);
      if (c.by_ok)
        Find<QAbstractButton>(*c.dialog, "SenseButton1")->click();
      else
        c.dialog->close();
    });
    desktop.ShowModal(*c.dialog);
    EXPECT_TRUE(was_shown);
    EXPECT_FALSE(c.dialog->isVisible());
    EXPECT_EQ(c.dialog == &jpeg ? jpeg.Quality() : png.Compression(), 3);
  }
  EXPECT_FALSE(jpeg.Progressive());
}

// The handle's extent along the groove of a horizontal slider, as its style lays it out.
int HandleLength(const QSlider& slider) {
  QStyleOptionSlider option;
  option.initFrom(&slider);
  option.orientation = slider.orientation();
  option.minimum = slider.minimum();
  option.maximum = slider.maximum();
  option.sliderPosition = slider.sliderPosition();
  option.sliderValue = slider.value();
  option.tickPosition = slider.tickPosition();
  option.tickInterval = slider.tickInterval();
  option.subControls = QStyle::SC_All;
  return slider.style()
      ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
      .width();
}

TEST(OptionsDialogsTest, TrackBarThumbsHaveTheirOwnLengths) {
  TForm2 jpeg;
  TForm3 png;
  EXPECT_EQ(HandleLength(*Find<QSlider>(jpeg, "TrackBar6")), 16);
  EXPECT_EQ(HandleLength(*Find<QSlider>(png, "TrackBar1")), 14);
}

double MeanLightness(const QWidget& widget) {
  const QImage image = const_cast<QWidget&>(widget).grab().toImage();
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightnessF();
  return sum / (image.width() * image.height());
}

TEST(SenseButtonTest, PaintsLighterWhileThePointerIsOver) {
  TSenseButton button(QStringLiteral("Convert"));
  button.resize(120, 25);
  const double normal = MeanLightness(button);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&button, &enter);
  EXPECT_GT(MeanLightness(button), normal);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&button, &leave);
  EXPECT_EQ(MeanLightness(button), normal);
}

}  // namespace
}  // namespace zxpix::test
