/*
 * Supplies an arc slider's default box size and converts values to and from the text its fields
 * show. Angle mode maps raw values onto degrees. A "cm" unit shows metres from 100 on, and typed
 * metres are read back as centimetres.
 */
#include "ui/arc_slider/arc_slider_config.h"

#include <cmath>

#include "ui/common/number_text.h"

namespace lv {

double ArcSliderConfig::boxWidth() const {
    if (width) return *width;
    // A set width wins; otherwise vertical arcs default to 125 wide and horizontal ones to 360.
    return isVertical() ? 125.0 : 360.0;
}

double ArcSliderConfig::boxHeight() const {
    if (height) return *height;
    // Range mode takes 108 in either orientation.
    if (isRange) return 108.0;
    return isVertical() ? 345.0 : 110.0;
}

QString ArcSliderConfig::format(double v) const {
    if (isAngle) {
        // 1..320 reads as -80..80 degrees; std::round takes halves away from zero.
        const double degrees = std::round(v / 2.0 - 80.0);
        return truncatedText(degrees) + QStringLiteral("°");
    }
    if (isPercent) return truncatedText(v) + QStringLiteral("%");
    // Example: 250 cm shows as "2.5m".
    if (unit == QLatin1String("cm") && v >= 100.0) return fixedText(v / 100.0, 1) + QStringLiteral("m");
    return truncatedText(v) + unit;
}

std::optional<double> ArcSliderConfig::parse(const QString& text) const {
    const auto n = parseKeptDecimal(text, QStringLiteral(".-"));
    if (!n) return std::nullopt;
    // Inverse of format: -80 gives 0 and 80 gives 320.
    if (isAngle) return (*n + 80.0) * 2.0;
    if (unit == QLatin1String("cm")) {
        const QString t = text.trimmed().toLower();
        // "2.5 m" gives 250; text holding "cm" or "ms" is left as typed.
        if (t.contains(u'm') && !t.contains(QLatin1String("cm")) && !t.contains(QLatin1String("ms"))) return *n * 100.0;
    }
    return *n;
}

}  // namespace lv
