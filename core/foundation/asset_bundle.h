#pragma once

#include <QByteArray>
#include <QString>

#include "core/foundation/ui_future.h"

namespace lv {

// The application's own assets ("assets/bg/...", "assets/audio/...").
class AssetBundle {
public:
    virtual ~AssetBundle() = default;
    virtual UiFuture<QByteArray> load(const QString& path) = 0;
};

// Reads assets from disk: through the application's asset lookup, or from a
// given folder that holds "assets/".
class FileAssetBundle final : public AssetBundle {
public:
    explicit FileAssetBundle(QString root = {}) : root_(std::move(root)) {}
    UiFuture<QByteArray> load(const QString& path) override;

private:
    QString root_;
};

}  // namespace lv
