#include "core/foundation/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

QStringList candidateRoots() {
    QStringList roots;
    const QString env = qEnvironmentVariable("LUMENVOLE_ASSETS_ROOT");
    if (!env.isEmpty()) roots << env;
    if (QCoreApplication::instance()) {
        QDir dir(QCoreApplication::applicationDirPath());
        for (int depth = 0; depth < 5; ++depth) {
            if (QFileInfo(dir.filePath(QStringLiteral("assets"))).isDir()) {
                roots << dir.absolutePath();
                break;
            }
            if (!dir.cdUp()) break;
        }
    }
#ifdef LV_SOURCE_ROOT
    roots << QStringLiteral(LV_SOURCE_ROOT);
#endif
    return roots;
}

}  // namespace

QString assetPath(const QString& name) {
    // Asset names are fixed by the application, never taken from documents,
    // but a name that climbs out of the asset folder is still refused.
    if (QDir::cleanPath(name).startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(name)) return {};
    static const QStringList roots = candidateRoots();
    for (const QString& root : roots) {
        const QString path = QDir(root).filePath(name);
        if (QFileInfo::exists(path)) return path;
    }
    return {};
}

std::optional<QByteArray> readAsset(const QString& name) {
    const QString path = assetPath(name);
    if (path.isEmpty()) return std::nullopt;
    return readPlainFile(path);
}

std::optional<QByteArray> readPlainFile(const QString& path) {
    // Asked first so that nothing else is even opened (opening some devices
    // acts on them); checked again on what was opened, as the path may have
    // changed in between. Opened without blocking: a pipe would wait for a
    // writer there.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace lv
