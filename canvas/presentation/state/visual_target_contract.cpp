/*
 * Checks loosely typed values before they are used as indexes into lists of visual targets. Label
 * look-ups and both map sanitizers go through validatedVisualTargetIndex, and the map overload
 * wraps its keys as QVariants so both overloads share one filter.
 */
#include "canvas/presentation/state/visual_target_contract.h"

#include <cmath>

namespace lv {
namespace {

// Only numeric types are read, so a QVariant holding "2" or true yields nothing rather than 2 or
// 1.
std::optional<double> asNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return std::nullopt;  // texts, booleans and anything else are not numbers
    }
}

}  // namespace

std::optional<int> validatedVisualTargetIndex(const QVariant& value, qsizetype length) {
    const auto number = asNumber(value);
    // NaN and infinities are dropped here, before the comparisons below could treat them oddly.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // A value of 2.5 is rejected, while 2.0 passes and becomes 2.
    if (std::trunc(*number) != *number) return std::nullopt;
    // With length 3, the values 0 to 2 pass and 3 or -1 fail; a length of 0 rejects every value.
    if (*number < 0 || *number >= static_cast<double>(length)) return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<QString> visualTargetLabelAtIndex(const QStringList& labels, const QVariant& value) {
    const auto index = validatedVisualTargetIndex(value, labels.size());
    if (!index) return std::nullopt;
    return labels.at(*index);
}

OrderedMap<QString, int> sanitizedVisualTargetIndexMap(const std::vector<std::pair<QVariant, QVariant>>& entries,
                                                       qsizetype length) {
    OrderedMap<QString, int> result;
    for (const auto& [key, value] : entries) {
        if (key.typeId() != QMetaType::QString) continue;
        // A later entry with the same key replaces the earlier index, but a later invalid entry
        // leaves an earlier valid one in place.
        if (const auto index = validatedVisualTargetIndex(value, length)) result.insert_or_assign(key.toString(), *index);
    }
    return result;
}

OrderedMap<QString, int> sanitizedVisualTargetIndexMap(const OrderedMap<QString, QVariant>& map, qsizetype length) {
    std::vector<std::pair<QVariant, QVariant>> entries;
    entries.reserve(map.size());
    for (const auto& [key, value] : map) entries.emplace_back(QVariant(key), value);
    return sanitizedVisualTargetIndexMap(entries, length);
}

}  // namespace lv
