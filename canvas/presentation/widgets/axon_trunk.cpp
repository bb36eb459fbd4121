/*
 * Lays out and paints the shared trunk through which a source with several outgoing edges reaches
 * its targets. paintTrunk orders the edges with trunkOrder and sizes the segments with
 * trunkSegmentWidths. It then walks out from the source centre, adding one quadratic TrunkSegment
 * per step with trunkSegment, each one bending toward the mean of the targets not yet branched
 * off. At the end of each segment an edge leaves through drawBranch, and the last segment releases
 * the final two. The ordered edge list goes into the renderer's trunk map, and on passes other
 * than 0 each segment's outline is kept for hit testing.
 */
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "canvas/domain/model/paint_signature.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/widgets/axon_geometry.h"
#include "canvas/presentation/widgets/axon_trunk.h"
#include "canvas/presentation/widgets/edge_renderer.h"

namespace lv {

// The order starts as the identity, so an empty input returns empty, and stable_sort keeps equal
// keys in input order. Each key is the scalar projection of a target onto the unit direction
// toward the targets' mean, so nearer targets along that heading leave the trunk first.
std::vector<std::size_t> trunkOrder(QPointF centre, const std::vector<QPointF>& targets) {
    std::vector<std::size_t> order(targets.size());
    std::iota(order.begin(), order.end(), 0);
    if (targets.empty()) return order;
    QPointF mean(0, 0);
    for (const QPointF& t : targets) mean += t;
    mean /= static_cast<double>(targets.size());
    const QPointF toMean = mean - centre;
    const double spread = axon::length(toMean);
    std::vector<double> keys(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const QPointF v = targets[i] - centre;
        // Example: centre (0,0) with targets (30,0) and (10,0) gives a mean of (20,0), spread 20
        // and keys 30 and 10, so the order is 1, 0. When the mean lies within 0.1 of the centre,
        // the heading means nothing and squared distance is used instead.
        keys[i] = spread > 0.1 ? (v.x() * toMean.x() + v.y() * toMean.y()) / spread : v.x() * v.x() + v.y() * v.y();
    }
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

// Fewer than two edges give no segments; otherwise there is one fewer segment than edges.
std::vector<double> trunkSegmentWidths(const std::vector<double>& sortedEdgeWidths) {
    std::vector<double> widths;
    if (sortedEdgeWidths.size() < 2) return widths;
    widths.resize(sortedEdgeWidths.size() - 1);
    // Running maximum from the far end: a segment is as wide as the widest edge it still carries.
    double widest = sortedEdgeWidths.back();
    // k runs from n-2 down to 0 without wrapping the unsigned index. Example: widths [2,5,3] give
    // k=1 → max(3,5)=5 and k=0 → max(5,2)=5, so the result is [5,5].
    for (std::size_t k = sortedEdgeWidths.size() - 1; k-- > 0;) {
        widest = std::max(widest, sortedEdgeWidths[k]);
        widths[k] = widest;
    }
    return widths;
}

// The length is 35% of the distance to the remaining mean, clamped to 15..30, and the first
// segment's length is 1.2 times that, clamped to 30..60. Example: a distance of 100 gives 35 → 30,
// or 36 for the first segment; a distance of 20 gives 7 → 15, or 18 → 30 for the first.
TrunkSegment trunkSegment(QPointF start, QPointF direction, QPointF remainingMean, bool firstSegment) {
    const QPointF v = remainingMean - start;
    double length = std::clamp(0.35 * axon::length(v), 15.0, 30.0);
    if (firstSegment) length = std::clamp(1.2 * length, 30.0, 60.0);
    // When start sits on the mean, u is the zero vector and the end point follows only the
    // incoming direction; if that is zero too, p2 equals start.
    const QPointF u = axon::length(v) > 0.0 ? v / axon::length(v) : v;
    const QPointF mixed = 0.3 * direction + 0.7 * u;
    const QPointF e = axon::length(mixed) > 0.0 ? mixed / axon::length(mixed) : u;
    TrunkSegment segment;
    segment.p0 = start;
    // Placing p1 on the incoming direction makes the curve leave tangent to the previous segment,
    // so the trunk has no kink.
    segment.p1 = start + direction * 0.45 * length;
    segment.p2 = start + e * length;
    return segment;
}

// Bernstein form of the quadratic curve: t=0 gives p0 and t=1 gives p2.
QPointF TrunkSegment::at(double t) const { return (1 - t) * (1 - t) * p0 + 2 * (1 - t) * t * p1 + t * t * p2; }

QPointF TrunkSegment::tangent(double t, QPointF fallback) const {
    // The derivative of at(); at t=1 it points along p2-p1, and it is zero only where the control
    // points coincide.
    const QPointF v = 2 * (1 - t) * (p1 - p0) + 2 * t * (p2 - p1);
    const double l = axon::length(v);
    return l > 0.0 ? v / l : fallback;
}

QPainterPath TrunkSegment::path() const {
    QPainterPath path(p0);
    // Eleven points, p0 plus ten samples, so both the stroke and the hit outline follow the same
    // polyline.
    for (int i = 1; i <= 10; ++i) path.lineTo(at(i / 10.0));
    return path;
}

void InfiniteCanvasEdgeRenderer::paintTrunk(QPainter& painter, const NodeKey& sourceKey,
                                            const std::vector<EdgePtr>& edges, int pass) {
    auto& c = controller_;
    const NodePtr source = c.getNode(sourceKey);
    if (!source) throw std::runtime_error("source node not found");
    const QString sourceText = sourceKey.text();
    const auto& neurons = *c.syntheticNeurons;
    const int sourceIndex = findSyntheticNeuronIdx(sourceText);
    const bool drawn = sourceIndex >= 0 && static_cast<std::size_t>(sourceIndex) < neurons.size();
    // R is 10 for a source with a drawn synthetic neuron and 20 otherwise, and it feeds each
    // edge's width.
    const double R = drawn ? 10.0 : 20.0;
    const QPointF C = source->center();
    const std::size_t n = edges.size();

    std::vector<QPointF> targets;
    targets.reserve(n);
    for (const auto& edge : edges) {
        const NodePtr target = c.getNode(edge->to);
        if (!target) throw std::runtime_error("target node not found");
        targets.push_back(target->center());
    }
    // M is the mean of all targets; the first heading d points from the centre toward it.
    QPointF M(0, 0);
    for (const QPointF& t : targets) M += t;
    M /= static_cast<double>(n);

    // 1.-3. Order along the trunk and the widths it carries.
    const std::vector<std::size_t> order = trunkOrder(C, targets);
    std::vector<EdgePtr> sorted;
    std::vector<QPointF> sortedTargets;
    std::vector<double> edgeWidths;
    for (std::size_t i : order) {
        sorted.push_back(edges[i]);
        sortedTargets.push_back(targets[i]);
        edgeWidths.push_back(axon::trunkEdgeWidth(edges[i]->connectionStrength, edges[i]->isLedEdge, R));
    }
    const std::vector<double> segmentWidths = trunkSegmentWidths(edgeWidths);

    // 4. The axon leaves toward the targets (and the link being dragged).
    if (drawn) {
        // The angle is in degrees in [0, 360): an aim straight up the screen gives atan2 = -90°,
        // so 270°. initialAxonAngle is written only while axonAngle is still -1 or below.
        if (const auto aim = axonAim(sourceKey, edges)) {
            double angle = std::atan2(aim->y() - C.y(), aim->x() - C.x()) * 180.0 / M_PI;
            if (angle < 0) angle += 360.0;
            Neuron& geometry = neurons[static_cast<std::size_t>(sourceIndex)]->newNeuron();
            if (geometry.axonAngle <= -1) geometry.initialAxonAngle = angle;
            geometry.axonAngle = angle;
        }
    }

    // 5.
    (*trunks_)[sourceText + QStringLiteral("_trunk")] = sorted;
    QPointF d = axon::length(M - C) > 0.0 ? (M - C) / axon::length(M - C) : M - C;
    QPointF P = C;

    // Segment i carries edges i..n-1, so it is highlighted if any of those is selected or
    // annotated, matching how its width is taken.
    const auto shouldHighlightSegment = [&](std::size_t i) {
        for (std::size_t k = i; k < n; ++k) {
            const EdgePtr& e = sorted[k];
            if (c.isEdgeSelected && (c.selectedEdges.count(e) > 0 || c.selectedEdge == e)) return true;
            if (c.annotationMode && c.annotationHighlightEdges.count(e) > 0) return true;
        }
        return false;
    };

    // 6.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        QPointF G(0, 0);
        for (std::size_t k = i; k < n; ++k) G += sortedTargets[k];
        G /= static_cast<double>(n - i);
        const TrunkSegment segment = trunkSegment(P, d, G, i == 0);
        const QPainterPath path = segment.path();

        // The hit path is keyed "<source>_trunk_<i>", and its signature comes from the three
        // control points so that keepHitPath can skip rebuilding an unchanged outline.
        if (pass != 0) {
            PaintSignature sig;
            for (const QPointF& p : {segment.p0, segment.p1, segment.p2}) sig.add(p.x()).add(p.y());
            keepHitPath(sourceText + QStringLiteral("_trunk_") + QString::number(i), path,
                        static_cast<std::int64_t>(sig.value()));
        }
        // Pass 0 strokes only the highlight under the trunk; passes 1 and 2 stroke the trunk in
        // black at its carried width.
        if (pass == 0) {
            if (shouldHighlightSegment(i))
                painter.strokePath(path, QPen(QColor::fromRgba(axon::kHighlight), axon::kHighlightWidth,
                                              Qt::SolidLine, Qt::RoundCap));
        } else {
            painter.strokePath(path, QPen(Qt::black, segmentWidths[i], Qt::SolidLine, Qt::RoundCap));
        }
        // The next segment starts along this one's end tangent; a degenerate curve keeps the
        // previous heading.
        d = segment.tangent(1.0, d);

        const bool lastSegment = i + 2 == n;
        // Edge i branches at the end of segment i, and the last segment also releases edge i+1.
        // Example: n=3 gives segments 0 and 1, edge 0 at the end of segment 0, and edges 1 and 2
        // at the end of segment 1.
        drawBranch(painter, sorted[i], pass, d, segment.p2);
        if (lastSegment) drawBranch(painter, sorted[i + 1], pass, d, segment.p2);
        P = segment.p2;
    }
}

}  // namespace lv
