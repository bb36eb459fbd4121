/*
 * Recomputes a neuron's drawn geometry in the node's local frame. First it moves the canvas
 * position to follow the node. With a canvas it also pushes the soma and nucleus shapes. For each
 * dendrite it places points at set distances and angular offsets around the soma centre; the
 * dendrite's angle sets the base direction, the mirror sign flips it and the axon's turn rotates
 * it. The attachment points are written into the dendrite and into the template twin's dendrite at
 * the same position. Second-level dendrites get a forked branch. Without a canvas, only
 * coordinates are updated.
 */
#include "canvas/domain/model/neuron_math.h"
#include "canvas/domain/model/synthetic_neuron.h"

namespace lv {
namespace {

// For example, unit(0) is (1, 0).
QPointF unit(double degrees) { return {cosDeg(degrees), sinDeg(degrees)}; }

QPointF mid(QPointF a, QPointF b) { return (a + b) / 2.0; }

// Each pair adds a quadratic segment with that control point and end point. A straight line then
// closes the path back to start, and WindingFill fills overlapping lobes solidly.
QPainterPath closedQuadPath(QPointF start, std::initializer_list<std::pair<QPointF, QPointF>> controlAndEnd) {
    QPainterPath path(start);
    path.setFillRule(Qt::WindingFill);
    for (const auto& [control, end] : controlAndEnd) path.quadTo(control, end);
    path.lineTo(start);
    return path;
}

}  // namespace

void SyntheticNeuron::recalculate(NeuronDrawing* canvas) {
    // All four late-field accessors run before anything is written, so an unset field throws with
    // the geometry and the canvas untouched.
    const auto owner = node();
    Neuron& g = newNeuron();
    const auto raw = rawSyntheticNeuron();
    double z1 = randomVariation1();
    double z2 = randomVariation2();

    g.x = centerPos.x() + owner->offset.x();
    g.y = centerPos.y() + owner->offset.y();

    const double r = g.radius;
    const QPointF c(g.centerX, g.centerY);
    const bool excitatory = owner->isExcitatory != 0;

    // Output neurons draw no soma or nucleus, only their dendrites.
    if (canvas && !isOutput) {
        QPainterPath soma;
        soma.addEllipse(c, r, r);
        // An excitatory soma is filled black with a white nucleus. An inhibitory soma is filled
        // white, outlined black and gets a black nucleus.
        if (excitatory) {
            canvas->push_back({soma, blackFill});
        } else {
            canvas->push_back({soma, whiteFill});
            canvas->push_back({soma, blackStroke});
        }
        QPainterPath nucleus;
        nucleus.addEllipse(QPointF(g.xNucleus, g.yNucleus), g.widthNucleus / 2.0, g.heightNucleus / 2.0);
        canvas->push_back({nucleus, excitatory ? whiteFill : blackFill});
    }

    const double m = mirrorSign();
    // The default −1 angles mean no axon has been placed, so the turn is 0. With axonAngle 120 and
    // initialAxonAngle 90, every dendrite rotates by 30.
    const double turn = (g.axonAngle >= 0 && g.initialAxonAngle >= 0) ? g.axonAngle - g.initialAxonAngle : 0.0;
    const double b = isOutput ? 1.5 * r : r;
    // Output dendrites ignore the random variations. With r = 12.5, length is then 1.8 × 12.5 =
    // 22.5.
    if (isOutput) z1 = z2 = 1.0;
    const double controlDistance = 1.17 * r;
    const double length = 1.8 * z1 * z2 * r;
    const double secondLength = 1.8 * z1 * r;

    for (std::size_t j = 0; j < dendrites.size(); ++j) {
        Dendrite& d = dendrites[j];
        const double spread = d.hasSecondLevel ? 2.76 : 1.2;
        // A mirror sign of −1 negates both the base angle and every offset. For example, angle 100
        // gives base −100 + turn.
        const double base = m * d.angle + turn;
        // Every offset from the dendrite's direction is mirrored with it.
        const auto towards = [&](double offset) { return unit(base + m * offset); };

        QPointF p0, p1, p2;
        // Output dendrites start on the opposite side at b/2 = 0.75r, which is 9.375 for r = 12.5.
        // Non-output dendrites start on the soma rim at r.
        if (isOutput) {
            p0 = c - (b / 2.0) * towards(0);
            p1 = c - (b / 2.0) * towards(22);
            p2 = c - (b / 2.0) * towards(-22);
        } else {
            p0 = c + b * towards(0);
            p1 = c + b * towards(-22);
            p2 = c + b * towards(22);
        }
        // t is the tip, and t1 and t2 flank it by ±spread. Second-level dendrites use the wider
        // spread of 2.76.
        const QPointF t = c + 1.06 * length * towards(-13);
        const QPointF t1 = c + length * towards(-13 - spread);
        const QPointF t2 = c + length * towards(-13 + spread);
        const QPointF u = c + 1.06 * secondLength * towards(13);
        const QPointF u1 = c + secondLength * towards(13 - 1.2);
        const QPointF u2 = c + secondLength * towards(13 + 1.2);
        const QPointF k1 = c + controlDistance * towards(14);
        const QPointF k2 = c + controlDistance * towards(6);
        const QPointF k3 = c + controlDistance * towards(-14);
        const QPointF k4 = c + controlDistance * towards(-6);

        if (canvas) {
            canvas->push_back({closedQuadPath(p0, {{k1, t2}, {t, t1}, {k2, p1}}), blackFill});
            canvas->push_back({closedQuadPath(p0, {{k3, u1}, {u, u2}, {k4, p2}}), blackFill});
        }

        const QPointF f = mid(t, u);
        const QPointF k = mid(k2, k4);
        // With a second level, the triangle sits midway between k and f. Otherwise it sits a
        // quarter of the way from k towards f.
        const QPointF triangle = d.hasSecondLevel ? mid(k, f) : 0.75 * k + 0.25 * f;
        d.xFirstLevel = f.x();
        d.yFirstLevel = f.y();
        d.xTriangleFirstLevel = triangle.x();
        d.yTriangleFirstLevel = triangle.y();
        // The template is written by position; once the axon has taken a
        // dendrite these positions are off by one until the next rewiring.
        Dendrite* templateDendrite = j < raw->dendrites.size() ? &raw->dendrites[j] : nullptr;
        if (templateDendrite) {
            templateDendrite->xFirstLevel = f.x();
            templateDendrite->yFirstLevel = f.y();
            templateDendrite->xTriangleFirstLevel = triangle.x();
            templateDendrite->yTriangleFirstLevel = triangle.y();
        }

        if (!d.hasSecondLevel) continue;

        // q lies at b along offset 22. For a non-output neuron, that is the same point as p2.
        const QPointF q = c + b * towards(22);
        // The branch is laid out from q in the direction of the first-level tip t.
        const double fork = directionDeg(q.x(), q.y(), t.x(), t.y());
        const auto fromFork = [&](double distance, double offset) { return q + distance * unit(fork + m * offset); };
        const double inner = 1.57 * r;
        const double tip = 1.8 * 1.06 * z1 * r;
        const double side = 1.8 * z1 * r;
        const QPointF a1 = fromFork(inner, 2), a2 = fromFork(inner, -2);
        const QPointF b1 = fromFork(side, -11), b2 = fromFork(tip, -13), b3 = fromFork(side, -15);
        const QPointF b4 = fromFork(side, 11), b5 = fromFork(tip, 13), b6 = fromFork(side, 15);

        if (canvas) {
            canvas->push_back({closedQuadPath(t2, {{a1, b1}, {b2, b3}, {a2, t1}}), blackFill});
            canvas->push_back({closedQuadPath(t1, {{a2, b4}, {b5, b6}, {a1, t2}}), blackFill});
        }

        // The twin receives the second-level point only, not the second-level triangle.
        const QPointF second = mid(b2, b5);
        d.xSecondLevel = second.x();
        d.ySecondLevel = second.y();
        if (templateDendrite) {
            templateDendrite->xSecondLevel = second.x();
            templateDendrite->ySecondLevel = second.y();
        }
        const QPointF secondTriangle = mid(a1, a2);
        d.xTriangleSecondLevel = secondTriangle.x();
        d.yTriangleSecondLevel = secondTriangle.y();
    }
}

}  // namespace lv
