// Input that does not start on the canvas: the palette's drag reports, the
// pointer reset, trackpad panning from anywhere and the keyboard debugger.
#include <QKeyEvent>
#include <QKeySequence>
#include <QWheelEvent>

#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "ui/wave/wave_widget.h"

namespace lv {
namespace {

const QString kDebugPrompt = QStringLiteral("Press keys to see details...");
constexpr int kDebugLogLimit = 1000;

}  // namespace

void DesignBrainPageState::leftToolbarCallback(const QVariantMap& command) {
    if (services._simulationController.isSet() &&
        (*services._simulationController)->state() == SimulationEngineState::suspending)
        return;
    bool ok = false;
    const int mode = command.value(QStringLiteral("modeIdx")).toInt(&ok);
    if (!ok) {
        AppLog::w(QStringLiteral("A palette report without a mode index was ignored"));
        return;
    }
    canvas.modeIdx = mode;
    const auto& controller = canvas.canvasController;
    if (controller) controller->pinDragMode = mode > 9;
    // A new drag starts with the brain's target under the zones' (the drop
    // targets know only -2 and 2) and no zone hovered.
    dropZones.dragHoverState = -2;
    dropZones.dragHoverZone = -1;
    if (mode == -1) {
        dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"),
                                                      QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg"));
    } else {
        dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"),
                                                      QStringLiteral("assets/bg/BrainDrawings/BrainFullGrey.svg"));
        if (notebook.isAnnotationMode) _exitAnnotationMode();
    }
    canvas.prevConstrainedFlag = true;
    canvas.prevConstrainedPos = QPointF(0, 0);
    setState();
}

void DesignBrainPageState::resetMouse() {
    const auto& controller = canvas.canvasController;
    if (!controller) return;
    controller->hoveredKeys.clear();
    controller->deselectAll();
    controller->dragOrigins.clear();
    controller->selectedEdge.reset();
    controller->selectedEdges.clear();
    controller->pointerPosition = QPointF(0, 0);
    controller->linkStart.reset();
    controller->setLinkEnd(std::nullopt);
    if (controller->mouseDown()) controller->setMouseDown(false);
}

bool DesignBrainPageState::_panByTrackpad(const QWheelEvent& event) {
    const auto& controller = canvas.canvasController;
    // A mouse wheel has no pixel delta; only a trackpad's two-finger scroll pans here.
    if (!controller || !geometry.isInitialized || event.pixelDelta().isNull() || isPointerOverWavePlot)
        return false;
    const double scale = controller->getScale();
    if (!(scale > 0)) return false;
    // The drawing moves as a scroll area's content does: by the pixel delta on
    // screen, whatever the zoom (the toolkit's delta already points the way the content goes).
    const QPointF delta = QPointF(event.pixelDelta());
    controller->transform().setValue(controller->matrix().translated(delta.x() / scale, delta.y() / scale));
    return true;
}

void DesignBrainPageState::_toggleInputDebug() {
    setState([this] {
        remote.isInputDebugShown = !remote.isInputDebugShown;
        _setDebugKeyHandlerRegistered(remote.isInputDebugShown);
        if (!remote.isInputDebugShown) remote.inputDebugText = kDebugPrompt;
    });
    _updateGamepadSubscription();
    if (remote.isInputDebugShown) _listGamepads();
}

bool DesignBrainPageState::_onDebugKeyEvent(const QKeyEvent& event) {
    if (lifecycle._isQuiesced || !mounted() || event.type() != QEvent::KeyPress) return false;
    const QString type = event.isAutoRepeat() ? QStringLiteral("KeyRepeatEvent") : QStringLiteral("KeyDownEvent");
    const QString entry = QStringLiteral("Event: ") + type + QStringLiteral("\nLogic: ") +
                          QKeySequence(event.key()).toString() + QStringLiteral(" (ID: ") +
                          QString::number(event.key()) + QStringLiteral(")\nPhys: ") +
                          QStringLiteral("scan code %1").arg(event.nativeScanCode()) + QStringLiteral(" (ID: 0x") +
                          QString::number(event.nativeScanCode(), 16) + QStringLiteral(")\nChar: ") + event.text() +
                          QStringLiteral("\n") + QString(32, QLatin1Char('-')) + QStringLiteral("\n");
    setState([this, entry] { remote.inputDebugText = (entry + remote.inputDebugText).left(kDebugLogLimit); });
    return false;
}

}  // namespace lv
