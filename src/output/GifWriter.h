#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "output/IndexedImage.h"
#include "output/OutputFile.h"
#include "output/PngWriter.h"
#include "output/WorkBitmap.h"

// giflib's handle, kept out of the callers' sight.
struct GifFileType;

namespace zxpix {

// The text of the failure of a picture of more colours than a GIF holds.
inline constexpr const char* kTooManyGifColours =
    "A GIF holds at most 256 colours and this picture has more; write it as PNG";

// A frame shown for `delay` in GIF's hundredths of a second, rounded to the nearest and held
// within 0..65535: the 16/50 s of a flash phase is 32, the 1/50 s of a gigascreen frame 2.
std::uint16_t GifDelay(FrameDelay delay);

// A GIF89a of exact colours written into a sink frame by frame by giflib's encoder, so that only
// one row is made at a time: the palette padded with black to the power of two that holds it (at
// least 2), each frame covering the whole image and enlarged `scale` times each way as its rows
// are encoded. Of two or more frames, an animation that plays forever (the NETSCAPE2.0 loop),
// each frame shown for its delay. The header is written at once. The sink must outlive the
// object.
class GifWriter {
 public:
  // Throws std::invalid_argument on no pixels or colours or more than kMaxPaletteColours,
  // ConvertError on no frames, an image too large for GIF's 16-bit sides and the sink's errors.
  GifWriter(ByteSink& out, const std::vector<RgbColor>& palette, int width, int height, int scale,
            std::size_t frames);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Writes the next frame: width x height indices into the palette, rows top-down, shown for
  // `delay` when animated. Throws ConvertError on a frame more than announced, on giflib's
  // errors and the sink's, std::invalid_argument on a frame of another size.
  void AddFrame(const std::vector<std::uint8_t>& indices, FrameDelay delay = {});

  // Ends the file. Throws ConvertError when fewer frames were added than announced.
  void Finish();

 private:
  // Writes the header, colour table and loop; throws as the constructor does.
  void Begin(const std::vector<RgbColor>& palette);
  static int Put(GifFileType* gif, const std::uint8_t* data, int size);
  // Throws what made a giflib call fail: the sink's own error, else giflib's `code`.
  [[noreturn]] void Fail(int code);

  ByteSink& out_;
  const std::size_t width_, height_, scale_, frames_;
  std::size_t added_ = 0;
  GifFileType* gif_ = nullptr;
  std::exception_ptr sink_error_;
  bool discard_ = false;  // closing after a failure: giflib's last bytes go nowhere
  std::vector<std::uint8_t> row_;
};

// Writes a GIF of `count` frames, each drawn unenlarged by `draw(k, frame)` into `frame` at the
// depth it has, in the colours that RowToBgr gives, and shown for delays[k] (`delays` as many
// as the frames when there are two or more). The frames are drawn twice, once to gather their
// palette, once to be written, so that only one is held at a time; `frame` is then left in any
// state. Throws ConvertError kTooManyGifColours when they have more than 256 colours between
// them, with nothing written, and as GifWriter throws.
void WriteGif(std::size_t count, const std::function<void(std::size_t, WorkBitmap&)>& draw,
              WorkBitmap& frame, const std::vector<FrameDelay>& delays, int scale, ByteSink& out);

// A still GIF of `bitmap` enlarged `scale` times each way. Throws as WriteGif does.
void WriteGif(const WorkBitmap& bitmap, int scale, ByteSink& out);

// The same into a file, which appears at `path` only when complete. Throws ConvertError.
void WriteGif(const WorkBitmap& bitmap, int scale, const std::string& path);

}  // namespace zxpix
