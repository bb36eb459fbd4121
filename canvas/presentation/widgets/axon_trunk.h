#pragma once

#include <QPainterPath>
#include <QPointF>
#include <cstddef>
#include <vector>

namespace lv {

// One curved piece of a trunk: a quadratic curve from p0 over p1 to p2.
struct TrunkSegment {
    QPointF p0, p1, p2;

    QPointF at(double t) const;
    // The unit tangent at t, or `fallback` where the curve has none.
    QPointF tangent(double t, QPointF fallback) const;
    // The curve as ten straight pieces.
    QPainterPath path() const;
};

// The order in which a source's edges leave its trunk: by projection of each
// target centre on the way from the source centre to the targets' mean, or,
// when the targets sit on the source, by squared distance; ties keep their order.
std::vector<std::size_t> trunkOrder(QPointF centre, const std::vector<QPointF>& targets);
// For edges in trunk order, segment k is as wide as the widest edge k..n-1.
std::vector<double> trunkSegmentWidths(const std::vector<double>& sortedEdgeWidths);
// The next segment from `start`, heading along `direction` and bending toward
// the mean of the targets still carried; the first one is longer.
TrunkSegment trunkSegment(QPointF start, QPointF direction, QPointF remainingMean, bool firstSegment);

}  // namespace lv
