/*
 * Decides whether object recognitions fall inside the image areas of eye connections and turns
 * them into visual inputs for user neurons. An area text is split into a name and two bounds; a
 * recognition is tested through its mask cells or, when no mask cell is on, through its box.
 * `applyRecognitions` first zeroes every object slot, then sets the drive value on the slots of
 * neurons whose left-eye connection matched. The same data also feeds the camera overlay labels, a
 * JSON capture record, and `ObjectHighlightPainter`, which draws boxes or mask runs scaled to the
 * preview.
 */
#include "app/controllers/page_vision.h"

#include <QPainterPath>
#include <algorithm>

#include "app/state/engine_inputs.h"
#include "canvas/presentation/state/visual_target_contract.h"

namespace lv::page_vision {
namespace {

// Engine index of the neuron `userNeuronKeys[0]` stands for.
constexpr int kFirstUserNeuron = 13;
// Each neuron owns this many consecutive visual slots, one per target index.
constexpr int kVisualSlotsPerNeuron = 80;

// Plain substring test on the connection key; an empty node key never matches.
bool mentions(const QString& connectionKey, const QString& nodeKey) {
    return !nodeKey.isEmpty() && connectionKey.contains(nodeKey);
}

// Parses parts 1 and 2 and orders them: "Left", "160", "0" gives (0, 160). Fewer than three parts,
// or either bound failing to parse, gives no range.
std::optional<std::pair<double, double>> bounds(const QStringList& parts, bool wholeNumbers) {
    if (parts.size() < 3) return std::nullopt;
    bool firstOk = false, secondOk = false;
    const double first = wholeNumbers ? parts[1].trimmed().toInt(&firstOk) : parts[1].trimmed().toDouble(&firstOk);
    const double second = wholeNumbers ? parts[2].trimmed().toInt(&secondOk) : parts[2].trimmed().toDouble(&secondOk);
    if (!firstOk || !secondOk) return std::nullopt;
    return std::pair{std::min(first, second), std::max(first, second)};
}

}  // namespace

// "Any" always contains; names other than "Left", "Right" and "Custom" never do.
bool containImage(const QRectF& box, const QStringList& parts) {
    const QString name = parts.value(0);
    if (name == QStringLiteral("Any")) return true;
    if (name != QStringLiteral("Left") && name != QStringLiteral("Right") && name != QStringLiteral("Custom"))
        return false;
    const auto range = bounds(parts, true);
    if (!range) return false;
    // The box overlaps the range: a box from 150 to 200 meets (0, 160); a box ending exactly at 0
    // does not.
    return box.right() > range->first && box.left() < range->second;
}

bool containRecognition(const Recognition& recognition, const QStringList& parts) {
    if (parts.value(0) == QStringLiteral("Any")) return true;
    // A mask with no cell on (a small object, or a model without masks) says
    // nothing about where the object is: its box does.
    if (!recognition.maskGrid || !recognition.maskWidth || !recognition.maskHeight ||
        std::find(recognition.maskGrid->begin(), recognition.maskGrid->end(), true) == recognition.maskGrid->end())
        return containImage(recognition.location, parts);
    // Mask bounds parse as doubles, while box bounds parse as whole numbers.
    const auto range = bounds(parts, false);
    if (!range) return false;
    const auto& grid = *recognition.maskGrid;
    const int width = *recognition.maskWidth, height = *recognition.maskHeight;
    // A stored non-positive size is treated as outside.
    if (width <= 0 || height <= 0) return false;
    const double left = recognition.location.left(), right = recognition.location.right();
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // Cells are row-major; indexes past the grid count as off.
            const auto cell = static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c);
            if (cell >= grid.size() || !grid[cell]) continue;
            // Uses the cell's left edge: left 100, right 200, width 10, column 3 gives x 130.
            const double x = left + c * (right - left) / width;
            if (range->first <= x && x <= range->second) return true;
        }
    return false;
}

int countEyeSensorConnection(const OrderedMap<QString, QVariant>& sensory, qsizetype targetLabelCount,
                             const QString& leftEyeKey, const QString& rightEyeKey) {
    int count = 0;
    for (auto it = sensory.begin(); it != sensory.end(); ++it) {
        const auto target = validatedVisualTargetIndex(it->second, targetLabelCount);
        // Targets below `kFirstObjectTarget` are not object labels and are not counted.
        if (!target || *target < kFirstObjectTarget) continue;
        if (mentions(it->first, leftEyeKey) || mentions(it->first, rightEyeKey)) ++count;
    }
    return count;
}

QSet<QString> activeAiLabelsForCameraOverlay(const OrderedMap<QString, QVariant>& sensory,
                                             const QStringList& labels) {
    QSet<QString> active;
    for (auto it = sensory.begin(); it != sensory.end(); ++it) {
        const auto target = validatedVisualTargetIndex(it->second, labels.size());
        // Only object targets that pass validation add their label.
        if (target && *target >= kFirstObjectTarget) active.insert(labels[*target]);
    }
    return active;
}

nlohmann::ordered_json recognitionRecord(const Recognition& r) {
    const std::string label = r.label.toStdString();
    // The label is written under "class", "label" and "color" alike, and every record is marked
    // accepted.
    nlohmann::ordered_json record = {
        {"class", label},
        {"label", label},
        {"color", label},
        {"slot", r.id},
        {"score", r.score},
        {"box",
         {{"x", r.location.left()}, {"y", r.location.top()}, {"w", r.location.width()}, {"h", r.location.height()}}},
        {"accepted", true},
    };
    // Mask fields are added only when present.
    if (r.maskGrid) record["mask_grid"] = *r.maskGrid;
    if (r.maskWidth) record["mask_width"] = *r.maskWidth;
    if (r.maskHeight) record["mask_height"] = *r.maskHeight;
    return record;
}

void applyRecognitions(const std::vector<Recognition>& recognitions, const QStringList& labels,
                       const OrderedMap<QString, QVariant>& sensory, const OrderedMap<QString, QVariant>& areas,
                       const QString& leftEyeKey, const QStringList& userNeuronKeys, EngineInputs& inputs) {
    // Slot of user neuron k for a target index: k 0 and target 7 give 13 * 80 + 7 = 1047.
    const auto slotOf = [](int k, int target) { return (kFirstUserNeuron + k) * kVisualSlotsPerNeuron + target; };
    // Zeroes both preference slots and each user neuron's slot for every object target, so a label
    // no longer seen stops driving.
    for (int i = 0; i < kObjectTargetSlots; ++i) {
        inputs.setVisualPreferenceValue(kFirstObjectTarget + i, 0.0);
        inputs.setVisualPreferenceValue(kObjectLabelPrefsBase + kFirstObjectTarget + i, 0.0);
        for (int k = 0; k < userNeuronKeys.size(); ++k) inputs.setVisual(slotOf(k, kFirstObjectTarget + i), 0.0);
    }
    for (const Recognition& recognition : recognitions) {
        // `indexOf` gives -1 for an unknown label, which the test below skips along with
        // non-object targets.
        const int t = static_cast<int>(labels.indexOf(recognition.label.trimmed()));
        if (t < kFirstObjectTarget) continue;
        for (auto it = sensory.begin(); it != sensory.end(); ++it) {
            const QString& key = it->first;
            const auto s = validatedVisualTargetIndex(it->second, labels.size());
            const auto area = areas.find(key);
            // Needs a valid target and an area stored as text for the same key.
            if (!s || area == areas.end() || area->second.typeId() != QMetaType::QString) continue;
            // Only left-eye connections whose target is this label.
            if (*s != t || !mentions(key, leftEyeKey)) continue;
            if (!containRecognition(recognition, area->second.toString().split(QStringLiteral("_@_")))) continue;
            for (int k = 0; k < userNeuronKeys.size(); ++k)
                if (mentions(key, userNeuronKeys[k])) inputs.setVisual(slotOf(k, t), kObjectDrive);
        }
    }
}

}  // namespace lv::page_vision

namespace lv {

void ObjectHighlightPainter::paint(QPainter& painter, const QSizeF& size) const {
    if (!recognitions_ || recognitions_->empty()) return;
    // Recognition coordinates are in the 320 x 240 frame and scaled to the paint size.
    const double sx = size.width() / 320.0, sy = size.height() / 240.0;
    painter.save();
    // Multiply mode darkens the preview with the highlight instead of covering it.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setPen(Qt::NoPen);
    for (const Recognition& r : *recognitions_) {
        if (!labels_.contains(r.label)) continue;
        // Default colour, kept opaque for "person"; fruit labels get a second colour, and every
        // other label is 85% opaque.
        QColor colour(0xFD, 0x81, 0x64);
        if (r.label == QStringLiteral("banana") || r.label == QStringLiteral("orange") ||
            r.label == QStringLiteral("apple"))
            colour = QColor(0x55, 0xEE, 0x55);
        else if (r.label != QStringLiteral("person"))
            colour.setAlphaF(0.85);
        painter.setBrush(colour);
        const QRectF box(r.location.left() * sx, r.location.top() * sy, r.location.width() * sx,
                         r.location.height() * sy);
        // Without a usable mask, the whole box is drawn as a rounded rectangle.
        if (!r.maskGrid || !r.maskWidth || !r.maskHeight || *r.maskWidth <= 0 || *r.maskHeight <= 0) {
            painter.drawRoundedRect(box, 10, 10);
            continue;
        }
        const auto& grid = *r.maskGrid;
        const int w = *r.maskWidth, h = *r.maskHeight;
        const double rowHeight = r.location.height() * sy / h, columnWidth = r.location.width() * sx / w;
        const auto cellOn = [&](int row, int column) {
            const auto cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(column);
            // Column `w` is always off, so a run that reaches the row's end is still drawn.
            return column < w && cell < grid.size() && grid[cell];
        };
        for (int row = 0; row < h; ++row) {
            int runStart = -1;
            // Scans one column past the row so the last run closes; each run of on cells becomes
            // one rectangle.
            for (int column = 0; column <= w; ++column) {
                const bool on = cellOn(row, column);
                if (on && runStart < 0) runStart = column;
                if (!on && runStart >= 0) {
                    painter.drawRect(QRectF(box.left() + runStart * columnWidth, box.top() + row * rowHeight,
                                            (column - runStart) * columnWidth, rowHeight));
                    runStart = -1;
                }
            }
        }
    }
    // Restores the composition mode, pen and brush saved above.
    painter.restore();
}

}  // namespace lv
