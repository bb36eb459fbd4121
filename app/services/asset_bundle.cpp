/*
 * Loads asset files from a root directory synchronously and hands them back as settled futures.
 * The root is LUMENVOLE_ASSETS when set, otherwise the application directory.
 */
#include "app/services/asset_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <stdexcept>

namespace lv {

UiFuture<QByteArray> FileAssetBundle::load(const QString& path) {
    // Paths resolve against the root. An unopenable file gives a failed future naming the path and
    // Qt's error.
    QFile file(QDir(root_).filePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return failedFuture<QByteArray>(std::make_exception_ptr(
            std::runtime_error(QStringLiteral("asset %1 cannot be read: %2").arg(path, file.errorString()).toStdString())));
    return readyFuture(file.readAll());
}

QString FileAssetBundle::defaultRoot() {
    const QByteArray configured = qgetenv("LUMENVOLE_ASSETS");
    if (!configured.isEmpty()) return QString::fromLocal8Bit(configured);
    return QCoreApplication::applicationDirPath();
}

}  // namespace lv
