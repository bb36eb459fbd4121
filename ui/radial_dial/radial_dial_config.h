#pragma once

#include <QString>
#include <optional>

namespace lv {

// What the owner passes to a radial dial on every build.
struct RadialDialConfig {
    double value = 0;
    double min = 0;
    double max = 1;
    std::optional<double> renderMin;  // start of the drawn scale; absent: min
    QString label;
    bool isTime = false;  // the value is milliseconds, shown and typed as a time
    double dialSize = 65;
    double width = 125;
    double startAngle = 0;  // radians: 0 starts the scale at the top, pi at the bottom

    double scaleStart() const { return renderMin.value_or(min); }
    // Where the value lies on the drawn scale, clamped to [0, 1].
    double fraction() const;

    QString format(double v) const;
    // A typed text as a value (not yet clamped); nothing when it holds no number.
    std::optional<double> parse(const QString& text) const;

    bool operator==(const RadialDialConfig&) const = default;
};

}  // namespace lv
