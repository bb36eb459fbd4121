/*
 * Computes the plain numbers and shapes an axon is painted from: stroke widths from weights,
 * control-point distances, and flash colours fading over kFlashMs. It also builds the shrunk
 * synapse triangle a flash fills and the square-chain outline used for hit testing. Each function
 * reads only its arguments and keeps no state, so the painter and tests can call them in any
 * order.
 */
#include "canvas/presentation/widgets/axon_geometry.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace lv::axon {

// Example: a weight of 30.7 floors to 30, giving a divisor of 80; a weight of 150 gives -40, which
// is clamped to 1.
double weightDivisor(double weight) { return std::clamp(110.0 - std::abs(std::floor(weight)), 1.0, 110.0); }

double axonWidth(double weight, bool isLedEdge) {
    // An LED edge is drawn as if its weight were 40.
    const double w = isLedEdge ? 40.0 : weight;
    // Example: a weight of 20 gives 20 * 2 / 90 * 10 / 3, about 1.48. An LED edge uses 40, giving
    // 40 * 2 / 70 * 10 / 3, about 3.81.
    const double width = std::abs(w) * 2.0 / weightDivisor(w) * 10.0 / 3.0;
    // An infinite or NaN weight yields a non-finite width, which falls back to 1, as does any
    // width thinner than 1.
    return std::isfinite(width) ? std::max(width, 1.0) : 1.0;
}

double trunkEdgeWidth(double strength, bool isLedEdge, double radius) {
    // The strength is halved first. Strength 40 gives s = 20 and a divisor of 90; with radius 10
    // the width is 20 / 90 * 5 * 4 / 3, about 1.48, above both floors of 1.
    const double s = strength / 2.0;
    // An LED edge ignores strength: with radius 20 its width is 40 / 70 * 10 * 4 / 3, about 7.62.
    double width = isLedEdge ? 40.0 / 70.0 * radius / 2.0 * 4.0 / 3.0
                             : std::abs(s) / weightDivisor(s) * radius / 2.0 * 4.0 / 3.0;
    if (!std::isfinite(width)) width = 0.0;
    return std::max({width, radius / 10.0, 1.0});
}

double controlPointDistance(double distance, bool alongTrunk) {
    // Example: a distance of 150 gives 45 for a single axon and 60 along a trunk. A distance of 30
    // gives the floor of 20, and 400 along a trunk gives the cap of 100.
    return std::clamp((alongTrunk ? 0.4 : 0.3) * distance, 20.0, 100.0);
}

QColor blend(QRgb from, QRgb to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Each channel rounds to the nearest integer: going from 0 to 255 at t = 0.5 gives 128, since
    // 127.5 rounds up.
    const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)), mix(qBlue(from), qBlue(to)),
                  mix(qAlpha(from), qAlpha(to)));
}

std::optional<QColor> flashColor(std::int64_t stampMs, std::int64_t nowMs, bool excitatory) {
    // A stamp of 0 or below means no flash has happened.
    if (stampMs <= 0) return std::nullopt;
    const std::int64_t elapsed = nowMs - stampMs;
    // Example: 375 ms after the stamp, the colour is halfway to opaque white. A stamp later than
    // now gives a negative elapsed time, which blend clamps to the full flash colour.
    if (elapsed >= kFlashMs) return std::nullopt;
    return blend(excitatory ? kExcitatoryFlash : kInhibitoryFlash, 0xFFFFFFFF,
                 static_cast<double>(elapsed) / static_cast<double>(kFlashMs));
}

double length(QPointF v) { return std::hypot(v.x(), v.y()); }

QPointF unit(QPointF v) {
    const double l = length(v);
    return l > 0.0 ? v / l : QPointF(0, 0);
}

QPolygonF insideOfRim(const QPainterPath& triangle, double rim) {
    if (triangle.elementCount() < 3) return {};
    const QPointF a = triangle.elementAt(0), b = triangle.elementAt(1), c = triangle.elementAt(2);
    const double perimeter = length(b - a) + length(c - b) + length(a - c);
    // This is twice the area, from the cross product, so twiceArea / perimeter equals area /
    // semiperimeter, which is the inradius.
    const double twiceArea = std::abs((b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y()));
    // A zero or NaN perimeter gives an empty polygon.
    if (!(perimeter > 0.0)) return {};
    const double inradius = twiceArea / perimeter;
    // Example: an inradius of 2 with rim 1.5 gives k = (2 - 0.75) / 2 = 0.625. An inradius of 0.75
    // or less collapses the triangle to its centroid.
    const double k = inradius > rim / 2.0 ? (inradius - rim / 2.0) / inradius : 0.0;
    const QPointF g = (a + b + c) / 3.0;
    return QPolygonF({g + (a - g) * k, g + (b - g) * k, g + (c - g) * k});
}

QPainterPath getOutlinePath(const QPainterPath& path) {
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    const double half = kOutlineSquare / 2.0;
    // The flattened contour is walked at whole distances; at hit-test sizes
    // the flattening error is far below a pixel.
    for (const QPolygonF& contour : path.toSubpathPolygons()) {
        if (contour.isEmpty()) continue;
        // walked and next carry over from segment to segment, so the squares stay exactly 1 apart
        // along the whole polyline; both restart at 0 for each contour.
        double walked = 0.0;  // length up to the start of the current segment
        double next = 0.0;    // the next whole distance to mark
        for (qsizetype i = 0; i + 1 < contour.size(); ++i) {
            const QPointF a = contour[i], b = contour[i + 1];
            const double segment = length(b - a);
            // Marks are placed at arc lengths strictly below the contour's length: a contour 2.5
            // long gets squares at 0, 1 and 2. A zero-length segment never enters this loop, so
            // its division never runs, and a single-point contour adds nothing.
            while (next < walked + segment) {
                const QPointF p = a + (b - a) * ((next - walked) / segment);
                outline.addRect(p.x() - half, p.y() - half, kOutlineSquare, kOutlineSquare);
                next += 1.0;
            }
            walked += segment;
        }
    }
    return outline;
}

}  // namespace lv::axon
