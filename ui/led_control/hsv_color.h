#pragma once

#include <QColor>

namespace lv {

// A colour as hue (degrees, 0 red, growing through yellow and green), saturation,
// value and alpha, each of the last three 0..1, kept as doubles so a hue read from
// the wheel survives a round trip.
struct HsvColor {
    double alpha = 1;
    double hue = 0;
    double saturation = 0;
    double value = 0;

    static HsvColor fromColor(const QColor& color);
    QColor toColor() const;
    HsvColor withValue(double v) const { return {alpha, hue, saturation, v}; }
    bool operator==(const HsvColor&) const = default;
};

}  // namespace lv
