#include "main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include "Program.h"
#include "SenseButton.h"
#include "StatusLabel.h"
#include "jpegoptions.h"
#include "pngoptions.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;

// Items of the "Pixeldepth" group, in order.
constexpr std::array<TPixelDepth, 4> kDepthItems = {TPixelDepth::k24, TPixelDepth::k16,
                                                    TPixelDepth::k8, TPixelDepth::k4};
// Items of the blur combo box, in order; kinds 2 and 3 have no item.
constexpr std::array<TBlurKind, 4> kBlurItems = {bkDiffuse, bkSmooth, bkHorzWind, bkVertWind};

// Paths are bytes from the command line, the walk and drops to the files written; a QString
// only shows one, and what a dialog gives back is all it can name.
std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromPath(const std::string& path) { return QFile::decodeName(path.c_str()); }

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}
bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}
// The name after the last slash.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The row's tooltip: the full path, and on a line of its own where in the file the picture is.
QString RowToolTip(const SourceScreen& picture) {
  QString tip = QDir::toNativeSeparators(QFileInfo(FromPath(picture.source)).absoluteFilePath());
  if (!picture.origin.empty()) tip += QLatin1Char('\n') + QString::fromStdString(picture.origin);
  // A name that looks like markup would otherwise be drawn as markup.
  if (Qt::mightBeRichText(tip))
    tip = QStringLiteral("<p style='white-space:pre'>%1</p>")
              .arg(tip.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
  return tip;
}

// A titled group of radio buttons with one checked, laid out one item per line as a radio
// group does; the buttons are named after the group with their index.
QButtonGroup* MakeRadioGroup(QGroupBox* box, const QStringList& items, int checked) {
  auto* group = new QButtonGroup(box);
  constexpr int kTitle = 14;  // room for the group's caption
  const int line = (box->height() - kTitle - 4) / static_cast<int>(items.size());
  for (int k = 0; k < items.size(); ++k) {
    auto* button = new QRadioButton(items[k], box);
    button->setObjectName(box->objectName() + QLatin1Char('_') + QString::number(k));
    button->setGeometry(8, kTitle + k * line, box->width() - 12, line);
    button->setChecked(k == checked);
    group->addButton(button, k);
  }
  return group;
}

}  // namespace

TForm1::TForm1(Dialogs* dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      dialogs_(dialogs) {
  if (dialogs_ == nullptr) {
    own_dialogs_ = std::make_unique<QtDialogs>();
    dialogs_ = own_dialogs_.get();
  }
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QLatin1String(kProgramTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  setFixedSize(589, 278);
  move(210, 284);
  setAcceptDrops(true);

  slist = Place(new QTreeWidget(this), "slist", 0, 0, 153, 193);
  slist->setColumnCount(1);
  slist->setHeaderLabels({tr("Screen name")});
  slist->setColumnWidth(0, 141);
  slist->setRootIsDecorated(false);
  // Pictures of one file differ only at the end of their rows: "jetpac.tzx (block 3)".
  slist->setTextElideMode(Qt::ElideMiddle);
  slist->setUniformRowHeights(true);
  slist->setSelectionMode(QAbstractItemView::SingleSelection);
  slist->header()->setStretchLastSection(false);
  slist->viewport()->installEventFilter(this);

  SenseButton2 = Place(new TSenseButton(tr("Select files"), this), "SenseButton2", 0, 200, 153, 25);
  SenseButton3 =
      Place(new TSenseButton(tr("Clear selection"), this), "SenseButton3", 0, 232, 153, 25);

  GroupBox1 = Place(new QGroupBox(tr("Convert options"), this), "GroupBox1", 160, 0, 161, 177);
  RadioGroup1 = Place(new QGroupBox(tr("Format"), GroupBox1), "RadioGroup1", 8, 16, 57, 81);
  format_items_ = MakeRadioGroup(RadioGroup1, {tr("BMP"), tr("JPG"), tr("PNG")}, fmtJPG);
  RadioGroup2 = Place(new QGroupBox(tr("Pixeldepth"), GroupBox1), "RadioGroup2", 72, 16, 81, 81);
  depth_items_ =
      MakeRadioGroup(RadioGroup2, {tr("24 bit"), tr("16 bit"), tr("8 bit"), tr("4 bit")}, 0);
  CheckBox1 = Place(new QCheckBox(tr("Blur image"), GroupBox1), "CheckBox1", 8, 98, 73, 17);
  ComboBox1 = Place(new QComboBox(GroupBox1), "ComboBox1", 8, 115, 145, 21);
  ComboBox1->addItems({tr("Diffuse"), tr("Smooth"), tr("Horizontal wind"), tr("Vertical wind")});
  CheckBox2 = Place(new QCheckBox(tr("Scanlines"), GroupBox1), "CheckBox2", 8, 137, 73, 17);
  TrackBar1 = Place(new QSlider(Qt::Horizontal, GroupBox1), "TrackBar1", 8, 152, 150, 17);
  TrackBar1->setRange(0, 255);
  TrackBar1->setSingleStep(1);
  TrackBar1->setTickPosition(QSlider::NoTicks);
  TrackBar1->setValue(127);

  GroupBox2 =
      Place(new QGroupBox(tr("Destination directory"), this), "GroupBox2", 160, 184, 161, 73);
  RadioButton1 =
      Place(new QRadioButton(tr("Same as original"), GroupBox2), "RadioButton1", 8, 16, 113, 17);
  RadioButton1->setChecked(true);
  RadioButton2 = Place(new QRadioButton(tr("Manual"), GroupBox2), "RadioButton2", 8, 32, 65, 17);
  SenseButton4 = Place(new TSenseButton(tr("Select"), GroupBox2), "SenseButton4", 72, 32, 81, 33);

  Label1 = new QLabel(tr("Preview screen"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont bold = font();
  bold.setBold(true);
  Label1->setFont(bold);
  PlaceLabel(*Label1, 416, 194, 88, 13);
  SenseButton1 = Place(new TSenseButton(tr("Convert"), this), "SenseButton1", 328, 208, 257, 25);
  SenseButton1->setFont(bold);
  ProgressBar1 = Place(new QProgressBar(this), "ProgressBar1", 328, 240, 257, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  StatusBar1 = Place(new QStatusBar(this), "StatusBar1", 0, 259, 589, 19);
  StatusBar1->setSizeGripEnabled(false);
  status_text_ = new TStatusLabel(AboutLine(), StatusBar1);
  StatusBar1->addWidget(status_text_, 1);

  QWidget* chain[] = {SenseButton1,
                      format_items_->button(0),
                      format_items_->button(1),
                      format_items_->button(2),
                      CheckBox1,
                      ComboBox1,
                      CheckBox2,
                      TrackBar1,
                      depth_items_->button(0),
                      depth_items_->button(1),
                      depth_items_->button(2),
                      depth_items_->button(3),
                      SenseButton2,
                      slist,
                      SenseButton3,
                      RadioButton1,
                      RadioButton2,
                      SenseButton4};
  for (std::size_t k = 1; k < std::size(chain); ++k) setTabOrder(chain[k - 1], chain[k]);
  // The head of the tab order has the focus when the window first appears.
  chain[0]->setFocus();

  On(slist, &QTreeWidget::itemSelectionChanged, &TForm1::slistSelectItem);
  On(SenseButton1, &QPushButton::clicked, &TForm1::SenseButton1Click);
  On(SenseButton2, &QPushButton::clicked, &TForm1::SenseButton2Click);
  On(SenseButton3, &QPushButton::clicked, &TForm1::SenseButton3Click);
  On(SenseButton4, &QPushButton::clicked, &TForm1::SenseButton4Click);
  // A check box runs its handler on every change of state, whoever makes it.
  On(CheckBox1, &QCheckBox::toggled, &TForm1::CheckBox1Click);
  On(CheckBox2, &QCheckBox::toggled, &TForm1::CheckBox2Click);
  // Only a choice by the user counts as a change of the blur kind.
  On(ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Change);
  On(TrackBar1, &QSlider::valueChanged, &TForm1::TrackBar1Change);
  On(RadioButton1, &QRadioButton::toggled, &TForm1::RadioButton1Click);
  On(RadioButton2, &QRadioButton::toggled, &TForm1::RadioButton2Click);
  connect(depth_items_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) Run(&TForm1::RadioGroup2Click);
  });

  UpdateControls();
  FormCreate();
}

TForm1::~TForm1() {
  // Children outlive the members while QWidget deletes them; none may reach a handler then.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

template <typename Sender, typename Signal>
void TForm1::On(Sender* sender, Signal signal, void (TForm1::*handler)()) {
  connect(sender, signal, this, [this, handler] { Run(handler); });
}

// An error ends the handler that raised it and is shown in an error box; the window goes on.
void TForm1::Run(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TForm1::SetOptionDialogs(TForm2* jpeg, TForm3* png) {
  jpeg_options_ = jpeg;
  png_options_ = png;
}

QString TForm1::StatusText() const { return status_text_->FullText(); }

void TForm1::FormCreate() {
  ComboBox1->setCurrentIndex(0);
  blur_kind_ = bkDiffuse;
  std::error_code ec;
  dest_dir_ = std::filesystem::current_path(ec).native();
  // The folder browser always opens at DestDir; the file-open dialog only starts there.
  open_dir_ = FromPath(dest_dir_);
}

void TForm1::FormPaint() {
  const int width = work_bitmap_.Width();
  const int height = work_bitmap_.Height();
  QImage preview(width, height, QImage::Format_BGR888);
  for (int y = 0; y < height; ++y) work_bitmap_.RowToBgr(y, preview.scanLine(y));
  const QRect target = PreviewRect(width, height);
  QPainter painter(this);
  // Drawn at its own size in logical pixels; on a scaled display each pixel becomes a block. A
  // picture scaled down is smoothed so that thin lines do not drop out.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != preview.size());
  painter.drawImage(target, preview);
}

void TForm1::paintEvent(QPaintEvent* event) {
  if (event->rect().intersects(QRect(kPreviewLeft, kPreviewTop, kBitmapWidth, kBitmapHeight)))
    FormPaint();
}

void TForm1::slistClick() { RefreshImage(); }

void TForm1::slistSelectItem() { RefreshImage(); }

void TForm1::SenseButton1Click() {
  // The run takes the list as it stands, so it waits for the selection being read.
  if (listing_) {
    convert_after_listing_ = true;
    return;
  }
  {
    ++runs_;
    struct RunEnd {
      int& runs;
      ~RunEnd() { --runs; }
    } run_end{runs_};
    ConvertFiles(*this, zx_screen_, work_bitmap_);
  }
  // The user closed the window while files were being converted.
  if (runs_ == 0 && close_pending_) close();
}

void TForm1::SenseButton2Click() {
  const QStringList picked = dialogs_->OpenFiles(this, open_dir_);
  if (picked.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& path : picked) paths.push_back(ToPath(path));
  SelectSourceFiles(paths);
}

void TForm1::SelectSourceFiles(const std::vector<std::string>& paths) {
  SelectSourceFiles(WalkSelection(paths));
}

void TForm1::SelectSourceFiles(std::vector<WalkStep> walk) {
  // Made while another is read: that one is given up and this one read when it has returned.
  if (listing_) {
    next_selection_ = std::move(walk);
    has_next_selection_ = true;
    stop_listing_ = true;
    return;
  }
  ListSources(walk);
  while (has_next_selection_) {
    has_next_selection_ = false;
    ListSources(std::exchange(next_selection_, {}));
  }
  if (convert_after_listing_) {
    convert_after_listing_ = false;
    SenseButton1Click();
  }
}

void TForm1::ListSources(const std::vector<WalkStep>& walk) {
  listing_ = true;
  stop_listing_ = false;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  struct ListingEnd {
    TForm1& form;
    ~ListingEnd() {
      form.listing_ = false;
      QApplication::restoreOverrideCursor();
    }
  } listing_end{*this};

  slist->clear();
  source_files_.clear();
  listed_ = {};
  const auto first =
      std::find_if(walk.begin(), walk.end(), [](const WalkStep& step) { return step.error == 0; });
  if (first != walk.end())
    open_dir_ = FromPath(fs::path(AbsolutePath(first->path)).parent_path().native());
  // A selection made during a run leaves the bar to the run.
  listing_progress_ = runs_ == 0;
  if (listing_progress_) {
    ProgressBar1->setRange(0, kListingSteps);
    ProgressBar1->setValue(0);
  }
  if (!zxpix::ListSources(walk, listing_slice_ms_, *this, &listed_)) return;
  if (listing_progress_) {
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
  }
  const auto [summary, tail] = ListingSummary(listed_);
  QStringList messages;
  for (const std::string& message : listed_.messages) messages.append(FromPath(message));
  // The status bar has room for one message; its tooltip holds them all.
  ShowSelectionStatus(FromPath(summary), FromPath(tail), messages.join(QLatin1Char('\n')));
}

void TForm1::AddRows(std::vector<SourceScreen> pictures) {
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(pictures.size()));
  for (const SourceScreen& picture : pictures) {
    auto* row = new QTreeWidgetItem({RowText(picture)});
    row->setToolTip(0, RowToolTip(picture));
    rows.append(row);
  }
  source_files_.insert(source_files_.end(), std::make_move_iterator(pictures.begin()),
                       std::make_move_iterator(pictures.end()));
  slist->addTopLevelItems(rows);
}

void TForm1::ShowListingProgress(int step, const std::string& status) {
  if (listing_progress_) ProgressBar1->setValue(step);
  ShowSelectionStatus(FromPath(status));
}

bool TForm1::ListingGoesOn() {
  ProcessPendingEvents();
  return !stop_listing_;
}

void TForm1::StopListing() {
  stop_listing_ = true;
  has_next_selection_ = false;
  convert_after_listing_ = false;
}

void TForm1::SenseButton3Click() {
  if (listing_) {
    StopListing();
    ShowSelectionStatus(QStringLiteral("Reading the selection stopped"));
  } else {
    // What the status bar said of the rows went with them.
    ShowSelectionStatus(FromPath(ListingSummary({}).first));
  }
  slist->clear();
  source_files_.clear();
  listed_ = {};
}

void TForm1::SenseButton4Click() {
  const QString folder = dialogs_->BrowseFolder(this, FromPath(dest_dir_));
  if (folder.isEmpty()) return;
  dest_dir_ = ToPath(QDir::toNativeSeparators(folder));
  SetStatusText(dest_dir_);
}

void TForm1::UpdateControls() {
  ComboBox1->setEnabled(CheckBox1->isChecked());
  TrackBar1->setEnabled(CheckBox2->isChecked());
  // Scanlines are drawn on a 24-bit raster only.
  CheckBox2->setEnabled(depth_items_->checkedId() == 0);
  SenseButton4->setEnabled(RadioButton2->isChecked());
}

void TForm1::CheckBox1Click() {
  UpdateControls();
  RefreshImage();
}

void TForm1::ComboBox1Change() {
  const int item = ComboBox1->currentIndex();
  if (item >= 0 && item < static_cast<int>(kBlurItems.size())) blur_kind_ = kBlurItems[item];
  RefreshImage();
}

void TForm1::CheckBox2Click() {
  UpdateControls();
  RefreshImage();
}

void TForm1::TrackBar1Change() { RefreshImage(); }

void TForm1::RadioGroup2Click() {
  const int item = depth_items_->checkedId();
  if (item < 0) return;
  UpdateControls();
  // Unticking runs CheckBox2Click, which still renders at the old depth.
  if (item != 0) CheckBox2->setChecked(false);
  work_bitmap_.SetPixelDepth(kDepthItems[item]);
  RepaintPreview();  // the picture held has changed even when there is no row to render again
  RefreshImage();
}

void TForm1::RadioButton1Click() { UpdateControls(); }

void TForm1::RadioButton2Click() {
  UpdateControls();
  if (!RadioButton2->isChecked()) return;
  SetStatusText(dest_dir_);
}

void TForm1::RefreshImage() { zxpix::RefreshImage(*this, zx_screen_, work_bitmap_); }

TConvertOptions TForm1::ReadConvertOptions() {
  TConvertOptions options;
  options.Format = static_cast<TOutputFormat>(format_items_->checkedId());
  options.BlurOn = CheckBox1->isChecked();
  options.BlurKind = blur_kind_;
  options.ScanlinesOn = CheckBox2->isChecked();
  options.ScanlineLevel = TrackBar1->value();
  options.PixelDepth = kDepthItems[depth_items_->checkedId()];
  options.SameDir = RadioButton1->isChecked();
  options.DestDir = dest_dir_;
  if (jpeg_options_ != nullptr) {
    options.JpegQuality = jpeg_options_->Quality();
    options.JpegProgressive = jpeg_options_->Progressive();
  }
  if (png_options_ != nullptr) options.PngCompression = png_options_->Compression();
  options.Colours = colours_;
  options.Gigascreen = gigascreen_;
  return options;
}

void TForm1::SetShowOptions(const std::optional<ColourModel>& colours, GigascreenMode gigascreen) {
  colours_ = colours;
  gigascreen_ = gigascreen;
  if (SelectedRow() >= 0) RefreshImage();
}

int TForm1::RowCount() { return slist->topLevelItemCount(); }

int TForm1::SelectedRow() {
  const QList<QTreeWidgetItem*> selected = slist->selectedItems();
  return selected.isEmpty() ? -1 : slist->indexOfTopLevelItem(selected.front());
}

std::vector<SourceScreen> TForm1::SourceFiles() { return source_files_; }

std::vector<std::string> TForm1::ListingProblems() { return listed_.problems; }

void TForm1::DrawPreview() { RepaintPreview(); }

// The display keeps a copy of the window and refreshes an uncovered part from that copy without
// painting; whenever WorkBitmap changes, the copy has to be painted anew.
void TForm1::RepaintPreview() {
  update(QRect(kPreviewLeft, kPreviewTop, kBitmapWidth, kBitmapHeight));
}

void TForm1::SetProgressMin(int value) { ProgressBar1->setMinimum(value); }

// A bar whose maximum equals its minimum would show Qt's busy animation instead of a position.
void TForm1::SetProgressMax(int value) {
  ProgressBar1->setMaximum(std::max(value, ProgressBar1->minimum() + 1));
}

void TForm1::SetProgressPosition(int value) { ProgressBar1->setValue(value); }

void TForm1::ProcessPendingEvents() {
  RepaintPreview();  // the run has rendered into WorkBitmap since the last paint
  QCoreApplication::processEvents();
}

void TForm1::ShowJpegOptions() {
  if (jpeg_options_ != nullptr) dialogs_->ShowModal(*jpeg_options_);
}

void TForm1::ShowPngOptions() {
  if (png_options_ != nullptr) dialogs_->ShowModal(*png_options_);
}

void TForm1::ShowError(const std::string& text) { Message(Dialogs::Icon::kError, text); }

void TForm1::ShowInfo(const std::string& text) { Message(Dialogs::Icon::kInformation, text); }

void TForm1::Message(Dialogs::Icon icon, const std::string& text) {
  // Once the user has closed the window nobody waits for a box; errors still reach stderr.
  if (close_pending_) {
    if (icon == Dialogs::Icon::kError) std::fprintf(stderr, "zxpix: %s\n", text.c_str());
    return;
  }
  RepaintPreview();  // the box may end a run that has rendered since the last paint
  dialogs_->MessageBox(this, icon, QString::fromStdString(text));
}

void TForm1::SetStatusText(const std::string& text) {
  const QString message = QString::fromStdString(text);
  status_text_->SetMessage(message);
  // A long message is shortened on the bar; the tooltip has it whole.
  status_text_->setToolTip(message);
}

void TForm1::SetRowStatus(const std::string& text) {
  if (!text.empty()) {
    SetStatusText(text);
    return;
  }
  status_text_->SetMessage(selection_status_, selection_tail_);
  status_text_->setToolTip(selection_tip_);
}

void TForm1::ShowSelectionStatus(const QString& message, const QString& tail, const QString& tip) {
  selection_status_ = message;
  selection_tail_ = tail;
  selection_tip_ = tip;
  SetRowStatus({});
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (listing_) StopListing();
  // A conversion lets events through between files; closing then waits for the run to end.
  if (runs_ > 0) {
    close_pending_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  // Folders are walked only when dropped; while the drag passes, a look at each item is enough.
  for (const QUrl& url : event->mimeData()->urls()) {
    const std::string path = LocalPath(url);
    if (path.empty()) continue;
    if (IsDirectory(path) || (IsRegularFile(path) && IsSourceName(FileName(path)))) {
      event->acceptProposedAction();
      return;
    }
  }
}

void TForm1::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  std::vector<WalkStep> walk = DroppedSourceFiles(event->mimeData()->urls());
  if (walk.empty()) return;
  event->acceptProposedAction();
  // Read once the drop has ended, so that the program the files came from is not kept waiting.
  QTimer::singleShot(0, this, [this, walk = std::move(walk)] {
    try {
      SelectSourceFiles(walk);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == slist->viewport() && event->type() == QEvent::MouseButtonRelease)
    Run(&TForm1::slistClick);
  return QWidget::eventFilter(watched, event);
}

std::string LocalPath(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  // The percent-encoding holds the name's bytes as they are; toLocalFile would decode them to
  // text, and a name that is not UTF-8 would be lost.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

std::vector<WalkStep> DroppedSourceFiles(const QList<QUrl>& urls) {
  std::vector<std::string> items;
  for (const QUrl& url : urls) {
    const std::string path = LocalPath(url);
    if (path.empty()) continue;
    if (IsDirectory(path) || (IsRegularFile(path) && IsSourceName(FileName(path))))
      items.push_back(AbsolutePath(path));
  }
  return WalkSelection(items);
}

QRect PreviewRect(int width, int height) {
  QSize size(width, height);
  if (width > kBitmapWidth || height > kBitmapHeight) {
    size = size.scaled(kBitmapWidth, kBitmapHeight, Qt::KeepAspectRatio);
    return {TForm1::kPreviewLeft + (kBitmapWidth - size.width()) / 2,
            TForm1::kPreviewTop + (kBitmapHeight - size.height()) / 2, size.width(), size.height()};
  }
  return {QPoint(TForm1::kPreviewLeft, TForm1::kPreviewTop), size};
}

QString RowText(const SourceScreen& picture) {
  QString text = QFileInfo(FromPath(picture.source)).fileName();
  if (!picture.origin.empty())
    text += QStringLiteral(" (%1)").arg(QString::fromStdString(picture.origin));
  return text;
}

}  // namespace zxpix
