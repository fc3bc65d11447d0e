#include "output/GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>

#include "output/Error.h"

namespace zxpix {
namespace {

// GIF's logical screen and images have 16-bit sides.
constexpr std::size_t kMostGifSide = 0xFFFF;

// The NETSCAPE2.0 application block: sub-block 1, loop count 0, which is forever.
constexpr char kLoopApplication[] = "NETSCAPE2.0";
constexpr GifByteType kLoopForever[] = {1, 0, 0};

// Bits a pixel of a colour table that holds `colours`: GIF's tables have 2^n entries, n >= 1.
int TableBits(std::size_t colours) {
  int bits = 1;
  while ((std::size_t{1} << bits) < colours) ++bits;
  return bits;
}

// `frame` at 24 bits: itself, or converted into `wide`, as RowToBgr gives its colours.
const WorkBitmap& AtFullDepth(const WorkBitmap& frame, WorkBitmap& wide) {
  if (frame.Depth() == TPixelDepth::k24) return frame;
  wide = frame;
  wide.SetPixelDepth(TPixelDepth::k24);
  return wide;
}

}  // namespace

std::uint16_t GifDelay(FrameDelay delay) {
  if (delay.den == 0) return 0;
  const std::uint64_t hundredths = (std::uint64_t{delay.num} * 100 + delay.den / 2) / delay.den;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(hundredths, 0xFFFF));
}

GifWriter::GifWriter(ByteSink& out, const std::vector<RgbColor>& palette, int width, int height,
                     int scale, std::size_t frames)
    : out_(out),
      width_(static_cast<std::size_t>(width)),
      height_(static_cast<std::size_t>(height)),
      scale_(static_cast<std::size_t>(scale)),
      frames_(frames) {
  if (width <= 0 || height <= 0 || scale <= 0 || palette.empty() ||
      palette.size() > kMaxPaletteColours)
    throw std::invalid_argument("a GIF image of pixels and colours");
  if (frames == 0) throw ConvertError({}, "GIF image has no frames");
  if (width_ * scale_ > kMostGifSide || height_ * scale_ > kMostGifSide)
    throw ConvertError({}, "Image too large for GIF");
  int code = 0;
  gif_ = EGifOpen(this, &GifWriter::Put, &code);
  if (gif_ == nullptr) throw ConvertError({}, "GIF error", GifErrorString(code));
  try {
    Begin(palette);
  } catch (...) {
    discard_ = true;
    EGifCloseFile(gif_, &code);
    throw;
  }
}

void GifWriter::Begin(const std::vector<RgbColor>& palette) {
  // Only the 89a form has delays and the loop.
  EGifSetGifVersion(gif_, true);
  const int bits = TableBits(palette.size());
  std::vector<GifColorType> colours(std::size_t{1} << bits, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < palette.size(); ++i)
    colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  if (map == nullptr) throw std::bad_alloc();
  // giflib keeps a copy of the table.
  const int put = EGifPutScreenDesc(gif_, static_cast<int>(width_ * scale_),
                                    static_cast<int>(height_ * scale_), bits, 0, map);
  GifFreeMapObject(map);
  if (put == GIF_ERROR) Fail(gif_->Error);
  if (frames_ > 1) {
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kLoopApplication - 1, kLoopApplication) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR)
      Fail(gif_->Error);
  }
  row_.resize(width_ * scale_);
}

GifWriter::~GifWriter() {
  if (gif_ == nullptr) return;
  discard_ = true;
  int code = 0;
  EGifCloseFile(gif_, &code);
}

int GifWriter::Put(GifFileType* gif, const std::uint8_t* data, int size) {
  auto* self = static_cast<GifWriter*>(gif->UserData);
  if (self->discard_ || self->sink_error_) return 0;
  // No exception may pass through giflib: the sink's is kept and thrown once giflib returns.
  try {
    self->out_.Write(data, static_cast<std::size_t>(size));
  } catch (...) {
    self->sink_error_ = std::current_exception();
    return 0;
  }
  return size;
}

void GifWriter::Fail(int code) {
  if (sink_error_) std::rethrow_exception(sink_error_);
  throw ConvertError({}, "GIF error", GifErrorString(code));
}

void GifWriter::AddFrame(const std::vector<std::uint8_t>& indices, FrameDelay delay) {
  if (added_ >= frames_) throw ConvertError({}, "Animated GIF has no room for another frame");
  if (indices.size() != width_ * height_)
    throw std::invalid_argument("a GIF frame of the image's size");
  if (frames_ > 1) {
    // Every frame covers the whole image, so what is left of the one before never shows.
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = GifDelay(delay);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, length, extension) == GIF_ERROR)
      Fail(gif_->Error);
  }
  if (EGifPutImageDesc(gif_, 0, 0, static_cast<int>(width_ * scale_),
                       static_cast<int>(height_ * scale_), false, nullptr) == GIF_ERROR)
    Fail(gif_->Error);
  const std::uint8_t* in = indices.data();
  for (std::size_t y = 0; y < height_; ++y, in += width_) {
    for (std::size_t x = 0; x < width_; ++x)
      std::fill_n(row_.begin() + static_cast<std::ptrdiff_t>(x * scale_), scale_, in[x]);
    for (std::size_t k = 0; k < scale_; ++k)
      if (EGifPutLine(gif_, row_.data(), static_cast<int>(row_.size())) == GIF_ERROR)
        Fail(gif_->Error);
  }
  ++added_;
}

void GifWriter::Finish() {
  if (added_ != frames_) throw ConvertError({}, "Animated GIF is missing frames");
  GifFileType* gif = gif_;
  gif_ = nullptr;
  int code = 0;
  // Writes the trailer and frees the handle, whatever it returns.
  if (EGifCloseFile(gif, &code) == GIF_ERROR) Fail(code);
}

void WriteGif(std::size_t count, const std::function<void(std::size_t, WorkBitmap&)>& draw,
              WorkBitmap& frame, const std::vector<FrameDelay>& delays, int scale, ByteSink& out) {
  if (count > 1 && delays.size() != count)
    throw std::invalid_argument("a delay for each frame of the GIF image");
  WorkBitmap wide;
  IndexedImage image;
  for (std::size_t k = 0; k < count; ++k) {
    draw(k, frame);
    if (!image.AddColours(AtFullDepth(frame, wide))) throw ConvertError({}, kTooManyGifColours);
  }
  GifWriter gif(out, image.Palette(), image.Width(), image.Height(), scale, count);
  std::vector<std::uint8_t> indices;
  for (std::size_t k = 0; k < count; ++k) {
    draw(k, frame);
    if (!image.IndexFrame(AtFullDepth(frame, wide), indices))
      throw ConvertError({}, "Animation frame drawn in other colours than before");
    gif.AddFrame(indices, count > 1 ? delays[k] : FrameDelay{});
  }
  gif.Finish();
}

void WriteGif(const WorkBitmap& bitmap, int scale, ByteSink& out) {
  WorkBitmap wide;
  IndexedImage image;
  if (!image.AddFrame(AtFullDepth(bitmap, wide))) throw ConvertError({}, kTooManyGifColours);
  GifWriter gif(out, image.Palette(), image.Width(), image.Height(), scale, 1);
  gif.AddFrame(image.Frame(0));
  gif.Finish();
}

void WriteGif(const WorkBitmap& bitmap, int scale, const std::string& path) {
  AtomicFile file(path);
  try {
    WriteGif(bitmap, scale, file);
  } catch (const ConvertError& e) {
    if (e.Path().empty()) throw ConvertError(path, e.Text(), e.Reason());
    throw;
  }
  file.Commit();
}

}  // namespace zxpix
