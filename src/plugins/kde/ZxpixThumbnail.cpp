// Thumbnails of ZX files for KIO clients (Dolphin, file dialogs): the picture that
// `zxpix-convert --thumbnail` writes for the file, which for a tape, snapshot, disk image or
// archive is its first screen, the loading screen.
//
// The plug-in runs the installed converter rather than linking its readers: the thumbnails are
// then the very ones that GNOME's thumbnailer draws, the Qt 5 plug-in carries none of the
// C++20 core and its libraries, and a file that trips up a reader ends one short process, never
// KIO's thumbnail worker.

#include <dlfcn.h>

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

class ZxpixThumbnail : public KIO::ThumbnailCreator {
  Q_OBJECT

 public:
  ZxpixThumbnail(QObject* parent, const QVariantList& args) : ThumbnailCreator(parent, args) {}

  KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override {
    // KIO hands remote files over as local copies.
    const QString file = request.url().toLocalFile();
    const QString converter = ConverterPath();
    const int side = qMax(request.targetSize().width(), request.targetSize().height());
    QTemporaryDir folder;
    if (file.isEmpty() || converter.isEmpty() || side < 1 || !folder.isValid()) {
      return KIO::ThumbnailResult::fail();
    }
    const QString out = folder.filePath(QStringLiteral("thumbnail.png"));
    // No shell: the name goes to the converter as one argument, and an absolute path never
    // reads as an option.
    QProcess converting;
    converting.setProgram(converter);
    converting.setArguments({QStringLiteral("--thumbnail"), QString::number(side),
                             QFileInfo(file).absoluteFilePath(), out});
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
