#pragma once

#include <QRectF>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/foundation/ordered.h"

namespace lv {

// One detected object. Its location is in pixels of the source frame. A kept
// detection carries a mask grid over the prototype cells its box covers:
// row-major, maskWidth cells to a row, maskHeight rows.
struct Recognition {
    int id = 0;  // the candidate's number in the frame's decode order
    QString label;
    double score = 0;
    QRectF location;
    std::vector<double> maskCoefficients;
    std::optional<std::vector<bool>> maskGrid;
    std::optional<int> maskWidth;
    std::optional<int> maskHeight;

    // "Recognition(id: 0, label: cup, score: 0.7, location: Rect.fromLTRB(...))"
    QString toString() const;
    // How a recognition travels in a result object from the worker.
    nlohmann::ordered_json toJson() const;
    // Nothing when `json` is not a recognition object.
    static std::optional<Recognition> fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const Recognition&, const Recognition&) = default;
};

// One analysed frame as the rest of the application sees it.
struct DetectionResult {
    std::optional<int> frameId;
    std::vector<Recognition> recognitions;
    OrderedMap<QString, QString> stats;
    std::optional<double> confidenceThreshold;
    std::optional<double> nmsIouThreshold;
    std::optional<QString> error;
    std::vector<nlohmann::ordered_json> preNmsCandidates;
    nlohmann::ordered_json preprocessingDecisions = nlohmann::ordered_json::object();

    // Tolerant: an absent entry or one of another type never fails the conversion.
    static DetectionResult fromRaw(const nlohmann::ordered_json& raw);
};

// A JSON value in the text form a result's stats carry ("3", "0.5", "true").
QString jsonValueText(const nlohmann::ordered_json& value);

}  // namespace lv
