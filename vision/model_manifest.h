#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/foundation/ordered.h"

namespace lv {

using Shape = std::vector<int>;

// One tensor as the manifest declares it.
struct VisionTensorSpec {
    Shape shape;
    QString layout;       // descriptive only, carried into the provenance
    QString elementType;  // "float32"

    static VisionTensorSpec fromJson(const nlohmann::ordered_json& json);
};

// One model file of the package, under its format name ("tflite", "onnx").
struct VisionModelSpec {
    QString formatName;
    QString assetPath;
    QString declaredDigest;  // 64 lower-case hexadecimal characters
    VisionTensorSpec input;
    std::vector<VisionTensorSpec> outputs;  // 0: boxes, scores, coefficients; 1: mask prototypes

    static VisionModelSpec fromJson(const QString& formatName, const nlohmann::ordered_json& json);
};

struct VisionClassSpec {
    QString name;
    QString iconKey;

    static VisionClassSpec fromJson(const nlohmann::ordered_json& json);
};

// The contract between the model file and the rest of the application,
// checked as a whole when it is built and immutable afterwards.
class VisionModelManifest {
public:
    // The most visual targets a manifest may offer: camera target 7 + k must
    // stay inside a neuron's 80 visual input slots.
    static constexpr int maxVisualTargets = 73;

    // Throws VisionModelPackageException.
    static VisionModelManifest fromJson(const nlohmann::ordered_json& json);

    // Throws invalidManifest "No <format> model entry." when absent.
    const VisionModelSpec& modelFor(const QString& format) const;

    // Compares with the declared digest of `format`'s entry; throws hashMismatch.
    void validateModelHash(const QString& digest, const QString& format = QStringLiteral("tflite")) const;
    // Throw shapeMismatch when the live tensors differ from the declared ones.
    void validateTensorShapes(const QString& format, const std::vector<Shape>& inputShapes,
                              const std::vector<Shape>& outputShapes) const;
    void validateRuntimeTensors(const QString& format, const QStringList& inputTypes,
                                const std::vector<Shape>& inputShapes, const QStringList& outputTypes,
                                const std::vector<Shape>& outputShapes) const;

    QStringList detectorClassNames() const;
    QStringList visualTargetLabels() const;
    OrderedMap<QString, QString> visualTargetIcons() const;

    int schemaVersion = 0;
    std::vector<VisionModelSpec> models;  // in file order
    std::vector<VisionClassSpec> classes;
    std::vector<int> visualTargetClassIds;
    OrderedMap<QString, QString> icons;
    int boxChannels = 0;
    int classCount = 0;
    int maskCoefficients = 0;
    int expectedChannels = 0;
    int anchors = 0;
    int prototypeWidth = 0;
    int prototypeHeight = 0;
    int prototypeChannels = 0;
    QString preprocessingRevision;
    double nmsIouThreshold = 0;
    double confidenceMinimum = 0;
    double confidenceMaximum = 0;
    double confidenceInitial = 0;
    double webThreshold = 0;

private:
    void validateContract() const;
};

// The fixed entries first, then the visual-target labels: visual target k sits
// at menu index fixedEntries.size() + k.
QStringList buildVisionCameraMenu(const VisionModelManifest& manifest, const QStringList& fixedEntries);

// "[1, 64, 64, 3]" and "[[1, 64, 64, 3]]": how shapes read in messages.
QString shapeText(const Shape& shape);
QString shapeListText(const std::vector<Shape>& shapes);

}  // namespace lv
