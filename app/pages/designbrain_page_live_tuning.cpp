// Live synapse tuning, the page's side. Tuning is never available in this
// build, so the inspector never opens; what still acts is the gate that keeps
// the canvas out of live-tune mode, and the inspector's close, which every
// menu change, brain load and Escape uses to clear the canvas's edge selection
// and the synapse card.
#include <cmath>

#include "app/controllers/canvas_layout.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "native/engine_buffers.h"

namespace lv {

// Returns hidden() whatever the services hold, so every check of interactionAvailable() in this
// file follows what hidden() reports.
LiveTuningAvailability DesignBrainPageState::_liveTuningAvailability() const {
    // The run, its mutations and the robot link decide availability; asking
    // before they exist is a programming error whatever the answer.
    services._simulationController.get();
    services._engineMutations.get();
    services._robotSession.get();
    return LiveTuningAvailability::hidden();
}

bool DesignBrainPageState::_liveTuneActive() const { return _liveTuningAvailability().interactionAvailable(); }

bool DesignBrainPageState::_usesPhoneLiveSynapseInspector() const { return false; }

// Until the canvas controller exists and is ready this returns at once, and the controller's flags
// stay as they were. The two calls whose results are thrown away run only for the checks inside
// them.
void DesignBrainPageState::_syncLiveTuneGate() {
    if (!canvas._canvasControllerReady || !canvas.canvasController) return;
    _usesPhoneLiveSynapseInspector();
    _liveTuningAvailability();
    auto& controller = *canvas.canvasController;
    // These three flags are forced off on every sync, so the canvas never stays in live-tune or
    // play-gesture mode.
    controller.liveTuneMode = false;
    controller.liveTuneHoverOnly = false;
    controller.playViewportGestures = false;
    const auto& inspector = services._phoneLiveSynapseInspector;
    if (inspector && inspector->availability().interactionAvailable()) inspector->republishAvailability();
    if (_liveTuneActive()) return;
    // While tuning is not active and a run is playing in the menu or on the canvas, the edge
    // selection and the synapse card are cleared.
    if (isPlayingMenu() || controller.isPlaying) {
        controller.deselectAll();
        cards.isSynapseMenu = false;
    }
}

void DesignBrainPageState::_installPhoneLiveSynapseInspector() {
    auto& inspector = services._phoneLiveSynapseInspector;
    // An existing inspector loses its listener and is disposed before the new one replaces it, so
    // reinstalling never leaves two listeners calling back.
    if (inspector) {
        inspector->removeListener(phoneInspectorListenerId_);
        inspector->dispose();
    }
    QPointer<DesignBrainPageState> self(this);
    inspector = std::make_shared<PhoneLiveSynapseInspectorController>(
        canvas.canvasController,
        [self](const EdgePtr& edge) { return self && self->_isLiveTuneNeuronEdge(edge); },
        [self](bool open) {
            if (self) self->cards.isSynapseMenu = open;
        });
    phoneInspectorListenerId_ = inspector->addListener([self] {
        if (self) self->_onPhoneLiveSynapseInspectorChanged();
    });
}

void DesignBrainPageState::_onPhoneLiveSynapseInspectorChanged() {
    const auto& inspector = services._phoneLiveSynapseInspector;
    if (const EdgePtr edge = inspector ? inspector->displayedEdge() : nullptr) {
        // The text field rounds to the nearest integer with halves away from zero: 2.5 shows as 3
        // and -2.5 as -3.
        cards.sldSynapticWeight = edge->connectionStrength;
        textFields.tecSynapticWeight.setText(QString::number(std::llround(edge->connectionStrength)));
    }
    if (mounted()) setState();
}

void DesignBrainPageState::_closePhoneLiveSynapseInspector(PhoneLiveSynapseInspectorCloseReason reason) {
    if (const auto& inspector = services._phoneLiveSynapseInspector) inspector->close(reason);
}

bool DesignBrainPageState::_isLiveTuneNeuronEdge(const EdgePtr& edge) const {
    const auto& controller = canvas.canvasController;
    if (!edge || !controller) return false;
    // Both ends must sit at or after CanvasLayout::firstUserNeuron in the node list. Edges that
    // touch the fixed neurons ahead of that index are excluded.
    return controller->nodes.indexOf(edge->from) >= CanvasLayout::firstUserNeuron &&
           controller->nodes.indexOf(edge->to) >= CanvasLayout::firstUserNeuron;
}

bool DesignBrainPageState::_isCurrentEligibleLiveTuneEdge(const EdgePtr& edge) const {
    const auto& controller = canvas.canvasController;
    if (!edge || !controller) return false;
    const auto& edges = controller->edges;
    // The edge must also still be in the controller's edge list, so an edge pointer kept from a
    // replaced graph is refused.
    return std::find(edges.begin(), edges.end(), edge) != edges.end() && _isLiveTuneNeuronEdge(edge);
}

std::vector<EdgePtr> DesignBrainPageState::_selectedLiveTuneEdges() const {
    const auto& inspector = services._phoneLiveSynapseInspector;
    // An open inspector decides alone: its displayed edge, or nothing. Otherwise the canvas's
    // multi-selection is used, and the single selectedEdge only when that is empty. Non-neuron
    // edges are then dropped.
    if (inspector && inspector->isOpen()) {
        if (EdgePtr edge = inspector->displayedEdge()) return {edge};
        return {};
    }
    const auto& controller = canvas.canvasController;
    if (!controller) return {};
    std::vector<EdgePtr> candidates(controller->selectedEdges.begin(), controller->selectedEdges.end());
    if (candidates.empty() && controller->selectedEdge) candidates.push_back(controller->selectedEdge);
    std::erase_if(candidates, [this](const EdgePtr& edge) { return !_isLiveTuneNeuronEdge(edge); });
    return candidates;
}

QString DesignBrainPageState::_liveTuneEdgeKey(const EdgePtr& edge) const {
    // Joins the source and target neuron ids with an underscore, such as "a_b", the same key that
    // _applyLiveTuneEdge writes into mapConnectome.
    return findNeuronByKey(edge->from)->id() + QLatin1Char('_') + findNeuronByKey(edge->to)->id();
}

bool DesignBrainPageState::_liveTuneSelectionIsCut() const {
    const std::vector<EdgePtr> edges = _selectedLiveTuneEdges();
    // An empty selection is never cut. Each edge must be at zero and also have a remembered
    // weight, so an edge that was zero from the start does not count as cut.
    if (edges.empty()) return false;
    return std::all_of(edges.begin(), edges.end(), [this](const EdgePtr& edge) {
        return edge->connectionStrength == 0 && cards._liveTuneCutWeights.contains(_liveTuneEdgeKey(edge));
    });
}

bool DesignBrainPageState::_applyLiveTuneEdge(const EdgePtr& edge, double weight) {
    if (!_isCurrentEligibleLiveTuneEdge(edge)) return false;
    const auto& controller = *canvas.canvasController;
    // Engine rows and columns count from CanvasLayout::distanceSensor. A node ahead of that offset
    // gives a negative index, and the edge is refused.
    const int fromIndex = controller.nodes.indexOf(edge->from) - CanvasLayout::distanceSensor;
    const int toIndex = controller.nodes.indexOf(edge->to) - CanvasLayout::distanceSensor;
    if (fromIndex < 0 || toIndex < 0) return false;
    const NodePtr from = findNeuronByKey(edge->from);
    const NodePtr to = findNeuronByKey(edge->to);
    const auto style = document.neuronStyles.find(from->id());
    const bool inhibitory = style != document.neuronStyles.end() && style->second == QStringLiteral("Inhibitory");
    const QString key = from->id() + QLatin1Char('_') + to->id();
    // The sign comes from the source neuron's style, not from the weight passed in. With an
    // Inhibitory source, 5 and -5 both become -5; otherwise both become +5.
    const double value = (inhibitory ? -1.0 : 1.0) * std::abs(weight);

    QPointer<DesignBrainPageState> self(this);
    PlayLiveTuningController::WeightWriters writers;
    // Changes made during a load are ignored. The first change while the page is still settling
    // after a load takes the current node and edge counts as the clean baseline and ends the
    // settling. The change then marks the brain unsaved.
    writers.markChanged = [self] {
        if (!self || self->document.isLoadingBrain) return;
        if (self->document.isSettlingAfterLoad) {
            const auto& c = self->canvas.canvasController;
            self->document.cleanNodeCount = c ? static_cast<int>(c->nodes.size()) : 0;
            self->document.cleanEdgeCount = c ? static_cast<int>(c->edges.size()) : 0;
            self->document.isSettlingAfterLoad = false;
        }
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
    };
    writers.writeEngineCell = [self, fromIndex, toIndex](double cell) {
        EngineBuffers* buffers = self ? self->_engineBuffers() : nullptr;
        if (!buffers) return;
        const BufView<double> view = buffers->connectomeBufView();
        // The connectome is a flat row-major matrix with neuronSize columns. With neuronSize 20,
        // an edge from 3 to 7 writes cell 3*20+7 = 67. A null view or an index out of range writes
        // nothing.
        const long index = static_cast<long>(fromIndex) * DesignBrainPageStatics::instance().neuronSize + toIndex;
        if (!view.isNull() && index >= 0 && index < view.length()) view.set(static_cast<int>(index), cell);
    };
    writers.updateDocument = [self, edge, key](double cell) {
        edge->connectionStrength = cell;
        // The label shows the floor of the cell, so a cell of -2.5 would read -3.
        edge->label = QString::number(static_cast<long long>(std::floor(cell)));
        if (self) self->document.mapConnectome.insert_or_assign(key, cell);
    };
    // The tuning controller decides whether the writers run, and its bool becomes this edge's
    // result.
    return (*services._liveTuningController)->updateWeight(fromIndex, toIndex, value, writers);
}

void DesignBrainPageState::_applyLiveTuneWeight(double weight) {
    // Rounding once before the loop gives every selected edge the same integer.
    const double rounded = std::round(weight);  // halves away from zero
    bool applied = false;
    // `applied` comes after the ||, so each edge is still tried after one succeeds. The card
    // changes only when at least one edge applied.
    for (const EdgePtr& edge : _selectedLiveTuneEdges()) applied = _applyLiveTuneEdge(edge, rounded) || applied;
    if (!applied) return;
    cards.sldSynapticWeight = rounded;
    textFields.tecSynapticWeight.setText(QString::number(static_cast<long long>(rounded)));
    canvas.canvasController->rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    canvas.canvasController->notifyListeners();
    setState();
}

void DesignBrainPageState::_toggleLiveTuneCutRestore() {
    const std::vector<EdgePtr> edges = _selectedLiveTuneEdges();
    if (edges.empty()) return;
    // The selection is restored or cut as a whole. Restore is chosen only when every selected edge
    // counts as cut.
    const bool restore = _liveTuneSelectionIsCut();
    bool applied = false;
    for (const EdgePtr& edge : edges) {
        const QString key = _liveTuneEdgeKey(edge);
        if (restore) {
            // Restore means every key is already in _liveTuneCutWeights, so at() finds each one.
            applied = _applyLiveTuneEdge(edge, cards._liveTuneCutWeights.at(key)) || applied;
            continue;
        }
        // An edge already at zero keeps the weight remembered for it instead of recording zero.
        if (edge->connectionStrength != 0) cards._liveTuneCutWeights.insert_or_assign(key, edge->connectionStrength);
        applied = _applyLiveTuneEdge(edge, 0) || applied;
    }
    if (!applied) return;
    // Restored weights stay remembered: cutting again needs no new save.
    const auto& controller = canvas.canvasController;
    // The card shows the canvas's single selected edge, or 0 without one. This can differ from the
    // edges just changed when the inspector chose them.
    const double shown = controller->selectedEdge ? controller->selectedEdge->connectionStrength : 0.0;
    cards.sldSynapticWeight = shown;
    textFields.tecSynapticWeight.setText(QString::number(std::llround(shown)));
    controller->rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    controller->notifyListeners();
    setState();
}

LiveSynapseInspector::Setup DesignBrainPageState::_liveSynapseInspectorSetup(
    const PhoneLiveSynapseInspectorSnapshot& snapshot, bool compact) {
    // A neuron is named by its non-empty label, then by its id, and "Neuron" when the key finds no
    // node.
    const auto nodeName = [this](const NodeKey& key) {
        const NodePtr node = findNeuronByKeySafe(key);
        if (!node) return QStringLiteral("Neuron");
        return node->label && !node->label->isEmpty() ? *node->label : node->id();
    };
    LiveSynapseInspector::Setup setup;
    if (const EdgePtr& edge = snapshot.displayedEdge) {
        setup.title = nodeName(edge->from) + QStringLiteral(" → ") + nodeName(edge->to);
        setup.weight = edge->connectionStrength;
    }
    setup.availability = snapshot.state.availability();
    setup.cut = _liveTuneSelectionIsCut();
    setup.compact = compact;
    QPointer<DesignBrainPageState> self(this);
    // Each callback goes through the QPointer, so a tap after the page is gone does nothing.
    setup.onClose = [self] {
        if (self) self->_closePhoneLiveSynapseInspector(PhoneLiveSynapseInspectorCloseReason::closeButton);
    };
    setup.onWeightChanged = [self](double weight) {
        if (self) self->_applyLiveTuneWeight(weight);
    };
    setup.onCutOrRestore = [self] {
        if (self) self->_toggleLiveTuneCutRestore();
    };
    return setup;
}

}  // namespace lv
