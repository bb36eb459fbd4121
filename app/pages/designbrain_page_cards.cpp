// The page's robot settings cards: which card the open edge menu shows, made
// with the page's handlers and guards. The handlers' work is done by
// RobotSettingsHandlers.
#include <QGuiApplication>
#include <QScreen>

#include "app/features/robot_settings/robot_settings_handlers.h"
#include "app/features/tune_neuron/tune_neuron_card.h"
#include "app/state/state_error.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"

namespace lv {
namespace {

// The card already shown when it is of the kind asked for, brought up to date; else a new one.
template <class Card, class Config>
QWidget* reuseOrMake(QWidget* existing, Config config, QWidget* parent) {
    // qobject_cast yields null both for a null existing and for a card of another class. So a row
    // change, such as distance to microphone, falls through to a new card, while a same-kind card
    // keeps its widget and only takes the new config.
    if (auto* card = qobject_cast<Card*>(existing)) {
        card->setConfig(std::move(config));
        return card;
    }
    // When existing is of another kind it is neither reused nor deleted here; only the new card is
    // given parent.
    return new Card(std::move(config), parent);
}

QSizeF screenSizeOf(const QWidget* parent) {
    // Uses the parent's screen when the parent exists and is on one; otherwise it falls back to
    // the primary screen.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    // When no screen is available at all, a fixed 1280 by 800 size is returned.
    return screen ? QSizeF(screen->size()) : QSizeF(1280, 800);
}

}  // namespace

// Builds a new RobotSettingsHandlers on every call, wiring the page's own link and update methods
// in as hooks. Each card callback calls this again per event, so the handlers see the page's state
// at that moment. Without a canvas controller it throws StateError, which is why the callers check
// the controller first.
RobotSettingsHandlers DesignBrainPageState::_settingsCardHandlers() {
    if (!canvas.canvasController) throw StateError("the canvas is not set up");
    RobotSettingsHandlers::Hooks hooks;
    hooks.rebuild = [this] { setState(); };
    // Sets the unsaved flag directly, without the loading and settling check that
    // _markBrainUnsaved applies.
    hooks.markUnsaved = [] { DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true); };
    hooks.linkDistance = [this](const QString& option, const NodePtr& s, const NodePtr& t, const EdgePtr& e) {
        linkDistanceConnection(option, s, t, e);
    };
    hooks.linkMicrophone = [this] { linkMicrophoneConnection(); };
    hooks.linkAreaSize = [this](const NodePtr& s, const NodePtr& t, const QString& side) {
        linkAreaSizeConnection(s, t, side);
    };
    hooks.linkSensory = [this](const QString& label, const NodePtr& s, const NodePtr& t, const EdgePtr& e) {
        linkSensoryConnection(label, s, t, e);
    };
    hooks.linkNeuron = [this](const QString& text) { linkNeuronConnection(text); };
    hooks.linkMotor = [this](const QString& text) { linkMotorConnection(text); };
    hooks.liveCell = [this](const NodePtr& s, const NodePtr& t, const QString& kind, double v) {
        updateLiveConnectionBuffer(s, t, kind, v);
    };
    hooks.stageEdit = [this](const EdgePtr& edge, const NodePtr& s, const QString& kind, const NodePtr& t, double w) {
        // Only kinds that pendingConnectionEditKindOf maps are staged; any other kind string is
        // dropped without effect.
        if (const auto staged = pendingConnectionEditKindOf(kind)) _stagePendingConnectionEdit(edge, s, *staged, t, w);
    };
    hooks.linkSpeaker = [this](const QString& text) { linkSpeakerConnection(text); };
    hooks.updateLedColor = [this](const QString& hex, const QString& brightness) { _updateLedColor(hex, brightness); };
    hooks.updateLedAddress = [this] { _updateLedAddress(); };
    // With no engine memory service the handlers receive nullptr for the engine buffers.
    EngineBuffers* buffers = services.engineMemory ? services.engineMemory->engineBuffers() : nullptr;
    return RobotSettingsHandlers(document, cards, textFields, engine, play, *canvas.canvasController, buffers,
                                 std::move(hooks));
}

CardCallbacks DesignBrainPageState::_cardSounds() {
    // The QPointer turns null once the page is destroyed, so a sound that a card requests after
    // that does nothing.
    QPointer<DesignBrainPageState> self = this;
    CardCallbacks callbacks;
    callbacks.onPressSound = [self] {
        // Each sound goes through _playOwnedAudio under its own tag, card_press_audio or
        // card_pop_audio.
        if (self) self->_playOwnedAudio(self->sounds.buttonOnPressSound(), QStringLiteral("card_press_audio"));
    };
    callbacks.onReleaseSound = [self] {
        if (self) self->_playOwnedAudio(self->sounds.buttonPopSound(), QStringLiteral("card_pop_audio"));
    };
    return callbacks;
}

// Same press and pop sounds as _cardSounds, but played through playSoundOnce on the audio service
// instead of _playOwnedAudio.
CardCallbacks DesignBrainPageState::_ledCardSounds() {
    QPointer<DesignBrainPageState> self = this;
    CardCallbacks callbacks;
    // Short clicks: played once, their handles not kept.
    callbacks.onPressSound = [self] {
        if (self) playSoundOnce(self->services._audioService, self->sounds.buttonOnPressSound());
    };
    callbacks.onReleaseSound = [self] {
        if (self) playSoundOnce(self->services._audioService, self->sounds.buttonPopSound());
    };
    return callbacks;
}

bool DesignBrainPageState::isCapturedCameraEdgeSelected(const CapturedEdge& captured) {
    // Allowed only when a controller exists and the captured edge is still the selection.
    const bool allowed = canvas.canvasController && captured.isStillSelected(*canvas.canvasController);
    CameraGestureDiagnostic diagnostic;
    // Every check is logged, whether it allows or rejects, so a guard decision can be matched with
    // the gesture that caused it.
    diagnostic.stage = allowed ? QStringLiteral("guard_allow") : QStringLiteral("guard_reject");
    // Milliseconds times 1000, so precision stays at milliseconds; for example, 5 ms becomes 5000
    // µs.
    diagnostic.timestampUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    recordCameraDiagnostic(captured, diagnostic);
    return allowed;
}

void DesignBrainPageState::recordCameraDiagnostic(const CapturedEdge& captured,
                                                  const CameraGestureDiagnostic& diagnostic) {
    // This early return matters because _settingsCardHandlers throws when there is no controller.
    if (!canvas.canvasController) return;
    // The diagnostic and a snapshot of the current selection are written together as one warning
    // line.
    AppLog::w(_cameraGestureDiagnosticLine(diagnostic, _settingsCardHandlers().cameraSelectionSnapshot(captured)));
}

// Builds the card for the side-card row the open edge menu shows. It returns nullptr when there is
// no canvas controller or no row matches. A card passed in as existing is kept when it is of the
// kind the row needs.
QWidget* DesignBrainPageState::buildRobotSettingsCard(QWidget* parent, QWidget* existing) {
    const auto& controller = canvas.canvasController;
    const SideCardRow row = _sideCardRow();
    if (!controller) return nullptr;
    QPointer<DesignBrainPageState> self = this;
    // The selected edge is captured once, when the card is built. Every callback below holds this
    // copy, so it acts on that edge and its guard checks it against the current selection, not
    // against whatever is selected later.
    const CapturedEdge captured = CapturedEdge::of(*controller, *document.neuronTypes);
    if (row == SideCardRow::distance) {
        RobotDistanceSettingsConfig config = _settingsCardHandlers().distanceConfig(captured);
        config.callbacks = _cardSounds();
        // The card checks this before it commits. It returns false once the page is gone, the
        // canvas is removed or the selection has moved off the captured edge.
        config.callbacks.isEdgeStillSelected = [self, captured] {
            return self && self->canvas.canvasController && captured.isStillSelected(*self->canvas.canvasController);
        };
        config.onPreset = [self, captured](int type) {
            if (self) self->_settingsCardHandlers().onDistancePreset(captured, type);
        };
        config.onDistanceRange = [self, captured](double start, double end) {
            if (self) self->_settingsCardHandlers().onDistanceRange(captured, start, end);
        };
        return reuseOrMake<RobotDistanceSettingsCard>(existing, std::move(config), parent);
    }
    if (row == SideCardRow::microphone) {
        // The prepared mode and range are copied into each callback, so later events reuse this
        // build instead of preparing the microphone again.
        const auto build = _settingsCardHandlers().prepareMicrophone();
        RobotMicrophoneSettingsConfig config;
        config.mode = build.mode;
        config.minValue = build.range.lower;
        config.maxValue = build.range.upper;
        config.infoMode = play.infoMode;
        config.callbacks = _cardSounds();
        const EdgePtr edge = captured.edge;
        // Unlike the other guards, this one compares only the edge pointer with the controller's
        // selectedEdge.
        config.callbacks.isEdgeStillSelected = [self, edge] {
            return self && self->canvas.canvasController && self->canvas.canvasController->selectedEdge == edge;
        };
        config.onModeSelected = [self, build](int mode) {
            if (self) self->_settingsCardHandlers().onMicrophoneMode(build, mode);
        };
        config.onNoteSelected = [self, build](int note) {
            if (self) self->_settingsCardHandlers().onMicrophoneNote(build, note);
        };
        // The volume and frequency sliders both call this one lambda with the same arguments, so
        // both reach onMicrophoneRange with the same build.
        const auto range = [self, build](int lower, int upper) {
            if (self) self->_settingsCardHandlers().onMicrophoneRange(build, lower, upper);
        };
        config.onVolumeRangeChanged = range;
        config.onFrequencyRangeChanged = range;
        config.onInfoTap = [self] {
            if (self) self->_settingsCardHandlers().onInfoTap();
        };
        return reuseOrMake<RobotMicrophoneSettingsCard>(existing, std::move(config), parent);
    }
    if (row == SideCardRow::camera) {
        // The guard goes through isCapturedCameraEdgeSelected, so each check also writes a
        // diagnostic line.
        const auto guard = [self, captured] { return self && self->isCapturedCameraEdgeSelected(captured); };
        CameraCardCallbacks callbacks;
        callbacks.card = _cardSounds();
        callbacks.card.isEdgeStillSelected = guard;
        callbacks.onDiagnostic = [self, captured](const CameraGestureDiagnostic& d) {
            if (self) self->recordCameraDiagnostic(captured, d);
        };
        callbacks.onTargetSelection = [self, captured, guard](const RobotCameraTargetOption& option) {
            if (self) self->_settingsCardHandlers().onCameraTarget(captured, guard, option);
        };
        // While the colour menu is open, the camera row shows the target picker instead of the
        // area card; both take the same callbacks.
        if (cards.isColorMenuOpen) {
            RobotCameraTargetPickerConfig config;
            config.query = cards.cameraTargetQuery;
            config.labels = cards.cameraTargetLabels;
            config.icons = cards.cameraTargetIcons;
            config.selectedLabel = cards.selectedVisualOption.value(QStringLiteral("label")).toString();
            config.objectTargetsUnavailableReason = cards.objectTargetsUnavailableReason;
            config.screenSize = screenSizeOf(parent);
            config.callbacks = std::move(callbacks);
            // Stores the query both in the card state and in the search text field, so a rebuild
            // shows the same text. It rebuilds only while the page is mounted.
            config.onSearchChanged = [self](const QString& text) {
                if (!self) return;
                self->cards.cameraTargetQuery = text;
                self->textFields.tecCameraTargetSearch.setText(text);
                if (self->mounted()) self->setState();
            };
            return reuseOrMake<RobotCameraTargetPickerCard>(existing, std::move(config), parent);
        }
        RobotCameraAreaConfig config;
        config.cameraPosition = cards.cameraSide;
        config.target = _settingsCardHandlers().currentCameraTarget();
        // An object target with no detector to see it, or a target the
        // detector's list lacks, says why instead of promising a spike.
        const bool object = config.target.index >= CardFields::builtInCameraTargets().size();
        // The target is marked unavailable when its label is the unavailable marker, or when it is
        // an object target and a reason for unavailable object targets is set.
        if (config.target.label == QLatin1String(kVisualTargetUnavailable) ||
            (object && !cards.objectTargetsUnavailableReason.isEmpty()))
            config.targetUnavailableReason = cameraTargetUnavailableSentence(cards.objectTargetsUnavailableReason);
        const auto slot = static_cast<std::size_t>(captured.index);
        // Area bounds are read only for an index below kAreaSizeSlots; a higher index leaves the
        // config's own area values.
        if (captured.index < EngineFields::kAreaSizeSlots) {
            config.areaStart = engine.areaSizeMin[slot];
            config.areaEnd = engine.areaSizeMax[slot];
        }
        config.infoMode = play.infoMode;
        config.screenSize = screenSizeOf(parent);
        config.callbacks = std::move(callbacks);
        config.onCameraPosition = [self, captured, guard](const QString& choice) {
            if (self) self->_settingsCardHandlers().onCameraPosition(captured, guard, choice);
        };
        config.onAreaRange = [self, captured, guard](double start, double end) {
            if (self) self->_settingsCardHandlers().onCameraAreaRange(captured, guard, start, end);
        };
        return reuseOrMake<RobotCameraAreaCard>(existing, std::move(config), parent);
    }
    if (row == SideCardRow::speaker) {
        RobotSpeakerSettingsConfig config = _settingsCardHandlers().speakerConfig();
        // The speaker card takes the audio service and both sounds directly instead of a
        // CardCallbacks.
        config.audioService = services._audioService;
        config.pressSound = sounds.buttonOnPressSound();
        config.popSound = sounds.buttonPopSound();
        config.onChanged = [self, captured](double code) {
            if (self) self->_settingsCardHandlers().onSpeakerChanged(captured, code);
        };
        return reuseOrMake<RobotSpeakerSettingsCard>(existing, std::move(config), parent);
    }
    if (row == SideCardRow::motorOrSynapse) {
        RobotMotorEdgeWeightConfig config = _settingsCardHandlers().weightConfig();
        // isMotor is read before config is moved into the card, and the lambda captures it by
        // value.
        const bool isMotor = config.isMotor;
        config.onWeightChanged = [self, isMotor](double value) {
            if (self) self->_settingsCardHandlers().onWeightChanged(isMotor, value);
        };
        // Reuses the card by hand instead of calling reuseOrMake, because a new card also needs
        // the clock and timers from deps().
        if (auto* card = qobject_cast<RobotMotorEdgeWeightCard*>(existing)) {
            card->setConfig(std::move(config));
            return card;
        }
        return new RobotMotorEdgeWeightCard(std::move(config), *deps().clock, *deps().timers, parent);
    }
    if (row == SideCardRow::led) {
        RobotLedSettingsConfig config = _settingsCardHandlers().ledConfig();
        // The LED card uses the one-shot sounds, whose handles are not kept.
        config.callbacks = _ledCardSounds();
        config.onLedToggled = [self, captured](int index) {
            if (self) self->_settingsCardHandlers().onLedToggled(captured, index);
        };
        config.onColorChanged = [self, captured](const QString& hex, const QString& brightness) {
            if (self) self->_settingsCardHandlers().onLedColorChanged(captured, hex, brightness);
        };
        return reuseOrMake<RobotLedSettingsCard>(existing, std::move(config), parent);
    }
    // The tune neuron card gets its whole config, callbacks included, from _tuneNeuronCardConfig.
    if (row == SideCardRow::tuneNeuron) return reuseOrMake<TuneNeuronCard>(existing, _tuneNeuronCardConfig(), parent);
    return nullptr;
}

}  // namespace lv
