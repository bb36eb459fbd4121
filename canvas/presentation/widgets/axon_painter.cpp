/*
 * Paints the axons of the canvas edge layer and the synapse flashes drawn over it. drawAxon runs
 * in passes selected by first and last: pass 0 strokes only a highlight glow, pass 1 strokes the
 * curve body, and pass 2 draws the synapse disc or triangle with its label and badge. Each pass
 * rebuilds the same Bézier curve from the source to the target's synapses and hands it to
 * keepHitPath. Pass 2 records each rest-state interior in interiors_. paintSynapseFlashes later
 * refills those interiors with the fading flash colour, so the layer's picture need not change
 * when a neuron spikes.
 */
#include <QDebug>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "canvas/domain/model/paint_signature.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/fill_sprites.h"
#include "canvas/presentation/view/node_renderer.h"
#include "canvas/presentation/widgets/axon_geometry.h"
#include "canvas/presentation/widgets/edge_badges.h"
#include "canvas/presentation/widgets/edge_renderer.h"
#include "canvas/presentation/widgets/nucleus.h"

namespace lv {
namespace {

// Gives a unit vector at an angle in degrees, in Qt's y-down coordinates, so 90 points down the
// screen.
QPointF polar(double degrees) {
    const double r = degrees * M_PI / 180.0;
    return {std::cos(r), std::sin(r)};
}

// An edge colour that shows on a black axon: opaque enough and not near black.
bool isVisibleColour(const QColor& colour) {
    return colour.alpha() >= 51 && (colour.red() > 20 || colour.green() > 20 || colour.blue() > 20);
}

// Built from exactly the four points that define a curve; drawAxon hands it to keepHitPath
// together with that curve.
std::int64_t curveSignature(QPointF s, QPointF a, QPointF b, QPointF e) {
    PaintSignature sig;
    for (const QPointF& p : {s, a, b, e}) sig.add(p.x()).add(p.y());
    return static_cast<std::int64_t>(sig.value());
}

// Radius of an inhibitory synapse's interior. The disc itself has radius 5, so 1.5 of black rim
// remains around the interior, and paintSynapseFlashes refills exactly this interior disc.
constexpr double kDiscInteriorRadius = 3.5;
// Stroke width of the triangle rim; insideOfRim is given the same value so a flash fill stops
// inside it.
constexpr double kTriangleRim = 1.5;

}  // namespace

// Runs only while playing with nuclei present. Each recorded interior whose source is a valid
// nucleus index gets its current flash colour. Interiors whose flash is over are left as drawn at
// rest.
void InfiniteCanvasEdgeRenderer::paintSynapseFlashes(QPainter& painter) const {
    const auto& c = controller_;
    if (!c.isPlaying || !c.nuclei) return;
    const std::size_t count = c.nuclei->size();
    std::optional<FillSpriteCache::Batch> sprites;
    // With a sprite cache, fills go through a batch keyed by the interior's slot index; without
    // one, they are painted straight onto the painter.
    if (flashSprites_) sprites.emplace(*flashSprites_, painter, kFlashSpriteLayer);
    for (std::size_t slot = 0; slot < interiors_->size(); ++slot) {
        const SynapseInterior& end = (*interiors_)[slot];
        if (end.sourceIndex < 0 || static_cast<std::size_t>(end.sourceIndex) >= count) continue;
        // From the later of the source's last spike and the edge's last robot flash.
        const std::int64_t stamp =
            std::max(nucleusLastSpikeMs(c, end.sourceIndex), end.edge ? end.edge->flashStamp : 0);
        const auto flash = axon::flashColor(stamp, nowMs_, end.isExcitatory);
        if (!flash) continue;
        const QRectF disc(end.discCentre.x() - kDiscInteriorRadius, end.discCentre.y() - kDiscInteriorRadius,
                          2 * kDiscInteriorRadius, 2 * kDiscInteriorRadius);
        // Excitatory ends fill the shrunk triangle; inhibitory ends fill the interior disc.
        if (sprites && end.isExcitatory)
            sprites->fillPolygon(slot, end.triangleInside, *flash);
        else if (sprites)
            sprites->fillEllipse(slot, disc, *flash);
        else if (end.isExcitatory)
            fillPolygon(painter, nullptr, end.triangleInside, *flash);
        else
            fillEllipse(painter, nullptr, disc, *flash);
    }
}

void InfiniteCanvasEdgeRenderer::drawAxon(const InfiniteCanvasNode& source, const InfiniteCanvasNode& target,
                                          int sourceIndex, int targetIndex, QPainter& canvas, double weight,
                                          int sourceKind, const QString& label, bool showLabels,
                                          std::optional<QPointF> direction, std::optional<QPointF> start,
                                          std::optional<QColor> colour, const EdgePtr& edge, bool last, bool first,
                                          bool highlighted) {
    auto& c = controller_;
    const bool excitatory = sourceKind == 1;

    // 1. The synapse interior is drawn at rest; its flash is drawn over the
    // layer by paintSynapseFlashes, so the layer's picture outlives a flash.
    const QColor interior = synapseFillPaint_.color;

    // 2. Both ends must be drawn neurons.
    const auto& neurons = *c.syntheticNeurons;
    const auto inList = [&neurons](int i) { return i >= 0 && static_cast<std::size_t>(i) < neurons.size(); };
    if (!inList(sourceIndex) || !inList(targetIndex)) {
        if (!c.isPlaying)
            qDebug().noquote().nospace() << "DEBUG: drawAxon invalid indices: from=" << sourceIndex << ", to="
                                         << targetIndex << ", listLen=" << neurons.size();
        return;
    }
    const SyntheticNeuron& targetNeuron = *neurons[static_cast<std::size_t>(targetIndex)];
    const Neuron& src = neurons[static_cast<std::size_t>(sourceIndex)]->newNeuron();
    const Neuron& tgt = targetNeuron.newNeuron();

    // 3. No direction yet: the source has not been wired.
    if (src.axonAngle <= -1) return;

    // 4.-6.
    const QPointF S = start.value_or(QPointF(src.x, src.y));
    // The target neuron's centre; synapse slots are offsets from it.
    const QPointF C(tgt.x, tgt.y);
    // The slots follow the target as the node layer draws it, enlarged or not.
    const NodePtr targetNode = c.getNode(target.key);
    // This is the childScale the node layer uses, so synapses land on the enlarged drawing of a
    // hovered or selected target. A key with no node gives 1.
    const double k = targetNode ? NodeRenderer(targetNode, c).childScale() : 1.0;
    const double W = axon::axonWidth(weight, edge && edge->isLedEdge);
    // One hit-path key per source and target pair, shared by every synapse of that pair.
    const QString pathKey = source.id() + QLatin1Char('_') + target.id();

    // Every synapse from this source, on every dendrite, first level then second level, gets its
    // own curve.
    for (const Dendrite& dendrite : targetNeuron.dendrites) {
        for (const bool firstLevel : {true, false}) {
            const auto& synapses = firstLevel ? dendrite.sinapseFirstLevel : dendrite.sinapseSecondLevel;
            for (std::size_t j = 0; j < synapses.size(); ++j) {
                if (synapses[j].sourceIndex != sourceIndex) continue;
                // 7.1 - 7.2
                const QPointF slot = firstLevel ? QPointF(dendrite.xFirstLevel, dendrite.yFirstLevel)
                                                : QPointF(dendrite.xSecondLevel, dendrite.ySecondLevel);
                // Example: a slot at (30, 10) with k = 1.65 lands at C + (20, 0) * 1.65 = C + (33,
                // 0).
                const QPointF P = C + (slot - QPointF(10, 10)) * k;
                const double d = axon::length(P - S);
                // With a trunk direction, A lies along that direction at 0.4 of the distance;
                // otherwise it lies on the straight line to P at 0.3. For d = 150 that puts A 60
                // or 45 from S.
                const QPointF A = direction ? S + *direction * axon::controlPointDistance(d, true)
                                            : S + axon::unit(P - S) * axon::controlPointDistance(d, false);
                // 7.3
                const double theta = std::atan2(P.y() - C.y(), P.x() - C.x()) * 180.0 / M_PI;
                const QPointF r = polar(theta);
                // Each list index j pushes the synapse 6 further out along r: j = 2 starts 12
                // beyond P.
                const double q = 6.0 * static_cast<double>(j);

                QPointF B, end, E, T;
                QPainterPath triangle;
                if (!excitatory) {  // 7.4 a disc
                    E = P + (q + 5.0) * r;
                    // m grows with the distance from the source. An E 400 away gives m = 3,
                    // putting B at E + (E - C) * 1.5, outside the neuron, so the curve arrives
                    // heading inward.
                    const double m = axon::length(S - E) / 200.0 + 1.0;
                    B = E + (E - C) * m * 0.5;
                    end = E;
                } else {  // 7.5 a triangle
                    const QPointF F = P + q * r;
                    // T is the tip, 10 out along r. The other two corners lie 10 / √3 to either
                    // side of F, so the tip points away from the target centre.
                    T = F + 10.0 * r;
                    const QPointF cornerMinus = F + (10.0 / std::sqrt(3.0)) * polar(theta - 90.0);
                    const QPointF cornerPlus = F + (10.0 / std::sqrt(3.0)) * polar(theta + 90.0);
                    // The curve ends at the triangle's centroid, not at its tip or at the slot.
                    end = (T + cornerMinus + cornerPlus) / 3.0;
                    // A first-level synapse with a second level beyond it is approached from T
                    // along the dendrite's angle, and a lone first level is approached from P. A
                    // second-level synapse is approached from outward, like a disc. Example: S at
                    // 400 from P gives min(100, 60) = 60.
                    if (firstLevel && dendrite.hasSecondLevel)
                        B = T + std::min(0.25 * axon::length(S - T), 60.0) * polar(dendrite.angle);
                    else if (firstLevel)
                        B = P + std::min(0.25 * axon::length(S - P), 60.0) * polar(dendrite.angle);
                    else
                        B = T + (T - C) * (axon::length(S - T) / 200.0 + 1.0) * 0.5;
                    // insideOfRim reads these first three points as the triangle's corners.
                    triangle.moveTo(T);
                    triangle.lineTo(cornerMinus);
                    triangle.lineTo(cornerPlus);
                    triangle.closeSubpath();
                }
                QPainterPath curve(S);
                curve.cubicTo(A, B, end);

                // 7.6 The hit outline follows the curve in every pass.
                keepHitPath(pathKey, curve, curveSignature(S, A, B, end));

                // 7.7 Pass 0: only the glow of a highlighted edge.
                if (first) {
                    // The glow is 17 wide along the curve. Around the end it is a disc of radius
                    // 9, 4 beyond the synapse disc's 5, or an 8-wide outline of the triangle.
                    if (highlighted) {
                        const QColor glow = QColor::fromRgba(axon::kHighlight);
                        canvas.strokePath(curve, QPen(glow, axon::kHighlightWidth, Qt::SolidLine, Qt::RoundCap));
                        if (!excitatory) {
                            canvas.setPen(Qt::NoPen);
                            canvas.setBrush(glow);
                            canvas.drawEllipse(E, 9.0, 9.0);
                        } else {
                            canvas.strokePath(triangle, QPen(glow, 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                        }
                    }
                    return;
                }

                // 7.8 The body: black, or a gradient for a coloured edge.
                const bool gradient = excitatory ? colour && (isVisibleColour(*colour) || (edge && edge->isLedEdge))
                                                 : colour && colour->rgba() != 0xFF000000;
                // FlatCap makes the stroke stop exactly at S and at the curve's end.
                QPen body(axonPaint_.color, W, Qt::SolidLine, Qt::FlatCap);
                if (gradient) {
                    QLinearGradient g(S, end);
                    // A source whose value is above 3, or whose label contains "led" in any case,
                    // puts black at S and the colour at the midpoint. Otherwise the colour starts
                    // at S and fades to black by the midpoint. Past 0.5 the gradient pads with its
                    // last stop.
                    const bool fromNeuron = source.value.value_or(0) > 3 ||
                                            source.label.value_or(QString()).toLower().contains(QLatin1String("led"));
                    g.setColorAt(0.0, fromNeuron ? QColor(Qt::black) : *colour);
                    g.setColorAt(0.5, fromNeuron ? *colour : QColor(Qt::black));
                    body.setBrush(g);
                }

                if (!last) {  // 7.9 pass 1
                    canvas.strokePath(curve, body);
                } else if (!excitatory) {  // 7.10 pass 2, the disc
                    canvas.setPen(Qt::NoPen);
                    canvas.setBrush(axonPaint_.color);
                    canvas.drawEllipse(E, 5.0, 5.0);
                    canvas.setBrush(interior);
                    canvas.drawEllipse(E, kDiscInteriorRadius, kDiscInteriorRadius);
                    interiors_->push_back({sourceIndex, false, edge, {}, E});
                    if (shapes_) shapes_->push_back({sourceIndex, false, std::nullopt, E, 5.0});
                } else {  // 7.10 pass 2, the triangle
                    // Fill comes first, then the rim is stroked over the fill's edge. The recorded
                    // interior is the triangle shrunk by insideOfRim, so a flash leaves this rim
                    // showing.
                    canvas.fillPath(triangle, interior);
                    canvas.strokePath(triangle, QPen(axonPaint_.color, kTriangleRim));
                    interiors_->push_back({sourceIndex, true, edge,
                                           axon::insideOfRim(triangle, kTriangleRim),
                                           {}});
                    if (shapes_) shapes_->push_back({sourceIndex, true, triangle, std::nullopt, std::nullopt});
                }

                // 7.11 Label and badge.
                if (showLabels) edge_badges::paintLabel(canvas, c, label, A);
                // A badge failure is caught per synapse, so the remaining synapses still draw;
                // only second-level failures are logged.
                try {
                    if (const auto badge = edge_badges::chooseBadge(c, source, target)) {
                        QPointF badgeB = B, badgeE = end;
                        // An excitatory first-level badge follows the curve that ends at P with
                        // the dendrite-angle control point, the same shape used for a lone first
                        // level.
                        if (excitatory && firstLevel) {
                            badgeE = P;
                            badgeB = P + std::min(0.25 * axon::length(S - P), 60.0) * polar(dendrite.angle);
                        }
                        // Z is the cubic Bézier point at t = 0.5, with weights 1/8, 3/8, 3/8 and
                        // 1/8, so the badge sits halfway along that curve.
                        const QPointF Z = 0.125 * S + 0.375 * A + 0.375 * badgeB + 0.125 * badgeE;
                        edge_badges::paintBadge(canvas, c, *badge, Z);
                    }
                } catch (const std::exception& error) {
                    if (!firstLevel) qDebug().noquote() << "Error in Loop 2 Icon Logic: " << error.what();
                }
            }
        }
    }
}

}  // namespace lv
