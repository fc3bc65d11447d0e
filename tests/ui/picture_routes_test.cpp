// Every picture format, from a file on disk through each route into the window: selected,
// in a dropped folder and inside a zip. The preview and every file written must be the
// decoder's picture, and the files the bytes that zxpix-convert writes at the window's depth.
#include "picture_routes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "jpegoptions.h"
#include "main.h"
#include "pngoptions.h"
#include "test_util.h"
#include "ui_test_util.h"

namespace zxpix::test {
namespace {

namespace fs = std::filesystem;
using routes::Bytes;
using routes::PictureRow;

// The PNG files under `dir`, wherever the window put them.
std::vector<std::string> Images(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".png") found.push_back(e.path().string());
  return found;
}

class WindowPictureRouteTest : public ::testing::TestWithParam<PictureRow> {
 protected:
  WindowPictureRouteTest() { form.SetOptionDialogs(&jpeg, &png); }

  void Click(const char* name) {
    auto* button = form.findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  QTreeWidget* List() { return form.findChild<QTreeWidget*>(QLatin1String("slist")); }
  void Select(const std::string& path) {
    dialogs.open_answer = QStringList{QString::fromStdString(path)};
    Click("SenseButton2");
  }
  void DropFolder(const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    QCoreApplication::processEvents();
  }
  // The preview of the one row listed, as red, green, blue rows.
  Bytes Preview() {
    List()->setCurrentItem(List()->topLevelItem(0));
    const WorkBitmap& bitmap = form.WorkBitmap();
    const std::size_t row = 3 * static_cast<std::size_t>(bitmap.Width());
    Bytes rgb(row * bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y) {
      std::uint8_t* out = rgb.data() + row * y;
      bitmap.RowToBgr(y, out);
      for (std::size_t i = 0; i < row; i += 3) std::swap(out[i], out[i + 2]);
    }
    return rgb;
  }

  TempDir dir;
  ScriptedDialogs dialogs;
  TForm1 form{&dialogs};
  TForm2 jpeg;
  TForm3 png;
};

TEST_P(WindowPictureRouteTest, EveryRouteShowsAndWritesTheDecodersPicture) {
  const PictureRow& row = GetParam();
  // The window reads each file as its name and size say; --read-as is zxpix-convert's.
  if (!row.read_as.empty()) GTEST_SKIP() << "read only with --read-as";
  const Bytes expected = routes::ExpectedRgb(row);
  const struct {
    const char* route;
    std::string file;  // written for the route
    Bytes bytes;
  } routes[] = {
      {"selected", "selected/" + row.name, row.bytes},
      {"dropped", "dropped/" + row.name, row.bytes},
      {"zip", "zip/pics.zip", routes::ZipOf({{"pics/" + row.name, row.bytes}})},
  };
  Click("RadioGroup1_2");  // PNG
  std::vector<Bytes> images;
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    const std::string path = dir / r.file;
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, r.bytes.data(), r.bytes.size());
    if (std::string(r.route) == "dropped") {
      DropFolder(fs::path(path).parent_path().string());
    } else {
      Select(path);
    }
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_TRUE(Preview() == expected) << "the preview is not the decoder's picture";
    Click("SenseButton1");
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back().text, "1 images succesfully converted!");
    const std::vector<std::string> written = Images(fs::path(path).parent_path().string());
    ASSERT_EQ(written.size(), 1u);
    images.push_back(ReadFile(written.front()));
  }
  EXPECT_EQ(images[1], images[0]) << "dropped";
  EXPECT_EQ(images[2], images[0]) << "zip";

  const PngPixels decoded = ReadPng(dir / ("selected/" + row.name + ".png"));
  ASSERT_TRUE(decoded.ok);
  ASSERT_EQ(decoded.width, row.width);
  ASSERT_EQ(decoded.height, row.height);
  EXPECT_TRUE(decoded.rgb == expected) << "not the decoder's picture";

  // The window writes 24 bits a pixel, as zxpix-convert does when asked for them.
  const std::string cli = dir / "cli";
  const RunResult run = test::Run({ZXPIX_CONVERT, "--quiet", "-f", "png", "-d", "24", "-o", cli,
                                   dir / ("selected/" + row.name)});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(cli + "/" + row.name + ".png"), images[0]);
}

INSTANTIATE_TEST_SUITE_P(Formats, WindowPictureRouteTest,
                         ::testing::ValuesIn(routes::PictureRows()),
                         [](const auto& info) { return routes::RowId(info.param); });

}  // namespace
}  // namespace zxpix::test
