// The page's canvas: its first build, the layout of the fixed nodes and the home view.
#include <nlohmann/json.hpp>

#include "app/dialogs/brain_library_state.h"
#include "app/controllers/base_canvas.h"
#include "app/controllers/canvas_layout.h"
#include "app/controllers/sensor_zone_painter.h"
#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "core/foundation/app_log.h"
#include "core/foundation/ui_future.h"

namespace lv {

// The hooks let the layout ask about the page without holding it. Insets carry only the left and
// top safe padding, and right and bottom are zero. The home move is admitted under the async guard
// like the annotation framing: a cancel is ignored, and other failures are logged.
std::unique_ptr<CanvasLayout> DesignBrainPageState::makeCanvasLayout() {
    CanvasLayoutHooks hooks;
    hooks.isQuiesced = [this] { return lifecycle._isQuiesced; };
    hooks.isMounted = [this] { return mounted(); };
    hooks.isPlaying = [this] {
        return services._simulationController.isSet() && (*services._simulationController)->isPlaying();
    };
    hooks.insets = [this] { return CanvasWindowInsets{geometry.safePaddingLeft, geometry.safePaddingTop, 0, 0}; };
    hooks.admitHomeAnimation = [this](UiFuture<void> run, std::function<void()> completed) {
        DesignBrainAdmitOptions<void> options;
        options.ignoreError = AnimationCanceled::matches;
        options.onError = [](std::exception_ptr error, const QString&) {
            AppLog::e(QStringLiteral("The canvas home animation failed: ") + errorTypeName(error), errorText(error));
        };
        _asyncLifecycle->admit<void>(run, [completed](const std::monostate&) { completed(); },
                                     QLatin1String(CanvasLayout::kHomeAnimationLabel), std::move(options));
    };
    return std::make_unique<CanvasLayout>(geometry, canvas.centerZoneOffset, play.isLivePanelExpanded,
                                          debouncers._snapNeuronDebouncer, std::move(hooks));
}

// Builds the canvas and empties its data once per page. clearBridge comes after initCanvas because
// it refills the synthetic neurons from the link candidates that initCanvas sets, and resets the
// controller's maps.
void DesignBrainPageState::_initializeCanvasControllerOnce() {
    if (canvas._canvasControllerInitialized) return;
    initCanvas();
    clearBridge();
    canvas._canvasControllerInitialized = true;
}

void DesignBrainPageState::initCanvas() {
    auto& statics = DesignBrainPageStatics::instance();
    QPointer<DesignBrainPageState> self = this;

    // 1 to 3: the placed viewport node, a fresh arrow head and the tail handle.
    fixedNodes.nodeViewport = DesignBrainFixedNodes::makeViewport(
        statics.viewportKey(), -2, QPointF(geometry.screenWidth, geometry.screenHeight));
    canvas.tailHead = std::make_shared<TailHeadState>();
    AxonTailHooks tail;
    tail.isDrawTail = [self] { return self && self->canvas.isDrawTail; };
    tail.neuronStyle = [self] { return self ? self->cards.neuronStyle : QString(); };
    // The position of the first selected node in the controller's list, less the two leading
    // entries (tail handle and viewport). A node at position 5 gives index 3. The tail or viewport
    // gives a negative index, which spikeNotifier turns into no notifier.
    tail.selectedIndex = [self]() -> std::optional<int> {
        const auto controller = self ? self->canvas.canvasController : nullptr;
        if (!controller || !controller->hasSelection()) return std::nullopt;
        const int position = controller->nodes.indexOf(*controller->selectedKeys.begin());
        return position < 0 ? std::nullopt : std::optional<int>(position - 2);
    };
    // Out-of-range or negative indices give no notifier rather than reaching past the list.
    tail.spikeNotifier = [self](int index) -> std::shared_ptr<ValueNotifier<std::int64_t>> {
        if (!self || index < 0) return nullptr;
        const auto& notifiers = self->engine.neuronSpikeNotifiers;
        return static_cast<std::size_t>(index) < notifiers.size() ? notifiers[index] : nullptr;
    };
    // Raising the counter is the change the synapse layer listens for.
    tail.repaint = [self] {
        if (const auto controller = self ? self->canvas.canvasController : nullptr)
            controller->synapseRepaint.setValue(controller->synapseRepaint.value() + 1);
    };
    // The tail handle's value of -1 is what the annotation listener uses to skip it when neurons
    // are marked.
    fixedNodes.tailNode = std::make_shared<InfiniteCanvasNode>(
        std::make_shared<AxonTailPainter>(canvas.tailHead, std::move(tail), *deps_.clock, *deps_.timers),
        NodeKey::create(), QPointF(0, 0), QSizeF(24, 24), InfiniteCanvasNode::Options().movable(true).withValue(-1));

    // 4 to 6: the node list in its fixed order, the fixed neurons' drawings and the fixed-node lists.
    const NodePtr& leftEye = statics.nodeLeftEyeSensor();
    canvas.linkCandidateNodes = fixedNodes.robotNodesInListOrder(leftEye);
    // The list starts with the tail handle and the viewport, then the robot nodes. This fixed
    // prefix is why indices elsewhere subtract 2.
    std::vector<NodePtr> nodes{fixedNodes.tailNode, fixedNodes.nodeViewport};
    nodes.insert(nodes.end(), canvas.linkCandidateNodes.begin(), canvas.linkCandidateNodes.end());
    _buildFixedSyntheticNeurons();
    const auto& f = fixedNodes;
    // The names and the nodes below line up entry by entry, 13 each. Reordering one list means
    // reordering the other.
    canvas.fixedNodeNames = {QStringLiteral("Distance Sensor"), QStringLiteral("Eye Sensor"),
                             QStringLiteral("Right Eye"), QStringLiteral("Microphone"), QStringLiteral("Speaker"),
                             QStringLiteral("Left Motor (Forward)"), QStringLiteral("Right Motor (Forward)"),
                             QStringLiteral("Left Motor (Backward)"), QStringLiteral("Right Motor (Backward)"),
                             QStringLiteral("Lights"), QStringLiteral("Red Led"), QStringLiteral("Green Led"),
                             QStringLiteral("Blue Led")};
    canvas.fixedNodes = {f.nodeDistanceSensor, leftEye, f.nodeRightEyeSensor, f.nodeMicrophoneSensor,
                         f.nodeSpeaker, f.nodeLeftMotorForward, f.nodeRightMotorForward, f.nodeLeftMotorBackward,
                         f.nodeRightMotorBackward, f.nodeLed, f.nodeRedLed, f.nodeGreenLed, f.nodeBlueLed};
    canvas.primarySensorNodes = {f.nodeDistanceSensor, leftEye, f.nodeMicrophoneSensor};

    // 7: the controller over the page's own drawn-neuron and connection lists.
    canvas._canvasControllerReady = false;
    // The controller is given the page's connection and synthetic-neuron lists themselves, which
    // is why clearBridge empties them in place. A link made on the canvas calls fillCreatedAxon
    // with its two keys.
    auto controller = std::make_shared<InfiniteCanvasController>(
        document.neuronTypes, nodes,
        [self](const NodeKey& from, const NodeKey& to) {
            if (self) self->fillCreatedAxon(from, to);
        },
        nullptr, canvas.connections, canvas.syntheticNeurons);
    controller->onDelete = [self] {
        if (self) self->onDeleteCallback();
    };
    controller->setFrameScheduler(deps_.frames);
    controller->setTimerFactory(deps_.timers);
    // Spikes and flashes are stamped on the page's clock: the painters must
    // read the same one, or a flash is never within its fade.
    controller->wallClock = deps_.clock;
    canvas.canvasController = controller;
    canvas._canvasControllerReady = true;

    // 8 and 9: live tuning stays off; the map copies and the visual-target contract.
    controller->liveTuneEdgeFilter = [self](const EdgePtr& edge) { return self && self->_isLiveTuneNeuronEdge(edge); };
    _installPhoneLiveSynapseInspector();
    _syncLiveTuneGate();
    controller->setMapSensoryNeuron(statics.mapSensoryNeuron);
    controller->setMapDistanceNeuron(std::make_shared<CanvasValueMap>(document.mapDistanceNeuron));
    controller->setMapMicrophoneTypeNeuron(std::make_shared<CanvasValueMap>(document.mapMicrophoneTypeNeuron));
    controller->setMapSpeakerNeuron(std::make_shared<CanvasValueMap>(document.mapSpeakerNeuron));
    controller->setVisualTargetContract(cards.cameraTargetIcons, cards.cameraTargetLabels);

    // 10: home at once after the first frame, and nothing unsaved on a fresh page.
    controller->zoomReset();
    _schedulePostFrame([self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        self->_animateCanvasToReset(false);
        self->_setCleanBaseline();
    });

    // 11 and 12: zoom limits, who may link to whom, what may move.
    controller->maxScale = 2.7;
    controller->setScale(1.0);
    controller->minScale = 0.85;
    // The four sensor inputs can never be link targets. isSensorNode compares by key, not by
    // pointer.
    const std::vector<NodePtr> inputs{leftEye, f.nodeRightEyeSensor, f.nodeMicrophoneSensor, f.nodeDistanceSensor};
    controller->linkTargetBlocklist.emplace();
    for (const auto& node : inputs) controller->linkTargetBlocklist->push_back(node->key);
    controller->isSensorNode = [inputs](const NodePtr& node) {
        return node && std::any_of(inputs.begin(), inputs.end(), [&](const NodePtr& n) { return n->key == node->key; });
    };
    // The tail handle shrinks to nothing while hidden; a press where it stood must not find it.
    controller->isHiddenFromPointer = [tail = std::weak_ptr<InfiniteCanvasNode>(fixedNodes.tailNode)](
                                          const NodePtr& node) {
        const auto shown = tail.lock();
        return shown && node == shown && shown->size.isEmpty();
    };
    // The motors, the speaker and the LEDs can never start a link.
    controller->linkSourceBlocklist.emplace();
    for (const auto& node : {f.nodeLeftMotorForward, f.nodeLeftMotorBackward, f.nodeRightMotorForward,
                             f.nodeRightMotorBackward, f.nodeSpeaker, f.nodeLed, f.nodeRedLed, f.nodeGreenLed,
                             f.nodeBlueLed})
        controller->linkSourceBlocklist->push_back(node->key);
    // Every proposed drag position is pulled inside the brain outline. With the page gone or a
    // null node, the proposal passes unchanged.
    controller->moveConstraint = [self](const NodePtr& node, QPointF proposed) -> std::optional<QPointF> {
        if (!self || !node) return proposed;
        return self->_constrainToBrainOutline(node, proposed);
    };
    // In landscape the view starts 60 px further left.
    if (geometry.isPortrait == false) controller->pan(QPointF(-60, 0));

    // 13 and 14: the listener bodies, the listeners, the fixed neurons' behaviours.
    canvas._controllerAnnotationBody = std::function<void()>([self] {
        if (self) self->_controllerAnnotation();
    });
    canvas._controllerPlaySelectionBody = std::function<void()>([self] {
        if (self) self->_controllerPlaySelection();
    });
    canvas._controllerInteractionBody = std::function<void()>([self] {
        if (self) self->_controllerInteraction();
    });
    _registerCanvasControllerListeners(controller);
    initNeuronType();
    // Nothing is selected yet: the tail handle starts hidden, not only once some
    // notification happens to run the listener.
    _forgetPressedNeurons();
}

// For each link candidate, builds a drawn and a raw synthetic neuron, flagged as output when the
// node is one of the nine actuators. It appends, in the candidates' order, so index i in each list
// belongs to candidate i. The lists must be emptied first, as clearBridge does.
void DesignBrainPageState::_buildFixedSyntheticNeurons() {
    const auto& f = fixedNodes;
    const NodePtr outputs[] = {f.nodeLeftMotorForward, f.nodeRightMotorForward, f.nodeLeftMotorBackward,
                               f.nodeRightMotorBackward, f.nodeSpeaker, f.nodeLed, f.nodeRedLed, f.nodeGreenLed,
                               f.nodeBlueLed};
    for (const NodePtr& node : canvas.linkCandidateNodes) {
        const bool output = std::find(std::begin(outputs), std::end(outputs), node) != std::end(outputs);
        auto [drawn, raw] = createSyntheticNeuron(node, output);
        node->syntheticNeuron = drawn;
        canvas.syntheticNeurons->push_back(std::move(drawn));
        canvas.rawSyntheticNeurons.push_back(std::move(raw));
    }
}

void DesignBrainPageState::clearBridge() {
    auto& statics = DesignBrainPageStatics::instance();
    auto& d = document;
    // Every connection map starts empty, the microphone settings and camera
    // areas included: an entry left from the previous brain would be saved
    // with the next one, or picked up by a new edge that happens to share its key.
    for (AnyMap* map : {&d.mapContactsNeuron, &d.mapMicrophoneNeuron, &d.mapConnectome, &d.mapDistanceNeuron,
                        &d.mapDistanceLimitNeuron, &d.mapLedNeuron, &d.mapLedNeuronPosition, &d.mapSpeakerNeuron,
                        &d.mapMicrophoneTypeNeuron, &d.mapMicrophoneLimitNeuron})
        *map = AnyMap();
    d.mapLedHex = StringMap();
    d.mapLedBrightness = StringMap();
    // These are new map objects, not emptied ones. Code still holding the old pointers keeps the
    // old contents.
    statics.mapSensoryNeuron = std::make_shared<AnyMap>();
    statics.mapAreaSize = std::make_shared<AnyMap>();

    // The controller gets fresh empty maps of its own. It is not given the document's maps that
    // were just emptied.
    if (const auto& controller = canvas.canvasController) {
        controller->setMapContactsNeuron(std::make_shared<CanvasValueMap>());
        controller->setMapMicrophoneNeuron(std::make_shared<CanvasValueMap>());
        controller->setMapMicrophoneTypeNeuron(std::make_shared<CanvasValueMap>());
        controller->setMapMicrophoneLimitNeuron(std::make_shared<CanvasValueMap>());
        controller->setMapDistanceNeuron(std::make_shared<CanvasValueMap>());
        controller->mapLedNeuron = std::make_shared<CanvasValueMap>();
        controller->setMapSensoryNeuron(std::make_shared<CanvasValueMap>());
        controller->setMapSpeakerNeuron(std::make_shared<CanvasValueMap>());
    }
    statics.neuronSize = 13;

    // The lists are emptied in place: the controller holds the same list objects.
    canvas.syntheticNeurons->clear();
    canvas.rawSyntheticNeurons.clear();
    canvas.prevSelectedNode.reset();
    canvas.prevSelectedOffsetNode.reset();
    canvas.prevSelectedNeuron.reset();
    _buildFixedSyntheticNeurons();
    // The index is rebuilt after the lists are refilled, so lookups find the new synthetic neurons
    // and connections are redrawn.
    if (const auto& controller = canvas.canvasController) controller->rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    initNeuronType();
}

// Registering the same controller twice does nothing, and a different one replaces the old
// registration. A null controller is recorded as registered with nothing attached, so
// unregistering later returns early.
void DesignBrainPageState::_registerCanvasControllerListeners(
    const std::shared_ptr<InfiniteCanvasController>& controller) {
    if (canvas._canvasListenersRegistered && canvas._listenedCanvasController == controller) return;
    _unregisterCanvasControllerListeners();
    canvas._listenedCanvasController = controller;
    canvas._canvasListenersRegistered = true;
    if (!controller) return;
    // The transform's listener first; then the controller's, which run in this order on every notification.
    canvasLayout_->attach(controller, *services._canvasAnimController, *services._synapseAnimController);
    QPointer<DesignBrainPageState> self = this;
    annotationListenerId_ = controller->addListener([self] {
        if (self) self->_onControllerAnnotationChanged();
    });
    playSelectionListenerId_ = controller->addListener([self] {
        if (self) self->_onControllerPlaySelectionChanged();
    });
    interactionListenerId_ = controller->addListener([self] {
        if (self) self->_onControllerInteractionChanged();
    });
}

void DesignBrainPageState::_unregisterCanvasControllerListeners() {
    if (!canvas._canvasListenersRegistered) return;
    const auto controller = std::move(canvas._listenedCanvasController);
    canvas._listenedCanvasController.reset();
    canvas._canvasListenersRegistered = false;
    if (!controller) return;
    canvasLayout_->detach();
    // Each id is removed from the controller and zeroed.
    for (int* id : {&annotationListenerId_, &playSelectionListenerId_, &interactionListenerId_}) {
        controller->removeListener(*id);
        *id = 0;
    }
}

// The annotation body runs synchronously inside the notification, so the unsaved flag is current
// before the next listener runs.
void DesignBrainPageState::_onControllerAnnotationChanged() {
    if (lifecycle._isQuiesced || !mounted() || !canvas._controllerAnnotationBody.isSet()) return;
    (*canvas._controllerAnnotationBody)();
}

// The interaction body runs as a tracked future, so its failure is logged under canvas_interaction
// instead of escaping the notification.
void DesignBrainPageState::_onControllerInteractionChanged() {
    if (lifecycle._isQuiesced || !mounted()) {
        // Nothing may commit once the page is going: the pending card edit is dropped.
        canvas._pendingConnectionEdit.reset();
        return;
    }
    if (!canvas._controllerInteractionBody.isSet()) return;
    const auto body = *canvas._controllerInteractionBody;
    _trackResourceFuture(QStringLiteral("canvas_interaction"), runAsFuture([body] { body(); }));
}

// The annotation listener marks the brain unsaved whenever the live node or edge counts differ
// from these.
void DesignBrainPageState::_setCleanBaseline() {
    if (const auto& controller = canvas.canvasController) {
        document.cleanNodeCount = static_cast<int>(controller->nodes.size());
        document.cleanEdgeCount = static_cast<int>(controller->edges.size());
    }
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
}

// The fixed nodes before firstUserNeuron keep their movability. Only user neurons change.
void DesignBrainPageState::allowMoveNodes() {
    if (const auto& controller = canvas.canvasController)
        for (std::size_t i = CanvasLayout::firstUserNeuron; i < controller->nodes.size(); ++i)
            controller->nodes[i]->allowMove = true;
}

void DesignBrainPageState::disallowMoveNodes() {
    if (const auto& controller = canvas.canvasController)
        for (std::size_t i = CanvasLayout::firstUserNeuron; i < controller->nodes.size(); ++i)
            controller->nodes[i]->allowMove = false;
}

void DesignBrainPageState::_buildCoreBrainPainter() {
    canvas.coreBrainPainter = std::make_shared<GeneralSensorPainter>(sensorPolygonPaths()[kBrainPolygon],
                                                                     QPointF(56, 55), geometry.brainScale);
}

// Before the brain painter exists, a null outline is passed on.
QPointF DesignBrainPageState::_constrainToBrainOutline(const NodePtr& node, QPointF proposed) const {
    const GeneralSensorPainter* outline = canvas.coreBrainPainter.isSet() ? canvas.coreBrainPainter->get() : nullptr;
    return constrainToBrainOutline(*node, proposed, outline, geometry.brainHomeX, geometry.brainScale,
                                   geometry.zoneOffsetY);
}

// The frame takes the screen size, and its fixed size is 600 by 600.
void DesignBrainPageState::initializeFrame() {
    geometry.frameWidth = geometry.screenWidth;
    geometry.frameHeight = geometry.screenHeight;
    geometry.frameSize = QSizeF(600, 600);
    // The viewport node keeps the scene box at least as large as the window;
    // left at an earlier, smaller size, the box would cut the drawing off.
    const auto& controller = canvas.canvasController;
    if (!controller) return;  // the first build places it when it makes the canvas
    if (const NodePtr viewport = controller->nodes.find(DesignBrainPageStatics::instance().viewportKey()))
        viewport->offset = QPointF(geometry.screenWidth, geometry.screenHeight);
}

void DesignBrainPageState::repositionContactNeurons() { canvasLayout_->repositionContactNeurons(); }

void DesignBrainPageState::silentRepositionNeurons(const nlohmann::ordered_json& document) {
    canvasLayout_->silentRepositionNeurons(document);
}

// Both callbacks are forwarded to the layout. Annotation exit passes the same one for both, so a
// cut-short move still ends the viewing.
void DesignBrainPageState::_animateCanvasToReset(bool animate, std::function<void()> onComplete,
                                                 std::function<void()> onCancelled) {
    canvasLayout_->animateCanvasToReset(animate, std::move(onComplete), std::move(onCancelled));
}

}  // namespace lv
