#pragma once

#include <string>
#include <vector>

#include "convert/ConvertOptions.h"
#include "output/WorkBitmap.h"
#include "sources/SourceReader.h"
#include "zx/ZXImage.h"

namespace zxpix {

inline constexpr const char* kSelectFilesText = "Select files to convert!";
inline constexpr const char* kConvertedText = " images succesfully converted!";

// What the batch run and the preview need of the windows. The desktop window implements it
// with its controls; tests implement it with a script.
class WindowOps {
 public:
  virtual ~WindowOps() = default;

  // The settings as the windows hold them now.
  virtual TConvertOptions ReadConvertOptions() = 0;
  // Rows of the file list, and the selected one (-1 when none).
  virtual int RowCount() = 0;
  virtual int SelectedRow() = 0;
  // The pictures of the last completed file selection; row k shows entry k.
  virtual std::vector<SourceScreen> SourceFiles() = 0;
  // What the last selection could not read, one line each ("PATH: reason"), for the closing
  // box.
  virtual std::vector<std::string> ListingProblems() = 0;
  // Shows the working raster as the preview.
  virtual void DrawPreview() = 0;
  virtual void SetProgressMin(int value) = 0;
  virtual void SetProgressMax(int value) = 0;
  virtual void SetProgressPosition(int value) = 0;
  // Lets the window handle whatever is pending (clicks, repaints) and returns.
  virtual void ProcessPendingEvents() = 0;
  // The format's options dialog, modal; it cannot cancel the run.
  virtual void ShowJpegOptions() = 0;
  virtual void ShowPngOptions() = 0;
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInfo(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // What the status bar says of the selected row: why it cannot be read, or a warning of its
  // load. Empty when there is nothing to say of it: the bar goes back to what the selection said.
  virtual void SetRowStatus(const std::string& text) = 0;
};

// Renders the selected row's picture into `bitmap` and shows it, with what there is to say of
// the row (a short or long screen's warning) as its status; with no rows or no selection nothing
// happens. A picture that cannot be read is shown as a blank preview, white as the window starts,
// and its status says why.
void RefreshImage(WindowOps& ui, TZXImage& screen, WorkBitmap& bitmap);

// The "Convert" run over the list as it stood when the run began: the format's dialog, then
// each picture rendered with the settings read just before it and written beside its source or
// in DestDir under the name the source list gives it, with progress and a closing count.
// Pictures that cannot be read are skipped and named at the end, after what the selection
// could not read; so is a picture whose output this run has written already (another file's of
// the same name, or the same picture listed twice), which is never replaced. A file there before
// the run is replaced. A write error ends the run with an error box that names the file.
void ConvertFiles(WindowOps& ui, TZXImage& screen, WorkBitmap& bitmap);

}  // namespace zxpix
