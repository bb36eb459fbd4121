#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

#include "core/foundation/ordered.h"

namespace lv {

// Values in these look-ups come from brain files and page maps, so they may
// be anything: only a finite, integral number inside the list counts.
std::optional<int> validatedVisualTargetIndex(const QVariant& value, qsizetype length);
std::optional<QString> visualTargetLabelAtIndex(const QStringList& labels, const QVariant& value);

// Keeps, in order, the entries with a text key and a valid index value.
OrderedMap<QString, int> sanitizedVisualTargetIndexMap(const std::vector<std::pair<QVariant, QVariant>>& entries,
                                                       qsizetype length);
OrderedMap<QString, int> sanitizedVisualTargetIndexMap(const OrderedMap<QString, QVariant>& map, qsizetype length);

}  // namespace lv
