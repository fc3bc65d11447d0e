// A QImageReader client, built for Qt 6 and for Qt 5, that reads a picture as Qt programs do,
// through whatever image plug-ins Qt finds (QT_PLUGIN_PATH, then Qt's own folder).
//   qimage_read FILE OUT.ppm   the picture as a binary PPM; exit 1 with Qt's reason if unread
//   qimage_read --buffer FILE OUT.ppm   the same from the bytes alone, without the name
//   qimage_read --formats      the formats and MIME types that Qt can read, one a line
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstring>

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
  if (argc != 3 && !from_buffer) {
    std::fprintf(stderr, "usage: %s [--buffer] FILE OUT.ppm | --formats\n", argv[0]);
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[argc - 2]);
  QImage image;
  QString error;
  if (from_buffer) {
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
