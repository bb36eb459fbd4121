/*
 * Holds the design canvas's model state and turns most changes to it into a listener notification.
 * Nodes, edges, selection sets, link-drawing state, the view transform and the page's maps are
 * fields. Most methods here change them and then call notifyListeners, which raises changeCount
 * before it calls the listeners. Node dragging goes through _scheduleNotify instead, which folds
 * many moves into one notification per frame. Adding a link, setting a weight and deleting nodes
 * all end by rebuilding the id-to-position index of synthetic neurons and setting
 * connectionsDirty, so readers of those caches know that edges or neurons changed.
 */
#include "canvas/presentation/state/infinite_canvas_controller.h"

#include <QDebug>
#include <cmath>
#include <limits>

#include "canvas/presentation/state/visual_target_contract.h"
#include "core/foundation/app_log.h"
#include "core/foundation/whole_number.h"

namespace lv {
namespace {

// Like std::min/max, but a NaN on either side wins, as it does for the
// scene box the view sizes from these bounds.
double nanMin(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::numeric_limits<double>::quiet_NaN() : std::min(a, b); }
// CanvasBounds starts at zero on every side, so the origin is always inside the result.
double nanMax(double a, double b) { return (std::isnan(a) || std::isnan(b)) ? std::numeric_limits<double>::quiet_NaN() : std::max(a, b); }

}  // namespace

// The parameters shadow the members of the same name, so each conditional tests and moves the
// argument. A null argument is replaced by a fresh empty container, which lets later code
// dereference syntheticNeurons, connections and neuronTypes without a null check.
InfiniteCanvasController::InfiniteCanvasController(std::shared_ptr<NeuronTypeMap> neuronTypes,
                                                   const std::vector<NodePtr>& initialNodes, OnLink onLink,
                                                   OnDelete onDelete, std::shared_ptr<ConnectionList> connections,
                                                   std::shared_ptr<SyntheticNeuronList> syntheticNeurons)
    : syntheticNeurons(syntheticNeurons ? std::move(syntheticNeurons) : std::make_shared<SyntheticNeuronList>()),
      connections(connections ? std::move(connections) : std::make_shared<ConnectionList>()),
      neuronTypes(neuronTypes ? std::move(neuronTypes) : std::make_shared<NeuronTypeMap>()),
      onDelete(std::move(onDelete)),
      onLink(std::move(onLink)) {
    // Nodes are copied in without a notification, because no listener can be registered yet.
    _rebuildSyntheticNeuronIndex();
    for (const auto& node : initialNodes) nodes.push_back(node);
}

// Destroying alive_ expires the weak_ptr held by any pending frame callback, so that callback
// returns without touching this object.
InfiniteCanvasController::~InfiniteCanvasController() = default;

// ---- Notification -----------------------------------------------------------

void InfiniteCanvasController::notifyListeners() {
    // The count is raised first, so a listener that reads changeCount sees the notification it is
    // handling.
    ++changeCount_;
    listeners_.notify();
}

void InfiniteCanvasController::_scheduleNotify() {
    // Repeated calls before the frame runs collapse into one pending callback.
    if (notifyScheduled_) return;
    notifyScheduled_ = true;
    // The callback captures a raw this, so it checks this weak copy of alive_ before it uses any
    // member.
    std::weak_ptr<int> alive = alive_;
    auto onFrame = [this, alive] {
        if (alive.expired()) return;  // the controller went away before the frame
        // The flag is cleared before notifying, so a listener that schedules again gets a new
        // frame instead of being dropped.
        notifyScheduled_ = false;
        notifyListeners();
    };
    if (frames_) {
        frames_->postFrame(std::move(onFrame));
    } else {
        // When no factory was set, the process-wide system timers are used.
        TimerFactory& timers = timers_ ? *timers_ : TimerFactory::system();
        frameTimer_ = timers.singleShot(0, std::move(onFrame));
    }
}

// ---- Nodes and look-up -------------------------------------------------------

void InfiniteCanvasController::add(NodePtr node) {
    // Appending keeps node order stable, and that order settles ties in the node hit test and
    // picks firstSelectedNode.
    nodes.push_back(std::move(node));
    notifyListeners();
}

int InfiniteCanvasController::syntheticNeuronIndexForId(const QString& keyText) const {
    const auto it = syntheticNeuronIndex.find(keyText);
    // Returns -1 when no neuron is indexed under that text.
    return it == syntheticNeuronIndex.end() ? -1 : it->second;
}

void InfiniteCanvasController::deselect(const NodeKey& key) {
    // Only the node selection and its drag origin change; hover and edge selection stay as they
    // are.
    selectedKeys.erase(key);
    dragOrigins.erase(key);
    notifyListeners();
}

// Example: one node at offset (50, 60) with size 20 by 10 gives left 0, top 0, right 70, bottom
// 70, because the bounds start at zero. With no nodes every side stays 0.
CanvasBounds InfiniteCanvasController::getMaxSize() const {
    CanvasBounds bounds;
    for (const auto& node : nodes) {
        bounds.left = nanMin(bounds.left, node->offset.x());
        bounds.top = nanMin(bounds.top, node->offset.y());
        bounds.right = nanMax(bounds.right, node->offset.x() + node->size.width());
        bounds.bottom = nanMax(bounds.bottom, node->offset.y() + node->size.height());
    }
    return bounds;
}

// ---- Links -----------------------------------------------------------------------

bool InfiniteCanvasController::keyIn(const std::optional<std::vector<NodeKey>>& list, const NodeKey& key) const {
    // An absent list blocks nothing.
    if (!list) return false;
    return std::find(list->begin(), list->end(), key) != list->end();
}

void InfiniteCanvasController::addLink(const NodeKey& from, const NodeKey& to) {
    if (nodes.empty()) return;
    // The first node in the list is taken as the tail handle.
    const NodeKey& tailKey = nodes[0]->key;
    // This path leaves edges and selection untouched and sends no notification.
    if (from == tailKey || to == tailKey) {
        // Dropping the link on (or from) the tail handle just ends the gesture.
        linkStart.reset();
        return;
    }

    // Only a link in the same direction counts as a duplicate; the reverse direction is allowed
    // and is bowed apart below.
    const bool duplicate = std::any_of(edges.begin(), edges.end(),
                                       [&](const EdgePtr& e) { return e->from == from && e->to == to; });
    // A link is refused when it is a self-loop, its target or source is on a blocklist, or it
    // already exists. A refused link still clears selection and hover below.
    const bool refused = from == to || keyIn(linkTargetBlocklist, to) || keyIn(linkSourceBlocklist, from) || duplicate;
    if (!refused) {
        auto edge = std::make_shared<InfiniteCanvasEdge>(from, to);
        const auto reverse = std::find_if(edges.begin(), edges.end(),
                                          [&](const EdgePtr& e) { return e->from == to && e->to == from; });
        // Example: with A to B already present, adding B to A sets A to B's curvature to 1 and the
        // new edge's to -1.
        if (reverse != edges.end()) {
            // Two edges between the same nodes bow apart so both stay visible.
            (*reverse)->curvature = 1;
            edge->curvature = -1;
        }
        edges.push_back(edge);
        for (const auto& node : nodes) {
            if (node->key != from) continue;
            qDebug().noquote() << "edge.isExcitatory";
            qDebug().noquote() << node->isExcitatory;
        }
        // The page hears only of links that were actually added.
        if (onLink) onLink(from, to);
    }

    // Both hover and selection are cleared. Each deselectAll notifies on its own, so one addLink
    // sends three notifications.
    deselectAll(true);
    deselectAll();
    selectedEdges.clear();
    rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    notifyListeners();
}

void InfiniteCanvasController::setLinkEnd(std::optional<QPointF> point) {
    // Exact comparison: the axon turns and listeners hear only of real moves.
    const bool same = (!point && !linkEnd_) ||
                      (point && linkEnd_ && point->x() == linkEnd_->x() && point->y() == linkEnd_->y());
    if (same) return;
    linkEnd_ = point;
    // The axon is re-aimed only while a link is being drawn and a pointer position exists.
    if (linkStart && linkEnd_) _updateDragRotation();
    notifyListeners();
}

// ---- Transform and zoom ------------------------------------------------------------

QPointF InfiniteCanvasController::toLocal(QPointF viewportPoint) const {
    return matrix().inverted().transformPoint(viewportPoint);
}

void InfiniteCanvasController::pan(QPointF offset) {
    // This goes through the observable transform, so the transform's own listeners hear of the pan
    // as well as the controller's.
    transform_.setValue(matrix().translated(offset.x(), offset.y()));
    notifyListeners();
}

Matrix4 InfiniteCanvasController::zoomReset() {
    // This sends no controller notification. scale_ is a separate value and keeps whatever
    // setScale last stored, while getScale reads element 0 of the matrix.
    transform_.setValue(Matrix4::identity());
    return transform_.value();
}

void InfiniteCanvasController::setScale(double value) {
    // The value is not clamped to minScale or maxScale here.
    if (value == scale_) return;  // a NaN never equals, so it always notifies
    scale_ = value;
    notifyListeners();
}

// ---- Key and pointer state ------------------------------------------------------------

void InfiniteCanvasController::setNotifyingFlag(bool& flag, bool value) {
    // A listener hears only of a real change, not of a repeated key or button event.
    if (value == flag) return;
    flag = value;
    notifyListeners();
}

void InfiniteCanvasController::setMouseDown(bool value) { setNotifyingFlag(mouseDown_, value); }
void InfiniteCanvasController::setSpacePressed(bool value) { setNotifyingFlag(spacePressed_, value); }
void InfiniteCanvasController::setControlPressed(bool value) { setNotifyingFlag(controlPressed_, value); }

// ---- Page data copies and overlays -------------------------------------------------------

void InfiniteCanvasController::setSynapticWeight(double weight) {
    if (!std::isfinite(weight)) {
        // Its label is the weight truncated to a whole number, which a NaN or an
        // infinity has not: keep the edge as it is rather than write nonsense.
        AppLog::w(QStringLiteral("Canvas: ignored a non-finite synaptic weight (%1).").arg(weight));
        return;
    }
    // Example: 2.7 and -2.7 truncate to 2 and -2 before they are formatted, while
    // connectionStrength keeps the full value.
    const QString label = wholeNumberText(std::trunc(weight));
    const auto write = [&](const EdgePtr& edge) {
        edge->connectionStrength = weight;
        edge->label = label;
    };
    // A multi-edge selection, such as one from a trunk hit, takes precedence over the single
    // selectedEdge.
    if (!selectedEdges.empty()) {
        for (const auto& edge : selectedEdges) write(edge);
    } else if (isEdgeSelected && selectedEdge) {
        write(selectedEdge);
    }
    // The index is rebuilt and listeners are told even when no edge was selected.
    rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    notifyListeners();
}

void InfiniteCanvasController::clearAnnotationHighlights() {
    // No notification is sent; the caller repaints when it needs to.
    annotationHighlightKeys.clear();
    annotationHighlightEdges.clear();
}

// ---- Visual-target contract ------------------------------------------------------------------

void InfiniteCanvasController::setVisualTargetContract(const OrderedMap<QString, QString>& icons,
                                                       const QStringList& labels) {
    visualTargetLabels_ = labels;
    visualTargetIcons_ = icons;
    notifyListeners();
}

std::optional<int> InfiniteCanvasController::visualTargetIndexAt(const QVariant& value) const {
    // The index is checked against the current number of labels, so a contract with fewer labels
    // can turn a stored index invalid.
    return validatedVisualTargetIndex(value, visualTargetLabels_.size());
}

std::optional<QString> InfiniteCanvasController::visualTargetLabelAt(const QVariant& value) const {
    return visualTargetLabelAtIndex(visualTargetLabels_, value);
}

std::optional<QString> InfiniteCanvasController::visualTargetIconAt(const QVariant& value) const {
    // The icon is found in two steps, index to label and then label to icon, so a missing label or
    // an unmapped label both give nullopt.
    const auto label = visualTargetLabelAt(value);
    if (!label) return std::nullopt;
    const auto it = visualTargetIcons_.find(*label);
    if (it == visualTargetIcons_.end()) return std::nullopt;
    return it->second;
}

OrderedMap<QString, int> InfiniteCanvasController::sanitizedVisualTargetIndices(const CanvasValueMap& map) const {
    return sanitizedVisualTargetIndexMap(map, visualTargetLabels_.size());
}

// ---- Index of drawn neurons -------------------------------------------------------------------

void InfiniteCanvasController::_rebuildSyntheticNeuronIndex() {
    // The index maps each neuron's node id text to that neuron's position in syntheticNeurons, so
    // it must be rebuilt whenever that list or its nodes change.
    syntheticNeuronIndex.clear();
    const auto& list = *syntheticNeurons;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i] || !list[i]->hasNode()) continue;  // a neuron without a node has no key text to file it under
        syntheticNeuronIndex.try_emplace(list[i]->node()->id(), static_cast<int>(i));  // the first occurrence wins
    }
}

void InfiniteCanvasController::rebuildSyntheticNeuronIndexAndMarkConnectionsDirty() {
    _rebuildSyntheticNeuronIndex();
    // The flag tells whoever reads it that the connection caches are out of date.
    connectionsDirty = true;
}

}  // namespace lv
