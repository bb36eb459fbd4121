/*
 * Tracks which canvas edge the phone live-tuning inspector is open on and mirrors that edge into
 * the canvas controller's selection and hover fields and into the synapse menu callback.
 * selectCanvasCandidate and showEdge open it only when the availability allows interaction and the
 * edge is on the canvas and accepted by the predicate; _stateFor then maps the availability kind
 * to a state. showEdge, close and setAvailability write the canvas through _synchronizeLegacy even
 * when the state does not change, but listeners are notified only on a real transition. A canvas
 * listener added in the constructor re-resolves the identity after each canvas change and closes
 * the inspector once its edge is gone, rewired or rejected; dispose or the destructor removes it.
 */
#include "app/features/live_tuning/live_synapse_inspector_controller.h"

#include <algorithm>
#include <stdexcept>

#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {

// Takes the end keys as they are now, so resolve can later reject this same edge object once its
// ends change; a null edge throws instead of giving an empty identity.
LiveSynapseEdgeIdentity LiveSynapseEdgeIdentity::fromEdge(const EdgePtr& edge) {
    if (!edge) throw std::invalid_argument("an edge identity needs an edge");
    return {edge, edge->from, edge->to};
}

// Linear scan that needs the same edge pointer and both stored end keys, e.g. an edge picked as A
// to B and rewired to A to C resolves to null.
EdgePtr LiveSynapseEdgeIdentity::resolve(const std::vector<EdgePtr>& edges) const {
    // Node keys compare by identity, so a rewired end never passes for the old one.
    for (const EdgePtr& candidate : edges)
        if (candidate == edge && candidate->from == fromKey && candidate->to == toKey) return candidate;
    return nullptr;
}

const PhoneLiveSynapseInspectorState& PhoneLiveSynapseInspectorState::closed() {
    // One shared static instance, so every closed() call returns the same object and state_ holds
    // copies of it.
    static const PhoneLiveSynapseInspectorState instance(Kind::closed, std::nullopt, LiveTuningAvailability::hidden());
    return instance;
}

PhoneLiveSynapseInspectorState PhoneLiveSynapseInspectorState::preparing(LiveSynapseEdgeIdentity identity) {
    return {Kind::preparing, std::move(identity), LiveTuningAvailability::starting()};
}

PhoneLiveSynapseInspectorState PhoneLiveSynapseInspectorState::editing(LiveSynapseEdgeIdentity identity,
                                                                       LiveTuningAvailability availability) {
    return {Kind::editing, std::move(identity), availability};
}

PhoneLiveSynapseInspectorState PhoneLiveSynapseInspectorState::suspendedEditing(LiveSynapseEdgeIdentity identity,
                                                                                LiveTuningAvailability availability) {
    return {Kind::suspendedEditing, std::move(identity), availability};
}

PhoneLiveSynapseInspectorState PhoneLiveSynapseInspectorState::robotLocked(LiveSynapseEdgeIdentity identity,
                                                                           LiveTuningAvailability availability) {
    return {Kind::robotLocked, std::move(identity), availability};
}

bool PhoneLiveSynapseInspectorSnapshot::canComposeCompactSurface() const {
    const auto& identity = state.identity();
    // Resolving against a one-edge list checks both that displayedEdge is the state's edge and
    // that its ends still match; a closed state or a null edge gives false.
    return displayedEdge && identity && identity->resolve({displayedEdge}) == displayedEdge;
}

PhoneLiveSynapseInspectorController::PhoneLiveSynapseInspectorController(
    std::shared_ptr<InfiniteCanvasController> canvas, EdgePredicate edgePredicate, SynapseMenuCallback synapseMenu)
    : canvas_(std::move(canvas)), edgePredicate_(std::move(edgePredicate)), synapseMenu_(std::move(synapseMenu)) {
    if (!canvas_) throw std::invalid_argument("the live synapse inspector needs a canvas controller");
    // The lambda captures this, so the listener has to be removed before the controller goes away,
    // which dispose or the destructor does.
    canvasListenerId_ = canvas_->addListener([this] { _validateDisplayedEdge(); });
}

PhoneLiveSynapseInspectorController::~PhoneLiveSynapseInspectorController() {
    // The canvas may outlive an inspector that was never disposed.
    if (canvasListenerId_ != 0) canvas_->removeListener(canvasListenerId_);
}

// Null when closed, or when the stored edge has left the canvas or was rewired.
EdgePtr PhoneLiveSynapseInspectorController::displayedEdge() const {
    const auto& identity = state_.identity();
    return identity ? identity->resolve(canvas_->edges) : nullptr;
}

bool PhoneLiveSynapseInspectorController::selectCanvasCandidate(bool robotConnected) {
    // The robot connection is folded into the last stored availability before anything opens.
    const LiveTuningAvailability availability = availability_.withRobotLock(robotConnected);
    if (!availability.interactionAvailable()) return close(CloseReason::pauseOrStop);
    if (const EdgePtr edge = _eligibleCanvasCandidate()) return showEdge(edge, availability);
    return close(CloseReason::emptyCanvas);
}

bool PhoneLiveSynapseInspectorController::showEdge(const EdgePtr& edge, const LiveTuningAvailability& availability) {
    if (!availability.interactionAvailable()) {
        close(CloseReason::pauseOrStop);
        return false;
    }
    // A missing predicate counts as rejection; a rejected edge closes the inspector rather than
    // leaving it on an earlier edge.
    if (!_contains(edge) || !edgePredicate_ || !edgePredicate_(edge)) return close(CloseReason::selectedEdgeDeleted);
    // Stored before the same-state check, so a later selectCanvasCandidate starts from this
    // availability even when nothing else changes.
    availability_ = availability;
    PhoneLiveSynapseInspectorState next = _stateFor(LiveSynapseEdgeIdentity::fromEdge(edge), availability);
    // Same kind, same edge object and equal availability: the canvas is resynchronised, but no
    // listener hears of it and the call returns false.
    if (_sameState(state_, next)) {
        _synchronizeLegacy(next);
        return false;
    }
    state_ = std::move(next);
    _synchronizeLegacy(state_);
    // Listeners run only after the canvas fields already show the new edge.
    _emitTransition();
    return true;
}

bool PhoneLiveSynapseInspectorController::close(CloseReason) {
    // Already closed: the canvas selection and card are still cleared, with no notification.
    if (!state_.isOpen()) {
        _synchronizeLegacy(PhoneLiveSynapseInspectorState::closed());
        return false;
    }
    state_ = PhoneLiveSynapseInspectorState::closed();
    _synchronizeLegacy(state_);
    _emitTransition();
    return true;
}

bool PhoneLiveSynapseInspectorController::setAvailability() {
    // Any availability other than hidden is reset to hidden and the inspector closes; when already
    // hidden, only the canvas is resynchronised.
    if (availability_ != LiveTuningAvailability::hidden()) {
        availability_ = LiveTuningAvailability::hidden();
        return close(CloseReason::featureDisabled);
    }
    _synchronizeLegacy(PhoneLiveSynapseInspectorState::closed());
    return false;
}

void PhoneLiveSynapseInspectorController::dispose() {
    // A second call does nothing.
    if (isDisposed()) return;
    if (canvasListenerId_ != 0) canvas_->removeListener(canvasListenerId_);
    canvasListenerId_ = 0;
    // An open inspector is closed and the canvas cleared without notifying listeners.
    if (state_.isOpen()) {
        state_ = PhoneLiveSynapseInspectorState::closed();
        _synchronizeLegacy(state_);
    }
    ChangeNotifier::dispose();
}

bool PhoneLiveSynapseInspectorController::_contains(const EdgePtr& edge) const {
    // Compares pointers, so only the very edge object on the canvas counts.
    return edge && std::find(canvas_->edges.begin(), canvas_->edges.end(), edge) != canvas_->edges.end();
}

EdgePtr PhoneLiveSynapseInspectorController::_eligibleCanvasCandidate() const {
    // hoveredEdge counts only while isEdgeHovered is set.
    const EdgePtr hovered = canvas_->isEdgeHovered ? canvas_->hoveredEdge : nullptr;
    if (!hovered || !_contains(hovered) || !edgePredicate_ || !edgePredicate_(hovered)) return nullptr;
    return hovered;
}

PhoneLiveSynapseInspectorState PhoneLiveSynapseInspectorController::_stateFor(
    const LiveSynapseEdgeIdentity& identity, const LiveTuningAvailability& availability) {
    using State = PhoneLiveSynapseInspectorState;
    // Only starting ignores the given availability and uses the starting one; hidden yields closed
    // even though an identity was given.
    switch (availability.kind) {
        case LiveTuningAvailabilityKind::hidden:
            return State::closed();
        case LiveTuningAvailabilityKind::starting:
            return State::preparing(identity);
        case LiveTuningAvailabilityKind::activeEditable:
            return State::editing(identity, availability);
        case LiveTuningAvailabilityKind::suspendedEditable:
            return State::suspendedEditing(identity, availability);
        case LiveTuningAvailabilityKind::robotLocked:
            return State::robotLocked(identity, availability);
    }
    // Reached only for a kind value outside the listed enumerators.
    return State::closed();
}

bool PhoneLiveSynapseInspectorController::_sameState(const PhoneLiveSynapseInspectorState& a,
                                                     const PhoneLiveSynapseInspectorState& b) {
    // Identity equality compares only the edge objects, not the stored end keys.
    return a.kind() == b.kind() && a.identity() == b.identity() && a.availability() == b.availability();
}

void PhoneLiveSynapseInspectorController::_synchronizeLegacy(const PhoneLiveSynapseInspectorState& state) {
    auto& c = *canvas_;
    // Resolving instead of using the stored edge keeps a removed or rewired edge out of the
    // selection.
    const EdgePtr edge = state.identity() ? state.identity()->resolve(c.edges) : nullptr;
    // Selection and hover both point at the shown edge, and selectedEdges holds that edge alone or
    // nothing.
    c.isEdgeSelected = edge != nullptr;
    c.selectedEdge = edge;
    c.hoveredEdge = edge;
    c.isEdgeHovered = edge != nullptr;
    c.selectedEdges.clear();
    if (edge) c.selectedEdges.insert(edge);
    // The menu callback gets true only while an edge is shown.
    if (synapseMenu_) synapseMenu_(edge != nullptr);
}

void PhoneLiveSynapseInspectorController::_emitTransition() {
    // After dispose, state still changes but nobody is told.
    if (!isDisposed()) notifyListeners();
}

void PhoneLiveSynapseInspectorController::_validateDisplayedEdge() {
    const auto& identity = state_.identity();
    if (!identity) return;
    const EdgePtr edge = identity->resolve(canvas_->edges);
    // Runs from inside the canvas notification; an edge removed, rewired or newly rejected by the
    // predicate closes the inspector.
    if (!edge || !edgePredicate_ || !edgePredicate_(edge)) close(CloseReason::selectedEdgeDeleted);
}

}  // namespace lv
