/*
 * Fills text fields from map entries rounded to whole numbers, and turns colour channels into hex
 * text or clamps them to 0–255.
 */
#include "app/utils/general.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/whole_number.h"

namespace lv {
namespace {

// A missing or null entry (or one that is no number) is 0; otherwise rounded.
double roundedEntry(const QVariant* entry) {
    if (!entry || entry->isNull() || !entry->isValid()) return 0;
    bool ok = false;
    const double raw = entry->toDouble(&ok);
    // Text that does not parse, NaN and infinity all give 0; halves round away from zero, so 2.5
    // gives 3 and -2.5 gives -3.
    return ok && std::isfinite(raw) ? std::round(raw) : 0.0;
}

}  // namespace

double General::fillDefaultData(const QVariantMap& map, const QString& key, QLineEdit& field) {
    const auto it = map.constFind(key);
    const double value = roundedEntry(it == map.constEnd() ? nullptr : &*it);
    field.setText(wholeNumberText(value));
    return value;
}

double General::fillDefaultData(const OrderedMap<QString, QVariant>& map, const QString& key,
                                TextFieldController& field) {
    const auto it = map.find(key);
    const double value = roundedEntry(it == map.end() ? nullptr : &it->second);
    field.setText(wholeNumberText(value));
    return value;
}

QString General::rgbToHex(int red, int green, int blue) {
    // Each channel is two lower-case hex digits, padded on the left with zero: 10, 255, 0 gives
    // "0aff00".
    auto part = [](int v) { return QString::number(v, 16).toLower().rightJustified(2, QLatin1Char('0')); };
    return part(red) + part(green) + part(blue);
}

int General::clampColourChannel(double value) {
    if (!std::isfinite(value)) return 0;
    // Rounded before clamping: 254.6 gives 255 and -3 gives 0; NaN and infinity give 0.
    return static_cast<int>(std::clamp(std::round(value), 0.0, 255.0));
}

}  // namespace lv
