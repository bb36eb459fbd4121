#pragma once

#include <cmath>
#include <numbers>

namespace lv {

inline double sinDeg(double degrees) { return std::sin(degrees * std::numbers::pi / 180.0); }
inline double cosDeg(double degrees) { return std::cos(degrees * std::numbers::pi / 180.0); }
inline double euclideanDistance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}
// Direction from (x1, y1) to (x2, y2) in degrees, 0 pointing right, in [0, 360).
inline double directionDeg(double x1, double y1, double x2, double y2) {
    double angle = std::atan2(y2 - y1, x2 - x1) * 180.0 / std::numbers::pi;
    if (angle < 0) angle += 360.0;
    return angle;
}

}  // namespace lv
