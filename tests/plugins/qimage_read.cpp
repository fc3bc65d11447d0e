// A QImageReader client, built for Qt 6 and for Qt 5, that reads a picture as Qt programs do,
// through whatever image plug-ins Qt finds (QT_PLUGIN_PATH, then Qt's own folder).
//   qimage_read FILE OUT.ppm   the picture as a binary PPM; exit 1 with Qt's reason if unread
//   qimage_read --buffer FILE OUT.ppm   the same from the bytes alone, without the name
//   qimage_read --pieces N FILE OUT.ppm   the same from a sequential device that gives N bytes
//                 at a time, each once the reader waits for it, with the file's extension as
//                 the format and without the name, as from a pipe or a socket
//   qimage_read --formats      the formats and MIME types that Qt can read, one a line
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A sequential device whose bytes arrive `piece` at a time: each after the reader has waited
// for it, as from a socket.
class Pieces : public QIODevice {
 public:
  Pieces(QByteArray bytes, qint64 piece) : bytes_(std::move(bytes)), piece_(piece) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return arrived_ - done_ + QIODevice::bytesAvailable(); }
  bool waitForReadyRead(int) override {
    if (arrived_ >= bytes_.size()) return false;
    arrived_ = std::min<qint64>(arrived_ + piece_, bytes_.size());
    return true;
  }

 protected:
  qint64 readData(char* data, qint64 size) override {
    if (done_ == bytes_.size()) return -1;
    const qint64 n = std::min(size, arrived_ - done_);
    std::memcpy(data, bytes_.constData() + done_, static_cast<std::size_t>(n));
    done_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 piece_;
  qint64 arrived_ = 0, done_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--formats") == 0) {
    for (const QByteArray& format : QImageReader::supportedImageFormats())
      std::printf("format %s\n", format.constData());
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
      std::printf("type %s\n", type.constData());
    return 0;
  }
  const bool from_buffer = argc == 4 && std::strcmp(argv[1], "--buffer") == 0;
  const bool in_pieces = argc == 5 && std::strcmp(argv[1], "--pieces") == 0;
  if (argc != 3 && !from_buffer && !in_pieces) {
    std::fprintf(stderr, "usage: %s [--buffer | --pieces N] FILE OUT.ppm | --formats\n", argv[0]);
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[argc - 2]);
  QImage image;
  QString error;
  if (in_pieces) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot open %s\n", argv[argc - 2]);
      return 2;
    }
    Pieces device(file.readAll(), std::atoll(argv[2]));
    device.open(QIODevice::ReadOnly);
    device.waitForReadyRead(0);  // the first piece has arrived
    QImageReader reader(&device, QFileInfo(path).suffix().toLatin1());
    image = reader.read();
    error = reader.errorString();
  } else if (from_buffer) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot open %s\n", argv[argc - 2]);
      return 2;
    }
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    image = reader.read();
    error = reader.errorString();
  } else {
    QImageReader reader(path);
    image = reader.read();
    error = reader.errorString();
  }
  if (image.isNull()) {
    std::fprintf(stderr, "%s: %s\n", argv[argc - 2], error.toLocal8Bit().constData());
    return 1;
  }
  image = image.convertToFormat(QImage::Format_RGB888);
  QFile out(QString::fromLocal8Bit(argv[argc - 1]));
  if (!out.open(QIODevice::WriteOnly)) return 2;
  out.write(QByteArray("P6\n") + QByteArray::number(image.width()) + " " +
            QByteArray::number(image.height()) + "\n255\n");
  for (int y = 0; y < image.height(); ++y)
    out.write(reinterpret_cast<const char*>(image.constScanLine(y)), 3 * image.width());
  return out.flush() ? 0 : 2;
}
