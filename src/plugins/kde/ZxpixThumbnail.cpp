// Thumbnails of ZX files for KIO clients (Dolphin, file dialogs): the picture that
// `zxpix-convert --thumbnail` writes for the file, which for a tape, snapshot, disk image or
// archive is its first screen, the loading screen.
//
// The plug-in runs the installed converter rather than linking its readers: the thumbnails are
// then the very ones that GNOME's thumbnailer draws, the Qt 5 plug-in carries none of the
// C++20 core and its libraries, and a file that trips up a reader ends one short process, never
// KIO's thumbnail worker.

#include <dlfcn.h>
#include <unistd.h>

#include <KIO/ThumbnailCreator>
#include <KPluginFactory>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A file that holds no screen is read to its end; even a large archive takes well under this.
constexpr int kConverterTimeoutMs = 30000;

// zxpix-convert in bin/ under the prefix that this plug-in is installed in, found from the
// plug-in's own path so that the package need not know the prefix when the plug-in is built.
// Empty when the plug-in does not lie in its installed folder.
QString ConverterPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ConverterPath), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const QString suffix = QStringLiteral("/" ZXPIX_KDE_PLUGIN_DIR);
  const QFileInfo plugin(QFile::decodeName(info.dli_fname));
  for (const QString& folder : {plugin.absolutePath(), plugin.canonicalPath()}) {
    if (folder.endsWith(suffix)) {
      const QString converter =
          folder.chopped(suffix.size()) + QStringLiteral("/bin/zxpix-convert");
      if (QFileInfo(converter).isExecutable()) return converter;
    }
  }
  return {};
}

// The bytes of a file: URL's path, as its percent-encoding holds them; toLocalFile would decode
// them to text, and a name that is not UTF-8 would be lost.
QByteArray LocalPath(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// The name under which the converter is to read `path`: the path itself when text can carry
// it (QProcess takes its arguments as text), else a symlink to it in `folder` named with the
// ASCII end of its name, which holds the extension the converter goes by. Empty on failure.
QString ConverterInput(const QByteArray& path, const QTemporaryDir& folder) {
  const QString text = QFile::decodeName(path);
  if (QFile::encodeName(text) == path) return QFileInfo(text).absoluteFilePath();
  int tail = path.size();
  while (tail > 0 && path[tail - 1] != '/' && static_cast<unsigned char>(path[tail - 1]) < 0x80)
    --tail;
  const int dot = path.indexOf('.', tail);
  const QString link = folder.filePath(QStringLiteral("source") +
                                       QLatin1String(dot < 0 ? QByteArray() : path.mid(dot)));
  QByteArray target = path;
  if (!target.startsWith('/')) target.prepend(QFile::encodeName(QDir::currentPath()) + '/');
  if (::symlink(target.constData(), QFile::encodeName(link).constData()) != 0) return {};
  return link;
}

class ZxpixThumbnail : public KIO::ThumbnailCreator {
  Q_OBJECT

 public:
  ZxpixThumbnail(QObject* parent, const QVariantList& args) : ThumbnailCreator(parent, args) {}

  KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override {
    // KIO hands remote files over as local copies.
    const QByteArray path = LocalPath(request.url());
    const QString converter = ConverterPath();
    const int side = qMax(request.targetSize().width(), request.targetSize().height());
    QTemporaryDir folder;
    if (path.isEmpty() || converter.isEmpty() || side < 1 || !folder.isValid()) {
      return KIO::ThumbnailResult::fail();
    }
    const QString file = ConverterInput(path, folder);
    if (file.isEmpty()) return KIO::ThumbnailResult::fail();
    const QString out = folder.filePath(QStringLiteral("thumbnail.png"));
    // No shell: the name goes to the converter as one argument, and an absolute path never
    // reads as an option.
    QProcess converting;
    converting.setProgram(converter);
    converting.setArguments({QStringLiteral("--thumbnail"), QString::number(side), file, out});
    converting.setStandardInputFile(QProcess::nullDevice());
    converting.setStandardOutputFile(QProcess::nullDevice());
    converting.setStandardErrorFile(QProcess::nullDevice());
    converting.start();
    if (!converting.waitForFinished(kConverterTimeoutMs)) {
      converting.kill();
      converting.waitForFinished();
      return KIO::ThumbnailResult::fail();
    }
    if (converting.exitStatus() != QProcess::NormalExit || converting.exitCode() != 0) {
      return KIO::ThumbnailResult::fail();
    }
    QImage image;
    if (!image.load(out, "PNG")) return KIO::ThumbnailResult::fail();
    return KIO::ThumbnailResult::pass(image);
  }
};

}  // namespace

K_PLUGIN_CLASS_WITH_JSON(ZxpixThumbnail, "zxpixthumbnail.json")

#include "ZxpixThumbnail.moc"
