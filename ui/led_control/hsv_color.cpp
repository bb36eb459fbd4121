/*
 * Converts between QColor's 8-bit channels and HsvColor's doubles with the usual hexcone formulas.
 * fromColor takes hue from whichever channel is largest, and toColor rebuilds the channels from
 * chroma and hue sector.
 */
#include "ui/led_control/hsv_color.h"

#include <algorithm>
#include <cmath>

namespace lv {

HsvColor HsvColor::fromColor(const QColor& color) {
    const double r = color.red() / 255.0;
    const double g = color.green() / 255.0;
    const double b = color.blue() / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    double hue = 0;
    // A grey has delta 0, so its hue stays 0 and its saturation comes out 0.
    if (delta > 0) {
        // fmod keeps the sign, so a red-dominant colour below zero is wrapped at 83; e.g. r=1,
        // g=0, b=0.5 gives 60 * -0.5 = -30, then 330.
        if (max == r)
            hue = 60.0 * std::fmod((g - b) / delta, 6.0);
        else if (max == g)
            hue = 60.0 * ((b - r) / delta + 2.0);
        else
            hue = 60.0 * ((r - g) / delta + 4.0);
        if (hue < 0) hue += 360.0;
    }
    // Black has max 0, so saturation is set to 0 rather than dividing by zero.
    return {color.alpha() / 255.0, hue, max == 0 ? 0.0 : delta / max, max};
}

QColor HsvColor::toColor() const {
    const double chroma = saturation * value;
    // Wraps any hue into 0..360 before splitting it into sixths; e.g. -30 becomes 330, h = 5.5.
    const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0) / 60.0;
    // Traced for hue 330 at full saturation and value: chroma 1, fmod(5.5, 2) = 1.5, secondary
    // 0.5, the last branch sets r = 1, b = 0.5, giving (255, 0, 128).
    const double secondary = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    const double match = value - chroma;
    double r = 0, g = 0, b = 0;
    if (h < 1) {
        r = chroma, g = secondary;
    } else if (h < 2) {
        r = secondary, g = chroma;
    } else if (h < 3) {
        g = chroma, b = secondary;
    } else if (h < 4) {
        g = secondary, b = chroma;
    } else if (h < 5) {
        r = secondary, b = chroma;
    } else {
        r = chroma, b = secondary;
    }
    // Rounding, then clamping to 0..255, keeps every channel valid even if the doubles drift
    // slightly past the range.
    auto channel = [](double v) { return static_cast<int>(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
    return QColor(channel(r + match), channel(g + match), channel(b + match), channel(alpha));
}

}  // namespace lv
