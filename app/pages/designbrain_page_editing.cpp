// The page's entry points for editing neurons and connections: behaviours,
// the typing of new edges and the card edits of synapses and eye edges. The
// work is done by NeuronBehaviours and ConnectionKinds.
#include <QDebug>

#include "app/controllers/connection_kinds.h"
#include "app/controllers/neuron_behaviours.h"
#include "app/state/state_error.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"

namespace lv {
namespace {

// Forwards neuron and connection edits to a NeuronBehaviours or ConnectionKinds built on each
// call, and plays sounds whose handles the page owns. behavioursFor passes the document, cards,
// text fields, canvas and engine buffers, and passes the engine inputs only when those buffers
// exist. connectionKindsFor passes the engine, drop zones, shared sensory and area-size maps, and
// hooks back to the page. _playOwnedAudio starts a sound and admits its handle to the async
// lifecycle, so the page holds it until teardown.
NeuronBehaviours behavioursFor(DesignBrainPageState& page) {
    EngineBuffers* buffers = page._engineBuffers();
    auto& statics = DesignBrainPageStatics::instance();
    return NeuronBehaviours(page.document, page.cards, page.textFields, page._requireCanvas(), buffers,
                            buffers ? statics.engineInputs().get() : nullptr, statics.neuronSize,
                            [&page] { page._upgradeSuspendedForStructuralEdit(); }, [&page] { page.setState(); });
}

// Each hook reaches back into the page, except markUnsaved, which only touches the shared statics.
ConnectionKinds connectionKindsFor(DesignBrainPageState& page) {
    auto& statics = DesignBrainPageStatics::instance();
    ConnectionKinds::Hooks hooks;
    hooks.upgradeForStructuralEdit = [&page] { page._upgradeSuspendedForStructuralEdit(); };
    hooks.rebuild = [&page] { page.setState(); };
    hooks.liveCell = [&page](const NodePtr& source, const NodePtr& target, const QString& kind, double value) {
        page.updateLiveConnectionBuffer(source, target, kind, value);
    };
    hooks.objectPlaced = [&page] { page._scheduleObjectPlacedSound(); };
    // Marking unsaved sets only the shared flag, so this hook needs no page capture.
    hooks.markUnsaved = [] { DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true); };
    return ConnectionKinds(page.document, page.cards, page.engine, page.dropZones, *statics.mapSensoryNeuron,
                           *statics.mapAreaSize, page._requireCanvas(), std::move(hooks));
}

}  // namespace

void DesignBrainPageState::neuronTypeChangeCallback(const QString& name) {
    behavioursFor(*this).neuronTypeChangeCallback(name);
}

void DesignBrainPageState::fillCreatedAxon(const NodeKey& from, const NodeKey& to) {
    connectionKindsFor(*this).fillCreatedAxon(from, to);
}

void DesignBrainPageState::linkNeuronConnection(const QString& text) {
    connectionKindsFor(*this).linkNeuronConnection(text);
}

void DesignBrainPageState::linkSensoryConnection(const QString& label, const NodePtr& source, const NodePtr& target,
                                                 const EdgePtr& edge) {
    connectionKindsFor(*this).linkSensoryConnection(label, source, target, edge);
}

void DesignBrainPageState::linkAreaSizeConnection(const NodePtr& source, const NodePtr& target, const QString& side) {
    connectionKindsFor(*this).linkAreaSizeConnection(source, target, side);
}

// Delayed placed sound like the drop one, under the create-axon label.
void DesignBrainPageState::_scheduleObjectPlacedSound() {
    if (!sounds.objectPlacedSound()) return;
    QPointer<DesignBrainPageState> self = this;
    _scheduleDelayed(100, [self] {
        if (!self || self->lifecycle._isQuiesced || !self->mounted()) return;
        self->_playOwnedAudio(self->sounds.objectPlacedSound(), QStringLiteral("create_axon_object_placed_audio"));
    });
}

// Returns a ready future without playing when the page is quiesced, its async lifecycle is
// inactive, or the source or audio service is missing. Otherwise the play future is admitted under
// the label.
UiFuture<void> DesignBrainPageState::_playOwnedAudio(const AudioSourcePtr& source, const QString& label,
                                                     bool looping, std::function<void(AudioHandle)> onHandle) {
    if (lifecycle._isQuiesced || !_asyncLifecycle->isActive() || !source || !services._audioService)
        return readyFuture();
    QPointer<DesignBrainPageState> self = this;
    auto audio = services._audioService;
    DesignBrainAdmitOptions<AudioHandle> options;
    // A sound that starts after teardown is stopped at once: nobody is left to stop it.
    options.retiredCallback = [audio](const AudioHandle& handle) { audio->stop(handle); };
    // Logs only while _audioBlocked is unset; the first failure sets it, so later errors return
    // early.
    options.onError = [self, audio](std::exception_ptr error, const QString&) {
        if (!self || self->sounds._audioBlocked) return;
        self->sounds._audioBlocked = true;
        AppLog::e(QStringLiteral("Audio play failed platform=macOS engine_initialized=%1 exception_class=%2 error=%3")
                      .arg(audio->isInitialized() ? QStringLiteral("true") : QStringLiteral("false"),
                           errorTypeName(error), errorText(error)),
                  errorText(error));
    };
    options.retiredOnError = [](std::exception_ptr error, const QString&) {
        qDebug().noquote() << QStringLiteral("Audio play completion failed after teardown: ") + errorTypeName(error);
    };
    UiFuture<AudioHandle> started;
    // A throw from play becomes a failed future, so it reaches admit the same way an asynchronous
    // failure does.
    try {
        started = audio->play(source, looping);
    } catch (...) {
        started = failedFuture<AudioHandle>(std::current_exception());
    }
    // The handle is owned by the page so that teardown stops what still plays.
    return _asyncLifecycle->admit<AudioHandle>(
        started,
        [self, onHandle = std::move(onHandle)](const AudioHandle& handle) {
            // kNoAudioHandle is dropped; a real handle is recorded in _ownedSoundHandles before
            // onHandle sees it.
            if (!self || handle == kNoAudioHandle) return;
            self->sounds._ownedSoundHandles.insert(handle);
            if (onHandle) onHandle(handle);
        },
        label.isEmpty() ? QStringLiteral("audio_play_callback") : label, std::move(options));
}

// Builds its own ConnectionKinds for the call, like the other entries.
void DesignBrainPageState::_typeZoneDropEdge(int zone, const NodePtr& source, const NodePtr& target,
                                             const EdgePtr& edge) {
    connectionKindsFor(*this).typeZoneDropEdge(zone, source, target, edge);
}

void DesignBrainPageState::_applyPressedPreset(const QString& keyText) { behavioursFor(*this).applyPressedPreset(keyText); }

}  // namespace lv
