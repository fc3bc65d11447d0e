#pragma once

#include <string>

#include "convert/ConvertOptions.h"
#include "convert/PictureFrames.h"
#include "output/OutputFile.h"
#include "output/WorkBitmap.h"

namespace zxpix {

// Writes the raster in options.Format with that format's settings (JPEG quality and
// progressive encoding, PNG compression level). The file appears at `path` only when complete.
// With `replace` off, a file of that name, even one that appears while this runs, is kept and
// the result is false. Throws ConvertError.
bool WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, const std::string& path,
                bool replace = true);

// The same into any sink, for callers that keep the bytes in memory.
void WriteImage(const WorkBitmap& bitmap, const TConvertOptions& options, ByteSink& out);

// Writes a picture of these frames (FramesOf) whose first, as the road draws it with `options`,
// is in `bitmap`: the still image of WriteImage, `replace` and the result included, when it has
// one frame, else an animated PNG of them, a frame at a time, each enlarged as it is written.
// The bitmap is then left in any state; it is the room an animation's frames are drawn in.
// WriteUnscaledFrames takes the bitmap as drawn with options.Scale taken as 1 and enlarges it
// row by row as it is written, so that the enlarged raster is never held; the same bytes.
// Throws ConvertError.
bool WriteFrames(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                 const std::string& path, bool replace = true);
void WriteFrames(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                 ByteSink& out);
bool WriteUnscaledFrames(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                         const std::string& path, bool replace = true);
void WriteUnscaledFrames(PictureFrames& frames, WorkBitmap& bitmap, const TConvertOptions& options,
                         ByteSink& out);

}  // namespace zxpix
