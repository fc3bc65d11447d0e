#include <algorithm>
#include <cstring>

#include "zx/FormatKit.h"

namespace zxpix::formats {
namespace {

// Header: "SCA", version 1, width and height (16 bits, low byte first; at most 256x192, the
// frames whole screens all the same), border colour, frame count (16 bits), payload type (0:
// frames as they are), then where the delays start (16 bits). From there one delay a frame, in
// 50ths of a second, then the frames, 6912 bytes each.
constexpr std::size_t kScaHeaderBytes = 14;
constexpr std::size_t kScaBorderAt = 8;
// Byte 8 is the border colour that the format's public description recommends; the format's
// readers draw each frame inside it, as our --border draws one: 32 pixels left and right, 24
// above and below, 320x240 in all.
constexpr int kScaBorderSide = 32;
constexpr int kScaBorderTop = 24;
constexpr int kScaWidth = kScreenWidth + 2 * kScaBorderSide;
constexpr int kScaHeight = kScreenHeight + 2 * kScaBorderTop;

std::size_t ScaFrameCount(const std::uint8_t* data) { return Word(data, 9); }
std::size_t ScaDelaysAt(const std::uint8_t* data) { return Word(data, 12); }
std::size_t ScaFramesAt(const std::uint8_t* data) {
  return ScaDelaysAt(data) + ScaFrameCount(data);
}

}  // namespace

std::string ScaProblem(const std::uint8_t* data, std::size_t size, std::string_view) {
  const char* what = FormatName(PictureFormat::kSca);
  if (size < kScaHeaderBytes)
    return std::to_string(size) + " bytes; a " + what + " has a header of " +
           std::to_string(kScaHeaderBytes);
  if (std::memcmp(data, "SCA", 3) != 0)
    return std::string("the header does not begin with \"SCA\" as a ") + what + "'s does";
  if (data[3] != 1)
    return "version " + std::to_string(data[3]) + " in the header; a " + what + " of version 1 " +
           "is read";
  // Every frame is a whole screen, whatever size the header gives its picture.
  const int width = Word(data, 4), height = Word(data, 6);
  if (width == 0 || height == 0 || width > kScreenWidth || height > kScreenHeight)
    return std::to_string(width) + "x" + std::to_string(height) + " frames; a " + what +
           "'s are at most 256x192";
  if (data[11] != 0)
    return "payload type " + std::to_string(data[11]) + "; a " + what +
           " of type 0 (frames stored as they are) is read";
  const std::size_t frames = ScaFrameCount(data);
  if (frames == 0) return std::string("no frames; a ") + what + " has at least one";
  if (ScaDelaysAt(data) < kScaHeaderBytes)
    return "delays at byte " + std::to_string(ScaDelaysAt(data)) + ", inside the header";
  const std::size_t expected = ScaFramesAt(data) + frames * kScreenBytes;
  if (size != expected)
    return std::to_string(size) + " bytes; a " + what + " of " + std::to_string(frames) +
           " frames has " + std::to_string(expected);
  return {};
}

void DecodeSca(const DecodeInput& in, PictureRaster* out) {
  const FrameChoice& choice = in.frames;
  const std::size_t frame =
      choice.kind == FrameChoice::kFrame
          ? std::min<std::size_t>(std::max(choice.index, 0), ScaFrameCount(in.data) - 1)
          : 0;
  const std::uint8_t* screen = in.data + ScaFramesAt(in.data) + frame * kScreenBytes;
  Allocate(kScaWidth, kScaHeight, out);
  // The border as the machine's port 254 takes a colour: bits 0-2, at the normal level. The
  // frame is painted over it.
  const Bgr border = ToBgr(in.palette[in.data[kScaBorderAt] & 7]);
  for (std::size_t i = 0; i < out->bgr.size(); i += 3) std::memcpy(&out->bgr[i], border.data(), 3);
  PaintFrames(ScreenRows(screen, screen + kPixelBytes, 8), nullptr, {}, kColumns, kScreenHeight,
              SpectrumColours(in.palette, in.flash_phase), out, kScaBorderSide, kScaBorderTop);
}

bool ScaFlashes(const std::uint8_t* data, std::size_t) {
  return AnyFlashes(data + ScaFramesAt(data) + kPixelBytes, kAttrBytes);
}

std::vector<int> ScaDelays(const std::uint8_t* data, std::size_t) {
  const std::uint8_t* delays = data + ScaDelaysAt(data);
  return std::vector<int>(delays, delays + ScaFrameCount(data));
}

}  // namespace zxpix::formats
