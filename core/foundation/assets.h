#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lv {

// Resolves an asset named as the application names it ("assets/bg/...") to a
// file on disk: $LUMENVOLE_ASSETS_ROOT first, then the folder holding "assets"
// beside or above the executable, then the source tree the binary was built from.
QString assetPath(const QString& name);

// The asset's bytes, or nothing when it is missing, unreadable or not a plain
// file (readPlainFile).
std::optional<QByteArray> readAsset(const QString& name);

// The bytes of the plain file at `path` (a link to one included), or nothing
// when it is missing, unreadable or anything else: a named pipe would block
// the reader until some writer came, a device might never end.
std::optional<QByteArray> readPlainFile(const QString& path);

}  // namespace lv
