#include "core/foundation/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace lv
