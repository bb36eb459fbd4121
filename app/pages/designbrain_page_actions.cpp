// The main screen's own handlers: the floating buttons with their sounds, the
// pin restore after a pause, the remote-control trigger, the live-plot pins,
// the wave plot's zoom, the live panel's expansion and placement, and the
// annotation card's navigation.
#include <QDebug>
#include <QKeyEvent>
#include <algorithm>

#include "app/features/live_panel/live_panel_sizes.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"

namespace lv {
namespace {

// Delay, in milliseconds, between a pause from the play button and _restorePinsAfterPause; the
// other three delays below are used the same way by the library entry, the trigger release and the
// pin settle step.
constexpr int kPinRestoreDelayMs = 100;
constexpr int kLibraryOpenDelayMs = 100;
constexpr int kTriggerReleaseDelayMs = 16;
constexpr int kPinSettleDelayMs = 50;
// Asset paths written into dropZones.brainDrawingAssets under "activeComponent" and "activeBg"
// when a live pin is left or placed.
const QString kNoImage = QStringLiteral("assets/bg/BrainDrawings/No_image.svg");
const QString kBrainBlack = QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg");

}  // namespace

// Handlers that start with this check ignore input once the state is unmounted or its lifecycle is
// quiesced.
bool DesignBrainPageState::_isPageActive() const { return mounted() && !lifecycle._isQuiesced; }

// Stops the handle in stopFirst if one is held, plays the sound through _playOwnedAudio, and
// writes the new handle into keepIn when playback reports it; callers chain their real action onto
// the returned future so the action follows the sound.
UiFuture<void> DesignBrainPageState::_playButtonSound(const AudioSourcePtr& source, const QString& label,
                                                      std::optional<AudioHandle>* stopFirst,
                                                      std::optional<AudioHandle>* keepIn) {
    // An unloaded sound is skipped and the handler goes on at once.
    if (!source || !services._audioService) return readyFuture();
    if (stopFirst && *stopFirst) services._audioService->stop(**stopFirst);
    // The handle callback may run after the state is gone, so it writes into keepIn only while the
    // QPointer is still live.
    QPointer<DesignBrainPageState> self = this;
    return _playOwnedAudio(source, label, false, [self, keepIn](AudioHandle handle) {
        if (self && keepIn) *keepIn = handle;
    });
}

// ---- Info button

void DesignBrainPageState::_onInfoButtonDown() {
    // The press only plays a sound; the info mode changes on release.
    if (!_isPageActive()) return;
    _playButtonSound(sounds.buttonOnPressSound(), QStringLiteral("info_press_audio"), nullptr,
                     &sounds.buttonOnPressHandle);
}

void DesignBrainPageState::_onInfoButtonUp() {
    // The epoch is taken before the sound plays, and the toggle runs only if it is still current
    // once the sound settles, so a release that has gone stale in the meantime changes nothing.
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return;
    QPointer<DesignBrainPageState> self = this;
    // The pop sound's handle is kept where the press sound's is.
    _playButtonSound(sounds.buttonPopSound(), QStringLiteral("info_pop_audio"), nullptr, &sounds.buttonOnPressHandle)
        .onSettled([self, epoch] {
            if (!self || !self->_isContinuationCurrent(epoch)) return;
            // Toggles between 0 and 1: 1 becomes 0, and any other value, 0 included, becomes 1.
            self->setState([self] { self->play.infoMode = self->play.infoMode == 1 ? 0 : 1; });
        });
}

// ---- Lab-notebook button

void DesignBrainPageState::_onLabNotebookButtonDown() {
    if (!_isPageActive()) return;
    // The same slot is both stopped and refilled, so a new press cuts off the previous press sound
    // and its handle replaces the old one.
    _playButtonSound(sounds.buttonOnPressSound(), QStringLiteral("notebook_press_audio"), &sounds.buttonOnPressHandle,
                     &sounds.buttonOnPressHandle);
}

void DesignBrainPageState::_onLabNotebookButtonUp() {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return;
    QPointer<DesignBrainPageState> self = this;
    _playButtonSound(sounds.buttonPopSound(), QStringLiteral("notebook_pop_audio"), &sounds.buttonPopHandle,
                     &sounds.buttonPopHandle)
        .onSettled([self, epoch] {
            if (!self || !self->_isContinuationCurrent(epoch)) return;
            // The epoch is checked again after the delay, because the page can change state during
            // either wait.
            self->_scheduleDelayed(kLibraryOpenDelayMs, [self, epoch] {
                if (!self || !self->_isContinuationCurrent(epoch)) return;
                // Opening the brain library is admitted under the captured epoch and tracked as
                // the "library_entry" resource.
                self->_trackResourceFuture(QStringLiteral("library_entry"), self->_admitLoadBrainControl(*epoch));
            });
        });
}

// ---- Play/pause button

void DesignBrainPageState::_onPlayButtonDown() {
    // Both press and release are dropped while the play control is blocked, so a blocked press
    // makes no sound.
    if (!_isPageActive() || _playControlBlocked()) return;
    _playButtonSound(sounds.buttonOnPressSound(), QStringLiteral("play_press_audio"), &sounds.buttonOnPressHandle,
                     &sounds.buttonOnPressHandle);
}

void DesignBrainPageState::_onPlayButtonUp() {
    if (!_isPageActive() || _playControlBlocked()) return;
    const auto epoch = _captureContinuationEpoch();
    QPointer<DesignBrainPageState> self = this;
    _playButtonSound(sounds.buttonPopSound(), QStringLiteral("play_pop_audio"), &sounds.buttonPopHandle,
                     &sounds.buttonPopHandle)
        .onSettled([self, epoch] {
            // The run toggles only after the pop sound settles, and only if the captured epoch is
            // still current.
            if (!self || !self->_isContinuationCurrent(epoch)) return;
            self->_togglePlayFromButton();
        });
}

void DesignBrainPageState::_togglePlayFromButton() {
    // The press does what the run needs, whatever the icon last showed: the
    // icon itself is set where the run starts or stops.
    const bool pausing = isPlayingMenu();
    // A safety stop is recorded only when pausing, before the run is stopped.
    if (pausing) DesignBrainPageStatics::instance().captureService()->recordSafetyStop(QStringLiteral("emergency_pause"));
    // Sending the play menu index is what actually starts or stops the run.
    rightToolbarCallback({{QStringLiteral("menuIdx"), kPlayMenuIdx}});
    if (!pausing) {
        // Checked again after the callback: if play was requested but the menu is still not
        // playing, only a rebuild follows.
        if (!isPlayingMenu()) {
            // The run did not start (no engine): nothing changed.
            setState();
            return;
        }
        // A run that did start cancels the pending no-response debounce, re-enables canvas
        // selection and clears the hovered pin.
        debouncers._noResponseDebouncer.cancel();
        if (canvas.canvasController) canvas.canvasController->selectionEnabled = true;
        play.livePinNeuronIndex = -1;
    } else {
        QPointer<DesignBrainPageState> self = this;
        // On pause the pins are restored after kPinRestoreDelayMs, and only if the state still
        // exists then.
        _scheduleDelayed(kPinRestoreDelayMs, [self] {
            if (self) self->_restorePinsAfterPause();
        });
    }
    setState();
}

void DesignBrainPageState::_restorePinsAfterPause() {
    if (!_isPageActive()) return;
    canvas.menuIdx = 0;
    if (canvas.canvasController) canvas.canvasController->selectionEnabled = true;
    std::optional<int> pin1, pin2;
    // Finds which neuron holds each pin; _onLivePinAccepted keeps each pin on at most one neuron,
    // so each optional is set at most once.
    for (const auto& [neuron, pin] : play.livePinNeurons) {
        if (pin == PlayFields::kPin1) pin1 = neuron;
        if (pin == PlayFields::kPin2) pin2 = neuron;
    }
    // The native engine is told only when it is set, while the plot indices below are updated
    // either way.
    if (services.nativec.isSet()) {
        if (pin1) (*services.nativec)->changeIdxSelected(*pin1);
        if (pin2) (*services.nativec)->changeIdxSelected2(*pin2);
    }
    if (pin1) play.plotNeuronIndex1 = *pin1;
    if (pin2) play.plotNeuronIndex2 = *pin2;
    // The live plot is chosen again only when at least one pin was found.
    if (pin1 || pin2) _chooseLivePlot();
    setState();
}

// ---- "Remote Control Trigger"

void DesignBrainPageState::_onRemoteTriggerDown() {
    // The pressed flag is set before _updateRemoteControlNeurons so that the update reads it as
    // true.
    setState([this] { remote.isRemoteButtonPressed = true; });
    _updateRemoteControlNeurons();
    // Trigger sounds pass no handle slots, so they neither stop nor replace the floating buttons'
    // sounds.
    _playButtonSound(sounds.buttonOnPressSound(), QStringLiteral("remote_trigger_press_audio"), nullptr, nullptr);
}

void DesignBrainPageState::_onRemoteTriggerUp() {
    _releaseRemoteTrigger();
    _playButtonSound(sounds.buttonPopSound(), QStringLiteral("remote_trigger_pop_audio"), nullptr, nullptr);
}

// A cancel releases the trigger like a release does, but plays no pop sound.
void DesignBrainPageState::_onRemoteTriggerCancel() { _releaseRemoteTrigger(); }

void DesignBrainPageState::_releaseRemoteTrigger() {
    // The flag clears at once, while the neurons are updated only after kTriggerReleaseDelayMs.
    setState([this] { remote.isRemoteButtonPressed = false; });
    QPointer<DesignBrainPageState> self = this;
    _scheduleDelayed(kTriggerReleaseDelayMs, [self] {
        if (self) self->_updateRemoteControlNeurons();
    });
}

// ---- Live-plot pins

void DesignBrainPageState::_onLivePinHovering(int neuron) {
    // Hovering the same neuron again is ignored, so the touch sound plays once per newly hovered
    // neuron.
    if (neuron == play.livePinNeuronIndex) return;
    setState([this, neuron] { play.livePinNeuronIndex = neuron; });
    initializeNucleus();
    if (services._audioService) _playOwnedAudio(sounds.neuronOnTouchSound(), QStringLiteral("pin_hover_audio"));
}

void DesignBrainPageState::_onLivePinLeft() {
    setState([this] {
        play.livePinNeuronIndex = -1;
        dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
    });
    // Leaving clears the hovered neuron and resets the active component drawing, then
    // re-initializes the nucleus.
    initializeNucleus();
}

void DesignBrainPageState::_onLivePinAccepted(int neuron, int pin) {
    qDebug().noquote() << "DEBUG: DragTarget onAccept! Data: " + QString::number(pin);
    const auto& controller = canvas.canvasController;
    // Pin 1 is applied through the canvas selection, while pin 2 goes straight to the native
    // engine and plotNeuronIndex2.
    if (pin == PlayFields::kPin1) {
        qDebug().noquote() << "DEBUG: PIN 1 DROPPED on index " + QString::number(neuron);
        if (controller) {
            controller->deselectAll();
            // Engine index n is canvas node n + 2: neuron 3 selects nodes[5]. A negative or too
            // large index selects nothing, but the pin is still recorded below.
            const auto position = static_cast<std::size_t>(neuron) + 2;
            if (neuron >= 0 && position < controller->nodes.size()) {
                play.isChartSelected = true;
                // The play-mode selection listener makes it pin 1's plotted neuron.
                controller->setSelection({controller->nodes[position]->key});
            }
        }
    } else if (pin == PlayFields::kPin2) {
        qDebug().noquote() << "DEBUG: PIN 2 DROPPED on index " + QString::number(neuron);
        if (services.nativec.isSet()) (*services.nativec)->changeIdxSelected2(neuron);
        play.plotNeuronIndex2 = neuron;
        _chooseLivePlot();
    }
    setState([this, neuron, pin] {
        play.livePinNeuronIndex = -1;
        // Every entry holding this pin is removed before the neuron gets it, so each pin sits on
        // one neuron. Example: {4:1, 7:2} with pin 1 dropped on 7 becomes {7:2}, then {7:1}, and
        // pin 2 is gone.
        for (auto it = play.livePinNeurons.begin(); it != play.livePinNeurons.end();) {
            if (it->second == pin) it = play.livePinNeurons.erase(it);
            else ++it;
        }
        play.livePinNeurons.insert_or_assign(neuron, pin);
        dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
        dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"), kBrainBlack);
    });
    initializeNucleus();
    QPointer<DesignBrainPageState> self = this;
    // After kPinSettleDelayMs the same drawings are set again and the nucleus re-initialized, only
    // if the page is still active.
    _scheduleDelayed(kPinSettleDelayMs, [self] {
        if (!self || !self->_isPageActive()) return;
        self->setState([self] {
            self->dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeComponent"), kNoImage);
            self->dropZones.brainDrawingAssets.insert_or_assign(QStringLiteral("activeBg"), kBrainBlack);
        });
        self->initializeNucleus();
    });
    if (services._audioService) _playOwnedAudio(sounds.objectPlacedSound(), QStringLiteral("pin_placed_audio"));
}

// Targets show only while the brain plays, and a tap then means nothing.
void DesignBrainPageState::_onLivePinTapped(int neuron) {
    // Out-of-range or negative indices do nothing; otherwise the tap toggles the node's annotation
    // highlight.
    const auto& controller = canvas.canvasController;
    // Engine index n is canvas position n + 2.
    if (controller && neuron >= 0 && static_cast<std::size_t>(neuron) + 2 < controller->nodes.size())
        _toggleAnnotationHighlight(controller->nodes[static_cast<std::size_t>(neuron) + 2]);
}

// ---- Wave plot, live panel

void DesignBrainPageState::_onWavePlotZoom(double seconds) { play.plotScale = seconds; }

void DesignBrainPageState::_toggleLivePanelExpanded() {
    const auto& inspector = services._phoneLiveSynapseInspector;
    // While the docked inspector is open, the panel is forced to expanded instead of toggled, and
    // the inspector is closed with the expansion as its reason.
    if (inspector && inspector->isOpen()) {
        // The full panel leaves no room for the docked inspector.
        play.isLivePanelExpanded = true;
        inspector->close(PhoneLiveSynapseInspectorCloseReason::fullPanelExpansion);
    } else {
        setState([this] { play.isLivePanelExpanded = !play.isLivePanelExpanded; });
    }
    // The canvas animates back to its reset view after every toggle, whichever branch ran.
    _animateCanvasToReset(true);
}

LivePanelPlacement DesignBrainPageState::livePanelPlacement(const LivePanelSizes& extent, QSizeF screen,
                                                            double leftInset, double topInset) const {
    // Landscape means wider than tall, and a large screen has a shorter side of at least 600.
    const bool landscape = screen.width() > screen.height();
    const bool largeScreen = std::min(screen.width(), screen.height()) >= 600;
    const bool expanded = play.isLivePanelExpanded;
    LivePanelPlacement placement;
    placement.width = expanded ? extent.expandedWidth : extent.collapsedWidth;
    if (expanded) {
        // Example: an 800x400 screen is landscape but not large, so an expanded panel sits at
        // leftInset + 85; a large landscape screen uses 90.
        placement.left = landscape ? (largeScreen ? 90 : leftInset + 85) : (screen.width() - extent.expandedWidth) / 2;
    } else {
        placement.left = landscape ? screen.width() - geometry.safePadding - extent.collapsedWidth
                                   : (screen.width() - extent.collapsedWidth) / 2;
        // Only the collapsed position is clamped at 0; an expanded portrait panel is centred
        // without a clamp.
        placement.left = std::max(0.0, placement.left);
    }
    const bool phonePortraitExpanded = !largeScreen && expanded && !landscape;
    // Example: an expanded panel on a 400x800 phone in portrait gets top 800 - panelHeight - 170;
    // a large portrait screen uses 145 instead, and every other case uses topInset.
    placement.top = !expanded || landscape ? topInset
                                           : screen.height() - extent.panelHeight - (phonePortraitExpanded ? 170 : 145);
    return placement;
}

// ---- LED card sounds

void DesignBrainPageState::_playLedCardPopSound() {
    // LED card sounds pass no handle slots, like the trigger's.
    _playButtonSound(sounds.buttonPopSound(), QStringLiteral("led_pop_audio"), nullptr, nullptr);
}

void DesignBrainPageState::_playLedCardPressSound() {
    _playButtonSound(sounds.buttonOnPressSound(), QStringLiteral("led_press_audio"), nullptr, nullptr);
}

}  // namespace lv
