#include "ui_test_util.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "test_util.h"

namespace zxpix::test {

QStringList ScriptedDialogs::OpenFiles(QWidget*, const QString& start_dir) {
  open_starts.append(start_dir);
  return open_answer;
}

QString ScriptedDialogs::BrowseFolder(QWidget*, const QString& start_dir) {
  browse_starts.append(start_dir);
  return folder_answer;
}

void ScriptedDialogs::ShowModal(QDialog& dialog) {
  modal_shown.append(dialog.objectName());
  if (in_modal) in_modal(dialog);
}

void ScriptedDialogs::MessageBox(QWidget*, Icon icon, const QString& text) {
  boxes.push_back({icon, text});
}

namespace {

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

}  // namespace

JpegInfo ReadJpegInfo(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  JpegInfo result;
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegFail;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return JpegInfo{};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  result.ok = true;
  result.width = static_cast<int>(info.image_width);
  result.height = static_cast<int>(info.image_height);
  result.progressive = info.progressive_mode != 0;
  if (info.quant_tbl_ptrs[0] != nullptr) result.luma_dc_quant = info.quant_tbl_ptrs[0]->quantval[0];
  jpeg_destroy_decompress(&info);
  return result;
}

PngPixels ReadPng(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  PngPixels result;
  // IHDR follows the 8-byte signature and its own length and type; interlace is its last byte.
  constexpr std::size_t kInterlaceOffset = 8 + 8 + 12;
  if (bytes.size() > kInterlaceOffset) result.interlace = bytes[kInterlaceOffset];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return result;
  image.format = PNG_FORMAT_RGB;
  result.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return PngPixels{};
  }
  result.ok = true;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  return result;
}

}  // namespace zxpix::test
