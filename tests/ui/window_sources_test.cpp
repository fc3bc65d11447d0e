// The window reads what the command line reads: one row per picture of a file, container or
// folder, through the core's source list.
//
// The cases named *Tape*, *Snapshot* and *Archive* read tapes, snapshots and archives and need
// the real readers of those; the rest hold only screen files and TR-DOS disk images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "Startup.h"
#include "convert/Render.h"
#include "jpegoptions.h"
#include "main.h"
#include "pngoptions.h"
#include "tape_builders.h"
#include "test_util.h"
#include "ui_test_util.h"

namespace zxpix::test {
namespace {

namespace fs = std::filesystem;
using build::Bytes;

// A screen unlike its neighbours in both pixels and colours.
Screen Drawn(int seed) {
  Screen screen{};
  FillAttributes(screen, static_cast<std::uint8_t>(0x40 | ((seed + 1) % 8) << 3 | (6 - seed % 7)));
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if ((x + y * (seed + 2)) % 5 == 0) SetPixel(screen, x, y);
  return screen;
}

Bytes BytesOf(const Screen& screen) { return Bytes(screen.begin(), screen.end()); }

std::vector<std::uint8_t> Bits(const WorkBitmap& bitmap) {
  return {bitmap.Bits().begin(), bitmap.Bits().end()};
}

// The raster that the core makes of a screen file at the window's start-up settings.
std::vector<std::uint8_t> Rendered(const std::string& path, const TConvertOptions& options = {}) {
  TZXImage screen;
  WorkBitmap bitmap;
  EXPECT_TRUE(RenderScreen(path, options, screen, bitmap)) << path;
  return Bits(bitmap);
}

// The window with hooks: what happens whenever it lets events through, and settings beyond
// its own controls.
class HookedForm : public TForm1 {
 public:
  using TForm1::TForm1;
  void ProcessPendingEvents() override {
    TForm1::ProcessPendingEvents();
    if (on_events) on_events();
  }
  TConvertOptions ReadConvertOptions() override {
    TConvertOptions options = TForm1::ReadConvertOptions();
    options.Scale = scale;
    return options;
  }
  std::function<void()> on_events;
  int scale = 1;
};

class WindowSourcesTest : public ::testing::Test {
 protected:
  WindowSourcesTest() { form.SetOptionDialogs(&jpeg, &png); }

  template <typename T = QWidget>
  T* W(const char* name) {
    T* widget = form.findChild<T*>(QLatin1String(name));
    if (widget == nullptr) ADD_FAILURE() << "no " << name;
    return widget;
  }
  void Click(const char* name) { W<QAbstractButton>(name)->click(); }
  QTreeWidget* List() { return W<QTreeWidget>("slist"); }
  void SelectFiles(const QStringList& paths) {
    dialogs.open_answer = paths;
    Click("SenseButton2");
  }
  // Drops the items on the window; the rows are read once the drop has ended.
  void Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    QCoreApplication::processEvents();
  }
  void SelectRow(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }
  QStringList Rows() {
    QStringList rows;
    for (int k = 0; k < List()->topLevelItemCount(); ++k) rows << List()->topLevelItem(k)->text(0);
    return rows;
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir / name;
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, bytes.data(), bytes.size());
    return path;
  }
  // The same screen as a plain screen file, for the picture it should give.
  std::string Plain(const Screen& screen) {
    static int made = 0;
    return Write("expected/" + std::to_string(made++) + ".scr", BytesOf(screen));
  }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }
  // Parses `arguments`, after the program's name, as zxpix parses its own; false with the
  // parser's error for one it refuses.
  static bool Parse(QCommandLineParser& parser, const std::vector<std::string>& arguments) {
    DescribeOptions(parser);
    return parser.parse(QStringList("zxpix") + ArgumentText(arguments));
  }
  static QUrl Url(const std::string& path) { return QUrl::fromLocalFile(Q(path)); }
  QString Status() { return form.StatusText(); }
  QString StatusToolTip() { return W<QStatusBar>("StatusBar1")->findChild<QLabel*>()->toolTip(); }

  TempDir dir;
  ScriptedDialogs dialogs;
  HookedForm form{&dialogs};
  TForm2 jpeg;
  TForm3 png;
};

// A .tap of two screens, each after its header (blocks 2 and 4), and a 48K snapshot.
struct Containers {
  Screen first = Drawn(1), second = Drawn(2), on_display = Drawn(3);
  Bytes tap = build::Tap({build::CodeHeader("one", kScreenBytes), build::TapeData(first),
                          build::CodeHeader("two", kScreenBytes), build::TapeData(second)});
  Bytes sna = build::Sna48(build::Banks(on_display, Drawn(4)));
};

class TapeAndSnapshotRowsTest : public WindowSourcesTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(TapeAndSnapshotRowsTest, GiveOneRowPerScreenWithItsOrigin) {
  const bool dropped = GetParam();
  const Containers c;
  const std::string tap = Write("game.tap", c.tap);
  const std::string sna = Write("snap.sna", c.sna);
  if (dropped) {
    Drop({Url(tap), Url(sna)});
  } else {
    SelectFiles({Q(tap), Q(sna)});
  }
  EXPECT_EQ(Rows(), QStringList({"game.tap (block 2)", "game.tap (block 4)", "snap.sna (bank 5)"}));
  const std::vector<SourceScreen> pictures = form.SourceFiles();
  ASSERT_EQ(pictures.size(), 3u);
  const std::string names[] = {"game.tap.1", "game.tap.2", "snap.sna"};
  const std::string sources[] = {tap, tap, sna};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(pictures[k].name, names[k]);
    EXPECT_EQ(pictures[k].source, sources[k]);
  }
  EXPECT_TRUE(form.ListingProblems().empty());
  EXPECT_EQ(Status(), "3 screens listed");

  const Screen* screens[] = {&c.first, &c.second, &c.on_display};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    SelectRow(k);
    EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(Plain(*screens[k])));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, TapeAndSnapshotRowsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dropped" : "selected"; });

// Needs the real archive, tape and snapshot readers.
TEST_F(WindowSourcesTest, ArchiveOfTapeAndSnapshotGivesARowPerScreenNamedByItsEntry) {
  const Containers c;
  const std::string zip =
      Write("tapes.zip", build::Zip({{"games/a.tap", c.tap}, {"b.sna", c.sna}}));
  SelectFiles({Q(zip)});
  EXPECT_EQ(Rows(), QStringList({"tapes.zip (games/a.tap, block 2)",
                                 "tapes.zip (games/a.tap, block 4)", "tapes.zip (b.sna, bank 5)"}));
  ASSERT_EQ(List()->topLevelItemCount(), 3);
  EXPECT_EQ(List()->topLevelItem(1)->toolTip(0), Q(zip) + "\ngames/a.tap, block 4");
  SelectRow(1);
  EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(Plain(c.second)));

  Click("RadioGroup1_0");
  Click("SenseButton1");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "3 images succesfully converted!");
  // The archive's screens go into a folder named after it, as the command line puts them.
  for (const char* name : {"tapes/games/a.tap.1.bmp", "tapes/games/a.tap.2.bmp", "tapes/b.sna.bmp"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// A tape whose screen only the emulated machine finds (loaded inside a longer block) gives the
// picture it showed, as the command line takes it.
TEST_F(WindowSourcesTest, ATapeGivesThePictureTheMachineShowsWhileLoading) {
  const Screen s = build::LoadingScreen(7);
  const std::string tap = Write("game.tap", build::ScreenInALongerBlock(s));
  SelectFiles({Q(tap)});
  const QStringList rows = Rows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0].startsWith("game.tap (shown ")) << rows[0].toStdString();
  const std::vector<SourceScreen> pictures = form.SourceFiles();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].name, "game.tap");
  SelectRow(0);
  EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(Plain(s)));
}

// Within one conversion a later row never replaces an image an earlier row wrote; the closing
// box names what was not written and why. An image there before the conversion is replaced.
TEST_F(WindowSourcesTest, ArchiveOrFolderNeverOverwritesAnImageOfTheSameConversion) {
  const Bytes screens[] = {BytesOf(Drawn(0)), BytesOf(Drawn(1)), BytesOf(Drawn(2)),
                           BytesOf(Drawn(3))};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> picked;
    bool manual;  // into {d}/out rather than beside the sources
    std::vector<std::string> there_before;
    std::vector<std::pair<std::string, int>> outputs;  // and the screen each shows
    QString box;                                       // {d}: the case's folder
  };
  const Case cases[] = {
      {"folders",
       {{"a/s.scr", screens[0]}, {"b/s.scr", screens[1]}},
       {"a/s.scr", "b/s.scr"},
       true,
       {},
       {{"out/s.scr.bmp", 0}},
       "1 images succesfully converted!\n1 image was not written:\n{d}/b/s.scr: would overwrite "
       "the output of an earlier file, {d}/out/s.scr.bmp"},
      {"archives",
       {{"x.zip", build::Zip({{"a.scr", screens[0]}, {"b.scr", screens[1]}})},
        {"x.tar", build::Tar({{"a.scr", screens[2]}, {"b.scr", screens[3]}})}},
       {"x.zip", "x.tar"},
       false,
       {},
       {{"x/a.scr.bmp", 0}, {"x/b.scr.bmp", 1}},
       "2 images succesfully converted!\n2 images were not written:\n{d}/x.tar (a.scr): would "
       "overwrite the output of an earlier file, {d}/x/a.scr.bmp\n{d}/x.tar (b.scr): would "
       "overwrite the output of an earlier file, {d}/x/b.scr.bmp"},
      {"entries of one name",
       {{"x.tar", build::Tar({{"a.scr", screens[1]}, {"a.scr", screens[2]}})}},
       {"x.tar"},
       false,
       {},
       {{"x/a.scr.bmp", 1}},
       "1 images succesfully converted!\n1 image was not written:\n{d}/x.tar (a.scr): would "
       "overwrite the output of the earlier a.scr, {d}/x/a.scr.bmp"},
      {"there before",
       {{"s.scr", screens[2]}},
       {"s.scr"},
       false,
       {"s.scr.bmp"},
       {{"s.scr.bmp", 2}},
       "1 images succesfully converted!"},
      {"picked twice",
       {{"s.scr", screens[3]}},
       {"s.scr", "./s.scr"},
       false,
       {},
       {{"s.scr.bmp", 3}},
       "1 images succesfully converted!\n1 image was not written:\n{d}/./s.scr: named twice; "
       "converted once"},
  };
  Click("RadioGroup1_0");
  TConvertOptions bmp;
  bmp.Format = fmtBMP;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = dir / c.name;
    for (const auto& [name, bytes] : c.files) Write(std::string(c.name) + "/" + name, bytes);
    for (const std::string& name : c.there_before)
      Write(std::string(c.name) + "/" + name, Bytes(100, 'x'));
    QStringList picked;
    for (const std::string& name : c.picked) picked << Q(d + "/" + name);
    SelectFiles(picked);
    if (c.manual) {
      fs::create_directory(d + "/out");
      Click("RadioButton2");
      dialogs.folder_answer = Q(d + "/out");
      Click("SenseButton4");
    } else {
      Click("RadioButton1");
    }
    dialogs.boxes.clear();
    Click("SenseButton1");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QString(c.box).replace("{d}", Q(d)));
    for (const auto& [name, seed] : c.outputs) {
      const std::string plain = Write("expected/" + name + ".scr", screens[seed]);
      EXPECT_EQ(ReadFile(d + "/" + name), FreshRender(plain, bmp)) << name;
    }
  }
}

// Each archive inside another is read as a stream from the one around it.
TEST_F(WindowSourcesTest, ArchivesInsideOneAnotherGiveARowPerScreen) {
  const Containers c;
  const Bytes inner = build::Zip({{"games/a.tap", c.tap}});
  const std::string zip = Write(
      "deep.zip", build::Zip({{"in.tar.gz",
                               build::Gzip(build::Tar({{"more.zip", inner}, {"b.sna", c.sna}}))}}));
  SelectFiles({Q(zip)});
  // A zip of one file is named as that file, as it is when held.
  EXPECT_EQ(Rows(), QStringList({"deep.zip (more.zip, block 2)", "deep.zip (more.zip, block 4)",
                                 "deep.zip (b.sna, bank 5)"}));
  EXPECT_EQ(Status(), "3 screens listed");
  const Screen* screens[] = {&c.first, &c.second, &c.on_display};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    SelectRow(k);
    EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(Plain(*screens[k])));
  }
}

struct FormatCase {
  const char* name;
  int item;  // of the "Format" group
  const char* flag;
  const char* extension;
};

class TapeAndSnapshotConversionTest : public WindowSourcesTest,
                                      public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TapeAndSnapshotConversionTest, WritesTheCommandLinesNamesAndBytes) {
  const FormatCase& f = GetParam();
  const Containers c;
  Screen shortened = Drawn(5);
  const std::vector<std::string> inputs = {
      Write("in/game.tap", c.tap), Write("in/snap.sna", c.sna),
      Write("in/plain.scr", BytesOf(Drawn(6))),
      Write("in/short.scr", Bytes(shortened.begin(), shortened.begin() + 6100))};
  QStringList selection;
  for (const std::string& path : inputs) selection << Q(path);
  SelectFiles(selection);
  ASSERT_EQ(List()->topLevelItemCount(), 5);
  Click(("RadioGroup1_" + std::to_string(f.item)).c_str());
  Click("SenseButton1");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "5 images succesfully converted!");

  const std::string cli_dir = dir / "cli";
  // At the window's own depth: the command line's default is the picture's own colours.
  std::vector<std::string> argv = {ZXPIX_CONVERT, "--quiet", "-f", f.flag,
                                   "-d",          "24",      "-o", cli_dir};
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  const RunResult cli = test::Run(argv);
  ASSERT_EQ(cli.status, 0) << cli.err;

  std::set<std::string> window_names, cli_names;
  for (const auto& e : fs::directory_iterator(dir / "in"))
    if (e.path().extension() == f.extension) window_names.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(cli_dir))
    cli_names.insert(e.path().filename().string());
  const std::string ext = f.extension;
  EXPECT_EQ(window_names,
            std::set<std::string>({"game.tap.1" + ext, "game.tap.2" + ext, "snap.sna" + ext,
                                   "plain.scr" + ext, "short.scr" + ext}));
  EXPECT_EQ(window_names, cli_names);
  for (const std::string& name : cli_names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(dir / ("in/" + name)), ReadFile(cli_dir + "/" + name));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TapeAndSnapshotConversionTest,
                         ::testing::Values(FormatCase{"bmp", fmtBMP, "bmp", ".bmp"},
                                           FormatCase{"jpeg", fmtJPG, "jpg", ".jpg"},
                                           FormatCase{"png", fmtPNG, "png", ".png"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
  const char* name;
  const char* file;
  Bytes bytes;
  QStringList rows;
  const char* damage;  // what the reason starts with
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

DamageCase DamagedTape() {
  Bytes tzx = build::TzxHeader();
  build::Append(tzx, build::TzxStandard(build::TapeData(Drawn(1))));
  // A second block that says it holds a screen but ends after 100 bytes.
  Bytes cut = build::TzxStandard(build::TapeData(Drawn(2)));
  cut.resize(100);
  build::Append(tzx, cut);
  return {"tape", "bad.tzx", tzx, {"bad.tzx (block 1)"}, "damaged tape: "};
}

// A pulse recording cut inside its second screen: the first is decoded all the same.
DamageCase CutRecording() {
  build::Pulses pulses{build::kSecond};
  build::Encode(pulses, build::TapeData(Drawn(1)), build::kStandardTiming);
  build::Encode(pulses, build::TapeData(Drawn(2)), build::kStandardTiming);
  Bytes csw = build::CswV1(pulses, 44100);
  csw.resize(csw.size() * 3 / 4);
  return {"cut_recording",
          "cut.csw",
          csw,
          {"cut.csw (block 1)"},
          "damaged tape: block 2 runs past the end of the file"};
}

DamageCase DamagedDiskImage() {
  Bytes trd = build::Trd({{"ONE", 'C', kScreenBytes, BytesOf(Drawn(1))},
                          {"TWO", 'C', kScreenBytes, BytesOf(Drawn(2))}});
  trd.resize(trd.size() - 1000);  // the second file runs past the end
  return {"disk_image",
          "bad.trd",
          trd,
          {"bad.trd (entry 1, ONE.C)"},
          "damaged disk image: entry 2, TWO.C runs past the end of the image"};
}

// The new media, each with its second screen damaged.
DamageCase DamagedPlus3Disk() {
  // SCREEN$ files with their +3DOS headers: a headerless one is taken only when its bytes are
  // clearly a picture.
  const auto saved = [](const Bytes& screen) {
    Bytes file = build::Plus3Header(6912);
    file.insert(file.end(), screen.begin(), screen.end());
    return file;
  };
  Bytes sectors = build::Plus3Sectors(
      {{"ONE.SCR", saved(BytesOf(Drawn(1)))}, {"TWO.SCR", saved(BytesOf(Drawn(2)))}});
  sectors[9 * 512 + 32 + 16] = 250;  // TWO.SCR's first block lies past the disk
  return {"plus3_disk",
          "bad.dsk",
          build::Dsk(sectors, true),
          {"bad.dsk (file 1, ONE.SCR)"},
          "damaged disk image: file 2, TWO.SCR: block 250 lies outside its data"};
}

DamageCase DamagedCartridge() {
  Bytes mdr = build::Mdr(
      {{"one", build::MdrCode(BytesOf(Drawn(1)))}, {"two", build::MdrCode(BytesOf(Drawn(2)))}});
  mdr[15 * 543 + 15] = 0x06;  // the second file's second record marked its last
  return {"cartridge",
          "bad.mdr",
          mdr,
          {"bad.mdr (file 1, one)"},
          "damaged cartridge: file 2, two: its records hold 1015 of 6912 bytes"};
}

DamageCase DamagedPlusDDisk() {
  Bytes mgt = build::Mgt({{7, "one", build::MdrCode(BytesOf(Drawn(1)))},
                          {7, "two", build::MdrCode(BytesOf(Drawn(2)))}});
  // The second file starts at track 5 sector 5; its chain ends at its second sector.
  mgt[(5 * 2 * 10 + 5) * 512 + 510] = 0;
  mgt[(5 * 2 * 10 + 5) * 512 + 511] = 0;
  return {"plusd_disk",
          "bad.mgt",
          mgt,
          {"bad.mgt (file 1, one)"},
          "damaged disk image: file 2, two: its chain of sectors ends before the screen does"};
}

DamageCase DamagedRecording() {
  Bytes sna = build::Sna48(build::Banks(Drawn(1), Drawn(1)));
  Bytes rzx = build::Rzx({{"sna", sna, false}, {"sna", sna, false}});
  rzx.resize(rzx.size() - 25 - 1000);  // inside the second snapshot
  return {"recording",
          "bad.rzx",
          rzx,
          {"bad.rzx (snapshot 1 (block 2), bank 5)"},
          "damaged input recording: block 4 at byte "};
}

class DamageTest : public WindowSourcesTest, public ::testing::WithParamInterface<DamageCase> {};

// The "tape" and "cut_recording" cases need the real tape reader.
TEST_P(DamageTest, ListsTheScreensBeforeTheDamageAndNamesIt) {
  const DamageCase& c = GetParam();
  const std::string bad = Write(c.file, c.bytes);
  const std::string good = Write("good.scr", BytesOf(Drawn(3)));
  SelectFiles({Q(bad), Q(good)});
  EXPECT_EQ(Rows(), c.rows + QStringList({"good.scr"}));
  SelectRow(0);
  EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(Plain(Drawn(1))));

  const QString reason = Q(bad) + ": " + c.damage;
  EXPECT_TRUE(Status().startsWith("Cannot read " + reason)) << Status().toStdString();
  const std::vector<std::string> problems = form.ListingProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind(reason.toStdString(), 0), 0u) << problems[0];

  Click("RadioGroup1_0");
  Click("SenseButton1");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text,
            "2 images succesfully converted!\n1 file could not be read:\n" + Q(problems[0]));
  EXPECT_TRUE(fs::exists(bad + ".bmp"));  // one screen: no number
  EXPECT_TRUE(fs::exists(good + ".bmp"));
}

INSTANTIATE_TEST_SUITE_P(Containers, DamageTest,
                         ::testing::Values(DamagedTape(), CutRecording(), DamagedDiskImage(),
                                           DamagedPlus3Disk(), DamagedCartridge(),
                                           DamagedPlusDDisk(), DamagedRecording()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowSourcesTest, NotAScreenAndNoScreenAddNoRowAndAreNoted) {
  Bytes png_head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png_head.resize(200, 0);
  const std::string image = Write("photo.png", png_head);
  // A disk whose only file is not a screen.
  const std::string empty = Write("empty.trd", build::Trd({{"PROG", 'B', 300, Bytes(300, 1)}}));
  const std::string good = Write("good.scr", BytesOf(Drawn(0)));
  SelectFiles({Q(image), Q(good), Q(empty)});
  EXPECT_EQ(Rows(), QStringList({"good.scr"}));
  const QString notes[] = {Q(image) + ": a PNG image, not a screen",
                           Q(empty) + ": no screen found"};
  EXPECT_EQ(Status(), notes[0] + " (and 1 more); 1 screen listed");
  EXPECT_EQ(StatusToolTip(), notes[0] + "\n" + notes[1]);
  EXPECT_TRUE(form.ListingProblems().empty());

  Click("SenseButton1");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "1 images succesfully converted!");
}

// Each short file is drawn as if the rest of it were blank pixels and cells of black ink on
// white paper, whatever was shown before it.
TEST_F(WindowSourcesTest, ShortFilesPictureDoesNotDependOnTheFileBefore) {
  Screen before{};
  FillAttributes(before, 0x7A);  // bright, flashing, red on... anything but 0x38
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; x += 2) SetPixel(before, x, y);
  const std::string full = Write("before.scr", BytesOf(before));
  const Screen source = Drawn(4);
  for (std::size_t size : {std::size_t{1}, std::size_t{3000}, kPixelBytes, kPixelBytes + 300}) {
    SCOPED_TRACE(size);
    const std::string cut = Write("short" + std::to_string(size) + ".scr",
                                  Bytes(source.begin(), source.begin() + size));
    Screen expected{};
    std::copy(source.begin(), source.begin() + size, expected.begin());
    std::fill(expected.begin() + std::max(size, kPixelBytes), expected.end(), 0x38);
    const std::vector<std::uint8_t> want = Rendered(Plain(expected));

    SelectFiles({Q(full), Q(cut)});
    SelectRow(0);
    SelectRow(1);
    EXPECT_EQ(Bits(form.WorkBitmap()), want);
    SelectRow(0);
    SelectRow(1);
    EXPECT_EQ(Bits(form.WorkBitmap()), want);
  }
}

TEST_F(WindowSourcesTest, FilesOnTheCommandLineAreListedOnceTheWindowRuns) {
  const std::string plain = Write("cwd/a.scr", BytesOf(Drawn(0)));
  const std::string disk =
      Write("cwd/sub/b.trd", build::Trd({{"PIC", 'C', kScreenBytes, BytesOf(Drawn(1))}}));
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Q(dir / "cwd")));
  QCommandLineParser parser;
  const std::vector<std::string> arguments = {"a.scr", disk, "sub/missing.scr"};
  const bool parsed = Parse(parser, arguments);
  const std::vector<std::string> files = StartFiles(parser, arguments);
  QDir::setCurrent(cwd);
  ASSERT_TRUE(parsed) << parser.errorText().toStdString();
  const QString missing = Q(dir / "cwd/sub/missing.scr");
  EXPECT_EQ(files, std::vector<std::string>({plain, disk, dir / "cwd/sub/missing.scr"}));
  EXPECT_TRUE(parser.helpText().contains("[FILE...]"));

  ListStartFiles(form, files);
  EXPECT_EQ(List()->topLevelItemCount(), 0);  // not before the window runs
  QCoreApplication::processEvents();
  EXPECT_EQ(Rows(), QStringList({"a.scr", "b.trd (entry 1, PIC.C)"}));
  EXPECT_EQ(Status(), "Cannot read " + missing + ": No such file or directory; 2 screens listed");
  SelectRow(1);
  EXPECT_EQ(Bits(form.WorkBitmap()), Rendered(Plain(Drawn(1))));

  ListStartFiles(form, {});
  QCoreApplication::processEvents();
  EXPECT_EQ(List()->topLevelItemCount(), 2);
}

TEST_F(WindowSourcesTest, DroppedFolderIsWalkedAsTheCommandLineWalksIt) {
  const Bytes screen = BytesOf(Drawn(0));
  const std::string top = dir / "drop";
  for (const char* name : {"b.scr", "A.SCR", ".hidden.scr", "c.txt", "sub/deeper/d.scr"})
    Write(std::string("drop/") + name, screen);
  Write("drop/sub/z.trd",
        build::Trd({{"ONE", 'C', kScreenBytes, screen}, {"TWO", 'C', kScreenBytes, screen}}));
  Write("elsewhere/x.scr", screen);
  fs::create_directory_symlink(top + "/sub", top + "/link-dir");
  fs::create_symlink(dir / "elsewhere/x.scr", top + "/link.scr");
  fs::create_symlink(dir / "elsewhere/gone.scr", top + "/broken.scr");

  const std::vector<std::string> expected = {
      top + "/.hidden.scr",      top + "/A.SCR",    top + "/b.scr", top + "/link.scr",
      top + "/sub/deeper/d.scr", top + "/sub/z.trd"};
  std::vector<std::string> walked;
  for (const WalkStep& step : DroppedSourceFiles({Url(top)})) walked.push_back(step.path);
  EXPECT_EQ(walked, expected);

  Drop({Url(top), Url(dir / "elsewhere/x.scr")});
  EXPECT_EQ(Rows(), QStringList({".hidden.scr", "A.SCR", "b.scr", "link.scr", "d.scr",
                                 "z.trd (entry 1, ONE.C)", "z.trd (entry 2, TWO.C)", "x.scr"}));
  std::vector<std::string> sources;
  for (const SourceScreen& picture : form.SourceFiles()) sources.push_back(picture.source);
  std::vector<std::string> want = expected;
  want.insert(want.begin() + 6, top + "/sub/z.trd");
  want.push_back(dir / "elsewhere/x.scr");
  EXPECT_EQ(sources, want);

  // Nothing the window reads: the list stays.
  Drop({Url(top + "/c.txt"), QUrl(QStringLiteral("https://example.org/a.scr"))});
  EXPECT_EQ(List()->topLevelItemCount(), 8);
}

// A folder that cannot be listed is named as a file that cannot be read is, in its place among
// the files, however it came to the window: in the status bar, and in the next run's closing box.
TEST_F(WindowSourcesTest, AFolderThatCannotBeListedIsNamedWithItsReason) {
  const Bytes screen = BytesOf(Drawn(0));
  const std::string top = dir / "drop";
  const std::string locked = top + "/locked";
  const std::string z = Write("drop/z.scr", screen);
  Write("drop/a.scr", screen);
  Write("drop/locked/b.scr", screen);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ModesBind binding;
  if (!binding.Holds()) GTEST_SKIP() << "root's overrides of file modes cannot be dropped";
  const QString problem = Q(locked) + ": Permission denied";
  struct Case {
    const char* name;
    std::function<void()> select;
    QStringList rows;
    QString status;
  };
  const Case cases[] = {
      {"dropped",
       [&] { Drop({Url(top)}); },
       {"a.scr", "z.scr"},
       "Cannot read " + problem + "; 2 screens listed"},
      {"dropped itself",
       [&] {
         Drop({Url(locked), Url(z)});
       },
       {"z.scr"},
       "Cannot read " + problem + "; 1 screen listed"},
      {"on the command line",
       [&] {
         ListStartFiles(form, {top});
         QCoreApplication::processEvents();
       },
       {"a.scr", "z.scr"},
       "Cannot read " + problem + "; 2 screens listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.select();
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(StatusToolTip(), "Cannot read " + problem);
    EXPECT_EQ(form.ListingProblems(), std::vector<std::string>({problem.toStdString()}));
  }

  Click("RadioGroup1_0");
  Click("SenseButton1");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text,
            "2 images succesfully converted!\n1 file could not be read:\n" + problem);
  EXPECT_TRUE(fs::exists(top + "/a.scr.bmp"));
  EXPECT_TRUE(fs::exists(z + ".bmp"));
  ::chmod(locked.c_str(), 0700);
}

TEST_F(WindowSourcesTest, RowsAreElidedInTheMiddleAndShowTheirPathAndOriginAsTooltips) {
  EXPECT_EQ(List()->textElideMode(), Qt::ElideMiddle);
  const Bytes screen = BytesOf(Drawn(0));
  const std::string disk =
      Write("a rather long folder name/an even longer name of a disk image.trd",
            build::Trd({{"TITLE", 'C', kScreenBytes, screen}, {"END", 'C', kScreenBytes, screen}}));
  const std::string marked = Write("<i>x.scr", screen);
  SelectFiles({Q(disk), Q(marked)});
  ASSERT_EQ(List()->topLevelItemCount(), 3);
  const QString tips[] = {Q(disk) + "\nentry 1, TITLE.C", Q(disk) + "\nentry 2, END.C", Q(marked)};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Shown as text, whatever it holds.
    QTextDocument shown;
    shown.setHtml(List()->topLevelItem(k)->toolTip(0));
    const QString tip = List()->topLevelItem(k)->toolTip(0);
    EXPECT_EQ(Qt::mightBeRichText(tip) ? shown.toPlainText() : tip, tips[k]);
  }
  EXPECT_TRUE(Qt::mightBeRichText(List()->topLevelItem(2)->toolTip(0)));
}

// Whatever was selected before, the status bar speaks of the row selected now: why it cannot be
// read (with a blank preview), a short or long screen's warning in the command line's own words,
// or else what the selection said; "Clear selection" takes that away with the rows.
TEST_F(WindowSourcesTest, StatusAndPreviewSpeakOfTheSelectedRowOnly) {
  const Screen drawn = Drawn(1);
  Bytes shortened = BytesOf(drawn);
  shortened.resize(6000);
  Bytes longer = BytesOf(drawn);
  longer.resize(7000, 0x55);
  Bytes plus3 = build::Plus3Header(kScreenBytes);
  build::Append(plus3, BytesOf(Drawn(2)));
  plus3.resize(plus3.size() + 10, 0x55);
  const std::string paths[] = {Write("in/plain.scr", BytesOf(Drawn(0))),
                               Write("in/short.scr", shortened), Write("in/long.scr", longer),
                               Write("in/plus3.scr", plus3),
                               Write("in/gone.scr", BytesOf(Drawn(3)))};
  const std::string missing = dir / "in/missing.scr";
  QStringList selection;
  for (const std::string& path : paths) selection << Q(path);
  selection << Q(missing);
  SelectFiles(selection);
  fs::remove(paths[4]);  // gone after it was listed
  ASSERT_EQ(List()->topLevelItemCount(), 5);
  const QString problem = "Cannot read " + Q(missing) + ": No such file or directory";
  const QString summary = problem + "; 5 screens listed";
  EXPECT_EQ(Status(), summary);

  // What the command line says of the same files.
  std::vector<std::string> argv = {ZXPIX_CONVERT, "-f", "bmp", "-o", dir / "cli"};
  argv.insert(argv.end(), std::begin(paths), std::end(paths) - 1);
  const RunResult cli = test::Run(argv);
  ASSERT_EQ(cli.status, 0) << cli.err;

  Screen short_screen{};  // the missing bytes blank, the cells without attributes 0x38
  std::copy(shortened.begin(), shortened.end(), short_screen.begin());
  std::fill(short_screen.begin() + kPixelBytes, short_screen.end(), 0x38);
  const std::vector<std::uint8_t> blank(form.WorkBitmap().Bits().size(), 0xFF);
  struct Case {
    int row;
    QString status;  // empty: the selection's summary
    std::vector<std::uint8_t> picture;
  };
  const Case cases[] = {
      {0, {}, Rendered(Plain(Drawn(0)))},
      {1,
       Q(paths[1]) +
           ": warning: only 6000 bytes of 6912; cells without attributes drawn black on white",
       Rendered(Plain(short_screen))},
      {2, Q(paths[2]) + ": warning: 7000 bytes; only the first 6912 were used",
       Rendered(Plain(drawn))},
      {3,
       Q(paths[3]) + ": warning: 6922 bytes after the +3DOS header; only the first 6912 were used",
       Rendered(Plain(Drawn(2)))},
      {4, "Cannot open file " + Q(paths[4]) + ": No such file or directory", blank},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // From a row with another picture and another status.
    SelectRow(c.row == 4 ? 1 : 4);
    SelectRow(c.row);
    EXPECT_EQ(Bits(form.WorkBitmap()), c.picture);
    if (c.status.isEmpty()) {
      EXPECT_EQ(Status(), summary);
      EXPECT_EQ(StatusToolTip(), problem);
    } else {
      EXPECT_EQ(Status(), c.status);
      EXPECT_EQ(StatusToolTip(), c.status);
    }
    if (c.status.contains("warning: "))
      EXPECT_NE(cli.err.find("zxpix-convert: " + c.status.toStdString() + "\n"), std::string::npos)
          << cli.err;
  }
  // A setting changed renders the row again, and says so again.
  Click("CheckBox1");
  EXPECT_EQ(Status(), cases[4].status);
  EXPECT_EQ(Bits(form.WorkBitmap()), blank);

  Click("SenseButton3");
  EXPECT_EQ(Status(), "0 screens listed");
  EXPECT_EQ(StatusToolTip(), "");
}

// The status bar shortens a message that it has no room for in its middle, never the counts
// after it; the whole line stays in the tooltip.
TEST_F(WindowSourcesTest, LongStatusIsShortenedButNeverItsCounts) {
  const std::string long_name(120, 'n');
  const std::string good = Write("good.scr", BytesOf(Drawn(0)));
  const std::string long_short = Write(long_name + ".scr", Bytes(100, 0xAA));
  const QString lost = Q(dir / (long_name + ".tap"));
  const std::string far = dir / long_name;
  fs::create_directory(far);
  const auto select = [&](const QStringList& paths, int row) {
    return [=, this] {
      SelectFiles(paths);
      if (row >= 0) SelectRow(row);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    QString message;
    QString tail;  // always shown whole
    bool shortened;
  };
  const Case cases[] = {
      {"fits", select({Q(good)}, -1), "1 screen listed", "", false},
      {"long first problem", select({lost, Q(dir / "a.scr"), Q(dir / "b.scr"), Q(good)}, -1),
       "Cannot read " + lost + ": No such file or directory", " (and 2 more); 1 screen listed",
       true},
      {"long row warning", select({Q(long_short)}, 0),
       Q(long_short) +
           ": warning: only 100 bytes of 6912; cells without attributes drawn black on white",
       "", true},
      {"long destination",
       [&] {
         dialogs.folder_answer = Q(far);
         Click("RadioButton2");
         Click("SenseButton4");
       },
       Q(far), "", true},
  };
  form.show();
  auto* label = W<QStatusBar>("StatusBar1")->findChild<QLabel*>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    QCoreApplication::processEvents();
    EXPECT_EQ(Status(), c.message + c.tail);
    const QString shown = label->text();
    EXPECT_TRUE(shown.endsWith(c.tail)) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_GT(label->width(), 500);  // the bar's width is the label's
    if (!c.shortened) {
      EXPECT_EQ(shown, Status());
    } else {
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(shown.startsWith(c.message.left(8))) << shown.toStdString();
      EXPECT_TRUE(label->toolTip().contains(c.message));
    }
  }
}

// zxpix FOLDER walks the folder as a dropped one is walked, rather than failing to read it.
TEST_F(WindowSourcesTest, FolderNamedOnTheCommandLineIsWalkedAsADroppedOne) {
  const Bytes screen = BytesOf(Drawn(0));
  const std::string top = dir / "folder";
  for (const char* name : {"b.scr", "A.SCR", "c.txt", "sub/d.scr"})
    Write(std::string("folder/") + name, screen);
  Write("folder/sub/z.trd",
        build::Trd({{"ONE", 'C', kScreenBytes, screen}, {"TWO", 'C', kScreenBytes, screen}}));
  const std::string lone = Write("x.scr", screen);
  const QStringList rows = {
      "A.SCR", "b.scr", "d.scr", "z.trd (entry 1, ONE.C)", "z.trd (entry 2, TWO.C)", "x.scr"};

  QCommandLineParser parser;
  ASSERT_TRUE(Parse(parser, {top, lone}));
  ListStartFiles(form, StartFiles(parser, {top, lone}));
  QCoreApplication::processEvents();
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(Status(), "6 screens listed");
  std::vector<std::string> named;
  for (const SourceScreen& picture : form.SourceFiles()) named.push_back(picture.source);
  EXPECT_EQ(named.front(), top + "/A.SCR");

  Click("SenseButton3");
  Drop({Url(top), Url(lone)});
  EXPECT_EQ(Rows(), rows);
  std::vector<std::string> dropped;
  for (const SourceScreen& picture : form.SourceFiles()) dropped.push_back(picture.source);
  EXPECT_EQ(dropped, named);
}

// A name that is not UTF-8 (café in Latin-1) is kept as its bytes however it reaches the
// window, and its image is named with them.
TEST_F(WindowSourcesTest, NameThatIsNotUtf8KeepsItsBytesToItsImage) {
  const std::string name = "caf\xe9.scr";
  enum class Way { kCommandLine, kFolderOnCommandLine, kDropped, kDroppedFolder, kSelected };
  const struct {
    const char* name;
    Way way;
  } cases[] = {{"command line", Way::kCommandLine},
               {"folder on the command line", Way::kFolderOnCommandLine},
               {"dropped", Way::kDropped},
               {"dropped folder", Way::kDroppedFolder},
               {"selected", Way::kSelected}};
  // A file: URL as a file manager puts it in a drag, the name's bytes percent-encoded.
  const auto url = [](const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
  };
  Click("RadioGroup1_0");
  TConvertOptions bmp;
  bmp.Format = fmtBMP;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    const std::string path = Write(std::string(c.name) + "/" + name, BytesOf(Drawn(4)));
    Click("SenseButton3");
    switch (c.way) {
      case Way::kCommandLine:
      case Way::kFolderOnCommandLine: {
        const std::vector<std::string> arguments = {c.way == Way::kCommandLine ? path : folder};
        QCommandLineParser parser;
        ASSERT_TRUE(Parse(parser, arguments));
        ListStartFiles(form, StartFiles(parser, arguments));
        QCoreApplication::processEvents();
        break;
      }
      case Way::kDropped:
        Drop({url(path)});
        break;
      case Way::kDroppedFolder:
        Drop({url(folder)});
        break;
      case Way::kSelected:
        form.SelectSourceFiles({path});
        break;
    }
    EXPECT_EQ(Status(), "1 screen listed");
    EXPECT_EQ(Rows(), QStringList({QFile::decodeName(name.c_str())}));
    ASSERT_EQ(form.SourceFiles().size(), 1u);
    EXPECT_EQ(form.SourceFiles()[0].source, path);
    dialogs.boxes.clear();
    Click("SenseButton1");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "1 images succesfully converted!");
    EXPECT_EQ(ReadFile(path + ".bmp"), FreshRender(Plain(Drawn(4)), bmp));
  }
}

// zxpix --palette ... --gigascreen ...: the preview in the palette's colours, and the window's
// PNG the bytes zxpix-convert writes with the same options; refused values are named.
TEST_F(WindowSourcesTest, PaletteAndGigascreenFromTheCommandLine) {
  const char* model = "10,30,80,C0,F0,70:FF,00,00;00,80,00;33,00,CC";
  Bytes two(2 * kScreenBytes, 0);
  std::fill_n(two.begin(), kPixelBytes, 0xFF);
  std::fill_n(two.begin() + kPixelBytes, kAttrBytes, 0x02);                 // red ink
  std::fill_n(two.begin() + kScreenBytes + kPixelBytes, kAttrBytes, 0x20);  // green paper
  const std::string picture = Write("in/g.img", two);

  QCommandLineParser parser;
  const std::vector<std::string> arguments = {"--palette", model, "--gigascreen", "flicker",
                                              picture};
  ASSERT_TRUE(Parse(parser, arguments));
  QString error;
  const std::optional<ShowOptions> show = ReadShowOptions(parser, &error);
  ASSERT_TRUE(show.has_value()) << error.toStdString();
  EXPECT_EQ(show->gigascreen, GigascreenMode::kFlicker);
  form.SetShowOptions(show->colours, show->gigascreen);
  ListStartFiles(form, StartFiles(parser, arguments));
  QCoreApplication::processEvents();
  SelectRow(0);
  // The mix: red and green ZN 48, blue ZZ 16, through the matrix.
  const auto& bits = form.WorkBitmap().Bits();
  EXPECT_EQ(std::vector<int>({bits[0], bits[1], bits[2]}), std::vector<int>({22, 24, 48}));

  Click("RadioGroup1_2");  // PNG
  Click("SenseButton1");
  const RunResult cli = test::Run({ZXPIX_CONVERT, "--quiet", "-d", "24", "--palette", model,
                                   "--gigascreen", "flicker", "-o", dir / "cli", picture});
  ASSERT_EQ(cli.status, 0) << cli.err;
  const Bytes written = ReadFile(dir / "in/g.img.png");
  EXPECT_EQ(written, ReadFile(dir / "cli/g.img.png"));
  EXPECT_NE(std::search(written.begin(), written.end(), std::begin("acTL"), std::end("acTL") - 1),
            written.end());
  // A JPEG cannot flicker: the window writes the mix, as zxpix-convert writes it by default.
  Click("RadioGroup1_1");
  Click("SenseButton1");
  const RunResult mix = test::Run(
      {ZXPIX_CONVERT, "--quiet", "-f", "jpg", "--palette", model, "-o", dir / "cli", picture});
  ASSERT_EQ(mix.status, 0) << mix.err;
  EXPECT_EQ(ReadFile(dir / "in/g.img.jpg"), ReadFile(dir / "cli/g.img.jpg"));

  // A named palette is taken as its figures are.
  QCommandLineParser named;
  DescribeOptions(named);
  ASSERT_TRUE(named.parse({"zxpix", "--palette", "orthodox"}));
  const std::optional<ShowOptions> orthodox = ReadShowOptions(named, &error);
  ASSERT_TRUE(orthodox.has_value()) << error.toStdString();
  EXPECT_EQ(orthodox->colours, ParsePalette("00,76,CD,E9,FF,9F:D0,00,00;00,E4,00;00,00,FF").model);

  for (const QStringList& bad : {QStringList{"zxpix", "--palette", "sepia"},
                                 QStringList{"zxpix", "--gigascreen", "strobe"}}) {
    QCommandLineParser other;
    DescribeOptions(other);
    ASSERT_TRUE(other.parse(bad));
    EXPECT_FALSE(ReadShowOptions(other, &error).has_value());
    EXPECT_TRUE(error.startsWith(bad[1] + " " + bad[2] + ": ")) << error.toStdString();
  }
}

class ListingTest : public WindowSourcesTest, public ::testing::WithParamInterface<int> {};

// A selection read in slices lets events through between them, shows how far it is, and takes
// a click made meanwhile without reading two selections at once.
TEST_P(ListingTest, PaintsShowsProgressAndTakesClicksMeanwhile) {
  QStringList all;
  for (int k = 0; k < 12; ++k) all << Q(Write("s" + std::to_string(k) + ".scr", BytesOf(Drawn(k))));
  const std::string other = Write("other.scr", BytesOf(Drawn(1)));
  form.SetListingSlice(0);
  Click("RadioGroup1_0");

  int calls = 0;
  std::vector<int> progress;
  std::vector<int> rows_seen;
  bool busy_cursor = true;
  const int action = GetParam();
  form.on_events = [&] {
    if (!form.Listing()) return;  // the run that waited for the list
    ++calls;
    progress.push_back(W<QProgressBar>("ProgressBar1")->value());
    rows_seen.push_back(List()->topLevelItemCount());
    const QCursor* cursor = QApplication::overrideCursor();
    busy_cursor &= cursor != nullptr && cursor->shape() == Qt::BusyCursor;
    if (calls != 4) return;
    switch (action) {
      case 1:
        Click("SenseButton1");
        EXPECT_TRUE(dialogs.boxes.empty());  // not before the list is complete
        break;
      case 2:
        SelectFiles({Q(other)});
        break;
      case 3:
        Click("SenseButton3");
        break;
    }
  };
  SelectFiles(all);
  form.on_events = nullptr;

  EXPECT_FALSE(form.Listing());
  EXPECT_TRUE(busy_cursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_GE(progress.size(), 4u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.begin() + 4));
  EXPECT_GT(progress[3], 0);
  EXPECT_TRUE(std::is_sorted(rows_seen.begin(), rows_seen.begin() + 4));
  EXPECT_GT(rows_seen[3], 0);  // rows appear while the rest is read
  switch (action) {
    case 0:
      EXPECT_EQ(List()->topLevelItemCount(), 12);
      EXPECT_EQ(calls, 12);  // one look after each file
      EXPECT_EQ(Status(), "12 screens listed");
      break;
    case 1:
      EXPECT_EQ(List()->topLevelItemCount(), 12);
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text, "12 images succesfully converted!");
      for (const QString& path : all) EXPECT_TRUE(fs::exists(path.toStdString() + ".bmp"));
      break;
    case 2:
      EXPECT_EQ(List()->topLevelItemCount(), 1);
      ASSERT_EQ(form.SourceFiles().size(), 1u);
      EXPECT_EQ(form.SourceFiles()[0].source, other);
      EXPECT_EQ(Status(), "1 screen listed");
      break;
    case 3:
      EXPECT_EQ(List()->topLevelItemCount(), 0);
      EXPECT_TRUE(form.SourceFiles().empty());
      EXPECT_EQ(Status(), "Reading the selection stopped");
      break;
  }
  EXPECT_EQ(form.SourceFiles().size(), static_cast<std::size_t>(List()->topLevelItemCount()));
}

std::string ClickName(const ::testing::TestParamInfo<int>& info) {
  const char* names[] = {"none", "convert", "new_selection", "clear"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Clicks, ListingTest, ::testing::Values(0, 1, 2, 3), ClickName);

TEST(PreviewRectTest, LargerPicturesAreScaledDownWholeKeepingTheirShape) {
  const int left = TForm1::kPreviewLeft;
  const int top = TForm1::kPreviewTop;
  struct Case {
    int width, height;
    QRect rect;
  };
  const Case cases[] = {
      {256, 192, {left, top, 256, 192}},
      {128, 64, {left, top, 128, 64}},        // smaller: at the corner, as it is
      {512, 384, {left, top, 256, 192}},      // twice as large each way
      {320, 240, {left, top, 256, 192}},      // with a border: the same shape
      {384, 304, {left + 7, top, 242, 192}},  // taller than 4:3: 384 * 192 / 304 = 242.5
      {512, 192, {left, top + 48, 256, 96}},  // wider: half as high, in the middle
      {1536, 1152, {left, top, 256, 192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(PreviewRect(c.width, c.height), c.rect);
  }
}

// At scale 2 each pixel is a 2x2 block; shown at half size it is the picture at scale 1 again.
TEST_F(WindowSourcesTest, LargePictureIsShownScaledDownInThePreview) {
  const std::string path = Write("a.scr", BytesOf(Drawn(2)));
  SelectFiles({Q(path)});
  form.scale = 2;
  SelectRow(0);
  ASSERT_EQ(form.WorkBitmap().Width(), 512);
  ASSERT_EQ(form.WorkBitmap().Height(), 384);
  const QImage image = form.grab().toImage();
  const std::vector<std::uint8_t> want = Rendered(path);  // bottom-up, blue first
  // On a scaled display each pixel at scale 1 is a block of device pixels.
  const int scale = image.width() / form.width();
  ASSERT_GE(scale, 1);
  int wrong = 0;
  for (int y = 0; y < kBitmapHeight * scale; ++y)
    for (int x = 0; x < kBitmapWidth * scale; ++x) {
      const QRgb pixel =
          image.pixel(TForm1::kPreviewLeft * scale + x, TForm1::kPreviewTop * scale + y);
      const std::uint8_t* bgr = &want[(kBitmapHeight - 1 - y / scale) * 768 + 3 * (x / scale)];
      wrong += qBlue(pixel) != bgr[0] || qGreen(pixel) != bgr[1] || qRed(pixel) != bgr[2];
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zxpix::test
