// The main screen's page-side decisions: which side card shows, the
// microphone edge's selection step, and the small operations of remote
// control and the notebook that the screen's controls call.
#include "app/controllers/remote_control.h"
#include "app/features/robot_settings/robot_settings_handlers.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"

namespace lv {

SideCardRow DesignBrainPageState::_sideCardRow() const {
    const auto& controller = canvas.canvasController;
    // Every row asks for design mode with the notebook closed.
    if (!controller || isPlayingMenu() || notebook.isAnnotationMode) return SideCardRow::none;
    const bool edgeSelected = controller->isEdgeSelected && controller->selectedEdge;
    if (cards.isNeuronMenu && controller->hasSelection()) return SideCardRow::tuneNeuron;
    // A camera or distance edge whose neuron cannot be resolved shows no card, and no later row is tried.
    const auto resolved = [&] { return CapturedEdge::of(*controller, *document.neuronTypes).complete; };
    if (cards.isCameraMenu && edgeSelected) return resolved() ? SideCardRow::camera : SideCardRow::none;
    if (cards.isDistanceMenu && edgeSelected) return resolved() ? SideCardRow::distance : SideCardRow::none;
    if (cards.isMicrophoneMenu && edgeSelected) return SideCardRow::microphone;
    if (cards.isSpeakerMenu && edgeSelected) return SideCardRow::speaker;
    if ((cards.isMotorMenu || cards.isSynapseMenu) && edgeSelected) return SideCardRow::motorOrSynapse;
    if (cards.isLedMenu && edgeSelected) return SideCardRow::led;
    return SideCardRow::none;
}

void DesignBrainPageState::_selectMicrophoneEdge() {
    if (!canvas.canvasController || lifecycle._isQuiesced) return;
    _settingsCardHandlers().prepareMicrophone(true);
}

bool DesignBrainPageState::_hasUnboundRemoteNeurons() const {
    const auto& controller = canvas.canvasController;
    return controller && remote_control::hasUnboundNeurons(*controller, *document.neuronTypes,
                                                           document.mapRemoteControlNeuron,
                                                           DesignBrainPageStatics::instance().neuronSize);
}

void DesignBrainPageState::_updateRemoteControlNeurons() {
    const auto& controller = canvas.canvasController;
    if (lifecycle._isQuiesced || !mounted() || !controller) return;
    try {
        remote_control::writeCurrents(*controller, *document.neuronTypes, document.mapRemoteControlNeuron,
                                      DesignBrainPageStatics::instance().neuronSize, remote.pressedKeys,
                                      remote.isRemoteButtonPressed, *DesignBrainPageStatics::instance().engineInputs());
    } catch (const std::exception& e) {
        // No engine buffers yet (or not this neuron's): the press has nothing to drive.
        AppLog::w(QStringLiteral("Remote control input not written: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DesignBrainPageState::_playContextMenuPressSound() {
    _playOwnedAudio(sounds.buttonOnPressSound(), QStringLiteral("context_menu_press_audio"));
}

void DesignBrainPageState::_viewAnnotation(const std::shared_ptr<BrainAnnotation>&, int index) {
    setState([this, index] { notebook.editingAnnotationIndex = index; });
}

}  // namespace lv
