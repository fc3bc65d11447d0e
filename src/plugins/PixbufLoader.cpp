// A gdk-pixbuf loader for ZX pictures, so that image viewers (eog) and thumbnailers built on
// gdk-pixbuf open them: a thin layer over the core's decoders. It runs inside other programs, so
// every failure becomes a GError and nothing escapes into the host.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/Render.h"
#include "zx/Formats.h"
#include "zx/ZXImage.h"

namespace zxpix {
namespace {

// The largest picture (a chr$ of 255 x 255 cells of two frames) is below this.
constexpr std::size_t kMostBytes = 2 << 20;

bool StartsWith(const std::vector<std::uint8_t>& bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// A loader is given bytes without a name, so the format is told by signature, then by the sizes
// that only one of the formats claimed below has; any other size is a screen file, short or
// long, as zxpix-convert reads a .scr.
PictureFormat FormatOfBytes(const std::vector<std::uint8_t>& bytes) {
  if (StartsWith(bytes, "PLUS3DOS")) return PictureFormat::kScreen;
  if (StartsWith(bytes, "MGH")) return PictureFormat::kMultiartist;
  if (StartsWith(bytes, "chr$")) return PictureFormat::kChr;
  if (const auto format = PictureFormatOf("a.scr", bytes.size())) {
    if (*format != PictureFormat::kScreen) return *format;
  }
  for (const PictureFormat format :
       {PictureFormat::kHiResGiga, PictureFormat::kBorderScreen, PictureFormat::kBorderMulticolour,
        PictureFormat::kAttributes53c}) {
    try {
      CheckPictureSize(format, bytes.data(), bytes.size());
      return format;
    } catch (const FormatError&) {
    }
  }
  return PictureFormat::kScreen;
}

void SetError(GError** error, int code, const std::string& text) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text.c_str());
}

// The picture as a new RGB pixbuf, or null with `error` set.
GdkPixbuf* Decode(std::vector<std::uint8_t> bytes, GError** error) {
  if (bytes.empty()) {
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "empty file");
    return nullptr;
  }
  auto screen = std::make_unique<TZXImage>();
  const PictureFormat format = FormatOfBytes(bytes);
  if (format == PictureFormat::kScreen) {
    // As zxpix-convert draws a short screen: missing pixels blank, missing attributes plain.
    std::fill(screen->Data.begin() + kPixelBytes, screen->Data.end(), kMissingAttribute);
    screen->LoadFromBytes(bytes.data(), bytes.size());
  } else {
    try {
      CheckPictureSize(format, bytes.data(), bytes.size());
    } catch (const FormatError& e) {
      SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, e.what());
      return nullptr;
    }
    screen->SetPicture(format, std::move(bytes));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, screen->Width, screen->Height);
  if (!pixbuf) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory for the picture");
    return nullptr;
  }
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < screen->Height; ++y) {
    const std::uint8_t* bgr = screen->Lines[static_cast<std::size_t>(y)];
    guchar* rgb = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < screen->Width; ++x) {
      rgb[3 * x] = bgr[3 * x + 2];
      rgb[3 * x + 1] = bgr[3 * x + 1];
      rgb[3 * x + 2] = bgr[3 * x];
    }
  }
  return pixbuf;
}

// What one incremental load holds: the callbacks and the bytes so far.
struct Load {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  std::vector<std::uint8_t> bytes;
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                   GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  try {
    return new Load{size_func, prepared_func, updated_func, user_data, {}};
  } catch (const std::exception&) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory to load the picture");
    return nullptr;
  }
}

gboolean LoadIncrement(gpointer context, const guchar* buf, guint size, GError** error) {
  Load& load = *static_cast<Load*>(context);
  if (size > kMostBytes - load.bytes.size()) {
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "too large for a ZX picture");
    return FALSE;
  }
  try {
    load.bytes.insert(load.bytes.end(), buf, buf + size);
  } catch (const std::exception&) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory to load the picture");
    return FALSE;
  }
  return TRUE;
}

gboolean StopLoad(gpointer context, GError** error) {
  std::unique_ptr<Load> load(static_cast<Load*>(context));
  GdkPixbuf* pixbuf = nullptr;
  try {
    pixbuf = Decode(std::move(load->bytes), error);
  } catch (const std::exception& e) {
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, e.what());
  }
  if (!pixbuf) return FALSE;
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  // The caller may ask for no pixels at all (0 x 0): only the size was wanted.
  if (load->size_func) {
    load->size_func(&width, &height, load->user_data);
    if (width == 0 || height == 0) {
      g_object_unref(pixbuf);
      return TRUE;
    }
  }
  if (load->prepared_func) load->prepared_func(pixbuf, nullptr, load->user_data);
  if (load->updated_func)
    load->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                       load->user_data);
  g_object_unref(pixbuf);
  return TRUE;
}

}  // namespace
}  // namespace zxpix

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = zxpix::BeginLoad;
  module->stop_load = zxpix::StopLoad;
  module->load_increment = zxpix::LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  static GdkPixbufModulePattern signatures[] = {
      {const_cast<char*>("PLUS3DOS"), nullptr, 100},
      {const_cast<char*>("MGH"), nullptr, 80},
      {const_cast<char*>("chr$"), nullptr, 80},
      {nullptr, nullptr, 0},
  };
  // The types whose every file the bytes alone tell apart; multicolour pictures (.mlt and .mc
  // share a size) are left out.
  static const gchar* mime_types[] = {
      "image/x-zx-spectrum-screen",
      "image/x-zx-spectrum-hires-gigascreen",
      "image/x-zx-spectrum-multiartist",
      "image/x-zx-spectrum-border-screen",
      "image/x-zx-spectrum-attributes",
      "image/x-zx-spectrum-chr",
      nullptr,
  };
  static const gchar* extensions[] = {"scr",  "hrg", "mg1", "mg2", "mg4",  "mg8", "bsc",
                                      "bmc4", "atr", "53c", "ch$", "chr$", "ch-", nullptr};
  info->name = const_cast<gchar*>("zxpix");
  info->signature = signatures;
  info->description = const_cast<gchar*>("ZX Spectrum picture");
  info->mime_types = const_cast<gchar**>(mime_types);
  info->extensions = const_cast<gchar**>(extensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("MIT");
}
}
