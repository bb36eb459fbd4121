#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/state/change_notifier.h"
#include "app/features/live_tuning/live_tuning_availability.h"
#include "canvas/domain/model/infinite_canvas_edge.h"

namespace lv {

class InfiniteCanvasController;

// One canvas edge as it was when the inspector picked it: the edge object and
// its two end keys then. An edge whose ends were rewired is no longer the one
// that was being tuned, even though it is the same object.
struct LiveSynapseEdgeIdentity {
    EdgePtr edge;
    NodeKey fromKey;
    NodeKey toKey;

    // `edge` must not be null.
    static LiveSynapseEdgeIdentity fromEdge(const EdgePtr& edge);
    // The named edge while it is still in `edges` with the same ends; else null.
    EdgePtr resolve(const std::vector<EdgePtr>& edges) const;

    bool operator==(const LiveSynapseEdgeIdentity& other) const { return edge == other.edge; }
};

enum class PhoneLiveSynapseInspectorStateKind { closed, preparing, editing, suspendedEditing, robotLocked };

// The inspector's state: closed, or open on one edge with the availability
// that decides what the card lets the user do.
class PhoneLiveSynapseInspectorState {
public:
    using Kind = PhoneLiveSynapseInspectorStateKind;

    static const PhoneLiveSynapseInspectorState& closed();
    // Always carries the starting availability.
    static PhoneLiveSynapseInspectorState preparing(LiveSynapseEdgeIdentity identity);
    static PhoneLiveSynapseInspectorState editing(LiveSynapseEdgeIdentity identity, LiveTuningAvailability availability);
    static PhoneLiveSynapseInspectorState suspendedEditing(LiveSynapseEdgeIdentity identity,
                                                           LiveTuningAvailability availability);
    static PhoneLiveSynapseInspectorState robotLocked(LiveSynapseEdgeIdentity identity,
                                                      LiveTuningAvailability availability);

    Kind kind() const { return kind_; }
    const std::optional<LiveSynapseEdgeIdentity>& identity() const { return identity_; }
    const LiveTuningAvailability& availability() const { return availability_; }
    bool isOpen() const { return identity_.has_value(); }

private:
    PhoneLiveSynapseInspectorState(Kind kind, std::optional<LiveSynapseEdgeIdentity> identity,
                                   LiveTuningAvailability availability)
        : kind_(kind), identity_(std::move(identity)), availability_(availability) {}

    Kind kind_;
    std::optional<LiveSynapseEdgeIdentity> identity_;
    LiveTuningAvailability availability_;
};

// Why the inspector closes. Every close names one; the controller neither
// records nor acts on it, so callers' intent stays readable at the call site.
enum class PhoneLiveSynapseInspectorCloseReason {
    featureDisabled,
    pauseOrStop,
    menuChange,
    brainLoadOrReset,
    emptyCanvas,
    selectedEdgeDeleted,
    closeButton,
    escape,
    routeBack,
    fullPanelExpansion,
};

// The inspector's state together with the edge it shows, taken at one moment.
struct PhoneLiveSynapseInspectorSnapshot {
    PhoneLiveSynapseInspectorState state = PhoneLiveSynapseInspectorState::closed();
    EdgePtr displayedEdge;

    // A compact surface may be built only over an edge the state still names.
    bool canComposeCompactSurface() const;
};

// Follows one selected canvas edge for live weight tuning. It keeps the
// canvas's edge selection and the page's synapse card in step with its own
// state, writing them directly so that neither the canvas nor the page is
// notified from inside a canvas notification.
class PhoneLiveSynapseInspectorController : public ChangeNotifier {
public:
    using EdgePredicate = std::function<bool(const EdgePtr&)>;
    using SynapseMenuCallback = std::function<void(bool)>;
    using CloseReason = PhoneLiveSynapseInspectorCloseReason;

    PhoneLiveSynapseInspectorController(std::shared_ptr<InfiniteCanvasController> canvas, EdgePredicate edgePredicate,
                                        SynapseMenuCallback synapseMenu);
    ~PhoneLiveSynapseInspectorController() override;
    PhoneLiveSynapseInspectorController(const PhoneLiveSynapseInspectorController&) = delete;
    PhoneLiveSynapseInspectorController& operator=(const PhoneLiveSynapseInspectorController&) = delete;

    const PhoneLiveSynapseInspectorState& state() const { return state_; }
    const LiveTuningAvailability& availability() const { return availability_; }
    bool isOpen() const { return state_.isOpen(); }
    // The state's edge while it is still on the canvas unchanged; else null.
    EdgePtr displayedEdge() const;
    PhoneLiveSynapseInspectorSnapshot snapshot() const { return {state_, displayedEdge()}; }

    // Opens on the edge under the pointer, or closes when there is none.
    bool selectCanvasCandidate(bool robotConnected);
    // True when the state changed.
    bool showEdge(const EdgePtr& edge, const LiveTuningAvailability& availability);
    // True when the inspector was open. A closed inspector still resynchronises
    // the canvas, so every close leaves no edge selected and no synapse card.
    bool close(CloseReason reason);
    // Applies the hidden availability, the only one this build ever offers.
    bool setAvailability();
    bool republishAvailability() { return setAvailability(); }
    void dispose() override;

private:
    bool _contains(const EdgePtr& edge) const;
    EdgePtr _eligibleCanvasCandidate() const;
    static PhoneLiveSynapseInspectorState _stateFor(const LiveSynapseEdgeIdentity& identity,
                                                    const LiveTuningAvailability& availability);
    static bool _sameState(const PhoneLiveSynapseInspectorState& a, const PhoneLiveSynapseInspectorState& b);
    void _synchronizeLegacy(const PhoneLiveSynapseInspectorState& state);
    void _emitTransition();
    void _validateDisplayedEdge();

    std::shared_ptr<InfiniteCanvasController> canvas_;
    EdgePredicate edgePredicate_;
    SynapseMenuCallback synapseMenu_;
    PhoneLiveSynapseInspectorState state_ = PhoneLiveSynapseInspectorState::closed();
    LiveTuningAvailability availability_ = LiveTuningAvailability::hidden();
    int canvasListenerId_ = 0;
};

}  // namespace lv
