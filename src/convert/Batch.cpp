#include "convert/Batch.h"

#include <algorithm>
#include <exception>

#include "convert/OutputRegistry.h"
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

// Adds a closing box's section: its heading and the lines, as many as fit on the screen.
void AddSection(const std::string& heading, const std::vector<std::string>& lines,
                std::string* text) {
  if (lines.empty()) return;
  *text += "\n" + std::to_string(lines.size()) + heading;
  constexpr std::size_t kListed = 20;
  for (std::size_t k = 0; k < lines.size() && k < kListed; ++k) *text += "\n" + lines[k];
  if (lines.size() > kListed)
    *text += "\n... and " + std::to_string(lines.size() - kListed) + " more";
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
  std::vector<std::string> not_written;
  // An image written earlier in this run is never replaced by a later row's.
  OutputRegistry outputs;
  for (std::size_t i = 0; i < n; ++i) {
    ui.ProcessPendingEvents();
    ui.SetProgressPosition(static_cast<int>(i));
    const TConvertOptions options = ui.ReadConvertOptions();
    const SourceScreen& file = files[i];
    LoadInfo info;
    if (!RenderSource(file, options, screen, bitmap, &info)) {
      unreadable.push_back(file.Label() + ": " + info.error);
      continue;
    }
    try {
      MakeOutputFolders(file, options);
      const std::string output = SourceOutputPath(file, options);
      // Claimed only once rendered, so that a row that could not be read leaves its name free.
      std::uint64_t first = 0;
      const OutputRegistry::ClaimResult claim = outputs.Claim(output, file.source, i, &first);
      if (claim == OutputRegistry::ClaimResult::kOtherSource) {
        not_written.push_back(file.Label() + ": would overwrite the output of an earlier file, " +
                              output);
        continue;
      }
      if (claim == OutputRegistry::ClaimResult::kSameSource) {
        // The same picture listed twice, or two entries of one name in one archive.
        const SourceScreen& earlier = files[first];
        const bool same =
            earlier.origin == file.origin &&
            (earlier.bytes == nullptr || file.bytes == nullptr ? earlier.bytes == file.bytes
                                                               : *earlier.bytes == *file.bytes);
        not_written.push_back(
            same ? file.Label() + ": named twice; converted once"
                 : file.Label() + ": would overwrite the output of the earlier " +
                       (earlier.origin.empty() ? std::string("picture") : earlier.origin) + ", " +
                       output);
        continue;
      }
      PictureFrames frames = FramesOf(screen, options, bitmap.Depth());
      WriteFrames(frames, bitmap, options, output);
    } catch (const std::exception& e) {
      ui.ShowError(e.what());
      return;
    }
    ++written;
  }

  std::string text = std::to_string(written) + kConvertedText;
  AddSection(unreadable.size() == 1 ? " file could not be read:" : " files could not be read:",
             unreadable, &text);
  AddSection(not_written.size() == 1 ? " image was not written:" : " images were not written:",
             not_written, &text);
  ui.ShowInfo(text);
}

}  // namespace zxpix
