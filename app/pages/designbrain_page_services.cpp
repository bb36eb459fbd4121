// Page operations that the neighbouring subsystems provide, in the least form
// the page's start-up, tick and teardown need.
#include "core/foundation/error_text.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include <QAbstractScrollArea>
#include <QApplication>
#include <QWheelEvent>

namespace lv {

// Creates the engine memory only on the first call and reuses it afterwards. Each call sizes it to
// the current neuron count and refills the delay, rhythmic and counting maps with -1 for every
// neuron, so no entry from an earlier, larger brain survives. For example, 5 neurons give each map
// five entries of -1.
void DesignBrainPageState::initMemoryAllocation() {
    if (!services.engineMemory) services.engineMemory = deps_.makeEngineMemory();
    const int neurons = DesignBrainPageStatics::instance().neuronSize;
    services.engineMemory->initMemoryAllocation(neurons);
    engine.mapDelayNeuronList.assign(neurons, -1);
    engine.mapRhytmicNeuronList.assign(neurons, -1);
    engine.mapCountingNeuronList.assign(neurons, -1);
}

// Needs initMemoryAllocation to have run first: without engine memory it throws StateError, though
// the new nativec is already stored by then. With flag false the running simulation is first
// upgraded for a structural edit. The binding carries the neuron count and delay map as they stand
// now. Engine payloads reach updateFromSimulation only while this page object still exists.
void DesignBrainPageState::initNativeC(bool flag, bool preserveParams) {
    if (!flag) _upgradeSuspendedForStructuralEdit();
    auto nativec = deps_.makeNativec();
    services.nativec = nativec;
    if (!services.engineMemory) throw StateError("engine memory was never allocated");
    EngineMemory::Binding binding;
    binding.neuronCount = DesignBrainPageStatics::instance().neuronSize;
    binding.fromStartOrLoad = flag;
    binding.preserveParams = preserveParams;
    binding.mapDelayNeuronList = engine.mapDelayNeuronList;
    QPointer<DesignBrainPageState> self(this);
    binding.payloadHandler = [self](const QString& text, std::int64_t ageMs) {
        if (self) self->updateFromSimulation(text, ageMs);
    };
    services.engineMemory->bind(*nativec, binding);
    // A neuron added or cloned starts with the whole camera area.
    const int n = binding.neuronCount;
    // This applies only when flag is false and the count fits the area slots. For 3 neurons, the
    // first three min entries become 1 and the first three max entries 320. A count of 0, or one
    // above kAreaSizeSlots, leaves both arrays untouched.
    if (!flag && n > 0 && n <= EngineFields::kAreaSizeSlots) {
        std::fill_n(engine.areaSizeMin.begin(), n, std::int16_t{1});
        std::fill_n(engine.areaSizeMax.begin(), n, std::int16_t{320});
    }
    // This runs after bind, so the shared engine inputs take the views that engine memory reports
    // once this binding is made.
    _attachEngineInputs();
}

void DesignBrainPageState::_attachEngineInputs() {
    // Dereferences engineMemory without a check, so it needs engine memory set. The views go to
    // the single EngineInputs held by DesignBrainPageStatics.
    const EngineMemory::InputViews views = services.engineMemory->inputViews();
    DesignBrainPageStatics::instance().engineInputs()->attach(views.i, views.distance, views.microphone,
                                                              views.visualInput, views.visPrefsVals);
}

void DesignBrainPageState::_upgradeSuspendedForStructuralEdit() {
    // Each step runs only when its service is set. The stale flag is raised only while the
    // controller reports playing, and nothing here clears it.
    if (services._simulationSeam.isSet()) (*services._simulationSeam)->upgradeForStructuralEdit();
    // A run still live after that is the old network's: its output no longer fits.
    if (services._simulationController.isSet() &&
        (*services._simulationController)->state() == SimulationEngineState::playing)
        engine._runLayoutStale = true;
}

// Returns null until engine memory exists, so callers must handle a missing buffer set.
EngineBuffers* DesignBrainPageState::_engineBuffers() const {
    return services.engineMemory ? services.engineMemory->engineBuffers() : nullptr;
}

// For callers that cannot go on without a canvas: this throws StateError instead of handing back
// null.
InfiniteCanvasController& DesignBrainPageState::_requireCanvas() const {
    if (!canvas.canvasController) throw StateError("the canvas is not set up");
    return *canvas.canvasController;
}

UiFuture<void> DesignBrainPageState::_loadBrainThumbnailBackground() {
    // Loads at most once. An image already held, or a quiescing page, gives an already finished
    // future.
    if (document._brainThumbnailBackground || lifecycle._isQuiesced) return readyFuture();
    QPointer<DesignBrainPageState> self(this);
    return _asyncLifecycle->admit<QByteArray>(
        deps_.assets->load(QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.thumb.png")),
        [self](const QByteArray& bytes) {
            QImage image;
            // Bytes that do not decode make the callback throw before the assignment. The image
            // then stays unset, so a later call loads it again.
            if (!image.loadFromData(bytes)) throw std::runtime_error("the thumbnail background is not an image");
            if (self) self->document._brainThumbnailBackground = image;
        },
        QStringLiteral("thumbnail_callback"));
}

void DesignBrainPageState::_recordAudioEngineInitFailure(std::exception_ptr error, const QString& stackTrace,
                                                         bool engineInitialized) {
    // The error text goes into the message and also in as the log's separate error argument, with
    // the stack trace after it.
    AppLog::e(QStringLiteral("AudioService init error platform=macOS engine_initialized=%1 exception_class=%2 error=%3")
                  .arg(engineInitialized ? QStringLiteral("true") : QStringLiteral("false"), errorTypeName(error),
                       errorText(error)),
              errorText(error), stackTrace);
}

void DesignBrainPageState::_recordAudioAssetLoadFailure(const AudioAssetLoadFailure& failure) {
    // A failed asset is only logged as a warning with its index, phase and exception class;
    // nothing else is done.
    AppLog::w(QStringLiteral("Audio asset load failure asset_index=%1 lifecycle_phase=%2 exception_class=%3")
                  .arg(failure.assetIndex)
                  .arg(toString(failure.lifecyclePhase), failure.exceptionClass));
}

void DesignBrainPageState::_onCaptureChanged() {
    // Repaints only while the page is mounted and not quiescing.
    if (!lifecycle._isQuiesced && mounted()) setState();
}

// The gate is synced even when unmounted; only the repaint needs the page mounted.
void DesignBrainPageState::_onLiveTuningFlagChanged() {
    _syncLiveTuneGate();
    if (mounted()) setState();
}

namespace {

// Adds or removes one of the page's key handlers on the host's list.
void setKeyHandler(HostPlatform& host, bool on, bool& registered, int& id, HostPlatform::KeyHandler handler) {
    // A call asking for the state already recorded does nothing, so a repeated on never adds a
    // second handler. An id of 0 means no handler is held, and removal resets it to 0.
    if (on == registered) return;
    registered = on;
    if (on) {
        id = host.addKeyHandler(std::move(handler));
    } else if (id != 0) {
        host.removeKeyHandler(id);
        id = 0;
    }
}

}  // namespace

void DesignBrainPageState::_setSimulationKeyHandlerRegistered(bool on) {
    // The handler captures a QPointer, so a key event after the page is gone returns false instead
    // of reaching a destroyed object.
    QPointer<DesignBrainPageState> self(this);
    setKeyHandler(*deps_.host, on, lifecycle._simulationKeyHandlerRegistered, simulationKeyHandlerId_,
                  [self](const QKeyEvent& event) { return self && self->_onSimulationKeyEvent(event); });
}

void DesignBrainPageState::_setRemoteKeyHandlerRegistered(bool on) {
    QPointer<DesignBrainPageState> self(this);
    setKeyHandler(*deps_.host, on, lifecycle._remoteKeyHandlerRegistered, remoteKeyHandlerId_,
                  [self](const QKeyEvent& event) { return self && self->_onRemoteKeyBound(event); });
}

void DesignBrainPageState::_setDebugKeyHandlerRegistered(bool on) {
    QPointer<DesignBrainPageState> self(this);
    setKeyHandler(*deps_.host, on, lifecycle._debugKeyHandlerRegistered, debugKeyHandlerId_,
                  [self](const QKeyEvent& event) { return self && self->_onDebugKeyEvent(event); });
}

void DesignBrainPageState::_globalScrollRoute(QEvent& event) {
    // Only wheel events are handled. The event is accepted only when it lands on the page outside
    // any scroll area and the pan reports that it used the wheel.
    if (event.type() != QEvent::Wheel) return;
    const auto& wheel = static_cast<const QWheelEvent&>(event);
    if (_scrollLandsOnPage(wheel) && _panByTrackpad(wheel)) event.accept();
}

bool DesignBrainPageState::_scrollLandsOnPage(const QWheelEvent& event) const {
    if (!element_) return false;
    const QWidget* under = QApplication::widgetAt(event.globalPosition().toPoint());
    // A pointer over a widget outside the page element leaves the wheel alone.
    if (!under || (under != element_ && !element_->isAncestorOf(under))) return false;
    // A list or a card's scroll area under the pointer scrolls itself.
    for (const QWidget* w = under; w && w != element_; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w)) return false;
    return true;
}

bool DesignBrainPageState::_refusePlayWithoutEngine() {
    // Play is ready only with no recorded start failure, engine memory present and its views
    // available. Otherwise the refusal is logged, naming the failed step or "engine set-up" when
    // none was recorded, and true is returned.
    const bool ready = !services._engineStartFailure && services.engineMemory && services.engineMemory->hasViews();
    if (ready) return false;
    AppLog::w(QStringLiteral("Play refused: the engine did not start (failed at %1)")
                  .arg(services._engineStartFailure.value_or(QStringLiteral("engine set-up"))));
    return true;
}

bool DesignBrainPageState::_playControlBlocked() const {
    // Blocks the play control only while a transition is pending and a controller exists that is
    // not yet playing. Without a controller, nothing is blocked.
    return play.playTransitionPending && services._simulationController.isSet() &&
           !(*services._simulationController)->isPlaying();
}

}  // namespace lv
