#pragma once

#include <QColor>
#include <QPointF>
#include <optional>

#include "ui/arc_slider/arc_slider_config.h"

class QPainter;

namespace lv {

// The arc, its caps and knobs in the control's box coordinates, and the
// geometry that maps values to angles and pointer positions back to values.
// Angles are radians from the positive x axis, growing clockwise on screen.
struct ArcSliderPainter {
    static constexpr double kRadius = 135.0;
    static constexpr double kArcWidth = 24.0;
    static constexpr double kLowerKnobRadius = 164.0;
    static constexpr double kUpperKnobRadius = 184.0;
    static constexpr double kKnobSize = 15.0;
    static constexpr QRgb kTrackColor = 0xFFD0D0D0;
    static constexpr QRgb kMixedColor = 0xFF9E9E9E;

    double min = 0;
    double max = 1;
    double value = 0;
    std::optional<double> upperValue;  // range mode only
    bool isRange = false;
    double centreAngle = 0;
    QPointF pivot;
    double sweepAngle = ArcSliderConfig::kDefaultSweep;
    QColor arcColor;
    bool reversed = false;
    bool logScale = false;

    static ArcSliderPainter forConfig(const ArcSliderConfig& config, double lowerValue, double upperValue);
    static QPointF pivotFor(const ArcSliderConfig& config);
    static double centreAngleFor(ArcSliderOrientation orientation);

    double direction() const { return reversed ? -1.0 : 1.0; }
    double startAngle() const { return centreAngle - direction() * sweepAngle / 2.0; }
    double endAngle() const { return startAngle() + direction() * sweepAngle; }
    // Where v lies along the arc: 0 at the start, 1 at the end (beyond for values outside the range).
    double fraction(double v) const;
    double angleOf(double v) const { return startAngle() + direction() * sweepAngle * fraction(v); }
    QPointF pointAt(double angle, double radius) const;

    // The pointer's angle relative to the arc's centre line, in [-pi, pi].
    double relativeAngle(QPointF p) const;
    double distance(QPointF p) const;
    // The value that a held knob takes under the pointer, clamped to the range.
    double valueAt(QPointF p) const;

    void paint(QPainter& painter) const;
    bool shouldRepaint(const ArcSliderPainter& old) const { return !(*this == old); }
    bool operator==(const ArcSliderPainter&) const = default;
};

}  // namespace lv
