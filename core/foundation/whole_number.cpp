#include "core/foundation/whole_number.h"

#include <QLocale>

namespace lv {

std::optional<std::int64_t> toInt64(double value) {
    // -2^63 and 2^63 are exact doubles; every double in [-2^63, 2^63) truncates into range.
    constexpr double limit = 9223372036854775808.0;
    if (!(value >= -limit && value < limit)) return std::nullopt;  // also refuses NaN
    return static_cast<std::int64_t>(value);
}

QString wholeNumberText(double value) {
    if (const auto whole = toInt64(value)) return QString::number(*whole);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace lv
