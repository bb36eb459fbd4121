// The page's remote control: binding a key or gamepad input to the selected
// Remote Control neuron, and driving those neurons from held inputs while a
// brain runs. The names and currents are remote_control's.
#include <QKeyEvent>

#include "app/controllers/remote_control.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/error_text.h"
#include "core/foundation/shortcut_chord.h"
#include "ui/common/key_destination.h"

namespace lv {
namespace {

// The keyboard usage that the USB tables reserve as "no event".
constexpr std::uint32_t kNoEventUsage = 0x70000;

}  // namespace

// Key names come from remote_control. Binding, the pressedKeys set and the held-key map all use
// this one name, so a bound neuron and a held key match only when both names were made here.
QString DesignBrainPageState::_getKeyName(const QKeyEvent& event) { return remote_control::keyName(event); }

QString DesignBrainPageState::_getGamepadKeyName(const GamepadEvent& event) {
    return remote_control::gamepadInputName(event);
}

// New lines go on top, so the debug text reads newest first. With cut set, only the first
// kDebugTextLimit characters are kept, which drops the oldest lines from the end.
void DesignBrainPageState::_prependInputDebug(const QString& line, bool cut) {
    remote.inputDebugText = line + remote.inputDebugText;
    if (cut) remote.inputDebugText = remote.inputDebugText.left(remote_control::kDebugTextLimit);
}

// Listening is flipped inside setState so the page redraws. The key handler is then registered
// only while listening, and the gamepad subscription is re-evaluated for the new state.
void DesignBrainPageState::_toggleRemoteInputListening() {
    setState([this] { remote._isListeningForRemoteInput = !remote._isListeningForRemoteInput; });
    _setRemoteKeyHandlerRegistered(remote._isListeningForRemoteInput);
    _updateGamepadSubscription();
}

void DesignBrainPageState::_updateGamepadSubscription() {
    // Gamepad events are wanted while binding, while playing, or while the debug text is shown. A
    // subscription is made once and kept while any of these holds, and cancelled and released when
    // none does. A quiesced page gets no new subscription but keeps one it already has.
    const bool wanted = remote._isListeningForRemoteInput || play.isPlayingInputActive || remote.isInputDebugShown;
    if (wanted && !remote._gamepadSubscription && !lifecycle._isQuiesced) {
        // The callback holds a QPointer, so an event that arrives after the page is gone is
        // dropped.
        QPointer<DesignBrainPageState> self = this;
        remote._gamepadSubscription =
            std::make_unique<GamepadEventSubscription>(_gamepadSource(), [self](const GamepadEvent& event) {
                if (self) self->_onGamepadEvent(event);
            });
    } else if (!wanted && remote._gamepadSubscription) {
        remote._gamepadSubscription->cancel();
        remote._gamepadSubscription.reset();
    }
}

// A NoGamepadSource is installed when none was injected, so callers get a non-null source, and the
// same one on every later call.
std::shared_ptr<GamepadSource> DesignBrainPageState::_gamepadSource() {
    if (!deps_.gamepads) deps_.gamepads = std::make_shared<NoGamepadSource>();
    return deps_.gamepads;
}

// Returns true when the page consumes the key. First it deals with the key that just made a
// binding: its repeats and its release are swallowed, and its non-repeat release ends the binding
// keystroke.
bool DesignBrainPageState::_onRemoteKeyBound(const QKeyEvent& event) {
    if (remote.bindingKeystroke) {
        const auto& held = *remote.bindingKeystroke;
        // Scan codes are compared when both sides have one. If either is 0, the Qt key codes are
        // compared instead.
        const bool same = held.scanCode != 0 && event.nativeScanCode() != 0 ? event.nativeScanCode() == held.scanCode
                                                                            : event.key() == held.key;
        if (same) {
            if (event.type() == QEvent::KeyRelease && !event.isAutoRepeat()) _endBindingKeystroke();
            return true;
        }
    }
    // Only a fresh press can bind, and only on a live, mounted page that is listening. Releases
    // and auto-repeats pass on.
    if (lifecycle._isQuiesced || !mounted() || !remote._isListeningForRemoteInput) return false;
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return false;
    // A platform shortcut keeps its usual meaning and never binds.
    if (isPlatformShortcutChord(event)) return false;
    // A key typed into a text field, a dialog or another window binds nothing and goes on its way.
    if (keyBelongsElsewhere(element_)) return false;
    const std::uint32_t usage = hidUsageOf(event);
    // The debug line prints the usage in hex, so a usage of 0x70004 appears as "HID: 0x70004".
    if (remote.isInputDebugShown)
        setState([&] {
            _prependInputDebug(QStringLiteral("Key: Unknown | HID: 0x") + QString::number(usage, 16) +
                                   QLatin1Char('\n'),
                               true);
        });
    // The no-event usage is logged but never bound.
    if (usage == kNoEventUsage) return false;
    // With no neuron selected there is nothing to bind to: the key is not ours to take.
    if (!canvas.canvasController || !canvas.canvasController->firstSelectedNode()) return false;
    // The binding stores the key's name, not its scan code.
    _bindRemoteControlKey(_getKeyName(event));
    // The binding removed this handler; it stays until the key is let go, to take its release.
    remote.bindingKeystroke = RemoteControlFields::Keystroke{event.key(), event.nativeScanCode()};
    // This re-registers the handler that _bindRemoteControlKey has just unregistered.
    _setRemoteKeyHandlerRegistered(true);
    return true;
}

// Does nothing when no binding keystroke is held. Otherwise the handler stays registered only if
// listening has been turned back on in the meantime.
void DesignBrainPageState::_endBindingKeystroke() {
    if (!remote.bindingKeystroke) return;
    remote.bindingKeystroke.reset();
    _setRemoteKeyHandlerRegistered(remote._isListeningForRemoteInput);
}

// Keeps pressedKeys in step with the keyboard while a brain plays. Returns true when the page
// consumes the event.
bool DesignBrainPageState::_onSimulationKeyEvent(const QKeyEvent& event) {
    if (lifecycle._isQuiesced || !mounted() || hidUsageOf(event) == kNoEventUsage) return false;
    if (!play.isPlayingInputActive) return false;
    // Typing into a text field, a dialog or another window goes on while a brain runs;
    // a held key is still let go there.
    const bool elsewhere = keyBelongsElsewhere(element_);
    const bool chord = isPlatformShortcutChord(event);
    const quint32 scanCode = event.nativeScanCode();
    // Repeats never change the held set. They are swallowed unless they are part of a chord or
    // belong elsewhere.
    if (event.isAutoRepeat()) return !chord && !elsewhere;
    if (event.type() == QEvent::KeyRelease) {
        // On release, the name recorded at press time for this scan code is preferred. The release
        // then clears the same entry the press added, even if the name computed now differs.
        QString name = _getKeyName(event);
        if (const auto held = remote.heldKeyNames.find(scanCode); scanCode != 0 && held != remote.heldKeyNames.end()) {
            name = held->second;
            remote.heldKeyNames.erase(held);
        }
        // Neurons are updated only when the set changed, so releasing a key that was never held
        // costs nothing.
        if (remote.pressedKeys.erase(name) > 0) _updateRemoteControlNeurons();
        // A release is processed even when focus has moved elsewhere, so a key held into a text
        // field is not left stuck on.
        return !chord && !elsewhere;
    }
    // A fresh press that is a chord or belongs elsewhere is not driven and passes on.
    if (chord || elsewhere) return false;
    const QString name = _getKeyName(event);
    if (scanCode != 0) remote.heldKeyNames.insert_or_assign(scanCode, name);
    // insert().second is false for a key already held, so a repeated press updates the neurons
    // only once.
    if (remote.pressedKeys.insert(name).second) _updateRemoteControlNeurons();
    return true;
}

// Drops every held input at once. Neurons are updated only if some key was actually pressed.
void DesignBrainPageState::_releaseHeldRemoteInputs() {
    // The release of the key that bound a neuron goes elsewhere now.
    _endBindingKeystroke();
    // The scan-code map is cleared even when no key is pressed.
    remote.heldKeyNames.clear();
    if (remote.pressedKeys.empty()) return;
    remote.pressedKeys.clear();
    _updateRemoteControlNeurons();
}

// Each event goes, in order, to the debug log, to binding while listening, and to the held inputs
// while playing.
void DesignBrainPageState::_onGamepadEvent(const GamepadEvent& event) {
    if (lifecycle._isQuiesced || !mounted()) return;
    const double v = event.value;
    if (remote.isInputDebugShown)
        setState([&] {
            _prependInputDebug(QStringLiteral("Pad:") + event.gamepadId + QStringLiteral(" | ") +
                                   (event.type == GamepadEvent::Type::analog ? QStringLiteral("analog")
                                                                             : QStringLiteral("button")) +
                                   QStringLiteral(" | ") + event.key + QStringLiteral(" | val:") +
                                   remote_control::debugNumber(v) + QLatin1Char('\n'),
                               true);
        });
    if (remote._isListeningForRemoteInput) {
        const QString name = _getGamepadKeyName(event);
        // A button binds at once when pressed past half its travel. Listening is switched off
        // before binding, so later events of the same burst bind nothing.
        if (event.type == GamepadEvent::Type::button && std::abs(v) > 0.5) {
            remote._isListeningForRemoteInput = false;
            if (remote.isInputDebugShown)
                _prependInputDebug(QStringLiteral("✅ BOUND(btn): '") + name + QStringLiteral("'\n"), false);
            _bindRemoteControlKey(name);
        } else if (event.type == GamepadEvent::Type::analog && (v > 0.5 || v < -0.5)) {
            if (remote.isInputDebugShown)
                _prependInputDebug(QStringLiteral("⏳ AXIS-defer: '") + name + QStringLiteral("' val=") +
                                       remote_control::debugNumber(v) + QLatin1Char('\n'),
                                   false);
            // Of a burst of axis events the first binds, unless a button comes first.
            QPointer<DesignBrainPageState> self = this;
            _scheduleDelayed(0, [self, name] {
                // The deferred task checks listening again. A button bound meanwhile, or an
                // earlier axis task, has switched it off, so only the first to run binds.
                if (!self || self->lifecycle._isQuiesced || !self->mounted() ||
                    !self->remote._isListeningForRemoteInput)
                    return;
                self->remote._isListeningForRemoteInput = false;
                if (self->remote.isInputDebugShown)
                    self->_prependInputDebug(QStringLiteral("✅ BOUND(axis): '") + name + QStringLiteral("'\n"), false);
                self->_bindRemoteControlKey(name);
            });
        }
    }
    // While playing, every event updates pressedKeys through driveHeldInputs, and the neurons are
    // refreshed whether or not anything changed.
    if (play.isPlayingInputActive) {
        remote_control::driveHeldInputs(remote.pressedKeys, event);
        _updateRemoteControlNeurons();
    }
}

// Binds to the first selected node and does nothing without a controller or a selection. Listening
// ends, the brain is marked unsaved, and an existing binding for the node is replaced.
void DesignBrainPageState::_bindRemoteControlKey(const QString& name) {
    const auto& controller = canvas.canvasController;
    if (!controller) return;
    const auto selected = controller->selection();
    if (selected.empty() || !selected.front()) return;
    const NodePtr node = selected.front();
    remote._isListeningForRemoteInput = false;
    _markBrainUnsaved();
    document.mapRemoteControlNeuron.insert_or_assign(node->id(), name);
    // The label changes inside setState, and notifyListeners makes the canvas show the node's new
    // label.
    setState([&] {
        remote._remoteControlBoundKeyLabel = name;
        node->label = QStringLiteral("🎮 ") + name;
        controller->notifyListeners();
    });
    // Bumping the version tells remoteBindingVersion's listeners that a binding changed.
    remote.remoteBindingVersion.setValue(remote.remoteBindingVersion.value() + 1);
    // With listening off, the key handler is unregistered and the gamepad subscription is
    // re-evaluated.
    _setRemoteKeyHandlerRegistered(false);
    _updateGamepadSubscription();
    QPointer<DesignBrainPageState> self = this;
    // Schedules a second rebuild after the current event, skipped if the page has been quiesced or
    // unmounted by then.
    _scheduleDelayed(0, [self] {
        if (self && !self->lifecycle._isQuiesced && self->mounted()) self->setState();
    });
}

void DesignBrainPageState::_listGamepads() {
    if (lifecycle._isQuiesced || !mounted()) return;
    // The epoch lets a result that arrives after the page has moved on be dropped.
    const auto epoch = _captureContinuationEpoch();
    QPointer<DesignBrainPageState> self = this;
    UiFuture<std::vector<GamepadInfo>> listing;
    // A synchronous throw from the source becomes a failed future, so both kinds of failure end in
    // the same error line.
    try {
        listing = _gamepadSource()->connectedGamepads();
    } catch (...) {
        listing = failedFuture<std::vector<GamepadInfo>>(std::current_exception());
    }
    UiPromise<void> done;
    listing.onComplete([self, epoch, done](const UiFuture<std::vector<GamepadInfo>>& answer) mutable {
        // done completes before any early return, so the tracked resource always finishes.
        done.setValue();
        if (!self || !self->_isContinuationCurrent(epoch)) return;
        if (answer.hasError()) {
            self->setState([&] {
                self->_prependInputDebug(
                    QStringLiteral("Error listing gamepads: ") + errorText(answer.error()) + QLatin1Char('\n'), false);
            });
            return;
        }
        QString text = QStringLiteral("Connected Gamepads:\n");
        for (const GamepadInfo& pad : answer.value())
            text += QStringLiteral("- ID: ") + pad.id + QStringLiteral(" | Name: ") + pad.name + QLatin1Char('\n');
        // An empty list prints the header and "None found.". Every listing ends with a line of 32
        // dashes.
        if (answer.value().empty()) text += QStringLiteral("None found.\n");
        text += QString(32, QLatin1Char('-')) + QLatin1Char('\n');
        self->setState([&] { self->_prependInputDebug(text, false); });
    });
    _trackResourceFuture(QStringLiteral("gamepad_list"), done.future());
}

}  // namespace lv
