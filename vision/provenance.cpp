/*
 * Builds a VisionProvenance record from a checked model package and writes it out as sectioned
 * JSON. fromPackage copies manifest and model-entry values into flat fields and hashes the class
 * names. toJson regroups those fields into model, class_map, tensors, runtime and confidence_nms
 * sections. loadVisionProvenance derives one application-wide record from the shared package
 * future, turning a missing installation into an empty record instead of a failure.
 */
#include "vision/provenance.h"

#include "vision/sha256.h"

namespace lv {
namespace {

using Json = nlohmann::ordered_json;

// Input and output tensors share this key set, and the int vector becomes a JSON array of numbers.
Json tensorJson(const VisionTensorSpec& tensor) {
    Json out = Json::object();
    out["shape"] = tensor.shape;
    out["dtype"] = tensor.elementType.toStdString();
    out["layout"] = tensor.layout.toStdString();
    return out;
}

}  // namespace

// Requires a package with a non-null manifest, which is dereferenced without a check.
VisionProvenance VisionProvenance::fromPackage(const VisionModelPackage& package) {
    const VisionModelManifest& m = *package.manifest;
    VisionProvenance p;
    p.assetPath = package.model.assetPath;
    // The declared digest is recorded, not recomputed; package loading has already matched it
    // against the file's bytes.
    p.modelDigest = package.model.declaredDigest;
    p.format = package.model.formatName;
    // The names are hashed in order: for ["person", "car"] the UTF-8 bytes "person\ncar" are
    // hashed, so reordering the classes changes the digest.
    p.classMapDigest = sha256Hex(m.detectorClassNames().join(QLatin1Char('\n')).toUtf8());
    p.classMapSource = kVisionModelManifestAsset;
    // The single input is wrapped in an array so that inputs and outputs have the same JSON shape.
    p.inputTensors = Json::array({tensorJson(package.model.input)});
    p.outputTensors = Json::array();
    for (const auto& output : package.model.outputs) p.outputTensors.push_back(tensorJson(output));
    // The runtime identifier and the delegate are fixed here, not read from the package.
    p.runtimeId = runtimeIdentifier;
    p.runtimeDelegate = QStringLiteral("cpu");
    p.preprocessingRevision = m.preprocessingRevision;
    p.confidenceNms = Json::object();
    p.confidenceNms["mode"] = "dynamic_luminance";
    p.confidenceNms["minimum"] = m.confidenceMinimum;
    p.confidenceNms["maximum"] = m.confidenceMaximum;
    p.confidenceNms["initial"] = m.confidenceInitial;
    p.confidenceNms["nms_iou_threshold"] = m.nmsIouThreshold;
    return p;
}

// Because ordered_json keeps insertion order, the sections are written out in the order assigned
// below.
Json VisionProvenance::toJson() const {
    Json out = Json::object();
    out["model"] = Json::object();
    out["model"]["asset_path"] = assetPath.toStdString();
    out["model"]["sha256"] = modelDigest.toStdString();
    out["model"]["format"] = format.toStdString();
    out["class_map"] = Json::object();
    out["class_map"]["source"] = classMapSource.toStdString();
    out["class_map"]["sha256"] = classMapDigest.toStdString();
    out["tensors"] = Json::object();
    out["tensors"]["inputs"] = inputTensors;
    out["tensors"]["outputs"] = outputTensors;
    out["runtime"] = Json::object();
    out["runtime"]["identifier"] = runtimeId.toStdString();
    out["runtime"]["delegate"] = runtimeDelegate.toStdString();
    out["preprocessing_revision"] = preprocessingRevision.toStdString();
    out["confidence_nms"] = confidenceNms;
    return out;
}

UiFuture<VisionProvenance> loadVisionProvenanceFrom(std::shared_ptr<AssetBundle> assets) {
    return loadVisionModelPackageFrom(std::move(assets), QStringLiteral("tflite"))
        .then([](const VisionModelPackage& package) { return VisionProvenance::fromPackage(package); });
}

UiFuture<VisionProvenance> loadVisionProvenance() {
    // Without an installed model there is no detector to describe: a capture
    // still runs, with an empty provenance, rather than failing to start.
    static const UiFuture<VisionProvenance> provenance = [] {
        UiPromise<VisionProvenance> promise;
        // A throw from fromPackage is stored in the promise instead of escaping the callback.
        loadVisionModelPackage().onComplete([promise](const UiFuture<VisionModelPackage>& package) mutable {
            if (package.hasValue()) {
                try {
                    promise.setValue(VisionProvenance::fromPackage(package.value()));
                } catch (...) {
                    promise.setError(std::current_exception());
                }
                return;
            }
            try {
                // Rethrowing sorts the failure by type: only a missing installation yields an
                // empty record (empty strings and null JSON fields), while errors such as
                // hashMismatch stay errors.
                std::rethrow_exception(package.error());
            } catch (const VisionModelNotInstalledException&) {
                promise.setValue(VisionProvenance());
            } catch (...) {
                promise.setError(std::current_exception());
            }
        });
        return promise.future();
    }();
    return provenance;
}

}  // namespace lv
