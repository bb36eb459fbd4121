/*
 * Loads the vision model package from an asset bundle in two chained asynchronous steps. First the
 * manifest JSON is parsed and checked into a VisionModelManifest. Then the model file named by the
 * requested format's entry is loaded, its SHA-256 is compared with the declared digest, and its
 * bytes are copied into a VisionModelPackage that shares the manifest. Load failures other than
 * VisionModelPackageException become invalidManifest errors that name the asset path.
 * loadInstalledVisionModelPackage first checks that a manifest exists, and loadVisionModelPackage
 * keeps one future for the whole application.
 */
#include "vision/model_package.h"

#include <QDir>
#include <QFileInfo>

#include "core/foundation/assets.h"
#include "core/foundation/error_text.h"

#include <nlohmann/json.hpp>

#include "vision/model_package_error.h"
#include "vision/sha256.h"

namespace lv {
namespace {

using Code = VisionModelPackageErrorCode;


// Lets a VisionModelPackageException through and words any other failure as
// "Unable to load <path>: <cause>".
[[noreturn]] void rethrowAsLoadFailure(std::exception_ptr error, const QString& path) {
    // Rethrowing the captured exception lets the catch clauses sort it by type, so a package
    // exception keeps its own code, such as hashMismatch, instead of being flattened to
    // invalidManifest.
    try {
        std::rethrow_exception(error);
    } catch (const VisionModelPackageException&) {
        throw;
    } catch (...) {
        throw VisionModelPackageException(Code::invalidManifest,
                                          QStringLiteral("Unable to load %1: %2").arg(path, errorText(error)));
    }
}

// A value is forwarded unchanged. For an error, rethrowAsLoadFailure always throws, so the catch
// below is what stores the remapped exception: a JSON syntax error in the manifest ends as "Unable
// to load assets/models/model_manifest.json: <cause>".
template <class T>
UiFuture<T> mapLoadFailure(UiFuture<T> future, const QString& path) {
    UiPromise<T> promise;
    future.onComplete([promise, path](const UiFuture<T>& done) mutable {
        if (done.hasValue()) {
            promise.setValue(done.value());
            return;
        }
        try {
            rethrowAsLoadFailure(done.error(), path);
        } catch (...) {
            promise.setError(std::current_exception());
        }
    });
    return promise.future();
}

}  // namespace

// A default-constructed package has a null manifest, and it answers an empty list here instead of
// dereferencing it.
QStringList VisionModelPackage::visualTargetLabels() const {
    return manifest ? manifest->visualTargetLabels() : QStringList{};
}

OrderedMap<QString, QString> VisionModelPackage::visualTargetIcons() const {
    return manifest ? manifest->visualTargetIcons() : OrderedMap<QString, QString>{};
}

UiFuture<VisionModelManifest> loadVisionModelManifestFrom(AssetBundle& assets) {
    auto parsed = assets.load(kVisionModelManifestAsset).then([](const QByteArray& bytes) {
        const auto json = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
        // A top-level array or scalar is rejected as a plain runtime_error, so it reaches the
        // caller with the manifest path prefixed.
        if (!json.is_object()) throw std::runtime_error("the manifest is not a JSON object");
        return VisionModelManifest::fromJson(json);
    });
    return mapLoadFailure(parsed, kVisionModelManifestAsset);
}

UiFuture<VisionModelPackage> loadVisionModelPackageFrom(std::shared_ptr<AssetBundle> assets, const QString& format) {
    return loadVisionModelManifestFrom(*assets).then([assets, format](const VisionModelManifest& loaded) {
        // The package and the inner continuation share this one immutable manifest.
        auto manifest = std::make_shared<const VisionModelManifest>(loaded);
        // An absent format entry throws invalidManifest here, before the model file is requested.
        const VisionModelSpec& model = manifest->modelFor(format);
        auto package = assets->load(model.assetPath).then([manifest, model, format](const QByteArray& bytes) {
            // The digest is checked before the bytes are copied, so a hashMismatch passes through
            // mapLoadFailure with its code intact.
            manifest->validateModelHash(sha256Hex(bytes), format);
            // A deep copy: the interpreter reads these bytes for its whole life,
            // so they must not share storage with the loader's buffer.
            QByteArray own(bytes.constData(), bytes.size());
            return VisionModelPackage{manifest, model, own};
        });
        // Failures while reading the model file name the model's own asset path, not the
        // manifest's.
        return mapLoadFailure(package, model.assetPath);
    });
}

VisionModelNotInstalledException::VisionModelNotInstalledException() : std::runtime_error(reason().toStdString()) {}

QString VisionModelNotInstalledException::reason() {
    return QStringLiteral("No object-detection model is installed, so objects cannot be seen. "
                          "Run scripts/setup to install it, then start this app again.");
}

UiFuture<VisionModelPackage> loadInstalledVisionModelPackage(const QString& root) {
    // With an empty root, an empty answer from assetPath means the application ships no manifest.
    // Otherwise a regular file must exist under root.
    const bool installed = root.isEmpty() ? !assetPath(kVisionModelManifestAsset).isEmpty()
                                          : QFileInfo(QDir(root).filePath(kVisionModelManifestAsset)).isFile();
    if (!installed) return failedFuture<VisionModelPackage>(std::make_exception_ptr(VisionModelNotInstalledException()));
    return loadVisionModelPackageFrom(std::make_shared<FileAssetBundle>(root));
}

UiFuture<VisionModelPackage> loadVisionModelPackage() {
    // The function-local static is initialised only on the first call.
    static const UiFuture<VisionModelPackage> package = loadInstalledVisionModelPackage();
    return package;
}

}  // namespace lv
