// The page's tap handling, card closing and node look-ups; the work is done
// by the canvas tap helpers.
#include "app/controllers/canvas_taps.h"
#include "app/controllers/state_error.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

const InfiniteCanvasController& requireCanvas(const DesignBrainPageState& page) {
    if (!page.canvas.canvasController) throw StateError("the canvas is not set up");
    return *page.canvas.canvasController;
}

}  // namespace

void DesignBrainPageState::_handleCanvasTapUp() {
    const auto controller = canvas.canvasController;
    if (notebook.isAnnotationMode || !controller) return;
    std::function<void()> afterTap;
    if (!canvas.isDrawTail && !controller->hasSelection()) {
        QPointer<DesignBrainPageState> self = this;
        afterTap = [self, controller] {
            if (!self) return;
            const bool playing = self->services._simulationController.isSet() &&
                                 (*self->services._simulationController)->isPlaying();
            designBrainAfterTap(*controller, playing, self->cards.isDeleteMenu, self->_openEdgeCard,
                                [self] { self->setState(); });
        };
    }
    // Live synapse tuning stays hidden on this page, so no edge passes its test.
    handleOrdinaryDesignBrainEdgeTap(*controller, [](const EdgePtr&) { return false; }, play.isPlayingInputActive,
                                     false, afterTap);
}

void DesignBrainPageState::clearUIMenu() {
    if (const auto& controller = canvas.canvasController) {
        controller->selectedEdge.reset();
        controller->selectedEdges.clear();
        controller->hoveredEdge.reset();
        controller->isEdgeSelected = false;
        controller->isEdgeHovered = false;
    }
    cards.isSynapseMenu = false;
    if (_setDataOnLeave) _setDataOnLeave();
    if (const auto& controller = canvas.canvasController) controller->isEdgeSelected = false;
    cards.isColorMenuOpen = false;
    canvas.isDrawTail = false;
    cards.isDeleteMenu = false;
    cards.isNeuronMenu = false;
    DesignBrainPageStatics::instance().isTuneCardExpanded = false;
    cards.isSynapseMenu = false;
    cards.isCameraMenu = false;
    cards.isDistanceMenu = false;
    cards.isMotorMenu = false;
    cards.isSpeakerMenu = false;
    cards.isMicrophoneMenu = false;
    cards.isLedMenu = false;
}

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
