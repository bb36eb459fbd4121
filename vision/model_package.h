#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>

#include "core/foundation/asset_bundle.h"
#include "core/foundation/ui_future.h"
#include "vision/model_manifest.h"

namespace lv {

inline const QString kVisionModelManifestAsset = QStringLiteral("assets/models/model_manifest.json");

// A checked model package: the manifest, the chosen model entry and the model
// file's bytes (the package's own copy, which must outlive any interpreter
// built from them).
struct VisionModelPackage {
    std::shared_ptr<const VisionModelManifest> manifest;
    VisionModelSpec model;
    QByteArray modelBytes;

    // The manifest's projections; empty for a package without a manifest.
    QStringList visualTargetLabels() const;
    OrderedMap<QString, QString> visualTargetIcons() const;
};

// No model package is installed: the application ships none of its own, and
// object targets stay unavailable until one is dropped into "assets/models/".
class VisionModelNotInstalledException : public std::runtime_error {
public:
    VisionModelNotInstalledException();
    // The sentence the camera card shows beside its object targets.
    static QString reason();
};

// Both fail with VisionModelPackageException.
UiFuture<VisionModelManifest> loadVisionModelManifestFrom(AssetBundle& assets);
UiFuture<VisionModelPackage> loadVisionModelPackageFrom(std::shared_ptr<AssetBundle> assets,
                                                        const QString& format = QStringLiteral("tflite"));

// The package installed in the folder `root` holds ("assets/models/..."), or,
// for an empty root, in the application's assets. Fails with
// VisionModelNotInstalledException when its manifest is not there, and with
// VisionModelPackageException when the package is there but is refused.
UiFuture<VisionModelPackage> loadInstalledVisionModelPackage(const QString& root = {});

// The application-wide package, loaded once from the application's assets;
// every call answers the same pending result, a failed one included.
UiFuture<VisionModelPackage> loadVisionModelPackage();

}  // namespace lv
