/*
 * Reads the asset synchronously, through the asset lookup when no root was given or as a plain
 * file under the root, and returns a future that is already settled.
 */
#include "core/foundation/asset_bundle.h"

#include <QDir>
#include <stdexcept>

#include "core/foundation/assets.h"

namespace lv {

UiFuture<QByteArray> FileAssetBundle::load(const QString& path) {
    std::optional<QByteArray> bytes;
    if (root_.isEmpty()) {
        bytes = readAsset(path);
    } else {
        bytes = readPlainFile(QDir(root_).filePath(path));
    }
    if (!bytes)
        return failedFuture<QByteArray>(std::make_exception_ptr(
            std::runtime_error(QStringLiteral("asset %1 cannot be read").arg(path).toStdString())));
    return readyFuture(*bytes);
}

}  // namespace lv
