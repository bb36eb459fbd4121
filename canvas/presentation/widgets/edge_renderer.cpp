/*
 * Paints the canvas's edge layer and the link being dragged. build runs two InlinePainter
 * callbacks: paintEdgeLayer first, then paintLinkPreview on top of it. paintEdgeLayer groups edges
 * by source, purges stale cached paths, points each synthetic neuron's axon, then runs the items
 * from passItems: halos, then three passes where sources with two or more edges paint a trunk and
 * the rest single axons, with output dendrites after passes 1 and 2. Those items run directly,
 * through a raster picture keyed by layerSignature, or in time-budgeted slices that resume in
 * later paints, and synapse flashes go over the result each frame. Along the way the renderer
 * refills controller state: hit paths, the trunk map, synapse interiors and text layouts.
 */
#include "canvas/presentation/widgets/edge_renderer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPainter>
#include <QSet>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

#include "canvas/domain/model/paint_signature.h"
#include "canvas/presentation/model/synthetic_wiring.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/inline_painter.h"
#include "canvas/presentation/view/layer_raster_cache.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "canvas/presentation/widgets/axon_geometry.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

// Marks trunk segment keys so that the purge in upkeepCaches does not take them for the keys of
// vanished single axons.
const QString kTrunkSegmentMarker = QStringLiteral("_trunk_");

void fillCircle(QPainter& painter, QPointF centre, double radius, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

}  // namespace

// Logs at most once per item name for the life of the process; later failures of the same item
// stay silent even with a different error. The mutex guards only the set, and the log call runs
// after the lock is released.
void logEdgeLayerFailureOnce(const char* item, const QString& error) {
    static std::mutex guard;
    static std::set<std::string> logged;
    {
        const std::lock_guard lock(guard);
        if (!logged.insert(item).second) return;
    }
    AppLog::w(QStringLiteral("Canvas: a %1 could not be painted and was left out.").arg(QLatin1String(item)), error);
}

InfiniteCanvasEdgeRenderer::InfiniteCanvasEdgeRenderer(InfiniteCanvasController& controller,
                                                       const std::vector<EdgePtr>& edges,
                                                       std::optional<QPointF> linkEndPoint, bool linkFromExcitatory,
                                                       std::optional<QPointF> linkStartPoint)
    : controller_(controller),
      edges_(edges),
      linkEndPoint_(linkEndPoint),
      linkFromExcitatory_(linkFromExcitatory),
      linkStartPoint_(linkStartPoint) {}

int InfiniteCanvasEdgeRenderer::findSyntheticNeuronIdx(const QString& keyText) const {
    return controller_.syntheticNeuronIndexForId(keyText);
}

bool InfiniteCanvasEdgeRenderer::build(QPainter& painter, const QSizeF& box, LayerRasterCache* raster,
                                       QSize viewSize, SynapseInteriors* interiors,
                                       EdgePictureInProgress* inProgress) {
    raster_ = raster;
    viewSize_ = viewSize;
    // Without caller-supplied interiors, the renderer's own set is used and the raster picture is
    // dropped.
    interiors_ = interiors ? interiors : &ownInteriors_;
    // A picture without the ends it was drawn with cannot be flashed over.
    if (raster_ && !interiors) raster_ = nullptr;
    // Slicing needs a raster picture; without one, inProgress is ignored.
    inProgress_ = raster_ ? inProgress : nullptr;
    drawingInSlices_ = false;
    const auto background = std::make_shared<const InlinePainter::Callback>(
        [this](CanvasPaint&, QPainter& canvas, const QRectF& area) { paintEdgeLayer(canvas, area); });
    const auto foreground = std::make_shared<const InlinePainter::Callback>(
        [this](CanvasPaint&, QPainter& canvas, const QRectF& area) { paintLinkPreview(canvas, area); });
    InlinePainter(CanvasPaint::outline(QColor(0xFF79747E), 2.0), background).paint(painter, box);
    InlinePainter(CanvasPaint::outline(QColor::fromRgba(axon::kHighlight), 2.0), foreground).paint(painter, box);
    // Set by paintInSlices from the raster cache; false when this paint did not draw in slices.
    return drawingInSlices_;
}

void InfiniteCanvasEdgeRenderer::paintEdgeLayer(QPainter& painter, const QRectF&) {
    auto& c = controller_;
    // nowMs_ is 0 when the controller has no clock.
    nowMs_ = c.wallClock ? c.wallClock->nowMs() : 0;
    paintStart_.start();
    axonPaint_.color = Qt::black;
    // Wiring is rebuilt before grouping so that the groups reflect the current connections.
    SyntheticWiring(c).rebuildConnectionsIfDirty();

    EdgeGroups groups;
    // upkeepCaches fills groups before its early return, so setAxonDirections and the passes
    // always see every source.
    upkeepCaches(groups);
    setAxonDirections(groups);

    trunks_ = &c.trunkEdges;
    shapes_ = c.collectSynapseShapes ? &c.synapseShapes : nullptr;
    if (inProgress_) {
        paintInSlices(painter, groups);
    } else {
        const auto draw = [&](QPainter& canvas) {
            // Refilled by the trunks and axons below; a replayed picture keeps the
            // last fill, which the same geometry would give again.
            c.trunkEdges.clear();
            interiors_->clear();
            for (const Item& item : passItems(groups)) item(canvas);
        };
        if (!raster_) {
            draw(painter);
        } else {
            // A paint that collects the synapse shapes must run the passes.
            const auto signature = c.collectSynapseShapes ? std::nullopt : layerSignature();
            raster_->paint(painter, viewSize_, signature, draw);
        }
    }
    paintSynapseFlashes(painter);
}

// Covers the modes, each edge's endpoints, strength, LED flag, colour, label and selection state,
// and each node's key, offset, size, value (-100000 when absent), flags, label and selection,
// hover or annotation state. It also covers the synthetic neurons, the five badge maps and the
// visual target labels and icons. Anything new that changes the picture must be added here, or a
// stored picture is replayed stale.
std::optional<std::uint64_t> InfiniteCanvasEdgeRenderer::layerSignature() const {
    const auto& c = controller_;
    PaintSignature s;
    // Flashes are not in the picture: they are drawn over it on every frame.
    s.add(c.isPlaying).add(c.annotationMode).add(c.isEdgeSelected).add(showEdgeLabels);
    // Sizes are mixed in before their lists, so lists of different lengths hash differently even
    // when one is a prefix of the other.
    s.add(static_cast<std::int64_t>(c.edges.size()));
    for (const auto& edge : edges_) {
        s.add(static_cast<std::uint64_t>(edge->from.hash())).add(static_cast<std::uint64_t>(edge->to.hash()));
        s.add(edge->connectionStrength).add(edge->isLedEdge).add(edge->color.has_value());
        if (edge->color) s.add(*edge->color);
        s.add(edge->label.value_or(QString()));
        s.add(c.selectedEdges.count(edge) > 0).add(c.selectedEdge == edge).add(c.annotationHighlightEdges.count(edge) > 0);
    }
    s.add(static_cast<std::int64_t>(c.nodes.size()));
    for (const auto& node : c.nodes) {
        s.add(static_cast<std::uint64_t>(node->key.hash())).add(node->offset.x()).add(node->offset.y());
        s.add(node->size.width()).add(node->size.height()).add(node->value.value_or(-100000));
        s.add(node->isSensory).add(node->isExcitatory).add(node->label.value_or(QString()));
        s.add(c.isSelected(node->key)).add(c.isHovered(node->key));
        s.add(c.annotationHighlightKeys.count(node->id()) > 0);
    }
    for (const auto& neuron : *c.syntheticNeurons) s.add(neuron ? neuron->paintSignature() : std::uint64_t{0});
    for (const auto* map : {&c.mapSensoryNeuron(), &c.mapDistanceNeuron(), &c.mapMicrophoneTypeNeuron(),
                            &c.mapMicrophoneLimitNeuron(), &c.mapSpeakerNeuron()}) {
        s.add(static_cast<std::int64_t>((*map)->size()));
        for (const auto& [key, value] : **map) s.add(key).add(value.toString());
    }
    for (const QString& label : c.visualTargetLabels()) s.add(label);
    for (const auto& [label, icon] : c.visualTargetIcons()) s.add(label).add(icon);
    return s.value();
}

// Groups every edge by its source, then purges cached hit, centre and signature entries that no
// longer match any edge.
void InfiniteCanvasEdgeRenderer::upkeepCaches(EdgeGroups& groups) {
    auto& c = controller_;

    PaintSignature edgeList;
    for (const auto& edge : edges_) {
        groups[edge->from].push_back(edge);
        edgeList.add(static_cast<std::uint64_t>(edge->from.hash())).add(static_cast<std::uint64_t>(edge->to.hash()));
    }
    // The purge below reads every cached key as text, which costs more than
    // the rest of a steady frame: it runs when the edge list changed.
    if (inProgress_) {
        // Skipped when the last purge saw the same edge list; the groups above are already filled.
        if (inProgress_->outlinesPurgedFor == edgeList.value()) return;
        inProgress_->outlinesPurgedFor = edgeList.value();
    }

    // Cached keys are the connection keys of single axons and
    // "<source>_trunk_<n>" for trunk segments.
    QSet<QString> keys;
    keys.reserve(static_cast<qsizetype>(edges_.size()));
    OrderedMap<NodeKey, int> counts;
    for (const auto& edge : edges_) {
        keys.insert(edge->connectionKey());
        ++counts[edge->from];
    }

    // A source whose out-degree changed switches between single axons and a
    // trunk: everything cached under its key is stale. A source that lost all
    // its edges counts as a change too, so its trunk outlines do not linger.
    std::vector<QString> changed;
    for (const auto& [key, previous] : c.outgoingEdgeCounts) {
        const auto now = counts.find(key);
        // Example: source A going from 1 edge to 2 marks the prefix "A_", so every cached path key
        // of A, including "A_trunk_0", is dropped below.
        if ((now == counts.end() ? 0 : now->second) != previous) changed.push_back(key.text() + QLatin1Char('_'));
    }
    // Any change in out-degree also empties the whole text layout cache.
    if (!changed.empty()) c.textPainterCache.clear();
    // These counts become the baseline for the next frame's comparison.
    c.outgoingEdgeCounts = std::move(counts);

    // Besides those, the single-axon entries of edges that are gone.
    const auto stale = [&](const QString& key) {
        for (const QString& prefix : changed)
            if (key.startsWith(prefix)) return true;
        // Besides changed prefixes, a key is stale when it is not a current connection key and is
        // not a trunk segment key.
        return !keys.contains(key) && !key.contains(kTrunkSegmentMarker);
    };
    // Keys are collected first and erased afterwards, so no map is changed while it is being
    // iterated.
    std::vector<QString> gone;
    for (const auto& [key, path] : c.edgeHitPaths)
        if (stale(key)) gone.push_back(key);
    for (const auto& [key, path] : c.edgeCenterPaths)
        if (stale(key)) gone.push_back(key);
    for (const auto& [key, signature] : c.edgePathSignatures)
        if (stale(key)) gone.push_back(key);
    for (const QString& key : gone) {
        c.edgeHitPaths.erase(key);
        c.edgeCenterPaths.erase(key);
        c.edgePathSignatures.erase(key);
    }
}

// Selected nodes get a halo only when not playing, with radius width+3; annotated nodes get radius
// width/2+8. For a width of 40 that is 43 and 28. Sensory nodes and nodes whose value is -1 get
// none, and an absent value counts as 0.
void InfiniteCanvasEdgeRenderer::paintHalos(QPainter& painter) {
    auto& c = controller_;
    const QColor halo = QColor::fromRgba(axon::kHighlight);
    const auto wantsHalo = [](const InfiniteCanvasNode& node) {
        return node.value.value_or(0) != -1 && node.isSensory == 0;
    };
    if (!c.isPlaying) {
        for (const auto& node : c.selection()) {
            if (!node || !wantsHalo(*node)) continue;
            fillCircle(painter, node->center(), node->size.width() + 3.0, halo);
        }
    }
    if (c.annotationMode && !c.annotationHighlightKeys.empty()) {
        for (const auto& node : c.nodes) {
            if (!c.annotationHighlightKeys.count(node->id()) || !wantsHalo(*node)) continue;
            fillCircle(painter, node->center(), node->size.width() / 2.0 + 8.0, halo);
        }
    }
}

// Dereferences linkEnd; callers check that it is set before calling.
QPointF InfiniteCanvasEdgeRenderer::linkEndInCanvas() const { return controller_.toLocal(*controller_.linkEnd()); }

// Returns the mean of the target centres plus the dragged link's end when the link starts at this
// source. Example: targets (0,0) and (10,0) with a link end at (20,30) give (10,10). With neither
// targets nor link there is no aim.
std::optional<QPointF> InfiniteCanvasEdgeRenderer::axonAim(const NodeKey& sourceKey,
                                                           const std::vector<EdgePtr>& edges) const {
    const auto& c = controller_;
    QPointF sum(0, 0);
    int count = 0;
    for (const auto& edge : edges) {
        const NodePtr target = c.getNode(edge->to);
        if (!target) throw std::runtime_error("target node not found");
        sum += target->center();
        ++count;
    }
    if (c.linkStart == sourceKey && c.linkEnd()) {
        sum += linkEndInCanvas();
        ++count;
    }
    if (count == 0) return std::nullopt;
    return sum / count;
}

void InfiniteCanvasEdgeRenderer::setAxonDirections(const EdgeGroups& groups) {
    auto& c = controller_;
    const auto& neurons = *c.syntheticNeurons;
    // A failing source is logged and skipped; the others still get their direction.
    for (const auto& [sourceKey, edges] : groups) {
        try {
            const NodePtr source = c.getNode(sourceKey);
            if (!source) throw std::runtime_error("source node not found");
            const int index = findSyntheticNeuronIdx(sourceKey.text());
            // Sources without a synthetic neuron have no drawn axon to turn.
            if (index < 0 || static_cast<std::size_t>(index) >= neurons.size()) continue;
            const auto aim = axonAim(sourceKey, edges);
            if (!aim) continue;
            const QPointF centre = source->center();
            // An aim straight to the left gives atan2 = 180°; negative angles are shifted into [0,
            // 360).
            double angle = std::atan2(aim->y() - centre.y(), aim->x() - centre.x()) * 180.0 / M_PI;
            if (angle < 0) angle += 360.0;
            SyntheticNeuron& neuron = *neurons[static_cast<std::size_t>(index)];
            Neuron& geometry = neuron.newNeuron();
            if (geometry.axonAngle <= -1) geometry.initialAxonAngle = angle;
            geometry.axonAngle = angle;
            // The neuron's drawing is recalculated after each angle change so that the passes
            // paint the new axon.
            neuron.recalculate();
        } catch (const std::exception& error) {
            logEdgeLayerFailureOnce("neuron's axon direction", QString::fromUtf8(error.what()));
        }
    }
}

bool InfiniteCanvasEdgeRenderer::isHighlighted(const EdgePtr& edge) const {
    const auto& c = controller_;
    // Membership in selectedEdges counts on its own, while selectedEdge counts only when
    // isEdgeSelected is set; annotation highlights count only in annotation mode.
    return c.selectedEdges.count(edge) > 0 || (c.isEdgeSelected && c.selectedEdge == edge) ||
           (c.annotationMode && c.annotationHighlightEdges.count(edge) > 0);
}

// Item order: one halo item, then for each pass the trunks of sources with two or more edges,
// single axons for the rest, and output dendrites after passes 1 and 2. paintInSlices counts items
// the same way, so both must change together. The lambdas hold references into groups and edges_,
// so the items must run while those live.
std::vector<InfiniteCanvasEdgeRenderer::Item> InfiniteCanvasEdgeRenderer::passItems(const EdgeGroups& groups) {
    std::vector<Item> items;
    items.reserve(1 + 3 * (groups.size() + 1));
    items.push_back([this](QPainter& painter) { paintHalos(painter); });
    for (int pass = 0; pass < 3; ++pass) {
        // A named element rather than a structured binding: clang before 16
        // cannot capture a binding's names in a lambda.
        for (const auto& group : groups) {
            const auto& sourceKey = group.first;
            const auto& edges = group.second;
            if (edges.size() < 2) continue;
            items.push_back([this, pass, &sourceKey, &edges](QPainter& painter) {
                try {
                    paintTrunk(painter, sourceKey, edges, pass);
                } catch (const std::exception& error) {
                    logEdgeLayerFailureOnce("trunk", QString::fromUtf8(error.what()));
                }
            });
        }
        for (const auto& edge : edges_) {
            // Every edge of a source with two or more leaves through its trunk.
            const auto group = groups.find(edge->from);
            if (group != groups.end() && group->second.size() >= 2) continue;
            items.push_back([this, pass, &edge](QPainter& painter) {
                try {
                    paintSingleEdge(painter, edge, pass);
                } catch (const std::exception& error) {
                    logEdgeLayerFailureOnce("axon", QString::fromUtf8(error.what()));
                }
            });
        }
        if (pass != 0) items.push_back([this](QPainter& painter) { paintOutputDendrites(painter); });
    }
    return items;
}

void InfiniteCanvasEdgeRenderer::paintInSlices(QPainter& painter, const EdgeGroups& groups) {
    auto& c = controller_;
    auto& pending = *inProgress_;
    SynapseInteriors* const shown = interiors_;
    // Sends trunks, interiors and shapes to the pending buffers, so the shown state stays that of
    // the last finished picture while a new one builds.
    const auto gatherForPicture = [&] {
        interiors_ = &pending.interiors;
        trunks_ = &pending.trunks;
        shapes_ = pending.collectsShapes ? &pending.shapes : nullptr;
    };
    // A picture in slices takes up in this paint where the last one left
    // off: the same signature gives the same items in the same order. They
    // are made on the first item drawn; a frame shown from the picture needs none.
    std::optional<std::vector<Item>> items;
    std::size_t count = 1;
    for (int pass = 0; pass < 3; ++pass) {
        // Counted without building the items. Example: A with 3 edges and B with 1 gives 1 + 2 + 3
        // + 3 = 9 items.
        for (const auto& [sourceKey, edges] : groups) count += edges.size() >= 2 ? 1 : edges.size();
        if (pass != 0) ++count;
    }
    LayerRasterCache::Items slices;
    slices.count = count;
    slices.draw = [&](QPainter& canvas, std::size_t index) {
        if (!items) items = passItems(groups);
        if (index < items->size()) (*items)[index](canvas);
    };
    // Clears the pending buffers and records whether this picture collects shapes, at the start of
    // a new picture.
    slices.begin = [&] {
        pending.interiors.clear();
        pending.trunks.clear();
        pending.shapes.clear();
        pending.collectsShapes = c.collectSynapseShapes;
        gatherForPicture();
    };
    // On completion, the pending results replace what the flashes and the trunk map use.
    slices.finish = [&] {
        *shown = std::move(pending.interiors);
        c.trunkEdges = std::move(pending.trunks);
        if (pending.collectsShapes) c.synapseShapes = std::move(pending.shapes);
        pending.interiors.clear();
        pending.trunks.clear();
        pending.shapes.clear();
    };
    // A picture already under way continues in this paint, so its output must go to the pending
    // buffers before any slice draws.
    if (raster_->drawingInSlices()) gatherForPicture();
    // The budget holds for the whole layer: a frame that rewired draws less.
    const auto budget = count < slicesFromItems
                            ? std::chrono::nanoseconds::max()
                            : std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(sliceBudget) -
                                                                         std::chrono::nanoseconds(paintStart_.nsecsElapsed()));
    // Shapes to collect need the passes run again, unless the picture under
    // way collects them already.
    const bool redraw = c.collectSynapseShapes && !(raster_->drawingInSlices() && pending.collectsShapes);
    drawingInSlices_ = raster_->paintInSlices(painter, viewSize_, *layerSignature(), redraw, slices, budget);
    // The flashes go over the picture shown, with the ends it was drawn with.
    interiors_ = shown;
    trunks_ = &c.trunkEdges;
    shapes_ = nullptr;
}

// A lone axon has no trunk start or heading, so drawAxon works them out itself.
void InfiniteCanvasEdgeRenderer::paintSingleEdge(QPainter& painter, const EdgePtr& edge, int pass) {
    drawBranch(painter, edge, pass, std::nullopt, std::nullopt);
}

void InfiniteCanvasEdgeRenderer::drawBranch(QPainter& painter, const EdgePtr& edge, int pass,
                                            std::optional<QPointF> direction, std::optional<QPointF> start) {
    const NodePtr source = controller_.getNode(edge->from);
    const NodePtr target = controller_.getNode(edge->to);
    if (!source) throw std::runtime_error("source node not found");
    if (!target) throw std::runtime_error("target node not found");
    // The connection strength is halved for drawAxon, and passes 2 and 0 are passed as two flags,
    // so pass 1 sets neither. A missing node throws, and the item wrapper catches and logs it.
    drawAxon(*source, *target, findSyntheticNeuronIdx(edge->from.text()), findSyntheticNeuronIdx(edge->to.text()),
             painter, edge->connectionStrength / 2.0, source->isExcitatory, edge->label.value_or(QString()),
             showEdgeLabels, direction, start, edge->color, edge, pass == 2, pass == 0, isHighlighted(edge));
}

void InfiniteCanvasEdgeRenderer::paintOutputDendrites(QPainter& painter) {
    auto& c = controller_;
    // Only output neurons are drawn here. Nodes that are missing or still at offset (0,0) are
    // skipped, and each failing neuron is logged on its own.
    for (const auto& neuron : *c.syntheticNeurons) {
        if (!neuron || !neuron->isOutput) continue;
        try {
            const NodePtr node = c.getNode(neuron->node()->key);
            if (!node || node->offset == QPointF(0, 0)) continue;
            NeuronDrawing drawing;
            // The drawing is recalculated into local coordinates and painted after translating to
            // the node's offset.
            neuron->recalculate(&drawing);
            painter.save();
            painter.translate(node->offset);
            paintNeuronDrawing(painter, drawing);
            painter.restore();
        } catch (const std::exception& error) {
            logEdgeLayerFailureOnce("output neuron", QString::fromUtf8(error.what()));
        }
    }
}

void InfiniteCanvasEdgeRenderer::keepHitPath(const QString& key, const QPainterPath& centre, std::int64_t signature) {
    auto& c = controller_;
    const auto known = c.edgePathSignatures.find(key);
    // The rebuild is skipped only when the signature matches and the hit path still exists, since
    // the purge may have removed it in the meantime.
    if (known != c.edgePathSignatures.end() && known->second == signature && c.edgeHitPaths.contains(key)) return;
    // Made when a hit test first comes near it: most are not before the next edit.
    c.edgeHitPaths.insertMade(key, centre, axon::getOutlinePath, axon::kOutlineSquare / 2.0);
    c.edgeCenterPaths.insert(key, centre);
    c.edgePathSignatures[key] = signature;
}

// ---- Link preview ---------------------------------------------------------------

void InfiniteCanvasEdgeRenderer::paintLinkPreview(QPainter& painter, const QRectF&) {
    // Both ends are needed; if toLocal throws, the preview is left out for this paint.
    if (!linkStartPoint_ || !linkEndPoint_) return;
    QPointF end;
    try {
        end = controller_.toLocal(*linkEndPoint_);
    } catch (const std::exception&) {
        return;  // no usable view transform: nothing to aim at
    }
    drawEdge(painter, *linkStartPoint_, end);
}

void InfiniteCanvasEdgeRenderer::drawEdge(QPainter& canvas, QPointF start, QPointF end) {
    // A straight line stroked as an 8-px highlight under a 2-px black line, then capped with the
    // arrow head.
    QPainterPath path(start);
    path.lineTo(end);
    canvas.save();
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(QColor::fromRgba(axon::kHighlight), 8.0, Qt::SolidLine, Qt::RoundCap));
    canvas.drawPath(path);
    canvas.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap));
    canvas.drawPath(path);
    canvas.restore();
    drawArrow(canvas, start, path);
}

void InfiniteCanvasEdgeRenderer::drawArrow(QPainter& canvas, QPointF start, const QPainterPath& path) {
    const double total = path.length();
    // Needs more than 10 units of line; the negated comparison also rejects a NaN length.
    if (!(total > 10.0)) {
        qDebug().noquote() << "err edge renderer";
        qDebug().noquote() << QStringLiteral("the link is %1 long, too short for a head").arg(total);
        return;
    }
    // The head sits 10 units before the end, and its angle is taken from the start, which is the
    // line's own direction on a straight path.
    const QPointF head = path.pointAtPercent(path.percentAtLength(total - 10.0));
    const double a = std::atan2(head.y() - start.y(), head.x() - start.x());
    const QPointF u(std::cos(a), std::sin(a));
    const QPointF n1(std::cos(a + M_PI / 2), std::sin(a + M_PI / 2));
    const QPointF n2(std::cos(a - M_PI / 2), std::sin(a - M_PI / 2));
    const QColor outer = QColor::fromRgba(axon::kHighlight);
    canvas.save();
    // Excitatory: a triangle with one corner 9.6 back toward the start and two corners 6 ahead and
    // 7.2 to either side. Otherwise a circle of radius 8. Each is drawn as a wide highlight
    // stroke, a white fill, then a 2-px black outline.
    if (linkFromExcitatory_) {
        QPainterPath triangle(head - 9.6 * u);
        triangle.lineTo(head + 6.0 * u + 7.2 * n1);
        triangle.lineTo(head + 6.0 * u + 7.2 * n2);
        triangle.closeSubpath();
        canvas.strokePath(triangle, QPen(outer, 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        canvas.fillPath(triangle, Qt::white);
        canvas.strokePath(triangle, QPen(Qt::black, 2.0));
    } else {
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(outer, 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        canvas.drawEllipse(head, 9.5, 9.5);
        fillCircle(canvas, head, 8.0, Qt::white);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(Qt::black, 2.0));
        canvas.drawEllipse(head, 8.0, 8.0);
    }
    canvas.restore();
}

}  // namespace lv
