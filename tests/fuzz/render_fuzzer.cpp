// Arbitrary bytes as a screen file plus option bytes, through the whole rendering road into
// every writer in memory. Each file made must read back: BMP by its own fields, PNG with
// libpng to the raster's pixels, GIF with giflib to them (or fail for more than 256 colours),
// JPEG with libjpeg.
//
// Input: byte 0 depth (bits 1-0; bit 2 animates; bit 3 the picture's own colours, at 24 bits
// drawn; bit 4 GIF instead of byte 3's format), 1 blur kind (any value; bit 7 of byte 2 turns
// blur on), 2 scanline level (bit 0 of byte 3 turns scanlines on at 24 bits), 3 format, 4 JPEG
// quality, 5 PNG level, 6 progressive (bit 0), scale (bits 2-1), border (bit 3 on, bits 6-4
// colour) and flash phase (bit 7); the rest is the screen file, of any length.
#include <gif_lib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "convert/Render.h"
#include "convert/WriteImage.h"
#include "output/Error.h"
#include "output/GifWriter.h"
#include "test_util.h"

namespace {

using namespace zxpix;

constexpr std::size_t kOptionBytes = 7;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void CheckBmp(const std::vector<std::uint8_t>& f, const WorkBitmap& bitmap) {
  Check(f.size() >= 54 && f[0] == 'B' && f[1] == 'M', "BMP signature");
  Check(U32(f, 2) == f.size(), "BMP size");
  const std::uint32_t off = U32(f, 10);
  Check(U32(f, 34) == bitmap.Bits().size() && off + bitmap.Bits().size() == f.size(), "BMP data");
  Check(std::memcmp(f.data() + off, bitmap.Bits().data(), bitmap.Bits().size()) == 0, "BMP pixels");
  Check(off == 54 + (bitmap.Depth() == TPixelDepth::k16 ? 12 : 0) + 4 * U32(f, 46), "BMP table");
}

void CheckPng(const std::vector<std::uint8_t>& f, const WorkBitmap& bitmap) {
  const test::DecodedImage image = test::DecodePng(f);
  Check(image.error.empty() && image.width == bitmap.Width() && image.height == bitmap.Height(),
        "PNG decodes");
  const std::size_t row = 3 * static_cast<std::size_t>(bitmap.Width());
  std::vector<std::uint8_t> bgr(row);
  for (int y = 0; y < bitmap.Height(); ++y) {
    bitmap.RowToBgr(y, bgr.data());
    const std::uint8_t* rgb = image.rgb.data() + row * y;
    for (std::size_t i = 0; i < row; i += 3)
      Check(rgb[i] == bgr[i + 2] && rgb[i + 1] == bgr[i + 1] && rgb[i + 2] == bgr[i], "PNG pixels");
  }
}

// A BMP of the picture's own colours: a palette of at most 256 entries, whose pixels are the
// raster's; or the raster's own BMP when it has more colours.
void CheckOwnColoursBmp(const std::vector<std::uint8_t>& f, const WorkBitmap& bitmap) {
  Check(f.size() >= 54 && f[0] == 'B' && f[1] == 'M' && U32(f, 2) == f.size(), "BMP header");
  const int bits = f[28];
  if (bits == 24) return CheckBmp(f, bitmap);
  Check(bits == 1 || bits == 4 || bits == 8, "BMP palette bits");
  const std::uint32_t colours = U32(f, 46), off = U32(f, 10);
  Check(colours >= 1 && colours <= (1u << bits) && off == 54 + 4 * colours, "BMP table");
  const int width = bitmap.Width(), height = bitmap.Height();
  const std::size_t row = BytesPerRowFor(bits, width);
  Check(off + row * height == f.size(), "BMP data");
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    bitmap.RowToBgr(y, bgr.data());
    const std::uint8_t* src = f.data() + off + (height - 1 - y) * row;
    for (int x = 0; x < width; ++x) {
      const int per_byte = 8 / bits;
      const unsigned index =
          (src[x / per_byte] >> (8 - bits * (x % per_byte + 1))) & ((1u << bits) - 1);
      Check(index < colours, "BMP index");
      Check(std::memcmp(f.data() + 54 + 4 * index, &bgr[3 * x], 3) == 0, "BMP pixels");
    }
  }
}

struct GifInput {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

int ReadGif(GifFileType* gif, GifByteType* out, int size) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(size), in->bytes->size() - in->at);
  std::memcpy(out, in->bytes->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// The first frame, as giflib decodes it, holds the raster's pixels.
void CheckGif(const std::vector<std::uint8_t>& f, const WorkBitmap& bitmap) {
  GifInput in{&f};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, ReadGif, &error);
  Check(gif != nullptr && DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1, "GIF decodes");
  const SavedImage& image = gif->SavedImages[0];
  Check(gif->SWidth == bitmap.Width() && gif->SHeight == bitmap.Height() &&
            image.ImageDesc.Width == bitmap.Width() && image.ImageDesc.Height == bitmap.Height() &&
            gif->SColorMap != nullptr,
        "GIF size");
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    bitmap.RowToBgr(y, bgr.data());
    for (int x = 0; x < bitmap.Width(); ++x) {
      const int index = image.RasterBits[y * bitmap.Width() + x];
      Check(index < gif->SColorMap->ColorCount, "GIF index");
      const GifColorType c = gif->SColorMap->Colors[index];
      Check(c.Red == bgr[3 * x + 2] && c.Green == bgr[3 * x + 1] && c.Blue == bgr[3 * x],
            "GIF pixels");
    }
  }
  DGifCloseFile(gif, &error);
}

// A GIF is refused only for a picture of more colours than it holds.
void CheckTooManyColours(const WorkBitmap& bitmap) {
  std::set<std::uint32_t> colours;
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(bitmap.Width()));
  for (int y = 0; y < bitmap.Height() && colours.size() <= 256; ++y) {
    bitmap.RowToBgr(y, bgr.data());
    for (std::size_t i = 0; i < bgr.size(); i += 3)
      colours.insert(bgr[i] | bgr[i + 1] << 8 | static_cast<std::uint32_t>(bgr[i + 2]) << 16);
  }
  Check(colours.size() > 256, "GIF refused for more than 256 colours");
}

void CheckJpeg(const std::vector<std::uint8_t>& f, const WorkBitmap& bitmap) {
  const test::DecodedImage image = test::DecodeJpeg(f);
  Check(image.error.empty() && image.width == bitmap.Width() && image.height == bitmap.Height(),
        "JPEG decodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kOptionBytes) return 0;
  static const int fd = memfd_create("screen", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (ftruncate(fd, 0) != 0) std::abort();
  const std::size_t body = size - kOptionBytes;
  if (body && pwrite(fd, data + kOptionBytes, body, 0) != static_cast<ssize_t>(body)) std::abort();

  static const TPixelDepth kDepths[] = {TPixelDepth::k24, TPixelDepth::k16, TPixelDepth::k8,
                                        TPixelDepth::k4};
  TConvertOptions options;
  options.PixelDepth = kDepths[data[0] % 4];
  options.BlurOn = data[2] & 0x80;
  options.BlurKind = data[1];
  options.ScanlinesOn = options.PixelDepth == TPixelDepth::k24 && (data[3] & 1);
  options.ScanlineLevel = data[2];
  options.Format = data[0] & 0x10 ? fmtGIF : static_cast<TOutputFormat>(data[3] % 3);
  options.JpegQuality = 1 + data[4] % 100;
  options.PngCompression = data[5] % 10;
  options.JpegProgressive = data[6] & 1;
  options.Scale = 1 + ((data[6] >> 1) & 3) % 3;
  options.BorderOn = data[6] & 0x08;
  options.BorderColour = (data[6] >> 4) & 7;
  options.FlashPhase = data[6] >> 7;
  options.Animate = data[0] & 0x04;
  if (data[0] & 0x08) {
    options.AutoDepth = true;
    options.PixelDepth = TPixelDepth::k24;
    options.ScanlinesOn = data[3] & 1;
  }

  TZXImage screen;
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(options.PixelDepth);
  LoadInfo info;
  // The programs' road: a file of no screen bytes (empty, or a +3DOS header alone) is refused.
  const bool loaded = RenderScreen(path, options, screen, bitmap, &info);
  Check(info.header_bytes == (HasPlus3Header(data + kOptionBytes, body) ? kPlus3HeaderBytes : 0),
        "+3DOS header");
  Check(info.bytes_read == std::min<std::size_t>(body - info.header_bytes, kScreenBytes),
        "bytes read");
  Check(loaded == (info.bytes_read > 0), "a regular file of screen bytes loads");
  if (!loaded) return 0;

  // An animation leaves its last frame in the raster; a reader without animation shows the first.
  const WorkBitmap first = bitmap;
  MemorySink sink;
  PictureFrames frames = FramesOf(screen, options, bitmap.Depth());
  try {
    WriteFrames(frames, bitmap, options, sink);
  } catch (const ConvertError& e) {
    // Only a GIF refuses a picture, and only one of too many colours; of an animation, the
    // colours of all frames count, so the first alone may have fewer.
    Check(options.Format == fmtGIF && e.Text() == kTooManyGifColours, "written");
    if (!options.Animate) CheckTooManyColours(first);
    return 0;
  }
  switch (options.Format) {
    case fmtBMP:
      if (options.AutoDepth) {
        CheckOwnColoursBmp(sink.bytes, first);
        break;
      }
      CheckBmp(sink.bytes, first);
      break;
    case fmtPNG:
      CheckPng(sink.bytes, first);
      break;
    case fmtJPG:
      CheckJpeg(sink.bytes, first);
      break;
    case fmtGIF:
      CheckGif(sink.bytes, first);
      break;
  }
  return 0;
}
