// The main screen's page-side decisions: the layout's step with the window
// at the start of every build, which side card shows, the microphone edge's
// selection step, and the small operations of remote control and the
// notebook that the screen's controls call.
#include "app/controllers/canvas_layout.h"
#include "app/controllers/remote_control.h"
#include "app/features/robot_settings/robot_settings_handlers.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

// Runs a step of the layout, then puts the document's unsaved flag back as it
// was: moving the drawing and its neurons with the window is no edit, though
// the canvas's listeners may read the moves as one.
void keepingUnsavedFlag(const std::function<void()>& layoutStep) {
    auto& unsaved = DesignBrainPageStatics::instance().brainHasUnsavedChanges;
    const bool wasUnsaved = unsaved.value();
    layoutStep();
    unsaved.setValue(wasUnsaved);
}

}  // namespace

void DesignBrainPageState::_layOutCanvas(QSizeF window) {
    auto& g = geometry;
    // Until the package information is in, the window is still taking its
    // first size: a change then is laid out afresh, not carried over as a resize.
    if (!services._packageInfo) {
        if (window.width() != g.screenWidth || window.height() != g.screenHeight) g.isInitialized = false;
        g.prevScreenWidth = window.width();
        g.prevScreenHeight = window.height();
    }
    g.screenWidth = window.width();
    g.screenHeight = window.height();
    _followOrientation();
    if (!g.isInitialized) initializeFrame();
    if (g.prevScreenWidth != g.screenWidth || g.prevScreenHeight != g.screenHeight) {
        g.isResizingFlag = true;
        g.isInitialized = false;
    }
    // The layout's own moves and notifications are no edit of the brain.
    keepingUnsavedFlag([this] {
        if (!geometry.isInitialized) _relayOutCanvas();
        if (geometry.isResizingFlag) _finishResize();
    });
    if (g.isInitialized && canvas.canvasController) canvas.canvasController->setDropTargets(getDragTargets());
}

void DesignBrainPageState::_followOrientation() {
    // A square window counts as portrait, as everywhere the screen asks.
    const bool portrait = geometry.screenWidth <= geometry.screenHeight;
    auto& isPortrait = geometry.isPortrait;
    if (isPortrait && *isPortrait == portrait) return;
    isPortrait = portrait;
    geometry.isInitialized = false;
    canvas.prevConstrainedFlag = true;
    canvas.prevConstrainedPos = QPointF(0, 0);
}

void DesignBrainPageState::_relayOutCanvas() {
    auto& g = geometry;
    _initializeCanvasControllerOnce();
    g.isInitialized = true;
    const auto& controller = canvas.canvasController;
    if (!controller) return;
    const NodePtr eye = controller->nodes.size() > CanvasLayout::leftEye ? controller->nodes[CanvasLayout::leftEye]
                                                                          : nullptr;
    // The brain box keeps its place relative to the eye, scaled with the drawing.
    const QPointF fromEye = eye ? canvas.brainPosition - eye->offset : QPointF();
    repositionContactNeurons();
    _buildCoreBrainPainter();
    if (fixedNodes.tailNode) fixedNodes.tailNode->offset = QPointF(0, 0);
    if (g.isResizingFlag && eye && g.prevBrainWidth && g.prevBrainHeight && *g.prevBrainWidth > 0 &&
        *g.prevBrainHeight > 0)
        canvas.brainPosition = eye->offset + QPointF(fromEye.x() * g.brainWidth / *g.prevBrainWidth,
                                                     fromEye.y() * g.brainHeight / *g.prevBrainHeight);
    canvas.brainPosition.setX(g.brainHomeX);

    QPointer<DesignBrainPageState> self = this;
    _schedulePostFrame([self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted() || !self->canvas.canvasController) return;
        keepingUnsavedFlag([self] { self->canvas.canvasController->notifyListeners(); });
    });
    // The home move notifies the canvas at once, as the notification above does.
    _schedulePostFrame([self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        keepingUnsavedFlag([self] { self->_animateCanvasToReset(self->play.isLivePanelExpanded); });
    });
    canvas.centerZoneOffset = QPointF(g.brainWidth / 2 + 20, g.brainHeight / 3 + 20);
    _chooseLivePlot();
}

void DesignBrainPageState::_finishResize() {
    auto& g = geometry;
    const auto& controller = canvas.canvasController;
    const QPointF corner(g.screenWidth, g.screenHeight);
    if (fixedNodes.nodeViewport) fixedNodes.nodeViewport->offset = corner;
    if (controller)
        if (const NodePtr viewport = controller->nodes.find(DesignBrainPageStatics::instance().viewportKey()))
            viewport->offset = corner;
    // The layout sets the drop centre for the new fit as well.
    repositionContactNeurons();
    g.isResizingFlag = false;
    if (isPlayingMenu()) {
        // The circles are made anew over the engine's current views.
        engine.protoNeuron.reset();
        _generateNeuronCircles();
        if (controller && controller->isPlaying) initializeNucleus();
    }
    g.prevScreenWidth = g.screenWidth;
    g.prevScreenHeight = g.screenHeight;
    canvas.isDrawTail = false;
}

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

}  // namespace lv
