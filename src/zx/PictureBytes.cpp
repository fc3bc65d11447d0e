#include "zx/PictureBytes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "zx/Files.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

bool Fits(PictureFormat format, std::span<const std::uint8_t> bytes) {
  try {
    CheckPictureSize(format, bytes.data(), bytes.size());
    return true;
  } catch (const FormatError&) {
    return false;
  }
}

}  // namespace

bool IsWindowsProgram(const std::uint8_t* head, std::size_t size) {
  if (size < 0x40 || head[0] != 'M' || head[1] != 'Z') return false;
  const std::uint32_t pe = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 |
                           static_cast<std::uint32_t>(head[0x3F]) << 24;
  return StartsWith(head, size, std::string_view("PE\0\0", 4), pe);
}

std::optional<PictureFormat> PictureFormatBySignature(std::span<const std::uint8_t> bytes) {
  return PictureFormatBySignature(bytes.data(), bytes.size());
}

std::string NameForType(std::span<const std::uint8_t> bytes, std::string_view extensions) {
  std::string first_signed, first, passed;
  std::optional<PictureFormat> passed_format;
  while (!extensions.empty()) {
    const std::size_t end = std::min(extensions.find(' '), extensions.size());
    const std::string name = "picture." + std::string(extensions.substr(0, end));
    extensions.remove_prefix(std::min(end + 1, extensions.size()));
    const auto format = PictureFormatOf(name, bytes.size());
    if (!format) continue;
    if (first.empty()) first = name;
    const std::string_view signature = FormatRowOf(*format).signature;
    if (!signature.empty()) {
      if (!StartsWith(bytes.data(), bytes.size(), signature)) continue;
      if (first_signed.empty()) first_signed = name;
      if (Fits(*format, bytes)) return name;
    } else if (Fits(*format, bytes)) {
      if (passed_format && *passed_format != *format) return {};
      passed_format = *format;
      if (passed.empty()) passed = name;
    }
  }
  if (!passed.empty()) return passed;
  return first_signed.empty() ? first : first_signed;
}

PictureFormat PictureFormatOfBytes(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (const auto format = PictureFormatOf(name, bytes.size())) return *format;
  if (const auto format = PictureFormatBySignature(bytes)) return *format;
  // The .scr sizes of ULAplus and Timex pictures.
  if (const auto format = PictureFormatOf("a.scr", bytes.size())) {
    if (*format != PictureFormat::kScreen) return *format;
  }
  for (const FormatRow& row : FormatTable())
    if (row.by_size_alone && Fits(row.format, bytes)) return row.format;
  return PictureFormat::kScreen;
}

void LoadPictureInto(PictureFormat format, std::vector<std::uint8_t> bytes, std::string_view name,
                     TZXImage& screen, LoadInfo* info) {
  if (format == PictureFormat::kScreen) {
    std::fill(screen.Data.begin(), screen.Data.begin() + kPixelBytes, 0);
    std::fill(screen.Data.begin() + kPixelBytes, screen.Data.end(), kPlainAttribute);
    return screen.LoadFromBytes(bytes.data(), bytes.size(), info);
  }
  CheckPictureSize(format, bytes.data(), bytes.size(), name);
  if (info) info->bytes_read = info->file_size = bytes.size();
  screen.SetPicture(format, std::move(bytes));
}

std::string LoadWarning(const LoadInfo& info, PictureFormat format) {
  if (format != PictureFormat::kScreen) return {};
  if (info.bytes_read < kScreenBytes)
    return "warning: only " + std::to_string(info.bytes_read) + " bytes of " +
           std::to_string(kScreenBytes) + "; cells without attributes drawn black on white";
  if (info.file_size - info.header_bytes > kScreenBytes)
    return "warning: " + std::to_string(info.file_size - info.header_bytes) + " bytes" +
           (info.header_bytes ? " after the +3DOS header" : "") + "; only the first " +
           std::to_string(kScreenBytes) + " were used";
  return {};
}

RgbPicture LoadPictureBytes(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (bytes.empty()) throw FormatError("empty file");
  if (bytes.size() > kMostPictureBytes)
    throw FormatError(std::to_string(bytes.size()) + " bytes; no ZX picture has more than " +
                      std::to_string(kMostPictureBytes));
  if (IsWindowsProgram(bytes.data(), bytes.size()))
    throw FormatError("a Windows program, not a ZX picture");
  RgbPicture out;
  out.format = PictureFormatOfBytes(bytes, name);
  auto screen = std::make_unique<TZXImage>();
  if (out.format != PictureFormat::kScreen && bytes.size() > MostPictureBytes(out.format))
    throw FormatError(std::to_string(bytes.size()) + " bytes; a " + FormatName(out.format) +
                      " has at most " + std::to_string(MostPictureBytes(out.format)));
  // Of a screen, only the bytes that it can use are copied.
  const std::size_t kept = out.format == PictureFormat::kScreen
                               ? std::min(bytes.size(), kPlus3HeaderBytes + kScreenBytes)
                               : bytes.size();
  LoadPictureInto(out.format, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + kept),
                  BaseName(name), *screen);
  out.width = screen->Width;
  out.height = screen->Height;
  out.rgb.resize(3 * static_cast<std::size_t>(out.width) * out.height);
  std::uint8_t* rgb = out.rgb.data();
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* bgr = screen->Lines[static_cast<std::size_t>(y)];
    for (int x = 0; x < out.width; ++x, rgb += 3) {
      rgb[0] = bgr[3 * x + 2];
      rgb[1] = bgr[3 * x + 1];
      rgb[2] = bgr[3 * x];
    }
  }
  return out;
}

}  // namespace zxpix
