// A KIO preview client, as Dolphin asks for its thumbnails, for the package test:
//   zxpix-kde-preview --types           the MIME types of the installed zxpix plug-in
//   zxpix-kde-preview FILE SIZE WANT    a SIZE x SIZE preview of FILE, compared with the PNG WANT
//                                       pixel for pixel, or "none" when no preview may come
// Exits 0 when the preview is what WANT says, 1 otherwise, each reason on stderr.

#include <KFileItem>
#include <KIO/PreviewJob>
#include <KPluginMetaData>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTextStream>

namespace {

QTextStream& Err() {
  static QTextStream stream(stderr);
  return stream;
}

int PrintTypes() {
  const KPluginMetaData plugin = KPluginMetaData::findPluginById(QStringLiteral("kf5/thumbcreator"),
                                                                 QStringLiteral("zxpixthumbnail"));
  if (!plugin.isValid()) {
    Err() << "zxpix-kde-preview: no zxpixthumbnail in kf5/thumbcreator\n";
    return 1;
  }
  QTextStream out(stdout);
  for (const QString& type : plugin.mimeTypes()) out << type << '\n';
  return 0;
}

// The first pixel where the two differ in colour, or an empty string when none does.
QString FirstDifference(const QImage& got, const QImage& want) {
  if (got.size() != want.size()) {
    return QStringLiteral("%1x%2, not %3x%4")
        .arg(got.width())
        .arg(got.height())
        .arg(want.width())
        .arg(want.height());
  }
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      const QRgb a = got.pixel(x, y);
      const QRgb b = want.pixel(x, y);
      if (qRed(a) != qRed(b) || qGreen(a) != qGreen(b) || qBlue(a) != qBlue(b) ||
          qAlpha(a) != 255) {
        return QStringLiteral("pixel %1,%2 is #%3%4, not #%5")
            .arg(x)
            .arg(y)
            .arg(a & 0xFFFFFF, 6, 16, QLatin1Char('0'))
            .arg(qAlpha(a) == 255 ? QString() : QStringLiteral(" (alpha %1)").arg(qAlpha(a)))
            .arg(b & 0xFFFFFF, 6, 16, QLatin1Char('0'));
      }
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 2 && args[1] == QLatin1String("--types")) return PrintTypes();
  bool size_ok = false;
  const int side = args.size() == 4 ? args[2].toInt(&size_ok) : 0;
  if (!size_ok || side < 1) {
    Err() << "usage: zxpix-kde-preview --types | FILE SIZE WANT.png|none\n";
    return 1;
  }
  const QString file = args[1];
  const QString want = args[3];

  // The plug-ins that a fresh Dolphin enables (KIO's own default, without a list, is only the
  // image plug-ins).
  const QStringList plugins = KIO::PreviewJob::defaultPlugins();
  KIO::PreviewJob* job = KIO::filePreview(
      KFileItemList{KFileItem(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()))},
      QSize(side, side), &plugins);
  QImage got;
  bool failed = false;
  QObject::connect(job, &KIO::PreviewJob::gotPreview,
                   [&](const KFileItem&, const QPixmap& preview) { got = preview.toImage(); });
  QObject::connect(job, &KIO::PreviewJob::failed, [&](const KFileItem&) { failed = true; });
  QObject::connect(job, &KJob::result, &app, &QCoreApplication::quit);
  app.exec();

  if (want == QLatin1String("none")) {
    if (!got.isNull()) {
      Err() << file << ": a " << got.width() << 'x' << got.height() << " preview, expected none\n";
      return 1;
    }
    return 0;
  }
  if (got.isNull()) {
    Err() << file << ": no preview" << (failed ? " (the job reports it failed)" : "") << '\n';
    return 1;
  }
  QImage expected;
  if (!expected.load(want, "PNG")) {
    Err() << "Cannot read " << want << '\n';
    return 1;
  }
  const QString difference = FirstDifference(got, expected);
  if (!difference.isEmpty()) {
    Err() << file << ": the preview differs from " << want << ": " << difference << '\n';
    return 1;
  }
  QTextStream(stdout) << file << ": a " << got.width() << 'x' << got.height()
                      << " preview with the pixels of " << want << '\n';
  return 0;
}
