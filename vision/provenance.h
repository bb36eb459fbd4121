#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include "core/foundation/ui_future.h"
#include "vision/model_package.h"

namespace lv {

// Which model, classes, tensors, runtime and thresholds produced the detector
// evidence of a capture session.
struct VisionProvenance {
    static inline const QString runtimeIdentifier = QStringLiteral("tensorflow-lite-c-api-2.2.0");

    QString assetPath;
    QString modelDigest;
    QString format;
    QString classMapDigest;  // SHA-256 of the class names joined by "\n"
    QString classMapSource;
    nlohmann::ordered_json inputTensors;   // [{"shape", "dtype", "layout"}]
    nlohmann::ordered_json outputTensors;  // one such object per output
    QString runtimeId;
    QString runtimeDelegate;
    QString preprocessingRevision;
    nlohmann::ordered_json confidenceNms;

    static VisionProvenance fromPackage(const VisionModelPackage& package);
    nlohmann::ordered_json toJson() const;
};

UiFuture<VisionProvenance> loadVisionProvenanceFrom(std::shared_ptr<AssetBundle> assets);
// The application-wide record, made once from a package loaded for it.
UiFuture<VisionProvenance> loadVisionProvenance();

}  // namespace lv
