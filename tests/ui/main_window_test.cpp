#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "Program.h"
#include "convert/Render.h"
#include "jpegoptions.h"
#include "main.h"
#include "pngoptions.h"
#include "test_util.h"
#include "ui_test_util.h"

namespace zxpix::test {
namespace {

constexpr TPixelDepth kDepthOfItem[] = {TPixelDepth::k24, TPixelDepth::k16, TPixelDepth::k8,
                                        TPixelDepth::k4};

// A screen that differs from its neighbours in both pixels and colours.
Screen Pattern(int seed) {
  Screen screen{};
  FillAttributes(screen, static_cast<std::uint8_t>(0x40 | (seed + 1) << 3 | (6 - seed)));
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if ((x + y * (seed + 2)) % 5 == 0) SetPixel(screen, x, y);
  return screen;
}

// The raster that the core makes of `path`, without the window.
std::vector<std::uint8_t> Rendered(const std::string& path, const TConvertOptions& options) {
  TZXImage screen;
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(options.PixelDepth);
  EXPECT_TRUE(RenderScreen(path, options, screen, bitmap));
  return {bitmap.Bits().begin(), bitmap.Bits().end()};
}

std::vector<std::uint8_t> Bits(const WorkBitmap& bitmap) {
  return {bitmap.Bits().begin(), bitmap.Bits().end()};
}

// Remembers the raster each time the window shows a new preview.
class RecordingForm : public TForm1 {
 public:
  using TForm1::TForm1;
  struct Shown {
    TPixelDepth depth;
    std::vector<std::uint8_t> bits;
  };
  void DrawPreview() override {
    shown.push_back({WorkBitmap().Depth(), Bits(WorkBitmap())});
    TForm1::DrawPreview();
  }
  void ProcessPendingEvents() override {
    TForm1::ProcessPendingEvents();
    if (after_events) after_events();
  }
  std::vector<Shown> shown;
  std::function<void()> after_events;  // between two files of a run
};

// Pixels of the preview area in `image` of the whole client area that differ from `bitmap`;
// on a scaled display each raster pixel is a block of device pixels.
int WrongPreviewPixels(const QImage& image, const WorkBitmap& bitmap) {
  const int scale = image.width() / 589;
  if (scale < 1) return -1;
  std::uint8_t row[768];
  int wrong = 0;
  for (int y = 0; y < kBitmapHeight; ++y) {
    bitmap.RowToBgr(y, row);
    for (int x = 0; x < kBitmapWidth; ++x)
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) {
          const QRgb pixel = image.pixel((TForm1::kPreviewLeft + x) * scale + dx,
                                         (TForm1::kPreviewTop + y) * scale + dy);
          wrong += qBlue(pixel) != row[3 * x] || qGreen(pixel) != row[3 * x + 1] ||
                   qRed(pixel) != row[3 * x + 2];
        }
  }
  return wrong;
}

// What the display holds of a shown window once pending events are handled: on the offscreen
// platform, the window's backing store. An uncovered window is refreshed from this copy without
// being painted again.
QImage OnScreen(QWidget& window) {
  QCoreApplication::processEvents();
  QPaintDevice* device = window.backingStore()->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return {};
  return *static_cast<QImage*>(device);
}

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    for (int k = 0; k < 3; ++k) {
      const std::string path = dir / ("screen" + std::to_string(k) + ".scr");
      WriteFile(path, Pattern(k));
      files.append(QString::fromStdString(path));
    }
    // The dialogs have no parent here so that names looked up in the main window are its own.
    form.SetOptionDialogs(&jpeg, &png);
  }

  template <typename T = QWidget>
  T* Find(const QObject& window, const char* name) {
    T* widget = window.findChild<T*>(QLatin1String(name));
    if (widget == nullptr) ADD_FAILURE() << "no " << name;
    return widget;
  }
  template <typename T = QWidget>
  T* W(const char* name) {
    return Find<T>(form, name);
  }
  void Click(const char* name) { W<QAbstractButton>(name)->click(); }
  QTreeWidget* List() { return W<QTreeWidget>("slist"); }
  void SelectFiles(const QStringList& paths) {
    dialogs.open_answer = paths;
    Click("SenseButton2");
  }
  void SelectRow(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }
  QStringList Rows() {
    QStringList rows;
    for (int k = 0; k < List()->topLevelItemCount(); ++k) rows << List()->topLevelItem(k)->text(0);
    return rows;
  }
  std::string Output(int k, const char* extension) { return files[k].toStdString() + extension; }

  TempDir dir;
  QStringList files;
  ScriptedDialogs dialogs;
  RecordingForm form{&dialogs};
  TForm2 jpeg;
  TForm3 png;
};

bool AllWhite(const WorkBitmap& bitmap) {
  for (std::uint8_t byte : bitmap.Bits())
    if (byte != 0xFF) return false;
  return true;
}

TEST_F(MainWindowTest, StartsWithTheStatedSettings) {
  EXPECT_TRUE(W<QAbstractButton>("RadioGroup1_1")->isChecked());  // JPG
  EXPECT_TRUE(W<QAbstractButton>("RadioGroup2_0")->isChecked());  // 24 bit
  EXPECT_TRUE(W<QAbstractButton>("RadioButton1")->isChecked());
  EXPECT_FALSE(W<QAbstractButton>("RadioButton2")->isChecked());
  EXPECT_FALSE(W<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_FALSE(W<QCheckBox>("CheckBox2")->isChecked());
  EXPECT_TRUE(W<QCheckBox>("CheckBox2")->isEnabled());
  EXPECT_EQ(W<QComboBox>("ComboBox1")->currentText(), "Diffuse");
  EXPECT_FALSE(W<QComboBox>("ComboBox1")->isEnabled());
  EXPECT_EQ(W<QSlider>("TrackBar1")->value(), 127);
  EXPECT_FALSE(W<QSlider>("TrackBar1")->isEnabled());
  EXPECT_FALSE(W("SenseButton4")->isEnabled());
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_EQ(List()->headerItem()->text(0), "Screen name");
  EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), 0);
  EXPECT_EQ(W<QProgressBar>("ProgressBar1")->maximum(), 100);
  EXPECT_TRUE(AllWhite(form.WorkBitmap()));
  EXPECT_EQ(form.WorkBitmap().Depth(), TPixelDepth::k24);
  EXPECT_EQ(form.BlurKind(), bkDiffuse);
  EXPECT_EQ(form.DestDir(), QDir::currentPath().toStdString());
  EXPECT_EQ(form.StatusText(), AboutLine());

  const TConvertOptions options = form.ReadConvertOptions();
  const TConvertOptions start;
  EXPECT_EQ(options.Format, fmtJPG);
  EXPECT_EQ(options.PixelDepth, TPixelDepth::k24);
  EXPECT_EQ(options.ScanlineLevel, start.ScanlineLevel);
  EXPECT_EQ(options.JpegQuality, 50);
  EXPECT_FALSE(options.JpegProgressive);
  EXPECT_EQ(options.PngCompression, 5);
  EXPECT_TRUE(options.SameDir);
}

TEST_F(MainWindowTest, ControlsSitWhereTheWindowsPutThem) {
  struct Place {
    int window;  // 0 main, 1 JPEG dialog, 2 PNG dialog
    const char* name;
    QRect geometry;
    QString caption;
  };
  const Place places[] = {
      {0, "slist", {0, 0, 153, 193}, {}},
      {0, "SenseButton2", {0, 200, 153, 25}, "Select files"},
      {0, "SenseButton3", {0, 232, 153, 25}, "Clear selection"},
      {0, "GroupBox1", {160, 0, 161, 177}, "Convert options"},
      {0, "RadioGroup1", {8, 16, 57, 81}, "Format"},
      {0, "RadioGroup2", {72, 16, 81, 81}, "Pixeldepth"},
      {0, "CheckBox1", {8, 98, 73, 17}, "Blur image"},
      {0, "ComboBox1", {8, 115, 145, 21}, {}},
      {0, "CheckBox2", {8, 137, 73, 17}, "Scanlines"},
      {0, "TrackBar1", {8, 152, 150, 17}, {}},
      {0, "GroupBox2", {160, 184, 161, 73}, "Destination directory"},
      {0, "RadioButton1", {8, 16, 113, 17}, "Same as original"},
      {0, "RadioButton2", {8, 32, 65, 17}, "Manual"},
      {0, "SenseButton4", {72, 32, 81, 33}, "Select"},
      {0, "Label1", {416, 194, 88, 13}, "Preview screen"},
      {0, "SenseButton1", {328, 208, 257, 25}, "Convert"},
      {0, "ProgressBar1", {328, 240, 257, 17}, {}},
      {0, "StatusBar1", {0, 259, 589, 19}, {}},
      {1, "GroupBox12", {0, 0, 185, 113}, "jpeg options"},
      {1, "RadioButton3", {32, 16, 129, 17}, "Progressive encoding"},
      {1, "RadioButton4", {32, 32, 113, 17}, "Standart encoding"},
      {1, "Label5", {35, 48, 93, 13}, "Compression factor:"},
      {1, "Edit11", {136, 48, 25, 21}, "50"},
      {1, "TrackBar6", {8, 69, 169, 29}, {}},
      {1, "Label6", {8, 96, 53, 13}, "Low quality"},
      {1, "Label7", {120, 96, 54, 13}, "Best quality"},
      {1, "SenseButton1", {56, 120, 75, 25}, "OK"},
      {2, "GroupBox1", {0, 0, 225, 89}, "PNG options"},
      {2, "Label1", {5, 20, 85, 13}, "Compression level"},
      {2, "Edit1", {184, 14, 25, 21}, "5"},
      {2, "TrackBar1", {4, 37, 215, 25}, {}},
      {2, "CheckBox1", {8, 65, 97, 17}, "Interlace"},
      {2, "SenseButton1", {80, 96, 75, 25}, "OK"},
  };
  const QWidget* windows[] = {&form, &jpeg, &png};
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    QWidget* widget = Find(*windows[place.window], place.name);
    ASSERT_NE(widget, nullptr);
    if (qobject_cast<QLabel*>(widget) != nullptr) {
      // Labels grow to their text when the face in use is wider than the stated one.
      EXPECT_EQ(widget->pos(), place.geometry.topLeft());
      EXPECT_EQ(widget->height(), place.geometry.height());
      EXPECT_GE(widget->width(), place.geometry.width());
    } else {
      EXPECT_EQ(widget->geometry(), place.geometry);
    }
    if (place.caption.isNull()) continue;
    QString caption;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) caption = button->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) caption = box->title();
    if (auto* label = qobject_cast<QLabel*>(widget)) caption = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) caption = edit->text();
    EXPECT_EQ(caption, place.caption);
  }
  EXPECT_EQ(form.size(), QSize(589, 278));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(jpeg.size(), QSize(186, 150));
  EXPECT_EQ(jpeg.windowTitle(), "JPEG options");
  EXPECT_EQ(png.size(), QSize(226, 127));
  EXPECT_EQ(png.windowTitle(), "PNG options");
}

TEST_F(MainWindowTest, EnablingRulesFollowEveryAction) {
  struct Expect {
    bool combo, trackbar, scanlines_enabled, scanlines_checked, select;
  };
  struct Case {
    const char* name;
    std::vector<const char*> clicks;
    Expect expect;
  };
  const Case cases[] = {
      {"blur on", {"CheckBox1"}, {true, false, true, false, false}},
      {"blur on and off", {"CheckBox1", "CheckBox1"}, {false, false, true, false, false}},
      {"scanlines on", {"CheckBox2"}, {false, true, true, true, false}},
      {"16 bit unticks scanlines",
       {"CheckBox2", "RadioGroup2_1"},
       {false, false, false, false, false}},
      {"8 bit unticks scanlines",
       {"CheckBox2", "RadioGroup2_2"},
       {false, false, false, false, false}},
      {"4 bit unticks scanlines",
       {"CheckBox2", "RadioGroup2_3"},
       {false, false, false, false, false}},
      {"24 bit again leaves it unticked",
       {"CheckBox2", "RadioGroup2_3", "RadioGroup2_0"},
       {false, false, true, false, false}},
      {"manual", {"RadioButton2"}, {false, false, true, false, true}},
      {"manual then same", {"RadioButton2", "RadioButton1"}, {false, false, true, false, false}},
      {"all on", {"CheckBox1", "CheckBox2", "RadioButton2"}, {true, true, true, true, true}},
      {"all on, then 8 bit",
       {"CheckBox1", "CheckBox2", "RadioButton2", "RadioGroup2_2"},
       {true, false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm window(&dialogs);
    for (const char* name : c.clicks) Find<QAbstractButton>(window, name)->click();
    EXPECT_EQ(Find(window, "ComboBox1")->isEnabled(), c.expect.combo);
    EXPECT_EQ(Find(window, "TrackBar1")->isEnabled(), c.expect.trackbar);
    EXPECT_EQ(Find(window, "CheckBox2")->isEnabled(), c.expect.scanlines_enabled);
    EXPECT_EQ(Find<QCheckBox>(window, "CheckBox2")->isChecked(), c.expect.scanlines_checked);
    EXPECT_EQ(Find(window, "SenseButton4")->isEnabled(), c.expect.select);
    EXPECT_EQ(window.ReadConvertOptions().ScanlinesOn, c.expect.scanlines_checked);
  }
}

TEST_F(MainWindowTest, BlurKindKeepsItsItemWhileBlurIsOff) {
  SelectFiles(files);
  SelectRow(0);
  Click("CheckBox1");
  auto* combo = W<QComboBox>("ComboBox1");
  QTest::keyClick(combo, Qt::Key_Down);  // a choice by the user: "Smooth"
  EXPECT_EQ(form.BlurKind(), bkSmooth);
  Click("CheckBox1");
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(combo->currentText(), "Smooth");
  form.shown.clear();
  Click("CheckBox1");
  TConvertOptions options = form.ReadConvertOptions();
  EXPECT_TRUE(options.BlurOn);
  EXPECT_EQ(options.BlurKind, bkSmooth);
  ASSERT_EQ(form.shown.size(), 1u);
  EXPECT_EQ(form.shown[0].bits, Rendered(files[0].toStdString(), options));
}

TEST_F(MainWindowTest, LowerDepthRendersWithoutScanlinesFirstThenAtTheNewDepth) {
  SelectFiles(files);
  SelectRow(0);
  Click("CheckBox2");
  form.shown.clear();
  Click("RadioGroup2_1");

  TConvertOptions plain;
  ASSERT_EQ(form.shown.size(), 2u);
  EXPECT_EQ(form.shown[0].depth, TPixelDepth::k24);
  EXPECT_EQ(form.shown[0].bits, Rendered(files[0].toStdString(), plain));
  plain.PixelDepth = TPixelDepth::k16;
  EXPECT_EQ(form.shown[1].depth, TPixelDepth::k16);
  EXPECT_EQ(form.shown[1].bits, Rendered(files[0].toStdString(), plain));
}

TEST_F(MainWindowTest, PreviewFollowsTheSelectedRowOnly) {
  SelectFiles(files);
  EXPECT_EQ(Rows(), QStringList({"screen0.scr", "screen1.scr", "screen2.scr"}));
  EXPECT_EQ(form.SelectedRow(), -1);
  EXPECT_TRUE(form.shown.empty());
  EXPECT_TRUE(AllWhite(form.WorkBitmap()));

  SelectRow(1);
  EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(files[1].toStdString(), TConvertOptions{}));
  QTest::keyClick(List(), Qt::Key_Down);
  EXPECT_EQ(form.SelectedRow(), 2);
  EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(files[2].toStdString(), TConvertOptions{}));

  // A new selection leaves the picture alone until a row is chosen.
  SelectFiles({files[0]});
  EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(files[2].toStdString(), TConvertOptions{}));

  const std::size_t shown = form.shown.size();
  Click("SenseButton3");
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(files[2].toStdString(), TConvertOptions{}));
  Click("SenseButton1");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, Dialogs::Icon::kError);
  EXPECT_EQ(dialogs.boxes[0].text, "Select files to convert!");
  EXPECT_TRUE(dialogs.modal_shown.isEmpty());
  EXPECT_EQ(form.shown.size(), shown);
}

TEST_F(MainWindowTest, DialogsStartWhereTheyShouldAndFolderGoesToTheStatusBar) {
  const QString start = QDir::currentPath();
  dialogs.open_answer.clear();
  Click("SenseButton2");  // cancelled
  SelectFiles(files);
  dialogs.open_answer.clear();
  Click("SenseButton2");  // cancelled again: the list stays
  EXPECT_EQ(dialogs.open_starts, QStringList({start, start, QString::fromStdString(dir.path())}));
  EXPECT_EQ(List()->topLevelItemCount(), 3);

  Click("RadioButton2");
  EXPECT_EQ(form.StatusText(), start);
  const std::string out = dir / "out";
  std::filesystem::create_directory(out);
  dialogs.folder_answer = QString::fromStdString(out);
  Click("SenseButton4");
  dialogs.folder_answer.clear();
  Click("SenseButton4");  // cancelled
  EXPECT_EQ(dialogs.browse_starts, QStringList({start, QString::fromStdString(out)}));
  EXPECT_EQ(form.DestDir(), out);
  EXPECT_EQ(form.StatusText(), QString::fromStdString(out));
  Click("RadioButton1");
  EXPECT_EQ(form.StatusText(), QString::fromStdString(out));

  Click("RadioButton2");
  Click("RadioGroup1_0");
  Click("SenseButton1");
  for (const char* name : {"screen0.scr.bmp", "screen1.scr.bmp", "screen2.scr.bmp"})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(out) / name)) << name;

  const QString missing = QString::fromStdString(dir / "missing.scr");
  SelectFiles({missing});
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_EQ(form.StatusText(),
            "Cannot read " + missing + ": No such file or directory; 0 screens listed");
  // A file that goes after it was listed is named when its row is chosen.
  SelectFiles({files[0]});
  std::filesystem::remove(files[0].toStdString());
  SelectRow(0);
  EXPECT_TRUE(form.StatusText().startsWith("Cannot open file " + files[0] + ": "))
      << form.StatusText().toStdString();
}

struct ConversionCase {
  const char* name;
  int format;  // item of the "Format" group
  const char* extension;
  int jpeg_quality;
  bool progressive;
  int luma_dc_quant;  // what libjpeg's scaling makes of the standard table's 16 at that quality
  int png_level;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class ConversionTest : public MainWindowTest,
                       public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, WritesEveryFileWithTheDialogsValues) {
  const ConversionCase& c = GetParam();
  SelectFiles(files);
  Click(("RadioGroup1_" + std::to_string(c.format)).c_str());
  Click("RadioGroup2_0");
  dialogs.in_modal = [&](QDialog& dialog) {
    if (auto* quality = dialog.findChild<QSlider*>("TrackBar6")) quality->setValue(c.jpeg_quality);
    if (c.progressive) Find<QAbstractButton>(dialog, "RadioButton3")->click();
    if (auto* level = dialog.findChild<QSlider*>("TrackBar1")) level->setValue(c.png_level);
    Find<QAbstractButton>(dialog, "SenseButton1")->click();
  };
  Click("SenseButton1");

  const QStringList expected_dialog[] = {{}, {"Form2"}, {"Form3"}};
  EXPECT_EQ(dialogs.modal_shown, expected_dialog[c.format]);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, Dialogs::Icon::kInformation);
  EXPECT_EQ(dialogs.boxes[0].text, "3 images succesfully converted!");
  EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), 2);

  for (int k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string output = Output(k, c.extension);
    ASSERT_TRUE(std::filesystem::exists(output));
    const std::vector<std::uint8_t> expected = Rendered(files[k].toStdString(), TConvertOptions{});
    if (c.format == fmtBMP) {
      const std::vector<std::uint8_t> bytes = ReadFile(output);
      ASSERT_GT(bytes.size(), 54u);
      EXPECT_EQ(bytes[0], 'B');
      EXPECT_EQ(bytes[1], 'M');
      EXPECT_EQ(bytes[28], 24);  // biBitCount
      EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.end()), expected);
    } else if (c.format == fmtJPG) {
      const JpegInfo info = ReadJpegInfo(output);
      ASSERT_TRUE(info.ok);
      EXPECT_EQ(info.width, 256);
      EXPECT_EQ(info.height, 192);
      EXPECT_EQ(info.progressive, c.progressive);
      EXPECT_EQ(info.luma_dc_quant, c.luma_dc_quant);
    } else {
      const PngPixels image = ReadPng(output);
      ASSERT_TRUE(image.ok);
      EXPECT_EQ(image.width, 256);
      EXPECT_EQ(image.height, 192);
      EXPECT_EQ(image.interlace, 0);
      // Rows of the raster are bottom-up and blue first; the PNG's are top-down, red first.
      bool same = true;
      for (int y = 0; y < 192 && same; ++y)
        for (int x = 0; x < 256 && same; ++x)
          for (int ch = 0; ch < 3; ++ch)
            same &= image.rgb[(y * 256 + x) * 3 + ch] == expected[(191 - y) * 768 + x * 3 + 2 - ch];
      EXPECT_TRUE(same);
      const std::size_t size = std::filesystem::file_size(output);
      if (c.png_level == 0) {
        EXPECT_GT(size, 256u * 192u * 3u);  // stored, not deflated
      } else {
        EXPECT_LT(size, 256u * 192u * 3u / 4u);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ConversionTest,
    ::testing::Values(ConversionCase{"bmp", fmtBMP, ".bmp", 50, false, 0, 5},
                      ConversionCase{"jpeg_low_standard", fmtJPG, ".jpg", 10, false, 80, 5},
                      ConversionCase{"jpeg_high_progressive", fmtJPG, ".jpg", 90, true, 3, 5},
                      ConversionCase{"png_stored", fmtPNG, ".png", 50, false, 0, 0},
                      ConversionCase{"png_best", fmtPNG, ".png", 50, false, 0, 9}),
    [](const auto& info) { return std::string(info.param.name); });

class PersistenceTest : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(PersistenceTest, DialogKeepsItsValuesForTheNextConversion) {
  const int format = GetParam();
  const char* extension = format == fmtJPG ? ".jpg" : ".png";
  SelectFiles({files[0]});
  Click(("RadioGroup1_" + std::to_string(format)).c_str());
  dialogs.in_modal = [](QDialog& dialog) {
    if (auto* quality = dialog.findChild<QSlider*>("TrackBar6")) quality->setValue(90);
    if (auto* progressive = dialog.findChild<QAbstractButton*>("RadioButton3"))
      progressive->click();
    if (auto* level = dialog.findChild<QSlider*>("TrackBar1")) level->setValue(0);
    if (auto* interlace = dialog.findChild<QAbstractButton*>("CheckBox1")) interlace->click();
    dialog.findChild<QAbstractButton*>("SenseButton1")->click();
  };
  Click("SenseButton1");
  const std::vector<std::uint8_t> first = ReadFile(Output(0, extension));

  QStringList seen;
  dialogs.in_modal = [&](QDialog& dialog) {
    for (const char* name : {"Edit11", "Edit1"})
      if (auto* edit = dialog.findChild<QLineEdit*>(name)) seen << edit->text();
    for (const char* name : {"RadioButton3", "CheckBox1"})
      if (auto* box = dialog.findChild<QAbstractButton*>(name))
        seen << (box->isChecked() ? "on" : "off");
    dialog.close();  // the title bar's close button instead of "OK"
  };
  Click("SenseButton1");
  EXPECT_EQ(seen, format == fmtJPG ? QStringList({"90", "on"}) : QStringList({"0", "on"}));
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1].text, "1 images succesfully converted!");
  if (format == fmtJPG) {
    const JpegInfo info = ReadJpegInfo(Output(0, extension));
    EXPECT_TRUE(info.progressive);
    EXPECT_EQ(info.luma_dc_quant, 3);
  } else {
    // "Interlace" feeds nothing: the same level gives the same, non-interlaced file.
    EXPECT_EQ(ReadFile(Output(0, extension)), first);
    EXPECT_EQ(ReadPng(Output(0, extension)).interlace, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PersistenceTest, ::testing::Values(int{fmtJPG}, int{fmtPNG}),
                         [](const auto& info) { return info.param == fmtJPG ? "jpeg" : "png"; });

class PreviewGrabTest : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(PreviewGrabTest, WindowShowsTheWorkingRasterAtItsCorner) {
  SelectFiles(files);
  Click(("RadioGroup2_" + std::to_string(GetParam())).c_str());
  SelectRow(1);
  const QPixmap grabbed = form.grab();
  const QImage image = grabbed.toImage();
  const int scale = qRound(grabbed.devicePixelRatio());
  const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
  ASSERT_EQ(scale, factor.isEmpty() ? 1 : factor.toInt());
  ASSERT_EQ(image.width(), 589 * scale);
  EXPECT_EQ(WrongPreviewPixels(image, form.WorkBitmap()), 0);
}

std::string DepthName(const ::testing::TestParamInfo<int>& info) {
  return std::to_string(static_cast<int>(kDepthOfItem[info.param])) + "bit";
}

INSTANTIATE_TEST_SUITE_P(Depths, PreviewGrabTest, ::testing::Values(0, 1, 2, 3), DepthName);

TEST_F(MainWindowTest, PreviewOnScreenFollowsTheRasterThroughARun) {
  QStringList five = files;
  for (int k = 3; k < 5; ++k) {
    const std::string path = dir / ("screen" + std::to_string(k) + ".scr");
    WriteFile(path, Pattern(k));
    five.append(QString::fromStdString(path));
  }
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  SelectFiles(five);
  SelectRow(2);
  Click("RadioGroup1_0");  // BMP, so that no dialog comes first
  ASSERT_EQ(WrongPreviewPixels(OnScreen(form), form.WorkBitmap()), 0);

  // Between two files the display shows the file rendered last, and after the run the fifth.
  std::vector<int> wrong_between;
  form.after_events = [&] {
    wrong_between.push_back(WrongPreviewPixels(OnScreen(form), form.WorkBitmap()));
  };
  Click("SenseButton1");
  form.after_events = nullptr;
  EXPECT_EQ(wrong_between, std::vector<int>(5, 0));
  ASSERT_EQ(Bits(form.WorkBitmap()), Rendered(five[4].toStdString(), TConvertOptions{}));
  EXPECT_EQ(WrongPreviewPixels(OnScreen(form), form.WorkBitmap()), 0);

  // A new depth converts the picture held even when no row is there to render again.
  Click("SenseButton3");
  const std::vector<std::uint8_t> before = Bits(form.WorkBitmap());
  Click("RadioGroup2_3");
  ASSERT_NE(Bits(form.WorkBitmap()), before);
  EXPECT_EQ(WrongPreviewPixels(OnScreen(form), form.WorkBitmap()), 0);
}

TEST_F(MainWindowTest, ConvertHasTheFirstFocusAndSpaceOrEnterPressesIt) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ASSERT_EQ(QApplication::focusWidget(), W("SenseButton1"));
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    dialogs.boxes.clear();
    QTest::keyClick(QApplication::focusWidget(), key);
    ASSERT_EQ(dialogs.boxes.size(), 1u) << key;
    EXPECT_EQ(dialogs.boxes[0].text, "Select files to convert!");
  }
}

TEST_F(MainWindowTest, ClosingDuringARunLetsItFinishThenCloses) {
  form.show();
  SelectFiles(files);
  Click("RadioGroup1_0");
  QTimer::singleShot(0, &form, [this] {
    EXPECT_TRUE(form.Converting());
    form.close();
  });
  Click("SenseButton1");
  for (int k = 0; k < files.size(); ++k) EXPECT_TRUE(std::filesystem::exists(Output(k, ".bmp")));
  EXPECT_TRUE(dialogs.boxes.empty());  // the closing box is not waited for
  EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindowTest, DroppedFilesBecomeTheList) {
  const std::filesystem::path folder = dir.path() / "drop";
  std::filesystem::create_directories(folder / "sub.scr");
  for (const char* name : {"z.scr", "A.SCR", "m.Scr", "x.png", "sub.scr/in.scr"})
    WriteFile((folder / name).string(), Pattern(0));
  WriteFile(dir / "notes.txt", "x", 1);
  const auto url = [&](const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
  };

  struct Case {
    const char* name;
    QList<QUrl> urls;
    QStringList rows;
  };
  const Case cases[] = {
      {"screens among other files",
       {url(files[2].toStdString()), url(dir / "notes.txt"), url(files[0].toStdString())},
       {"screen2.scr", "screen0.scr"}},
      {"a folder's screens, in byte order, any case, and its folders'",
       {url(folder.string())},
       {"A.SCR", "m.Scr", "in.scr", "z.scr"}},
      {"nothing usable changes nothing",
       {url(dir / "notes.txt")},
       {"A.SCR", "m.Scr", "in.scr", "z.scr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData data;
    data.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    QCoreApplication::processEvents();  // the files are read once the drop has ended
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(form.SourceFiles().size(), static_cast<std::size_t>(c.rows.size()));
    EXPECT_EQ(form.SelectedRow(), -1);
  }
}

}  // namespace
}  // namespace zxpix::test
