// A Qt image-format plug-in for ZX pictures, so that Qt programs (Gwenview and the KDE
// applications on Qt 5, any Qt 6 program) open them: a thin layer over the core's decoders,
// built for Qt 5 and Qt 6 from this one file. It runs inside other programs, so every failure
// becomes a refusal and nothing escapes into the host.
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "zx/Files.h"
#include "zx/PictureBytes.h"

namespace zxpix {
namespace {

// Enough for a +3DOS header and the start of a Windows program's header.
constexpr qint64 kHeadBytes = 512;

bool IsOurExtension(std::string_view extension) {
  if (extension.empty()) return false;
  const std::string name = "a." + std::string(extension);
  return PictureFormatOf(name, 0).has_value();
}

// An extension of ours that other common files have too (.c, .img): a file is ours only when
// its bytes fit.
bool IsSharedExtension(std::string_view extension) {
  for (const FormatRow& row : FormatTable()) {
    std::string_view list = row.shared_extensions;
    while (!list.empty()) {
      const std::size_t end = std::min(list.find(' '), list.size());
      if (list.substr(0, end) == extension) return true;
      list.remove_prefix(std::min(end + 1, list.size()));
    }
  }
  return false;
}

// The name the core tells the format by: the file's own when it has one of our extensions,
// else one made from the format that the host asked for ("scr"), else none.
std::string NameFor(QIODevice* device, const QByteArray& format) {
  if (const auto* file = qobject_cast<QFileDevice*>(device)) {
    const std::string name = QFileInfo(file->fileName()).fileName().toStdString();
    if (IsOurExtension(LowerExtension(name))) return name;
  }
  const std::string key = AsciiLower(format.toStdString());
  if (IsOurExtension(key)) return "picture." + key;
  return {};
}

std::span<const std::uint8_t> AsBytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

// Whether the device holds a picture that this plug-in would read, looked at without moving it.
// A file named as ours is checked as the core would read it; without such a name only a
// signature claims the bytes, so that other formats' files stay with their own plug-ins.
bool CanReadDevice(QIODevice* device, const QByteArray& format) {
  if (!device || !device->isOpen() || !device->isReadable()) return false;
  try {
    const std::string name = NameFor(device, format);
    if (name.empty()) {
      const QByteArray head = device->peek(kHeadBytes);
      return PictureFormatBySignature(AsBytes(head)).has_value() &&
             !IsWindowsProgram(AsBytes(head).data(), head.size());
    }
    if (device->isSequential()) {
      const QByteArray head = device->peek(kHeadBytes);
      return !head.isEmpty() && !IsWindowsProgram(AsBytes(head).data(), head.size());
    }
    const qint64 size = device->size() - device->pos();
    if (size <= 0 || static_cast<quint64>(size) > kMostPictureBytes) return false;
    const QByteArray bytes = device->peek(size);
    if (IsWindowsProgram(AsBytes(bytes).data(), bytes.size())) return false;
    const PictureFormat found = PictureFormatOfBytes(AsBytes(bytes), name);
    CheckPictureSize(found, AsBytes(bytes).data(), bytes.size(), name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// How long a sequential device (a pipe, a socket) may keep its next bytes back before the
// picture is taken to end there.
constexpr int kWaitMs = 30000;

// The device's bytes to its end, and one past kMostPictureBytes at most, which tells a huge file
// from one at the bound. A sequential device gives what has arrived at each read: it is read
// until it says that no more will come.
QByteArray ReadToEnd(QIODevice* device) {
  const qint64 most = static_cast<qint64>(kMostPictureBytes) + 1;
  QByteArray bytes;
  while (bytes.size() < most) {
    const QByteArray piece = device->read(most - bytes.size());
    if (!piece.isEmpty()) {
      bytes += piece;
      continue;
    }
    if (!device->isSequential() || !device->waitForReadyRead(kWaitMs)) break;
  }
  return bytes;
}

class ZxImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override { return CanReadDevice(device(), format()); }

  bool read(QImage* image) override {
    try {
      const std::string name = NameFor(device(), format());
      const QByteArray bytes = ReadToEnd(device());
      const RgbPicture picture = LoadPictureBytes(AsBytes(bytes), name);
      QImage out(picture.width, picture.height, QImage::Format_RGB888);
      if (out.isNull()) return false;
      const std::size_t row_bytes = 3 * static_cast<std::size_t>(picture.width);
      for (int y = 0; y < picture.height; ++y)
        std::memcpy(out.scanLine(y), picture.rgb.data() + y * row_bytes, row_bytes);
      *image = out;
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
};

}  // namespace

class ZxImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "zxpix-imageformats.json")

 public:
  // Asked for a format alone, the answer is whether it is ours and no other type's; with a
  // device, whether the device holds one, since some of our extensions (.scr, .rgb, .img) also
  // name other files.
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
    if (!device) {
      const std::string key = AsciiLower(format.toStdString());
      return IsOurExtension(key) && !IsSharedExtension(key) ? CanRead : Capabilities();
    }
    return CanReadDevice(device, format) ? CanRead : Capabilities();
  }

  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
    auto* handler = new ZxImageHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
  }
};

}  // namespace zxpix

#include "QtImagePlugin.moc"
