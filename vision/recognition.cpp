/*
 * Converts detection results between the worker's JSON and the Recognition and DetectionResult
 * structs, and renders them as text. DetectionResult::fromRaw walks a raw frame object and hands
 * each entry of "recognitions" to Recognition::fromJson, dropping any it rejects. Stats values are
 * flattened to strings by jsonValueText. Recognition::toJson writes the same keys that fromJson
 * reads. Numbers printed as text go through doubleText, so whole values keep a ".0" fraction.
 */
#include "vision/recognition.h"

#include <QLocale>
#include <QPointF>
#include <cmath>

namespace lv {
namespace {

using Json = nlohmann::ordered_json;

// One fixed decimal, so a rect edge of 12.34 prints as "12.3".
QString fixed1(double v) { return QString::number(v, 'f', 1); }

// Doubles in their shortest round-trip form, always with a fraction part, as
// the rest of the application writes them ("3.0", "0.125").
QString doubleText(double v) {
    // Whole values below 1e15 in magnitude take the fixed form, so 3 becomes "3.0". Fractional,
    // larger, infinite or NaN values fall through to the shortest form, so 0.125 stays "0.125".
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(v, 'f', 1);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Integers and floats both count; a missing key or another type yields nothing rather than
// throwing.
std::optional<double> numberOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<int> intOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // Read wide first so an out-of-range value such as 3000000000 is rejected instead of wrapping.
    const auto wide = it->get<long long>();
    if (wide < INT32_MIN || wide > INT32_MAX) return std::nullopt;
    return static_cast<int>(wide);
}

}  // namespace

// Strings lose their JSON quotes and floats go through doubleText, so 2.0 reads "2.0". Arrays,
// objects and null fall back to their compact dump.
QString jsonValueText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<long long>());
    if (value.is_number_unsigned()) return QString::number(value.get<unsigned long long>());
    if (value.is_number_float()) return doubleText(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromStdString(value.dump());
}

QString Recognition::toString() const {
    const QString rect = QStringLiteral("Rect.fromLTRB(%1, %2, %3, %4)")
                             .arg(fixed1(location.left()), fixed1(location.top()), fixed1(location.right()),
                                  fixed1(location.bottom()));
    return QStringLiteral("Recognition(id: %1, label: %2, score: %3, location: %4)")
        .arg(id)
        .arg(label, doubleText(score), rect);
}

// mask_coefficients is always written, possibly as an empty array. The three mask keys appear only
// when their optionals are set.
Json Recognition::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["label"] = label.toStdString();
    out["score"] = score;
    out["location"] = Json::object();
    out["location"]["left"] = location.left();
    out["location"]["top"] = location.top();
    out["location"]["right"] = location.right();
    out["location"]["bottom"] = location.bottom();
    out["mask_coefficients"] = maskCoefficients;
    if (maskGrid) out["mask"] = *maskGrid;
    if (maskWidth) out["mask_width"] = *maskWidth;
    if (maskHeight) out["mask_height"] = *maskHeight;
    return out;
}

std::optional<Recognition> Recognition::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto id = intOf(json, "id");
    const auto label = json.find("label");
    const auto score = numberOf(json, "score");
    const auto location = json.find("location");
    // id must be an in-range integer, label a string, score a number and location an object. Any
    // other shape rejects the whole recognition.
    if (!id || label == json.end() || !label->is_string() || !score || location == json.end() ||
        !location->is_object())
        return std::nullopt;
    const auto left = numberOf(*location, "left");
    const auto top = numberOf(*location, "top");
    const auto right = numberOf(*location, "right");
    const auto bottom = numberOf(*location, "bottom");
    if (!left || !top || !right || !bottom) return std::nullopt;

    Recognition r;
    r.id = *id;
    r.label = QString::fromStdString(label->get<std::string>());
    r.score = *score;
    // Built from two corners, so a right edge smaller than the left edge gives a negative width
    // rather than a rejection.
    r.location = QRectF(QPointF(*left, *top), QPointF(*right, *bottom));
    // Non-numeric coefficients are skipped, so the vector can be shorter than the JSON array.
    if (const auto c = json.find("mask_coefficients"); c != json.end() && c->is_array())
        for (const auto& v : *c)
            if (v.is_number()) r.maskCoefficients.push_back(v.get<double>());
    r.maskWidth = intOf(json, "mask_width");
    r.maskHeight = intOf(json, "mask_height");
    if (const auto m = json.find("mask"); m != json.end() && m->is_array()) {
        std::vector<bool> grid;
        grid.reserve(m->size());
        // A non-boolean entry becomes false rather than being skipped, which keeps the grid as
        // long as the JSON array so row-major indexing still lines up.
        for (const auto& v : *m) grid.push_back(v.is_boolean() && v.get<bool>());
        r.maskGrid = std::move(grid);
    }
    return r;
}

DetectionResult DetectionResult::fromRaw(const Json& raw) {
    DetectionResult result;
    // A non-object yields an empty result with no error set.
    if (!raw.is_object()) return result;
    result.frameId = intOf(raw, "frame_id");
    if (const auto list = raw.find("recognitions"); list != raw.end() && list->is_array())
        for (const auto& item : *list)
            if (auto r = Recognition::fromJson(item)) result.recognitions.push_back(std::move(*r));
    if (const auto stats = raw.find("stats"); stats != raw.end() && stats->is_object())
        for (const auto& [key, value] : stats->items()) result.stats[QString::fromStdString(key)] = jsonValueText(value);
    result.confidenceThreshold = numberOf(raw, "confidence_threshold");
    result.nmsIouThreshold = numberOf(raw, "nms_iou_threshold");
    // A non-null top-level error takes precedence. Otherwise a stats entry named "Error" fills
    // result.error, so an error reported in either place reaches callers.
    if (const auto error = raw.find("error"); error != raw.end() && !error->is_null()) {
        result.error = jsonValueText(*error);
    } else if (const auto statsError = result.stats.find(QStringLiteral("Error")); statsError != result.stats.end()) {
        result.error = statsError->second;
    }
    if (const auto list = raw.find("pre_nms_candidates"); list != raw.end() && list->is_array())
        for (const auto& item : *list)
            if (item.is_object()) result.preNmsCandidates.push_back(item);
    if (const auto decisions = raw.find("preprocessing_decisions"); decisions != raw.end() && decisions->is_object())
        result.preprocessingDecisions = *decisions;
    return result;
}

}  // namespace lv
