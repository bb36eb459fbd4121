// Hit-testing, selection and dragging of InfiniteCanvasController.
#include <QPainterPath>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "canvas/domain/model/neuron_math.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

// Keys of trunk hit paths carry this marker followed by a segment number. Example: a key ending in
// "_trunk_3" names segment 3.
const QString kTrunkMarker = QStringLiteral("_trunk_");
// Cap on the total number of samples over all contours of one path; past it the centerline test
// answers false.
constexpr double kMaxCenterlineSamples = 32768;

// These words are matched as substrings of the upper-cased label, so any label that contains one
// of them counts.
const QStringList& actuatorWords() {
    static const QStringList words{QStringLiteral("SPEAKER"), QStringLiteral("LED"), QStringLiteral("MIC"),
                                   QStringLiteral("CAMERA"), QStringLiteral("MOTOR")};
    return words;
}

double distance(QPointF a, QPointF b) { return euclideanDistance(a.x(), a.y(), b.x(), b.y()); }

bool isFinite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// One sub-path per moveTo, so each contour is measured along its own length.
std::vector<QPainterPath> contoursOf(const QPainterPath& path) {
    std::vector<QPainterPath> contours;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Elements before the first moveTo still start a contour at their own point.
        if (e.isMoveTo() || contours.empty()) {
            contours.emplace_back(QPointF(e.x, e.y));
            if (e.isMoveTo()) continue;
        }
        QPainterPath& current = contours.back();
        if (e.isLineTo()) {
            current.lineTo(e.x, e.y);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const auto c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            current.cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
            i += 2;
        }
    }
    return contours;
}

QPointF positionAt(const QPainterPath& contour, double length, double at) {
    // A non-positive position or an empty contour gives the contour's start point; positions past
    // the end are clamped to the end.
    if (at <= 0.0 || length <= 0.0) {
        const auto first = contour.elementAt(0);
        return {first.x, first.y};
    }
    return contour.pointAtPercent(contour.percentAtLength(std::min(at, length)));
}

}  // namespace

// ---- Selection state ----------------------------------------------------------

std::vector<NodePtr> InfiniteCanvasController::selection() const {
    // Results follow node order, not selection order, and keys that no longer name a node are left
    // out.
    std::vector<NodePtr> selected;
    for (const auto& node : nodes)
        if (selectedKeys.count(node->key)) selected.push_back(node);
    return selected;
}

NodePtr InfiniteCanvasController::firstSelectedNode() const {
    for (const auto& node : nodes)
        if (selectedKeys.count(node->key)) return node;
    return nullptr;
}

void InfiniteCanvasController::setSelection(const OrderedSet<NodeKey>& keys, bool hover) {
    // Hover replaces only hoveredKeys. A real selection also snapshots the drag origins that
    // moveSelection adds its delta to.
    if (hover) {
        hoveredKeys = keys;
    } else {
        selectedKeys = keys;
        _cacheSelectedOrigins();
    }
    notifyListeners();
}

void InfiniteCanvasController::deselectAll(bool hover) {
    if (hover) {
        hoveredKeys.clear();
    } else {
        // A real deselection also drops the edge selection, but the hovered edge stays.
        selectedKeys.clear();
        dragOrigins.clear();
        isEdgeSelected = false;
        selectedEdge = nullptr;
        selectedEdges.clear();
    }
    notifyListeners();
}

void InfiniteCanvasController::_cacheSelectedOrigins() {
    // Origins are the offsets when the selection was made, so every move in a gesture is applied
    // from the same start and deltas do not pile up.
    dragOrigins.clear();
    for (const auto& key : selectedKeys)
        if (const auto node = nodes.find(key)) dragOrigins.insert_or_assign(key, node->offset);
}

void InfiniteCanvasController::clearEdgeState() {
    // Hover is cleared along with selection; annotation-mode hits use this so that toggling a
    // highlight leaves nothing selected.
    isEdgeSelected = false;
    selectedEdge = nullptr;
    selectedEdges.clear();
    isEdgeHovered = false;
    hoveredEdge = nullptr;
}

// ---- Hit-testing ------------------------------------------------------------------

std::optional<QPointF> InfiniteCanvasController::_selectionScenePoint(QPointF viewportPoint) const {
    // Each check gives nullopt instead of a NaN or infinite scene point, so checkSelection can
    // return before it changes any state. The axis test is written as !(axis > 0.0) so that a NaN
    // also fails.
    if (!isFinite(viewportPoint)) return std::nullopt;
    const Matrix4& m = matrix();
    if (!m.isFinite()) return std::nullopt;
    const double det = m.determinant();
    if (!std::isfinite(det) || det == 0.0) return std::nullopt;
    const double axis = m.maxScaleOnAxis();
    if (!std::isfinite(axis) || !(axis > 0.0)) return std::nullopt;
    QPointF scene;
    try {
        // The checks above should make this succeed; the catch covers an inversion that throws
        // anyway.
        scene = m.inverted().transformPoint(viewportPoint);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (!isFinite(scene)) return std::nullopt;
    return scene;
}

OrderedSet<NodeKey> InfiniteCanvasController::outputNodeKeys() const {
    OrderedSet<NodeKey> keys;
    for (const auto& neuron : *syntheticNeurons)
        if (neuron && neuron->isOutput && neuron->hasNode()) keys.insert(neuron->node()->key);
    return keys;
}

bool InfiniteCanvasController::isSensorOrActuatorTarget(const NodePtr& target) const {
    // A node whose isSensory equals 1 counts without a label check.
    if (target->isSensory == 1) return true;
    const QString label = target->label.value_or(QString()).toUpper();
    for (const auto& word : actuatorWords())
        if (label.contains(word)) return true;
    return false;
}

void InfiniteCanvasController::checkSelection(QPointF point, bool hover, std::optional<PointerDeviceKind> kind) {
    const auto scene = _selectionScenePoint(point);
    // A point that cannot be mapped into the scene leaves hover and selection exactly as they
    // were.
    if (!scene) return;
    const bool touchFallback = kind == PointerDeviceKind::touch && !isPlaying && !annotationMode;
    if (isPlaying) return;
    if (!selectionEnabled) {
        deselectAll(true);
        deselectAll();
        return;
    }

    // Remember which node was selected before this hit test changes anything.
    selectedNode = selectedKeys.empty() ? nullptr : nodes.find(*std::prev(selectedKeys.end()));

    const double s = getScale();
    bool useCenterLines = false;
    if (touchFallback) {
        // Centerline tests are used only for a touch that no stored hit path contains, giving a
        // finger a wider band around edges.
        useCenterLines = !edgeHitPaths.anyHolds(*scene);
    }

    // Node test: nearest node within reach wins, the earlier one on a tie.
    const auto outputs = outputNodeKeys();
    const bool widened = linkStart.has_value() || controlPressed_ || pinDragMode;
    NodePtr winner;
    double winnerDistance = std::numeric_limits<double>::infinity();
    for (const auto& node : nodes) {
        if (isHiddenFromPointer && isHiddenFromPointer(node)) continue;
        // Example: a node 40 wide at scale 2 reaches 20 + 10 / 2 = 25 scene units. The same node
        // when selected, with a link being drawn and hovered, at scale 1 reaches 30 + 30 = 60.
        double reach = node->size.width() / 2.0;
        if (selectedKeys.count(node->key)) reach *= 1.5;
        if (widened)
            reach += (hoveredKeys.count(node->key) ? 30.0 : 15.0) / s;
        else
            reach += 10.0 / s;
        const double d = distance(*scene, node->center());
        // Written as !(d <= reach) so a NaN distance also misses.
        if (!(d <= reach) || outputs.count(node->key)) continue;
        // The strict comparison keeps the earlier node when two are equally close.
        if (!winner || d < winnerDistance) {
            winner = node;
            winnerDistance = d;
        }
    }

    // A real click starts with no edge hovered or selected; a hover pass leaves the click's edge
    // state alone.
    if (!hover) {
        hoveredEdge = nullptr;
        isEdgeHovered = false;
        selectedEdge = nullptr;
        isEdgeSelected = false;
    }

    if (winner) {
        selectedEdge = nullptr;
        hoveredEdge = nullptr;
        isEdgeSelected = false;
        selectedEdges.clear();
    } else if (!linkStart && !controlPressed_) {
        // A source's trunk answers the same for every one of its edges, so a
        // miss is remembered instead of testing the same segments again.
        std::unordered_set<NodeKey> trunkMissed;
        for (const auto& edge : edges) {
            const auto source = nodes.find(edge->from);
            const auto target = nodes.find(edge->to);
            // Edges whose end nodes no longer exist cannot be hit.
            if (!source || !target) continue;

            // Sources for which isSensorNode answers true have no trunk test.
            const bool testTrunk = !(isSensorNode && isSensorNode(source));
            if (testTrunk && !trunkMissed.count(source->key)) {
                bool hit = false;
                for (const QString& trunkKey : edgeHitPaths.trunkKeys(source->id())) {
                    if (edgeHitPaths.holds(trunkKey, *scene) ||
                        (useCenterLines && _touchHitsCenterline(trunkKey, *scene, s))) {
                        applyTrunkHit(trunkKey, source);
                        hit = true;
                        break;
                    }
                }
                // The first hit ends the whole loop, and a trunk is tested before the edge's own
                // path.
                if (hit) break;
                trunkMissed.insert(source->key);
            }

            const QString ownKey = edge->connectionKey();
            if (edgeHitPaths.contains(ownKey)) {
                if (edgeHitPaths.holds(ownKey, *scene) || (useCenterLines && _touchHitsCenterline(ownKey, *scene, s))) {
                    applyEdgeHit(edge);
                    break;
                }
            }
            // Each edge that misses clears the hover flag, so after a full miss no edge is
            // hovered.
            isEdgeHovered = false;
        }
    }

    // A node wins whenever one was found, because the edge loop is skipped in that case.
    if (winner && !isEdgeSelected) {
        setSelection(OrderedSet<NodeKey>{winner->key}, hover);
        return;
    }
    // Covers both a plain miss and an annotation-mode edge hit, which clears the edge state after
    // toggling its highlight.
    if (!isEdgeSelected) {
        deselectAll(hover);
        return;
    }
    // An edge hit drops the node hover or node selection, depending on the pass.
    if (hover) {
        hoveredKeys.clear();
    } else {
        selectedKeys.clear();
        dragOrigins.clear();
    }
    notifyListeners();
}

void InfiniteCanvasController::applyTrunkHit(const QString& trunkKey, const NodePtr& source) {
    bool parsed = false;
    // The number after the last marker is the segment. Text that does not parse falls back to
    // segment 0.
    int segment = trunkKey.mid(trunkKey.lastIndexOf(kTrunkMarker) + kTrunkMarker.size()).toInt(&parsed);
    if (!parsed) segment = 0;
    const auto list = trunkEdges.find(source->id() + QStringLiteral("_trunk"));
    // A missing trunk list or a segment out of its range changes nothing. checkSelection still
    // stops its edge loop and then deselects, because isEdgeSelected stays false.
    if (list == trunkEdges.end() || segment < 0 || static_cast<std::size_t>(segment) >= list->second.size()) return;
    const std::vector<EdgePtr>& trunk = list->second;

    isEdgeSelected = true;
    selectedEdges.clear();
    // A trunk segment carries every edge from it onwards; the neuron ones are picked.
    std::vector<EdgePtr> neuronEdges;
    // Example: for a trunk of four edges, segment 2 considers edges 2 and 3. Edges into sensor or
    // actuator nodes are dropped, while an edge whose target is missing is kept.
    for (std::size_t i = static_cast<std::size_t>(segment); i < trunk.size(); ++i) {
        const auto target = nodes.find(trunk[i]->to);
        if (!target || !isSensorOrActuatorTarget(target)) neuronEdges.push_back(trunk[i]);
    }
    if (neuronEdges.empty()) {
        // When every edge from the segment leads to a sensor or actuator, the segment's own edge
        // is selected and selectedEdges stays empty.
        selectedEdge = trunk[static_cast<std::size_t>(segment)];
    } else {
        selectedEdge = neuronEdges.front();
        for (const auto& edge : neuronEdges) selectedEdges.insert(edge);
    }
    hoveredEdge = selectedEdge;
    isEdgeHovered = selectedEdge != nullptr;
    selectedKeys.clear();
    selectedNode = nullptr;

    if (annotationMode && annotationEditing && !neuronEdges.empty()) {
        // The edges toggle as a group: if all are already highlighted, all are removed, otherwise
        // all are added.
        const bool allHighlighted = std::all_of(neuronEdges.begin(), neuronEdges.end(),
                                                [&](const EdgePtr& e) { return annotationHighlightEdges.count(e) > 0; });
        for (const auto& edge : neuronEdges) {
            if (allHighlighted)
                annotationHighlightEdges.erase(edge);
            else
                annotationHighlightEdges.insert(edge);
        }
        clearEdgeState();
    } else if (annotationMode) {
        clearEdgeState();
    }
}

void InfiniteCanvasController::applyEdgeHit(const EdgePtr& edge) {
    hoveredEdge = edge;
    isEdgeHovered = true;
    isEdgeSelected = true;
    selectedEdge = edge;
    selectedEdges.clear();
    selectedEdges.insert(edge);
    selectedKeys.clear();
    selectedNode = nullptr;
    if (annotationMode) {
        if (annotationEditing) {
            // erase returns zero when the edge was not highlighted, so this one line turns its
            // highlight on or off.
            if (!annotationHighlightEdges.erase(edge)) annotationHighlightEdges.insert(edge);
        }
        clearEdgeState();
    }
}

bool InfiniteCanvasController::_touchHitsCenterline(const QString& key, QPointF scenePoint, double s) const {
    const QPainterPath* path = edgeCenterPaths.find(key);
    if (!path || !std::isfinite(s) || !(s > 0.0) || !isFinite(scenePoint)) return false;
    // Reach and step are fixed in viewport pixels, 22 and 0.5, and divided by the scale to get
    // scene units. Example: at scale 2 the reach is 11 and the step 0.25, so a contour 100 long is
    // sampled at 400 points.
    const double reach = 22.0 / s;
    const double step = 0.5 / s;
    if (!std::isfinite(reach) || !(reach > 0.0) || !std::isfinite(step) || !(step > 0.0)) return false;

    const QRectF box = path->controlPointRect();
    if (!std::isfinite(box.left()) || !std::isfinite(box.top()) || !std::isfinite(box.right()) ||
        !std::isfinite(box.bottom()))
        return false;
    // Half-open box: the grown left and top edges are inside, right and bottom outside.
    const double x = scenePoint.x(), y = scenePoint.y();
    // A point outside the grown control box cannot be within reach of the path, so sampling is
    // skipped.
    if (!(x >= box.left() - reach && x < box.right() + reach && y >= box.top() - reach && y < box.bottom() + reach))
        return false;

    double samples = 0.0;
    for (const QPainterPath& contour : contoursOf(*path)) {
        const double length = contour.length();
        if (!std::isfinite(length) || length < 0.0) return false;
        if (contour.elementCount() == 0) continue;
        // A contour of zero length is tested as its single start point.
        if (length == 0.0) {
            if (distance(scenePoint, positionAt(contour, 0.0, 0.0)) <= reach) return true;
            continue;
        }
        const double count = std::ceil(length / step);
        if (!(count > 0.0)) return false;
        samples += count;
        // The count adds up over all contours of the path, so many short contours also hit the
        // cap.
        if (samples > kMaxCenterlineSamples) return false;
        const int n = static_cast<int>(count);

        QPointF previous = positionAt(contour, length, 0.0);
        if (distance(scenePoint, previous) <= reach) return true;
        for (int i = 1; i <= n; ++i) {
            // Samples are spread evenly over the length, and each chord between neighbouring
            // samples is tested, not only the sample points.
            const QPointF current = positionAt(contour, length, i * length / n);
            if (_distanceToSegment(scenePoint, previous, current) <= reach) return true;
            previous = current;
        }
    }
    return false;
}

double InfiniteCanvasController::_distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double q = d.x() * d.x() + d.y() * d.y();
    QPointF foot = a;
    if (q != 0.0) {
        // The projection of p onto the line is clamped to the segment. Example: p (5, 5), a (0,
        // 0), b (10, 0) gives t 0.5, foot (5, 0) and distance 5. A segment of zero length measures
        // to a.
        const double t = std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / q, 0.0, 1.0);
        foot = a + t * d;
    }
    return distance(p, foot);
}

// ---- Dragging, deleting, link rotation ---------------------------------------------------

void InfiniteCanvasController::moveSelection(QPointF focalPoint) {
    if (nodeMoveLocked || selectedKeys.empty()) return;
    QPointF delta;
    try {
        // Without a gestureStart, the scene point of the pointer itself is used as the delta.
        delta = gestureStart ? toLocal(focalPoint) - toLocal(*gestureStart) : toLocal(focalPoint);
    } catch (const std::invalid_argument&) {
        return;  // a collapsed view maps no pointer into the scene: nothing can follow it
    }
    for (const auto& key : selectedKeys) {
        const auto node = nodes.find(key);
        const auto origin = dragOrigins.find(key);
        if (!node || origin == dragOrigins.end()) continue;
        std::optional<QPointF> proposed = origin->second + delta;
        // The constraint may replace the proposed offset, or return nullopt to keep the node where
        // it is.
        if (moveConstraint) proposed = moveConstraint(node, *proposed);
        // A node with allowMove false stays put while the rest of the selection moves.
        if (proposed && node->allowMove) node->offset = *proposed;
    }
    // Listeners hear at most once per frame, while the flag tells readers that synapse shapes must
    // be gathered again.
    synapseShapesStale = true;
    _scheduleNotify();
}

void InfiniteCanvasController::deleteSelection() {
    // The keys are copied first so that removal does not depend on iterating selectedKeys.
    const std::vector<NodeKey> removed(selectedKeys.begin(), selectedKeys.end());
    for (const auto& key : removed)
        if (nodes.eraseFirst(key)) dragOrigins.erase(key);
    const std::unordered_set<NodeKey> gone(removed.begin(), removed.end());
    // Edges touching any selected key are dropped, even when that key named no node.
    std::erase_if(edges, [&](const EdgePtr& e) { return gone.count(e->from) || gone.count(e->to); });
    rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    notifyListeners();
}

void InfiniteCanvasController::_updateDragRotation() {
    if (!linkStart || !linkEnd_) return;
    SyntheticNeuronPtr neuron;
    // The first synthetic neuron whose node carries the link's start key is used.
    for (const auto& candidate : *syntheticNeurons)
        if (candidate && candidate->hasNode() && candidate->node()->key == *linkStart) {
            neuron = candidate;
            break;
        }
    if (!neuron || !neuron->hasGeometry()) return;

    QPointF sum;
    try {
        sum = toLocal(*linkEnd_);
    } catch (const std::invalid_argument&) {
        return;
    }
    // The pointer's scene point counts once, alongside the centre of each existing target.
    // Example: pointer at (10, 0) and one target at (30, 0) give a mean of (20, 0).
    int count = 1;
    for (const auto& edge : edges) {
        if (edge->from != *linkStart) continue;
        const auto target = nodes.find(edge->to);
        if (!target) return;  // a dangling edge: leave the axon where it is
        sum += target->center();
        ++count;
    }
    Neuron& geometry = neuron->newNeuron();
    const QPointF mean = sum / count;
    const double angle = directionDeg(geometry.x, geometry.y, mean.x(), mean.y());
    // When axonAngle is -1 or less, initialAxonAngle is written as well.
    if (geometry.axonAngle > -1) {
        geometry.axonAngle = angle;
    } else {
        geometry.axonAngle = angle;
        geometry.initialAxonAngle = angle;
    }
}

}  // namespace lv
