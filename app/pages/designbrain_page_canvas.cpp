// The page's canvas: its first build, the layout of the fixed nodes and the home view.
#include <nlohmann/json.hpp>

#include "app/controllers/canvas_layout.h"
#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

bool isAnimationCancel(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AnimationCanceled&) {
        return true;
    } catch (...) {
        return false;
    }
}

NodePtr canvasNodeFor(const FixedNodeRecord& record, QPointF offset) {
    auto node = std::make_shared<InfiniteCanvasNode>(
        std::make_shared<EmptyBox>(), record.key, offset, record.size,
        InfiniteCanvasNode::Options().movable(record.movable).sensory(record.sensory).withValue(record.value));
    node->isExcitatory = record.isExcitatory;
    node->valKey = record.valKey;
    if (record.clipped) node->clipBehavior = ClipBehavior::hardEdge;
    return node;
}

}  // namespace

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
        options.ignoreError = isAnimationCancel;
        options.onError = [](std::exception_ptr error, const QString&) {
            AppLog::e(QStringLiteral("The canvas home animation failed: ") + errorTypeName(error), errorText(error));
        };
        _asyncLifecycle->admit<void>(run, [completed](const std::monostate&) { completed(); },
                                     QLatin1String(CanvasLayout::kHomeAnimationLabel), std::move(options));
    };
    return std::make_unique<CanvasLayout>(geometry, canvas.centerZoneOffset, play.isLivePanelExpanded,
                                          debouncers._snapNeuronDebouncer, std::move(hooks));
}

void DesignBrainPageState::_initializeCanvasControllerOnce() {
    if (canvas._canvasControllerInitialized) return;
    auto& statics = DesignBrainPageStatics::instance();

    // The canvas list in its fixed order: tail handle, viewport node, the thirteen robot nodes.
    std::vector<NodePtr> nodes;
    nodes.push_back(std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(), QPointF(0, 0),
                                                         QSizeF(24, 24), InfiniteCanvasNode::Options().withValue(-1)));
    const auto records = fixedNodes.inListOrder(statics.nodeLeftEyeSensor());
    nodes.push_back(canvasNodeFor(*records.front(), QPointF(geometry.screenWidth, geometry.screenHeight)));
    nodes.back()->value = -2;
    for (auto it = records.begin() + 1; it != records.end(); ++it) nodes.push_back(canvasNodeFor(**it, QPointF(0, 0)));

    canvas._canvasControllerReady = false;
    auto controller =
        std::make_shared<InfiniteCanvasController>(document.neuronTypes, nodes, nullptr, nullptr, nullptr, nullptr);
    QPointer<DesignBrainPageState> owner = this;
    controller->onLink = [owner](const NodeKey& from, const NodeKey& to) {
        if (owner) owner->fillCreatedAxon(from, to);
    };
    controller->setFrameScheduler(deps_.frames);
    controller->setTimerFactory(deps_.timers);
    controller->setVisualTargetContract(cards.cameraTargetIcons, cards.cameraTargetLabels);
    canvas.canvasController = controller;
    canvas._canvasControllerReady = true;

    controller->zoomReset();
    controller->maxScale = 2.7;
    controller->setScale(1.0);
    controller->minScale = 0.85;
    if (!geometry.isPortrait.value_or(false)) controller->pan(QPointF(-60, 0));

    canvasLayout_->attach(controller, *services._canvasAnimController, *services._synapseAnimController);
    canvas._listenedCanvasController = controller;
    QPointer<DesignBrainPageState> self = this;
    playSelectionListenerId_ = controller->addListener([self] {
        if (self) self->_onControllerPlaySelectionChanged();
    });
    canvas._canvasListenersRegistered = true;
    canvas._canvasControllerInitialized = true;
    // The fixed neurons start "Quiet" and "Excitatory".
    initNeuronType();

    _schedulePostFrame([self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        self->_animateCanvasToReset(false);
    });
}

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

void DesignBrainPageState::_layOutCanvas(QSizeF window) {
    const bool resized = window.width() != geometry.screenWidth || window.height() != geometry.screenHeight;
    geometry.screenWidth = window.width();
    geometry.screenHeight = window.height();
    if (!geometry.isInitialized) {
        geometry.isInitialized = true;
        initializeFrame();
        _initializeCanvasControllerOnce();
        repositionContactNeurons();
        if (const auto& controller = canvas.canvasController) controller->nodes[0]->update(QPointF(0, 0));
        return;
    }
    if (!resized) return;
    initializeFrame();
    repositionContactNeurons();
    QPointer<DesignBrainPageState> self = this;
    _schedulePostFrame([self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        self->_animateCanvasToReset(self->play.isLivePanelExpanded);
    });
}

void DesignBrainPageState::repositionContactNeurons() { canvasLayout_->repositionContactNeurons(); }

void DesignBrainPageState::silentRepositionNeurons(const nlohmann::ordered_json& document) {
    canvasLayout_->silentRepositionNeurons(document);
}

void DesignBrainPageState::_animateCanvasToReset(bool animate, std::function<void()> onComplete) {
    canvasLayout_->animateCanvasToReset(animate, std::move(onComplete));
}

}  // namespace lv
