/*
 * Turns a slider config and its current values into a drawable value, then serves as both renderer
 * and hit geometry for the widget. forConfig sets the pivot and centre angle through pivotFor and
 * centreAngleFor. fraction and angleOf map a value to an angle on the arc, and relativeAngle and
 * valueAt map a pointer position back to a value. paint draws in the control's box coordinates, so
 * the caller translates the QPainter to the box first. Two painters built from the same state
 * compare equal, which the widget uses to skip repaints.
 */
#include "ui/arc_slider/arc_slider_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace lv {
namespace {

constexpr double kHalfTurn = std::numbers::pi;
constexpr double kCapLength = 5.0;
constexpr double kCapCorner = 4.0;
// Equals kRadius - kArcWidth / 2 (135 - 12), so each knob's line starts at the arc's inner edge.
constexpr double kKnobLineStart = 123.0;
constexpr double kKnobLineWidth = 2.5;
// The knob shadow is drawn this far past the knob's radius and shifted down by half of it.
constexpr double kShadowElevation = 4.0;

double degrees(double radians) { return radians * 180.0 / kHalfTurn; }

}  // namespace

// Vertical sliders put the pivot 50 px outside the box's left or right edge at half height.
// Horizontal ones put it below the box's centre.
QPointF ArcSliderPainter::pivotFor(const ArcSliderConfig& config) {
    const double w = config.boxWidth();
    const double h = config.boxHeight();
    switch (config.orientation) {
        case ArcSliderOrientation::verticalLeft:
            return {-50.0, h / 2.0};
        case ArcSliderOrientation::verticalRight:
            return {w + 50.0, h / 2.0};
        case ArcSliderOrientation::horizontal:
            break;
    }
    // Range sliders sit a little higher to leave room for two knobs, angle
    // sliders lower so their fields stand level with the box's bottom.
    double below = config.isRange ? 75.0 : 80.0;
    // Example: a single angle slider puts its pivot 80 + 20 = 100 px below the box's bottom edge.
    if (config.isAngle) below += 20.0;
    return {w / 2.0, h + below};
}

// Screen y grows downward, so -pi/2 points straight up from a pivot below the box. 0 points right,
// into the box from a pivot on its left.
double ArcSliderPainter::centreAngleFor(ArcSliderOrientation orientation) {
    switch (orientation) {
        case ArcSliderOrientation::verticalLeft:
            return 0.0;
        case ArcSliderOrientation::verticalRight:
            return kHalfTurn;
        case ArcSliderOrientation::horizontal:
            break;
    }
    return -kHalfTurn / 2.0;
}

// upperValue stays empty outside range mode, so single sliders compare equal whatever upper value
// is passed in.
ArcSliderPainter ArcSliderPainter::forConfig(const ArcSliderConfig& config, double lowerValue, double upperValue) {
    ArcSliderPainter p;
    p.min = config.min;
    p.max = config.max;
    p.value = lowerValue;
    if (config.isRange) p.upperValue = upperValue;
    p.isRange = config.isRange;
    p.centreAngle = centreAngleFor(config.orientation);
    p.pivot = pivotFor(config);
    p.sweepAngle = config.sweepAngle;
    p.arcColor = config.isMixed ? QColor::fromRgba(kMixedColor) : config.activeColor;
    p.reversed = config.reversed;
    p.logScale = config.logScale;
    return p;
}

// Example on a log scale from 1 to 100: v = 10 gives log 10 / log 100 = 0.5, the middle of the
// arc. The result is not clamped.
double ArcSliderPainter::fraction(double v) const {
    // A logarithmic scale needs a positive, rising range; anything else is shown linearly.
    if (logScale && min > 0.0 && max > min && v >= min) return std::log(v / min) / std::log(max / min);
    double span = max - min;
    // An empty or inverted range divides by 1 instead, so min == max puts a value equal to min at
    // the start.
    if (!(span > 0.0)) span = 1.0;
    return (v - min) / span;
}

QPointF ArcSliderPainter::pointAt(double angle, double radius) const {
    return pivot + QPointF(std::cos(angle), std::sin(angle)) * radius;
}

double ArcSliderPainter::relativeAngle(QPointF p) const {
    // Example: with centreAngle -pi/2, a point straight above the pivot gives atan2(-1, 0) =
    // -pi/2, and subtracting the centre leaves 0. The loops fold any overshoot back by whole
    // turns.
    double b = std::atan2(p.y() - pivot.y(), p.x() - pivot.x()) - centreAngle;
    while (b > kHalfTurn) b -= 2.0 * kHalfTurn;
    while (b < -kHalfTurn) b += 2.0 * kHalfTurn;
    return b;
}

double ArcSliderPainter::distance(QPointF p) const { return std::hypot(p.x() - pivot.x(), p.y() - pivot.y()); }

double ArcSliderPainter::valueAt(QPointF p) const {
    // Maps the relative angle linearly onto the sweep. With a sweep of pi/2, b = -pi/4 gives 0
    // (the start) and b = pi/4 gives 1. A zero sweep gives t = 0, which is min, or max when
    // reversed.
    double t = sweepAngle > 0.0 ? (relativeAngle(p) + sweepAngle / 2.0) / sweepAngle : 0.0;
    if (reversed) t = 1.0 - t;
    t = std::clamp(t, 0.0, 1.0);
    // Inverse of fraction's log branch: on 1..100, t = 0.5 gives 1 * 100^0.5 = 10.
    if (logScale && min > 0.0 && min < max) return min * std::pow(max / min, t);
    return min + t * (max - min);
}

void ArcSliderPainter::paint(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor track = QColor::fromRgba(kTrackColor);
    // Bounding square of the arc's centre line, kRadius around the pivot.
    const QRectF circle(pivot.x() - kRadius, pivot.y() - kRadius, 2 * kRadius, 2 * kRadius);

    // Qt measures arc angles in degrees counter-clockwise, while these angles grow clockwise on
    // screen, hence the negation. FlatCap leaves square ends, and drawCap rounds them.
    auto drawArc = [&](double from, double to, const QColor& color) {
        QPainterPath path;
        path.arcMoveTo(circle, -degrees(from));
        path.arcTo(circle, -degrees(from), -degrees(to - from));
        painter.setPen(QPen(color, kArcWidth, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    // A short block that carries the arc on past its end, its outer corners rounded.
    auto drawCap = [&](double angle, double outward, const QColor& color) {
        // Drawn in a frame rotated to the angle: x runs along the radius across the arc's width,
        // and y runs along the tangent, in the direction given by the sign of outward.
        const double inner = kRadius - kArcWidth / 2.0;
        const double outer = kRadius + kArcWidth / 2.0;
        const double far = outward * kCapLength;
        // With a length of 5 and a corner of 4, the straight sides stop 1 px out and the quadratic
        // corners take the rest.
        const double bend = outward * (kCapLength - kCapCorner);
        QPainterPath cap;
        cap.moveTo(inner, 0);
        cap.lineTo(outer, 0);
        cap.lineTo(outer, bend);
        cap.quadTo(outer, far, outer - kCapCorner, far);
        cap.lineTo(inner + kCapCorner, far);
        cap.quadTo(inner, far, inner, bend);
        cap.closeSubpath();
        painter.save();
        painter.translate(pivot);
        painter.rotate(degrees(angle));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(cap);
        painter.restore();
    };
    auto drawKnob = [&](double angle, double knobRadius) {
        painter.setPen(QPen(Qt::black, kKnobLineWidth, Qt::SolidLine, Qt::RoundCap));
        // Ends at 164 - 13 = 151 for the lower knob, 2 px inside its 15 px circle, so the white
        // knob covers the line's tip.
        painter.drawLine(pointAt(angle, kKnobLineStart), pointAt(angle, knobRadius - 13.0));
        const QPointF centre = pointAt(angle, knobRadius);
        const double shadowRadius = kKnobSize + kShadowElevation;
        QRadialGradient shadow(centre + QPointF(0, kShadowElevation / 2.0), shadowRadius);
        shadow.setColorAt(0.0, QColor(0, 0, 0, 90));
        // Middle stop at (15 - 2) / 19 ≈ 0.68, which keeps the shadow dark up to the knob's
        // visible edge before it fades.
        shadow.setColorAt((kKnobSize - kShadowElevation / 2.0) / shadowRadius, QColor(0, 0, 0, 70));
        shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawEllipse(centre + QPointF(0, kShadowElevation / 2.0), shadowRadius, shadowRadius);
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, kKnobSize, kKnobSize);
    };

    const double d = direction();
    const double start = startAngle();
    const double end = endAngle();
    drawArc(start, end, track);
    // -d extends the cap back past the start, and d at the end extends past the end.
    drawCap(start, -d, track);
    if (isRange)
        drawArc(angleOf(value), angleOf(upperValue.value_or(max)), arcColor);
    else
        drawArc(start, angleOf(value), arcColor);
    // A single slider's coloured arc always begins at the start. A range colours the start cap
    // only when its lower bound sits exactly at min.
    drawCap(start, -d, !isRange || value == min ? arcColor : track);
    const double last = isRange ? upperValue.value_or(max) : value;
    // The end cap takes the arc colour only when the last value equals max exactly.
    drawCap(end, d, last == max ? arcColor : track);
    // The two knobs ride on different radii (164 and 184), so a range's knobs never cover each
    // other.
    drawKnob(angleOf(value), kLowerKnobRadius);
    if (isRange) drawKnob(angleOf(upperValue.value_or(max)), kUpperKnobRadius);
    painter.restore();
}

}  // namespace lv
