// The page's operations behind the tune-neuron card: the card reports each
// gesture here, the edit itself is done by NeuronTuning, and the sounds, the
// waits for them and the plot's test input are the page's.
#include "app/controllers/neuron_tuning.h"
#include "app/features/tune_neuron/tune_neuron_card.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "ui/neuron_plot/embedded_neuron_plot_widget.h"

namespace lv {

// Builds a fresh NeuronTuning over the page's current document, cards, text fields, engine,
// remote, canvas and engine buffers, and wires its hooks back to the page. refresh runs a change
// through setState, and markDirty goes through _markBrainUnsaved. markDirtyAlways sets the shared
// unsaved flag directly. The other two hooks call the page's structural upgrade and its nuclei
// refresh.
NeuronTuning DesignBrainPageState::_neuronTuning() {
    NeuronTuning::Hooks hooks;
    hooks.refresh = [this](const std::function<void()>& change) { setState(change); };
    hooks.markDirty = [this] { _markBrainUnsaved(); };
    hooks.markDirtyAlways = [] { DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true); };
    hooks.upgradeForStructuralEdit = [this] { _upgradeSuspendedForStructuralEdit(); };
    hooks.refreshNuclei = [this] { refreshNuclei(); };
    return NeuronTuning(document, cards, textFields, engine, remote, _requireCanvas(), _engineBuffers(),
                        DesignBrainPageStatics::instance().neuronSize, std::move(hooks));
}

// Every card operation and query runs through here, so each one works on a NeuronTuning built at
// call time. A std::exception from building it or from the edit is logged under the given label
// and swallowed, so the card's callback always returns normally. Other exception types are not
// caught.
void DesignBrainPageState::_runTuneEdit(const char* what, const std::function<void(NeuronTuning&)>& edit) {
    try {
        NeuronTuning tuning = _neuronTuning();
        edit(tuning);
    } catch (const std::exception& e) {
        // The card only offers these with a neuron selected; one that went meanwhile changes nothing.
        AppLog::w(QStringLiteral("Tune card %1 not applied: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    }
}

// A null source settles at once, so callers can chain on the result either way. The handle
// callback stores the playing handle in sounds.buttonOnPressHandle. It goes through a QPointer, so
// a page destroyed while the sound starts is not touched.
UiFuture<void> DesignBrainPageState::_playTuneCardSound(const AudioSourcePtr& source, const QString& label) {
    if (!source) return readyFuture();
    QPointer<DesignBrainPageState> self = this;
    return _playOwnedAudio(source, label, false, [self](AudioHandle handle) {
        if (self) self->sounds.buttonOnPressHandle = handle;
    });
}

// A null epoch means no continuation can be tracked, so nothing changes. Otherwise the change
// waits for the pop sound. The continuation then checks that the page still exists and the epoch
// is still current, so a selection overtaken meanwhile is dropped.
UiFuture<void> DesignBrainPageState::_handleTuneNeuronBehaviorSelected(const QString& behavior) {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return readyFuture();
    QPointer<DesignBrainPageState> self = this;
    return _playTuneCardSound(sounds.buttonPopSound(), QStringLiteral("tune_behavior_pop_audio"))
        .then([self, epoch, behavior] {
            if (!self || !self->_isContinuationCurrent(epoch)) return;
            // Recording the behaviour and collapsing the card happen in one state change. The
            // steps after it read cards.neuronMenuType as just set: the type callback, the
            // behaviour's delay applied through NeuronTuning, and the nuclei refresh. The final
            // empty setState rebuilds after all of them.
            self->setState([&] {
                self->cards.neuronMenuType = behavior;
                DesignBrainPageStatics::instance().isTuneCardExpanded = false;
            });
            self->_markBrainUnsaved();
            self->neuronTypeChangeCallback(self->cards.neuronMenuType);
            self->_runTuneEdit("behaviour", [&](NeuronTuning& t) { t.applyBehaviourDelay(self->cards.neuronMenuType); });
            self->refreshNuclei();
            self->setState();
        });
}

// tailHeadReady is cleared even when the toggle was not applied.
void DesignBrainPageState::_handleTuneNeuronStyleToggle() {
    _runTuneEdit("style", [](NeuronTuning& t) { t.toggleStyle(); });
    // The link-tail's arrow head takes the neuron's new style.
    canvas.tailHead->tailHeadReady = false;
}

// Each slider handler forwards the new value to NeuronTuning. The label names the edit in the log
// if it is not applied.
void DesignBrainPageState::_handleTuneNeuronAChanged(double v) {
    _runTuneEdit("a", [v](NeuronTuning& t) { t.changeA(v); });
}
void DesignBrainPageState::_handleTuneNeuronBChanged(double v) {
    _runTuneEdit("b", [v](NeuronTuning& t) { t.changeB(v); });
}
void DesignBrainPageState::_handleTuneNeuronCChanged(double v) {
    _runTuneEdit("c", [v](NeuronTuning& t) { t.changeC(v); });
}
void DesignBrainPageState::_handleTuneNeuronDChanged(double v) {
    _runTuneEdit("d", [v](NeuronTuning& t) { t.changeD(v); });
}
void DesignBrainPageState::_handleTuneNeuronDelayChanged(double v) {
    _runTuneEdit("delay", [v](NeuronTuning& t) { t.changeDelay(v); });
}
// Capturing input by reference holds because _runTuneEdit calls the edit before it returns.
void DesignBrainPageState::_handleTuneNeuronMotionSelected(const QString& input) {
    _runTuneEdit("motion input", [&input](NeuronTuning& t) { t.selectMotion(input); });
}
void DesignBrainPageState::_handleTuneNeuronAuxMotorPowerChanged(double v) {
    _runTuneEdit("aux motor power", [v](NeuronTuning& t) { t.changeAuxMotorPower(v); });
}
void DesignBrainPageState::_handleTuneNeuronAuxServoRestPositionChanged(double v) {
    _runTuneEdit("servo rest position", [v](NeuronTuning& t) { t.changeAuxServoRestPosition(v); });
}

// The embedded plot is reached through its pointer slot and may be absent. The press sound plays
// only with both an audio service and a loaded sound, and its future is not kept.
void DesignBrainPageState::_handleTuneNeuronTestInputPressed() {
    setState([this] { remote.isTestInputPressed = true; });
    if (auto* plot = DesignBrainPageStatics::instance().embeddedPlot.data()) plot->triggerInput();
    if (services._audioService && sounds.buttonOnPressSound())
        _playOwnedAudio(sounds.buttonOnPressSound(), QStringLiteral("tune_test_input_press_audio"));
}

// Release clears the pressed flag and plays the pop sound on the same conditions as the press
// sound.
void DesignBrainPageState::_handleTuneNeuronTestInputReleased() {
    setState([this] { remote.isTestInputPressed = false; });
    if (services._audioService && sounds.buttonPopSound())
        _playOwnedAudio(sounds.buttonPopSound(), QStringLiteral("tune_test_input_pop_audio"));
}

// A canceled press clears the flag silently, unlike a release.
void DesignBrainPageState::_handleTuneNeuronTestInputCanceled() {
    setState([this] { remote.isTestInputPressed = false; });
}

// Expansion waits for the press sound and then uses the same epoch and liveness checks as
// behaviour selection.
UiFuture<void> DesignBrainPageState::_handleTuneNeuronExpand() {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return readyFuture();
    QPointer<DesignBrainPageState> self = this;
    return _playTuneCardSound(sounds.buttonOnPressSound(), QStringLiteral("tune_expand_press_audio"))
        .then([self, epoch] {
            if (!self || !self->_isContinuationCurrent(epoch)) return;
            self->setState([] { DesignBrainPageStatics::instance().isTuneCardExpanded = true; });
        });
}

// Without a canvas controller nothing happens.
void DesignBrainPageState::handleEmbeddedSpike() {
    const auto& controller = canvas.canvasController;
    if (!controller) return;
    // Without a wall clock the spike is stamped at time 0.
    const std::int64_t now = controller->wallClock ? controller->wallClock->nowMs() : 0;
    bool stamped = false;
    _runTuneEdit("spike", [&](NeuronTuning& t) { stamped = t.stampSpike(now); });
    // stamped stays false when stampSpike declines or the edit fails, and then no animation runs.
    if (!stamped) return;
    QPointer<DesignBrainPageState> self = this;
    // The synapse animation restarts from 0.0 after the next frame. This happens only if the page
    // still exists, is not quiesced and is mounted.
    _schedulePostFrame([self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        if (self->services._synapseAnimController.isSet()) (*self->services._synapseAnimController)->forward(0.0);
    });
}

// On failure each query returns its default: 0 here, a null flag, a default geometry and 100 ms
// for the delay.
std::int64_t DesignBrainPageState::_selectedTuneNeuronLastSpikeTime() {
    std::int64_t result = 0;
    _runTuneEdit("last spike", [&](NeuronTuning& t) { result = t.lastSpikeTime(); });
    return result;
}

std::shared_ptr<ValueNotifier<std::int64_t>> DesignBrainPageState::_selectedTuneNeuronSpikeFlag() {
    std::shared_ptr<ValueNotifier<std::int64_t>> result;
    _runTuneEdit("spike flag", [&](NeuronTuning& t) { result = t.spikeFlag(); });
    return result;
}

TuneNeuronSymbolGeometry DesignBrainPageState::_selectedTuneNeuronSymbolGeometry() {
    TuneNeuronSymbolGeometry result;
    _runTuneEdit("symbol", [&](NeuronTuning& t) { result = t.symbolGeometry(); });
    return result;
}

int DesignBrainPageState::_selectedTuneNeuronDelayMs() {
    int result = 100;
    _runTuneEdit("delay query", [&](NeuronTuning& t) { result = t.delayMs(); });
    return result;
}

// Takes a snapshot of page state for the card, plus the callbacks the card reports its gestures
// through. The remote key, motion input and aux motor power come from document maps keyed by the
// first selected node's id. A missing entry or an empty selection leaves that field at the
// config's default. The servo rest position is document-wide.
TuneNeuronCardConfig DesignBrainPageState::_tuneNeuronCardConfig() {
    TuneNeuronCardConfig c;
    c.neuronMenuType = cards.neuronMenuType;
    c.isMenuExpanded = DesignBrainPageStatics::instance().isTuneCardExpanded;
    c.isShowDelayTime = cards.isShowDelayTime;
    c.infoMode = play.infoMode;
    c.neuronStyle = cards.neuronStyle;
    c.isTestInputPressed = remote.isTestInputPressed;
    c.aValue = cards.sldAWeight;
    c.bValue = cards.sldBWeight;
    c.cValue = cards.sldCWeight;
    c.dValue = cards.sldDWeight;
    c.delayValue = cards.sldTimeValue;
    c.remoteControlBoundKeyLabel = remote._remoteControlBoundKeyLabel;
    c.isListeningForRemoteInput = remote._isListeningForRemoteInput;
    const auto selected = canvas.canvasController ? canvas.canvasController->selection() : std::vector<NodePtr>{};
    if (!selected.empty() && selected.front()) {
        const QString key = selected.front()->id();
        if (const auto it = document.mapRemoteControlNeuron.find(key); it != document.mapRemoteControlNeuron.end())
            c.remoteControlKey = it->second;
        if (const auto it = document.mapMotionNeuron.find(key); it != document.mapMotionNeuron.end())
            c.motionInput = it->second;
        if (const auto it = document.mapAuxMotorPower.find(key); it != document.mapAuxMotorPower.end())
            c.auxMotorPower = it->second;
    }
    c.auxServoRestPosition = document.auxServoRestPosition;
    c.symbolDelayMs = _selectedTuneNeuronDelayMs();
    c.symbolGeometry = _selectedTuneNeuronSymbolGeometry();
    c.spikeFlag = _selectedTuneNeuronSpikeFlag();
    QPointer<DesignBrainPageState> self = this;
    // A function rather than a value, so the card reads the spike time whenever it asks. It
    // returns 0 once the page is gone.
    c.lastSpikeTime = [self]() -> std::int64_t { return self ? self->_selectedTuneNeuronLastSpikeTime() : 0; };
    // This is the same statics slot that _handleTuneNeuronTestInputPressed reads the plot from.
    c.plotKey = &DesignBrainPageStatics::instance().embeddedPlot;
    c.gamepads = &_gamepadSource()->events();

    // Each gesture goes to the page's operation while the page is there.
    const auto page = [self](auto method) {
        // The wrapper returns nothing, so a future returned by the page method, as from
        // _handleTuneNeuronExpand, is discarded. Once the page is gone a gesture does nothing.
        return [self, method](auto&&... args) {
            if (self) (self.data()->*method)(std::forward<decltype(args)>(args)...);
        };
    };
    c.onExpand = page(&DesignBrainPageState::_handleTuneNeuronExpand);
    c.onBehaviorSelected = page(&DesignBrainPageState::_handleTuneNeuronBehaviorSelected);
    c.onTestInputPressed = page(&DesignBrainPageState::_handleTuneNeuronTestInputPressed);
    c.onTestInputReleased = page(&DesignBrainPageState::_handleTuneNeuronTestInputReleased);
    c.onTestInputCanceled = page(&DesignBrainPageState::_handleTuneNeuronTestInputCanceled);
    c.onAChanged = page(&DesignBrainPageState::_handleTuneNeuronAChanged);
    c.onBChanged = page(&DesignBrainPageState::_handleTuneNeuronBChanged);
    c.onCChanged = page(&DesignBrainPageState::_handleTuneNeuronCChanged);
    c.onDChanged = page(&DesignBrainPageState::_handleTuneNeuronDChanged);
    // Submitted values go to the page's submitWeight methods, not through NeuronTuning.
    c.onASubmitted = page(&DesignBrainPageState::submitWeightA);
    c.onBSubmitted = page(&DesignBrainPageState::submitWeightB);
    c.onCSubmitted = page(&DesignBrainPageState::submitWeightC);
    c.onDSubmitted = page(&DesignBrainPageState::submitWeightD);
    c.onDelayChanged = page(&DesignBrainPageState::_handleTuneNeuronDelayChanged);
    c.onToggleListening = page(&DesignBrainPageState::_toggleRemoteInputListening);
    c.onToggleInputDebug = page(&DesignBrainPageState::_toggleInputDebug);
    c.onMotionSelected = page(&DesignBrainPageState::_handleTuneNeuronMotionSelected);
    c.onAuxMotorPowerChanged = page(&DesignBrainPageState::_handleTuneNeuronAuxMotorPowerChanged);
    c.onAuxServoRestPositionChanged = page(&DesignBrainPageState::_handleTuneNeuronAuxServoRestPositionChanged);
    c.onStyleToggle = page(&DesignBrainPageState::_handleTuneNeuronStyleToggle);
    c.onEmbeddedSpike = page(&DesignBrainPageState::handleEmbeddedSpike);
    return c;
}

}  // namespace lv
