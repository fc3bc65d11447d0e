#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "convert/Batch.h"
#include "convert/ConvertOptions.h"
#include "convert/Listing.h"
#include "output/WorkBitmap.h"
#include "sources/SourceReader.h"
#include "zx/ZXImage.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QRadioButton;
class QSlider;
class QStatusBar;
class QTreeWidget;

namespace zxpix {

class TForm2;
class TForm3;
class TSenseButton;
class TStatusLabel;

// The main window: the file list, the preview, every conversion setting and "Convert". It
// holds the one screen image and the working raster, and supplies the batch run and the preview
// with what they need of the windows. Handlers are public so that they can be driven directly.
class TForm1 : public QWidget, public WindowOps, public ListingOps {
  Q_OBJECT

 public:
  // `dialogs` answers every dialog and message box and must outlive the window; null means the
  // desktop's own.
  explicit TForm1(Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~TForm1() override;

  // The option dialogs are made after the window; until they are attached their start-up
  // values are read. Both must outlive the window or be detached with nulls.
  void SetOptionDialogs(TForm2* jpeg, TForm3* png);

  // What a completed file selection does: each file of the walk is read through the source list
  // and gives one row per picture found, in order, no row selected; what gives no picture or
  // cannot be read (a folder that cannot be listed among them) is named in the status bar, and
  // what cannot be read also in the next run's closing box. The file-open dialog next starts in
  // the folder of the first file. While a long list is read the window paints and shows its
  // progress; a selection made meanwhile replaces it, "Clear selection" or closing the window
  // stops it, and "Convert" waits for it to be complete.
  void SelectSourceFiles(std::vector<zxpix::WalkStep> walk);
  // The selection of `paths`, a folder among them walked (WalkSelection).
  void SelectSourceFiles(const std::vector<std::string>& paths);
  // True while a selection is being read.
  bool Listing() const { return listing_; }
  // How long, in milliseconds, reading a selection goes on between two looks at pending events;
  // 0 looks after every picture.
  void SetListingSlice(int milliseconds) { listing_slice_ms_ = milliseconds; }

  const TZXImage& ZXScreen() const { return zx_screen_; }
  const zxpix::WorkBitmap& WorkBitmap() const { return work_bitmap_; }
  TBlurKind BlurKind() const { return blur_kind_; }
  const std::string& DestDir() const { return dest_dir_; }
  // The status bar's line in full; the bar shortens its message in the middle where it does not
  // fit, never the counts after it.
  QString StatusText() const;
  // True while a conversion runs, nested runs included.
  bool Converting() const { return runs_ > 0; }

  void FormCreate();
  void FormPaint();
  void slistClick();
  void slistSelectItem();
  void SenseButton1Click();
  void SenseButton2Click();
  void SenseButton3Click();
  void SenseButton4Click();
  void CheckBox1Click();
  void ComboBox1Change();
  void CheckBox2Click();
  void TrackBar1Change();
  void RadioGroup2Click();
  void RadioButton1Click();
  void RadioButton2Click();
  // Enables each control that its settings leave in use: the blur combo with blur on, the level
  // with scanlines on, scanlines at 24 bits, the folder button with "Manual".
  void UpdateControls();

  // Renders the selected row into WorkBitmap and shows it.
  void RefreshImage();

  TConvertOptions ReadConvertOptions() override;
  // How pictures are shown, from the command line the window was started with; it has no
  // controls of its own for them. Shows the selected row again.
  void SetShowOptions(const std::optional<ColourModel>& colours, GigascreenMode gigascreen);
  int RowCount() override;
  int SelectedRow() override;
  std::vector<SourceScreen> SourceFiles() override;
  std::vector<std::string> ListingProblems() override;
  void DrawPreview() override;
  void SetProgressMin(int value) override;
  void SetProgressMax(int value) override;
  void SetProgressPosition(int value) override;
  void ProcessPendingEvents() override;
  void ShowJpegOptions() override;
  void ShowPngOptions() override;
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetRowStatus(const std::string& text) override;
  void AddRows(std::vector<SourceScreen> pictures) override;
  void ShowListingProgress(int step, const std::string& status) override;
  bool ListingGoesOn() override;

  // Where the preview sits in the client area.
  static constexpr int kPreviewLeft = 328;
  static constexpr int kPreviewTop = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Run(void (TForm1::*handler)());
  template <typename Sender, typename Signal>
  void On(Sender* sender, Signal signal, void (TForm1::*handler)());
  void Message(Dialogs::Icon icon, const std::string& text);
  // Has the preview area painted again from WorkBitmap once events are handled.
  void RepaintPreview();
  // Reads one selection into the rows until it is complete or stopped.
  void ListSources(const std::vector<zxpix::WalkStep>& walk);
  // Gives up the selection being read, with what was to follow it.
  void StopListing();
  // Shows what the selection says (its summary, or how far its reading has come), which stands
  // while the selected row has nothing of its own to say.
  void ShowSelectionStatus(const QString& message, const QString& tail = {},
                           const QString& tip = {});

  QTreeWidget* slist;
  TSenseButton* SenseButton2;
  TSenseButton* SenseButton3;
  QGroupBox* GroupBox1;
  QGroupBox* RadioGroup1;
  QGroupBox* RadioGroup2;
  QCheckBox* CheckBox1;
  QComboBox* ComboBox1;
  QCheckBox* CheckBox2;
  QSlider* TrackBar1;
  QGroupBox* GroupBox2;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  TSenseButton* SenseButton4;
  QLabel* Label1;
  TSenseButton* SenseButton1;
  QProgressBar* ProgressBar1;
  QStatusBar* StatusBar1;
  TStatusLabel* status_text_;
  QButtonGroup* format_items_;
  QButtonGroup* depth_items_;

  std::unique_ptr<Dialogs> own_dialogs_;
  Dialogs* dialogs_;
  TForm2* jpeg_options_ = nullptr;
  TForm3* png_options_ = nullptr;

  TZXImage zx_screen_;
  zxpix::WorkBitmap work_bitmap_;
  TBlurKind blur_kind_ = bkDiffuse;
  std::optional<ColourModel> colours_;
  GigascreenMode gigascreen_ = GigascreenMode::kMix;
  std::string dest_dir_;
  std::vector<SourceScreen> source_files_;  // row k shows entry k
  SourceListing listed_;                    // what the last selection said; rows hold its pictures
  QString selection_status_, selection_tail_, selection_tip_;  // see ShowSelectionStatus
  QString open_dir_;                                           // where the file-open dialog starts

  int runs_ = 0;
  bool close_pending_ = false;

  bool listing_ = false;
  bool stop_listing_ = false;        // the selection being read is to be given up
  bool has_next_selection_ = false;  // made while one was read: read it next
  std::vector<zxpix::WalkStep> next_selection_;
  bool convert_after_listing_ = false;
  int listing_slice_ms_ = 50;
  bool listing_progress_ = false;  // the bar shows the listing, not a run
};

// The files among dropped items that the window reads: a file is taken when IsSourceName takes
// its name, a folder gives what WalkSelection (convert/Listing.h) walks in it. Other items are
// left out.
std::vector<WalkStep> DroppedSourceFiles(const QList<QUrl>& urls);

// The bytes of the path that a file: URL names, as its percent-encoding holds them; empty for
// any other URL.
std::string LocalPath(const QUrl& url);

// Where the preview draws a picture of `width` x `height` pixels, in the window's client area:
// at the preview area's corner at its own size when it fits, else scaled down to fit the area
// whole, its shape kept, in the middle of it.
QRect PreviewRect(int width, int height);

// The text of the row that shows `picture`: its file name, and its origin in brackets.
QString RowText(const SourceScreen& picture);

}  // namespace zxpix
