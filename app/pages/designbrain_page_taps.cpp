// The page's tap handling, card closing and node look-ups; the work is done
// by the canvas tap helpers.
#include "app/controllers/canvas_taps.h"
#include "app/state/state_error.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

const InfiniteCanvasController& requireCanvas(const DesignBrainPageState& page) {
    if (!page.canvas.canvasController) throw StateError("the canvas is not set up");
    return *page.canvas.canvasController;
}

}  // namespace

// Does nothing in annotation mode or before the canvas controller exists. The after-tap work is
// only built when no tail is being drawn and nothing is selected; otherwise an empty callback is
// passed on. On the phone live-tune path the after-tap work is dropped entirely.
void DesignBrainPageState::_handleCanvasTapUp() {
    const auto controller = canvas.canvasController;
    if (notebook.isAnnotationMode || !controller) return;
    std::function<void()> afterTap;
    if (!canvas.isDrawTail && !controller->hasSelection()) {
        // The guarded pointer lets the deferred callback notice that the page was destroyed before
        // it ran, and return instead of touching it.
        QPointer<DesignBrainPageState> self = this;
        afterTap = [self, controller] {
            if (!self) return;
            // Whether the simulation is playing is read when the callback runs, not when the tap
            // happened.
            const bool playing = self->services._simulationController.isSet() &&
                                 (*self->services._simulationController)->isPlaying();
            designBrainAfterTap(*controller, playing, self->cards.isDeleteMenu, self->_openEdgeCard,
                                [self] { self->setState(); });
        };
    }
    // With live tuning on and the phone inspector in use, the tap only asks the inspector to pick
    // a canvas candidate, telling it whether the robot is connected; the ordinary edge handling is
    // skipped.
    if (_liveTuneActive() && _usesPhoneLiveSynapseInspector() && services._phoneLiveSynapseInspector) {
        const bool robotConnected = (*services._robotSession)->isConnected();
        services._phoneLiveSynapseInspector->selectCanvasCandidate(robotConnected);
        return;
    }
    // Live tuning is off, so the handler never consults the edge test.
    QPointer<DesignBrainPageState> self(this);
    handleOrdinaryDesignBrainEdgeTap(
        *controller, [self](const EdgePtr& edge) { return self && self->_isLiveTuneNeuronEdge(edge); },
        play.isPlayingInputActive, false, afterTap);
}

// The leave callback runs while the neuron card key still holds its value; every card flag is
// reset after it.
void DesignBrainPageState::clearUIMenu() {
    // The close clears the canvas's edge selection and hover and the synapse card.
    _closePhoneLiveSynapseInspector(PhoneLiveSynapseInspectorCloseReason::menuChange);
    if (_setDataOnLeave) _setDataOnLeave();
    cards.neuronCardKey.reset();
    // Only the edge-selection flag depends on the controller; the remaining flags are reset even
    // without a canvas.
    if (const auto& controller = canvas.canvasController) controller->isEdgeSelected = false;
    cards.isColorMenuOpen = false;
    canvas.isDrawTail = false;
    cards.isDeleteMenu = false;
    cards.isNeuronMenu = false;
    // This flag lives in the process-wide statics, not in the page's own card fields.
    DesignBrainPageStatics::instance().isTuneCardExpanded = false;
    cards.isSynapseMenu = false;
    cards.isCameraMenu = false;
    cards.isDistanceMenu = false;
    cards.isMotorMenu = false;
    cards.isSpeakerMenu = false;
    cards.isMicrophoneMenu = false;
    cards.isLedMenu = false;
}

// All three look-ups throw StateError when the canvas controller is not set up, rather than
// returning an empty node.
NodePtr DesignBrainPageState::findNeuronById(const QString& keyText) const {
    return lv::findNeuronById(requireCanvas(*this), keyText);
}

NodePtr DesignBrainPageState::findNeuronByValueKey(const QString& valKey) const {
    return lv::findNeuronByValueKey(requireCanvas(*this), valKey);
}

NodePtr DesignBrainPageState::findNeuronByValue(int value) const {
    return lv::findNeuronByValue(requireCanvas(*this), value);
}

}  // namespace lv
