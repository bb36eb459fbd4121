#pragma once

#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "core/foundation/ordered.h"
#include "vision/recognition.h"

namespace lv {

class EngineInputs;

// Turning object detections into sensory input: an eye connection that
// targets an object label gives its neurons 50.0 on that label's visual slot
// while a recognition of the label lies inside the connection's image area.
namespace page_vision {

inline constexpr int kFirstObjectTarget = 7;
inline constexpr int kObjectTargetSlots = 73;  // target indexes 7 to 79
inline constexpr int kObjectLabelPrefsBase = 80;
inline constexpr double kObjectDrive = 50.0;

// Area parts are an area text split at "_@_": name, first bound, second bound.
// Bounds that do not parse leave a box outside (and a mask outside too: an
// area the user cannot read back should never switch a neuron on).
bool containImage(const QRectF& box, const QStringList& areaParts);
bool containRecognition(const Recognition& recognition, const QStringList& areaParts);

// Eye connections (from either eye) whose target is an object label.
int countEyeSensorConnection(const OrderedMap<QString, QVariant>& sensory, qsizetype targetLabelCount,
                             const QString& leftEyeKey, const QString& rightEyeKey);

// The object labels some eye connection targets, whatever its area.
QSet<QString> activeAiLabelsForCameraOverlay(const OrderedMap<QString, QVariant>& sensory,
                                             const QStringList& cameraTargetLabels);

// The capture record of one recognition ("class", "label", "color", "slot",
// "score", "box", "accepted", then the mask fields when present).
nlohmann::ordered_json recognitionRecord(const Recognition& recognition);

// Clears every object slot (preferences and each user neuron's inputs), then
// drives the neurons of left-eye connections whose target label was
// recognised inside their area. `userNeuronKeys[k]` is engine neuron 13 + k.
void applyRecognitions(const std::vector<Recognition>& recognitions, const QStringList& cameraTargetLabels,
                       const OrderedMap<QString, QVariant>& sensory, const OrderedMap<QString, QVariant>& areas,
                       const QString& leftEyeKey, const QStringList& userNeuronKeys, EngineInputs& inputs);

}  // namespace page_vision

// Paints the recognitions whose label is in the set over the camera preview,
// scaled from the 320 x 240 frame: boxes as rounded rectangles, masks as runs
// of cells, multiplied into the picture.
class ObjectHighlightPainter {
public:
    ObjectHighlightPainter(std::optional<std::vector<Recognition>> recognitions, QSet<QString> labels)
        : recognitions_(std::move(recognitions)), labels_(std::move(labels)) {}

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint() const { return true; }

private:
    std::optional<std::vector<Recognition>> recognitions_;
    QSet<QString> labels_;
};

}  // namespace lv
