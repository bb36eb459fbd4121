// Removing neurons and connections from the canvas, and cloning a neuron:
// the canvas, engine and sound steps around the bookkeeping of StructuralEdits.
#include <QRandomGenerator>

#include "app/controllers/structural_edits.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "core/foundation/whole_number.h"

namespace lv {
namespace {

// The clone's placed sound starts 50 ms after the clone is set up.
constexpr int kClonePlacedSoundDelayMs = 50;

// Removes only the first match. A self-loop edge is in both the incoming and outgoing lists, so
// the second call finds nothing and does nothing.
void removeFirst(std::vector<EdgePtr>& edges, const EdgePtr& edge) {
    const auto it = std::find(edges.begin(), edges.end(), edge);
    if (it != edges.end()) edges.erase(it);
}

// Position of the drawn neuron of the node with this key text; none when no drawing has it.
std::optional<std::size_t> drawnIndexOf(const SyntheticNeuronList& neurons, const QString& keyText) {
    // Linear scan that skips null entries and drawings without a node.
    for (std::size_t i = 0; i < neurons.size(); ++i) {
        const auto& neuron = neurons[i];
        if (neuron && neuron->hasNode() && neuron->node()->id() == keyText) return i;
    }
    return std::nullopt;
}

}  // namespace

void DesignBrainPageState::onDeleteCallback() {
    // isDrawTail picks between deleting a neuron and deleting an edge; resetMouse runs either way.
    if (canvas.isDrawTail) deleteNeuronCallback();
    else deleteEdgeCallback();
    resetMouse();
}

void DesignBrainPageState::_handleContextMenuDelete() {
    const auto& controller = canvas.canvasController;
    if (!controller) return;
    // A node selection wins over a selected edge; with neither selected, the mouse is left as it
    // is.
    if (controller->hasSelection()) deleteNeuronCallback();
    else if (controller->isEdgeSelected) deleteEdgeCallback();
    else return;
    resetMouse();
}

void DesignBrainPageState::deleteNeuronCallback() {
    const auto epoch = _captureContinuationEpoch();
    // Both the epoch and the controller must be present, or nothing is deleted and no sound plays.
    const auto controller = canvas.canvasController;
    if (!epoch || !controller) return;
    // The engine thread reads the network while a brain plays: no structural edit then.
    if (_isSimulationPlaying()) return;
    if (const NodePtr node = controller->firstSelectedNode()) {
        const int position = controller->nodes.indexOf(node->key);
        // Positions below kFirstUserPosition hold fixed robot nodes, which cannot be deleted.
        if (position < StructuralEdits::kFirstUserPosition) return;
        // The engine index is the canvas position minus 2; for example, position 5 gives index 3.
        const int index = position - 2;
        const QString keyText = node->id();

        _upgradeSuspendedForStructuralEdit();
        // Closed without a commit: the cards' edge or neuron is going.
        cards.isSynapseMenu = cards.isMotorMenu = cards.isMicrophoneMenu = cards.isSpeakerMenu = cards.isLedMenu =
            cards.isNeuronMenu = false;

        // Clears or shifts the live plot pins for the removed index, and the native side is told
        // only about pins that changed.
        const auto pins = StructuralEdits::removeLivePin(play, index);
        if (services.nativec.isSet()) {
            const auto& nativec = *services.nativec;
            // A pin on a later neuron follows it to its new index.
            if (pins.pin1Cleared || pins.pin1Moved) nativec->changeIdxSelected(play.plotNeuronIndex1);
            if (pins.pin2Cleared || pins.pin2Moved) nativec->changeIdxSelected2(play.plotNeuronIndex2);
        }

        auto& mapSensoryNeuron = *DesignBrainPageStatics::instance().mapSensoryNeuron;
        std::vector<EdgePtr> incoming, outgoing;
        // Edges are collected first and removed later, so the list is not changed while it is
        // being read.
        for (const EdgePtr& edge : controller->edges) {
            if (edge->to == node->key) incoming.push_back(edge);
            if (edge->from == node->key) outgoing.push_back(edge);
        }
        for (const EdgePtr& edge : incoming)
            StructuralEdits::removeConnectionEntries(document, mapSensoryNeuron, edge->connectionKey());
        const auto& f = fixedNodes;
        for (const EdgePtr& edge : outgoing) {
            QStringList ledKeys;
            if (f.nodeLed && edge->to == f.nodeLed->key)
                for (const NodePtr& led : {f.nodeRedLed, f.nodeGreenLed, f.nodeBlueLed})
                    ledKeys << keyText + QLatin1Char('_') + led->id();
            StructuralEdits::removeConnectionEntries(document, mapSensoryNeuron, edge->connectionKey(), ledKeys);
        }
        // Edges leave the controller list only after their entries are removed.
        for (const EdgePtr& edge : incoming) removeFirst(controller->edges, edge);
        for (const EdgePtr& edge : outgoing) removeFirst(controller->edges, edge);

        // A failure here is only logged; the rest of the deletion still runs.
        try {
            StructuralEdits::removeNeuronEntries(document, engine, canvas,
                                                 drawnIndexOf(*canvas.syntheticNeurons, keyText), keyText);
        } catch (const std::exception& error) {
            AppLog::w(QStringLiteral("A deleted neuron's entries were not all removed: ") +
                      QString::fromUtf8(error.what()));
        }
        _markBrainUnsaved();

        controller->deleteSelection();
        // The canvas drops the node first, then the remaining user neurons are renumbered to close
        // the gap.
        StructuralEdits::renumberUserNeurons(controller->nodes);
        // The tail handle and the press in progress must not lead back to the neuron that went.
        _forgetPressedNeurons();
        // The count leaves out two nodes; for example, 7 canvas nodes give a neuronSize of 5.
        DesignBrainPageStatics::instance().neuronSize = static_cast<int>(controller->nodes.size()) - 2;
        populateMatrix();

        canvas.isDrawTail = false;
        cards.isDeleteMenu = false;
        controller->deselectAll();
        controller->setControlPressed(false);
        clearUIMenu();
        initializeNucleus();
        setState();
    }
    // Runs after the if, so the erase sound also plays when no node was selected, but not when the
    // early returns above stop the call.
    _playEraseSound();
}

void DesignBrainPageState::deleteEdgeCallback() {
    const auto epoch = _captureContinuationEpoch();
    const auto controller = canvas.canvasController;
    if (!epoch || !controller) return;
    // Menus close before the selection and play checks, so even a refused delete still closes the
    // cards.
    cards.isSynapseMenu = cards.isMotorMenu = cards.isMicrophoneMenu = cards.isSpeakerMenu = cards.isLedMenu =
        cards.isNeuronMenu = false;
    if (!controller->isEdgeSelected || _isSimulationPlaying()) return;

    _upgradeSuspendedForStructuralEdit();
    // A multi-selection is taken first; a lone selectedEdge is used only when that list is empty.
    std::vector<EdgePtr> doomed(controller->selectedEdges.begin(), controller->selectedEdges.end());
    if (doomed.empty() && controller->selectedEdge) doomed.push_back(controller->selectedEdge);
    auto& mapSensoryNeuron = *DesignBrainPageStatics::instance().mapSensoryNeuron;
    const auto& f = fixedNodes;
    for (const EdgePtr& edge : doomed) {
        // Skips edges that are already gone from the list, so a duplicate in the selection is
        // removed once.
        if (std::find(controller->edges.begin(), controller->edges.end(), edge) == controller->edges.end()) continue;
        QStringList ledKeys;
        if (f.nodeLed && edge->to == f.nodeLed->key)
            for (const NodePtr& led : {f.nodeRedLed, f.nodeGreenLed, f.nodeBlueLed})
                ledKeys << edge->from.text() + QLatin1Char('_') + led->id();
        StructuralEdits::removeConnectionEntries(document, mapSensoryNeuron, edge->connectionKey(), ledKeys);
        removeFirst(controller->edges, edge);
    }
    // The wiring and synapse slots are drawn from the edge list.
    controller->rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();

    controller->isEdgeHovered = false;
    controller->isEdgeSelected = false;
    controller->selectedEdges.clear();
    controller->deselectAll();
    controller->setControlPressed(false);
    clearUIMenu();
    setState();
    _playEraseSound();
}

void DesignBrainPageState::_playEraseSound() {
    if (!sounds.eraseSound()) return;
    QPointer<DesignBrainPageState> self = this;
    // The QPointer guard stops the handle from being stored on a page that no longer exists.
    _playOwnedAudio(sounds.eraseSound(), QStringLiteral("delete_erase_audio"), false, [self](AudioHandle handle) {
        if (self) self->sounds.eraseHandle = handle;
    });
}

void DesignBrainPageState::_cloneSelectedNeuronFromContextMenu() {
    const auto controller = canvas.canvasController;
    auto& statics = DesignBrainPageStatics::instance();
    if (!controller || _isSimulationPlaying()) return;
    // A clone is refused when another neuron would exceed capacity.
    if (_refuseNeuronBeyondCapacity()) return;
    const NodePtr source = controller->firstSelectedNode();
    if (!source) return;
    // Only user neurons are cloned; the robot's fixed nodes exist once.
    if (controller->nodes.indexOf(source->key) < StructuralEdits::kFirstUserPosition) return;
    _upgradeSuspendedForStructuralEdit();

    auto* random = QRandomGenerator::global();
    // bounded(n) gives 0 to n-1, so the jitter runs from -kJitterShift to
    // kJitterSpan-kJitterShift-1; for example, span 21 and shift 10 give -10 to 10.
    const int jitterX = static_cast<int>(random->bounded(StructuralEdits::kJitterSpan)) - StructuralEdits::kJitterShift;
    const int jitterY = static_cast<int>(random->bounded(StructuralEdits::kJitterSpan)) - StructuralEdits::kJitterShift;
    const QPointF at = StructuralEdits::clonePlacement(source->offset, canvas.brainPosition + QPointF(245, 240),
                                                       jitterX, jitterY);

    const NodeKey key = _beginUserNeuron();
    // The last slot of the delay list is taken as the new neuron's engine slot.
    const std::size_t last = engine.mapDelayNeuronList.size() - 1;
    // Copies the source's delay, rhythm and counting values into the clone's slot, only when the
    // source is drawn before that slot and both slots exist in each list.
    if (const auto i = drawnIndexOf(*canvas.syntheticNeurons, source->id()); i && *i < last) {
        for (std::vector<int>* list :
             {&engine.mapDelayNeuronList, &engine.mapRhytmicNeuronList, &engine.mapCountingNeuronList})
            if (*i < list->size() && last < list->size()) (*list)[last] = (*list)[*i];
    }
    const QString cloneKey = key.text();
    StructuralEdits::copyNeuronEntries(document, source->id(), cloneKey);
    if (document.neuronTypes->at(cloneKey) == QLatin1String("Delay")) {
        const int delay = engine.mapDelayNeuronList[last];
        cards.isShowDelayTime = true;
        // A delay below 1 shows as 1000 on the delay card.
        cards.sldTimeValue = delay >= 1 ? delay : 1000;
        textFields.tecTimeValue.setText(wholeNumberText(std::round(cards.sldTimeValue)));
    }
    _placeUserNeuron(key, at, source->label, source->isExcitatory);
    statics.neuronSize = static_cast<int>(controller->nodes.size()) - 2;

    initNativeC(false);
    populateMatrix();
    initializeNucleus();

    QPointer<DesignBrainPageState> self = this;
    // The sound is delayed and checked again, so a page that was quiesced or unmounted in the
    // meantime stays silent.
    if (sounds.objectPlacedSound())
        _scheduleDelayed(kClonePlacedSoundDelayMs, [self] {
            if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
            self->_playOwnedAudio(self->sounds.objectPlacedSound(), QStringLiteral("clone_object_placed_audio"));
        });
    // The rebuild and the listener notice wait until after the frame, with the same quiesced and
    // mounted check.
    _schedulePostFrame([self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        self->setState();
        if (const auto& cc = self->canvas.canvasController) cc->notifyListeners();
    });
}

}  // namespace lv
