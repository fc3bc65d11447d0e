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

#include "zx/PictureBytes.h"

namespace zxpix {
namespace {

void SetError(GError** error, int code, const std::string& text) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text.c_str());
}

// The picture as a new RGB pixbuf, or null with `error` set. gdk-pixbuf gives the bytes without
// the file's name, so the core tells the format by the bytes alone.
GdkPixbuf* Decode(const std::vector<std::uint8_t>& bytes, GError** error) {
  RgbPicture picture;
  try {
    picture = LoadPictureBytes(bytes, {});
  } catch (const FormatError& e) {
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, e.what());
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width, picture.height);
  if (!pixbuf) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory for the picture");
    return nullptr;
  }
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(picture.width);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * stride,
                picture.rgb.data() + y * row_bytes, row_bytes);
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
  if (size > kMostPictureBytes - load.bytes.size()) {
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
    pixbuf = Decode(load->bytes, error);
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
