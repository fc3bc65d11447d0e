// A gdk-pixbuf loader for ZX pictures, so that image viewers (eog) and thumbnailers built on
// gdk-pixbuf open them: a thin layer over the core's decoders. It runs inside other programs, so
// every failure becomes a GError and nothing escapes into the host.
//
// Built once for each image type of the package's MIME file (ZXPIX_PIXBUF_TYPE), with that
// type's extensions (ZXPIX_PIXBUF_EXTENSIONS): gdk-pixbuf chooses a module by the type and gives
// it no name, so the type decides which formats the bytes are read as.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zx/PictureBytes.h"

namespace zxpix {
namespace {

void SetError(GError** error, int code, const std::string& text) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text.c_str());
}

constexpr char kExtensions[] = ZXPIX_PIXBUF_EXTENSIONS;

// The most bytes that a file of this module's formats can have that is read.
std::size_t MostBytes() {
  std::size_t most = 0;
  std::string_view list = kExtensions;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(' '), list.size());
    // A .scr of any size is a screen, whose bound is the largest.
    if (const auto format = PictureFormatOf("a." + std::string(list.substr(0, end)), 0))
      most = std::max(most, MostPictureBytes(*format));
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return most;
}

// The picture as a new RGB pixbuf, or null with `error` set. gdk-pixbuf gives the bytes without
// the file's name: they are read as zxpix-convert reads a file of one of the type's extensions.
GdkPixbuf* Decode(const std::vector<std::uint8_t>& bytes, GError** error) {
  RgbPicture picture;
  try {
    const std::string name = NameForType(bytes, kExtensions);
    if (name.empty())
      throw FormatError(std::to_string(bytes.size()) +
                        " bytes; the type " ZXPIX_PIXBUF_TYPE
                        " does not tell which of its formats they are");
    picture = LoadPictureBytes(bytes, name);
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
  static const std::size_t most = MostBytes();
  if (load.bytes.size() > most || size > most - load.bytes.size()) {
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
  // The signatures of the type's formats, from the format table.
  static std::vector<std::string> prefixes;
  static std::vector<GdkPixbufModulePattern> signatures;
  static std::vector<gchar*> extensions;
  static std::vector<std::string> extension_text;
  if (signatures.empty()) {
    std::string_view list = zxpix::kExtensions;
    while (!list.empty()) {
      const std::size_t end = std::min(list.find(' '), list.size());
      extension_text.emplace_back(list.substr(0, end));
      list.remove_prefix(std::min(end + 1, list.size()));
    }
    for (const std::string& ext : extension_text) {
      extensions.push_back(const_cast<gchar*>(ext.c_str()));
      const auto format = zxpix::PictureFormatOf("a." + ext, 0);
      if (!format || zxpix::FormatRowOf(*format).signature.empty()) continue;
      const std::string signature(zxpix::FormatRowOf(*format).signature);
      if (std::find(prefixes.begin(), prefixes.end(), signature) == prefixes.end())
        prefixes.push_back(signature);
    }
    extensions.push_back(nullptr);
    for (const std::string& prefix : prefixes)
      signatures.push_back({const_cast<char*>(prefix.c_str()), nullptr, 80});
    signatures.push_back({nullptr, nullptr, 0});
  }
  static const gchar* mime_types[] = {ZXPIX_PIXBUF_TYPE, nullptr};
  info->name = const_cast<gchar*>(ZXPIX_PIXBUF_NAME);
  info->signature = signatures.data();
  info->description = const_cast<gchar*>("ZX Spectrum picture");
  info->mime_types = const_cast<gchar**>(mime_types);
  info->extensions = extensions.data();
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("MIT");
}
}
