#include "convert/Batch.h"

#include <algorithm>
#include <exception>

#include "convert/Render.h"
#include "convert/WriteImage.h"

namespace zxpix {

namespace {

// The preview of a row that cannot be read: nothing drawn, as when the window starts.
void DrawBlank(WorkBitmap& bitmap) {
  static const std::vector<std::uint8_t> white(3 * kBitmapWidth, 0xFF);
  const std::vector<const std::uint8_t*> lines(kBitmapHeight, white.data());
  bitmap.SetSize(kBitmapWidth, kBitmapHeight);
  bitmap.DrawRaster(lines.data());
}

}  // namespace

void RefreshImage(WindowOps& ui, TZXImage& screen, WorkBitmap& bitmap) {
  if (ui.RowCount() == 0) return;
  const int row = ui.SelectedRow();
  const std::vector<SourceScreen> files = ui.SourceFiles();
  if (row < 0 || static_cast<std::size_t>(row) >= files.size()) return;
  const SourceScreen& file = files[row];
  LoadInfo info;
  if (!RenderSource(file, ui.ReadConvertOptions(), screen, bitmap, &info)) {
    DrawBlank(bitmap);
    ui.DrawPreview();
    ui.SetRowStatus("Cannot open file " + file.Label() + ": " + info.error);
    return;
  }
  ui.DrawPreview();
  const std::string warning = LoadWarning(info, screen.Format());
  ui.SetRowStatus(warning.empty() ? std::string() : file.Label() + ": " + warning);
}

void ConvertFiles(WindowOps& ui, TZXImage& screen, WorkBitmap& bitmap) {
  const int rows = ui.RowCount();
  if (rows == 0) {
    ui.ShowError(kSelectFilesText);
    return;
  }
  const TOutputFormat format = ui.ReadConvertOptions().Format;
  if (format == fmtJPG) ui.ShowJpegOptions();
  if (format == fmtPNG) ui.ShowPngOptions();

  ui.SetProgressMin(0);
  ui.SetProgressMax(rows - 1);
  ui.SetProgressPosition(0);

  // A new selection made while the run lets events through applies to the next run.
  const std::vector<SourceScreen> files = ui.SourceFiles();
  const std::size_t n = std::min(files.size(), static_cast<std::size_t>(rows));
  std::size_t written = 0;
  std::vector<std::string> unreadable = ui.ListingProblems();
  for (std::size_t i = 0; i < n; ++i) {
    ui.ProcessPendingEvents();
    ui.SetProgressPosition(static_cast<int>(i));
    const TConvertOptions options = ui.ReadConvertOptions();
    LoadInfo info;
    if (!RenderSource(files[i], options, screen, bitmap, &info)) {
      unreadable.push_back(files[i].Label() + ": " + info.error);
      continue;
    }
    try {
      MakeOutputFolders(files[i], options);
      WriteScreen(screen, bitmap, options, SourceOutputPath(files[i], options));
    } catch (const std::exception& e) {
      ui.ShowError(e.what());
      return;
    }
    ++written;
  }

  std::string text = std::to_string(written) + kConvertedText;
  if (!unreadable.empty()) {
    text += "\n" + std::to_string(unreadable.size()) +
            (unreadable.size() == 1 ? " file could not be read:" : " files could not be read:");
    // A message box has to fit on the screen; the rest is only counted.
    constexpr std::size_t kListed = 20;
    for (std::size_t k = 0; k < unreadable.size() && k < kListed; ++k) text += "\n" + unreadable[k];
    if (unreadable.size() > kListed)
      text += "\n... and " + std::to_string(unreadable.size() - kListed) + " more";
  }
  ui.ShowInfo(text);
}

}  // namespace zxpix
