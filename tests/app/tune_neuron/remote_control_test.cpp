/*
 * Drives a RemotePage, an editing page whose one neuron is typed Remote Control and selected, with
 * synthetic key events sent through the host's pressKey, whose result says whether the page
 * consumed the key, and with gamepad events from pad 3 emitted on the harness's gamepad source.
 * What a held input does is read from the engine's input-current buffer at the neuron's slot. Play
 * and pause both go through item 7 of the right toolbar and need the test clock advanced before
 * input is live or the ramp-down is over. Binding needs listening switched on first, and a
 * successful binding ends the listening.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include "app/controllers/remote_control.h"
#include "engine/engine_runtime.h"
#include "native/engine_buffers.h"
#include "tests/app/brain_edit_fixture.h"
#include "tests/app/shown_page.h"

// Keyboard and gamepad remote control on a started page over the real
// engine: binding an input to the selected Remote Control neuron through the
// page's key handlers and gamepad subscription, and the input current a held
// input gives while a brain runs on the hand-driven clock.

using namespace lv;
using Pad = GamepadEvent::Type;

namespace {

// Space, the letter A, the arrow up and an unknown key as the X keyboard reports them.
constexpr quint32 kSpaceScan = 65, kAScan = 38, kUpScan = 111;

// The native virtual key and native modifiers are left 0, so only the scan code identifies the
// physical key, and the text is what that key would type.
QKeyEvent keyEvent(QEvent::Type type, int qtKey, quint32 scan, const QString& text = {},
              Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
    return QKeyEvent(type, qtKey, modifiers, scan, 0, 0, text, repeat);
}

// Each RemotePage builds its own page; the destructor disposes it and then runs pending events, so
// deferred work finishes before the page goes.
struct RemotePage : lvtest::EditingPage {
    NodePtr neuron;
    int index = -1;
    // The neuron is typed Remote Control and selected before settling, so listening has a target
    // from the start.
    RemotePage() {
        neuron = lvtest::EditingPage::neuron();
        index = slot(neuron);
        page.document.neuronTypes->insert_or_assign(neuron->id(), QStringLiteral("Remote Control"));
        canvas->setSelection({neuron->key});
        settle();
    }
    bool press(int qtKey, quint32 scan, const QString& text = {}, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return harness.host->pressKey(keyEvent(QEvent::KeyPress, qtKey, scan, text, m));
    }
    bool release(int qtKey, quint32 scan, const QString& text = {}) {
        return harness.host->pressKey(keyEvent(QEvent::KeyRelease, qtKey, scan, text));
    }
    void pad(const char* control, Pad type, double value) {
        harness.gamepads->events().emitEvent({QStringLiteral("3"), QString::fromUtf8(control), type, value});
    }
    // The neuron's input current, read from the engine's buffer at its slot.
    double current() { return buffers().iBufView()[index]; }
    QString binding() const { return page.document.mapRemoteControlNeuron.at(neuron->id()); }
    // A fresh Play, with the run going and remote input live.
    void play() {
        // Item 7 of the right toolbar toggles play; 1100 ms passes on the test clock before remote
        // input becomes active.
        page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
        harness.clock.advance(1100);
        ASSERT_TRUE(page.play.isPlayingInputActive);
    }
    // Pause, once the engine thread has parked, with the ramp-down run out.
    void pause() {
        page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
        QElapsedTimer wall;
        wall.start();
        while (!engine::EngineRuntime::instance().isParked() && wall.elapsed() < 2000) QThread::msleep(1);
        harness.clock.advance(600);
    }
    ~RemotePage() {
        page.dispose();
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(RemoteControl, InputNamesFollowTheKeyAndTheControlsDeflection) {
    struct KeyCase {
        int qtKey;
        quint32 scan;
        const char* text;
        const char* name;
    };
    for (const KeyCase c : {KeyCase{Qt::Key_Up, kUpScan, "", "Arrow Up"}, KeyCase{Qt::Key_Space, kSpaceScan, " ", "Space"},
                            KeyCase{Qt::Key_A, kAScan, "a", "A"}, KeyCase{Qt::Key_Return, 36, "\r", "Return"}})
        EXPECT_EQ(remote_control::keyName(keyEvent(QEvent::KeyPress, c.qtKey, c.scan, c.text)), c.name);

    struct PadCase {
        Pad type;
        const char* control;
        double value;
        const char* name;
    };
    const PadCase pads[] = {
        {Pad::analog, "stick l xaxis", 0.9, "Pad:3:stick l xaxis:+"},
        {Pad::analog, "stick l xaxis", -0.31, "Pad:3:stick l xaxis:-"},
        {Pad::analog, "stick l xaxis", 0.3, "Pad:3:stick l xaxis"},
        {Pad::button, "hat xaxis", 0.9, "Pad:3:hat xaxis:+"},
        {Pad::button, "trigger left", 0.4, "Pad:3:trigger left"},
        {Pad::button, "trigger left", -0.4, "Pad:3:trigger left:-"},
        {Pad::button, "button a", 1.0, "Pad:3:button a"},
    };
    for (const auto& c : pads)
        EXPECT_EQ(remote_control::gamepadInputName({QStringLiteral("3"), c.control, c.type, c.value}), c.name)
            << c.control << " " << c.value;
}

TEST(RemoteControl, AKeyPressedWhileListeningIsBoundToTheSelectedNeuron) {
    RemotePage r;
    auto& page = r.page;
    // A false result means the key went on past the page.
    EXPECT_FALSE(r.press(Qt::Key_Space, kSpaceScan, " ")) << "not listening: the key passes";

    page._toggleRemoteInputListening();
    EXPECT_TRUE(page.remote._isListeningForRemoteInput);
    EXPECT_TRUE(page.lifecycle._remoteKeyHandlerRegistered);
    // Modifier keys alone and Command chords are not taken as bindings, and a key-up binds
    // nothing.
    EXPECT_FALSE(r.press(Qt::Key_Meta, 133)) << "the Command key alone";
    EXPECT_FALSE(r.press(Qt::Key_A, kAScan, "a", Qt::MetaModifier)) << "a Command chord";
    EXPECT_FALSE(r.harness.host->pressKey(keyEvent(QEvent::KeyRelease, Qt::Key_A, kAScan, "a"))) << "key-up passes";
    EXPECT_TRUE(page.document.mapRemoteControlNeuron.empty());

    // The binding version rises by one per binding, and the neuron's label becomes the key name
    // after a game controller emoji.
    const int version = page.remote.remoteBindingVersion.value();
    EXPECT_TRUE(r.press(Qt::Key_Space, kSpaceScan, " "));
    EXPECT_EQ(r.binding(), "Space");
    EXPECT_EQ(page.remote._remoteControlBoundKeyLabel, "Space");
    EXPECT_EQ(r.neuron->label, "🎮 Space");
    EXPECT_EQ(page.remote.remoteBindingVersion.value(), version + 1);
    EXPECT_FALSE(page.remote._isListeningForRemoteInput);
    EXPECT_TRUE(r.unsaved());
    // The rest of the keystroke is the binding's: its repeats and its release stop here.
    EXPECT_TRUE(r.harness.host->pressKey(keyEvent(QEvent::KeyPress, Qt::Key_Space, kSpaceScan, " ", {}, true)));
    EXPECT_FALSE(r.harness.host->pressKey(keyEvent(QEvent::KeyRelease, Qt::Key_A, kAScan, "a"))) << "another key's";
    EXPECT_TRUE(r.harness.host->pressKey(keyEvent(QEvent::KeyRelease, Qt::Key_Space, kSpaceScan, " ")));
    // The key handler is unregistered only when the bound key is released, so a key pressed
    // afterwards goes on to its widget.
    EXPECT_FALSE(page.lifecycle._remoteKeyHandlerRegistered);
    EXPECT_FALSE(r.press(Qt::Key_A, kAScan, "a")) << "bound: the handler is gone";
    EXPECT_EQ(r.binding(), "Space");
}

// The input debugger is switched on so the debug text records each key the page saw, including
// keys that bind nothing.
TEST(RemoteControl, ListeningBindsNothingWithoutASelectionOrForAKeyWithoutAPhysicalKey) {
    RemotePage r;
    auto& page = r.page;
    page._toggleInputDebug();
    page._toggleRemoteInputListening();

    EXPECT_FALSE(r.press(Qt::Key_unknown, 0));
    EXPECT_TRUE(page.remote.inputDebugText.startsWith("Key: Unknown | HID: 0x70000\n"));
    EXPECT_TRUE(page.document.mapRemoteControlNeuron.empty());

    // Deselecting leaves listening on but gives the key nothing to bind to.
    r.canvas->deselectAll();
    EXPECT_FALSE(r.press(Qt::Key_A, kAScan, "a")) << "nothing to bind to: the key goes on to its widget";
    EXPECT_TRUE(page.document.mapRemoteControlNeuron.empty());
    EXPECT_TRUE(page.remote._isListeningForRemoteInput) << "still listening";
    EXPECT_TRUE(page.remote.inputDebugText.startsWith("Key: Unknown | HID: 0x70004\n"));

    // Selecting a neuron that is not Remote Control stops the listening.
    const NodePtr quiet = r.EditingPage::neuron(0, {360, 300});
    r.canvas->setSelection({quiet->key});
    page._loadNeuronCard(*r.canvas, quiet);
    EXPECT_FALSE(page.remote._isListeningForRemoteInput);
    EXPECT_FALSE(r.press(Qt::Key_A, kAScan, "a")) << "neither bound nor consumed";
    EXPECT_TRUE(page.document.mapRemoteControlNeuron.empty());
}

// A button binds while its event is handled, but analog moves wait until the test clock runs due
// work and then bind the first analog name of the burst; a button that arrives in between binds at
// once and the deferred stick does not replace it.
TEST(RemoteControl, AGamepadButtonBindsAtOnceAndAStickOnTheNextTurn) {
    RemotePage r;
    auto& page = r.page;
    page._toggleRemoteInputListening();
    r.pad("trigger left", Pad::button, 0.4);
    EXPECT_TRUE(page.document.mapRemoteControlNeuron.empty()) << "0.5 is the threshold";
    r.pad("button b", Pad::button, 1.0);
    EXPECT_EQ(r.binding(), "Pad:3:button b");
    EXPECT_FALSE(page.remote._isListeningForRemoteInput);
    EXPECT_FALSE(page.remote._gamepadSubscription) << "nothing else wants gamepad events";

    page._toggleRemoteInputListening();
    r.pad("stick l xaxis", Pad::analog, 0.9);
    r.pad("stick l yaxis", Pad::analog, -0.8);
    EXPECT_EQ(r.binding(), "Pad:3:button b") << "deferred to the next turn";
    // Running the due work carries out the deferred binding step.
    r.harness.clock.runDue();
    EXPECT_EQ(r.binding(), "Pad:3:stick l xaxis:+") << "the first of the burst";

    page._toggleRemoteInputListening();
    r.pad("stick r xaxis", Pad::analog, -0.7);
    r.pad("button y", Pad::button, 1.0);
    r.harness.clock.runDue();
    EXPECT_EQ(r.binding(), "Pad:3:button y") << "a button before the deferred step wins";
}

// After Space is bound and play starts, holding it sets the neuron's input current to 50 and
// releasing it sets 0 at once; repeats are consumed and leave a single entry in the set of pressed
// keys.
TEST(RemoteControl, AHeldKeyDrivesItsNeuronWhileTheBrainRuns) {
    RemotePage r;
    auto& page = r.page;
    page._toggleRemoteInputListening();
    r.press(Qt::Key_Space, kSpaceScan, " ");
    r.play();
    EXPECT_TRUE(page.lifecycle._simulationKeyHandlerRegistered);
    EXPECT_TRUE(page.remote._gamepadSubscription);

    EXPECT_TRUE(r.press(Qt::Key_Space, kSpaceScan, " "));
    EXPECT_EQ(r.current(), 50.0);
    EXPECT_TRUE(r.harness.host->pressKey(keyEvent(QEvent::KeyPress, Qt::Key_Space, kSpaceScan, " ", Qt::NoModifier, true)))
        << "a repeat is handled";
    EXPECT_EQ(page.remote.pressedKeys, (std::set<QString>{"Space"}));
    EXPECT_TRUE(r.press(Qt::Key_A, kAScan, "a")) << "every key stops here while a brain runs";
    EXPECT_TRUE(r.release(Qt::Key_A, kAScan, "a"));
    EXPECT_EQ(r.current(), 50.0) << "another key leaves it held";
    EXPECT_TRUE(r.release(Qt::Key_Space, kSpaceScan, " "));
    EXPECT_EQ(r.current(), 0.0) << "released at once";
    EXPECT_FALSE(r.press(Qt::Key_A, kAScan, "a", Qt::MetaModifier)) << "chords pass";

    // Typing into a text field leaves the held inputs alone.
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QCoreApplication::processEvents();
    // The check runs only when focus really reached the field, since window activation is up to
    // the platform.
    if (QApplication::focusWidget() == field) {
        EXPECT_FALSE(r.press(Qt::Key_Space, kSpaceScan, " "));
        EXPECT_TRUE(page.remote.pressedKeys.empty());
    }
    window.close();
    QCoreApplication::processEvents();

    r.pause();
    EXPECT_FALSE(page.play.isPlayingInputActive);
    EXPECT_FALSE(page.lifecycle._simulationKeyHandlerRegistered);
    EXPECT_FALSE(page.remote._gamepadSubscription) << "paused: no gamepad events wanted";
}

// A held remote key whose release will not come, or comes reading as another
// key, lets go at once and takes its current back: otherwise the robot drives on.
TEST(RemoteControl, AHeldKeyLetsGoWhenItsReleaseCannotComeOrReadsAsAnotherKey) {
    // Each case binds the key 2 to a neuron on a fresh shown page, plays, holds 2, then ends the
    // hold in one of four ways that bring no release of 2; the neuron's current must fall from 50
    // to 0.
    enum class LetGo { releasedUnderShift, anotherWindow, modalDialog, applicationInactive };
    const struct {
        const char* name;
        LetGo how;
    } cases[] = {
        {"Shift pressed, then the key released as \"@\"", LetGo::releasedUnderShift},
        {"another window takes the keyboard", LetGo::anotherWindow},
        {"a dialog opens over the page", LetGo::modalDialog},
        {"the application goes inactive", LetGo::applicationInactive},
    };
    constexpr quint32 kTwoScan = 11, kShiftScan = 50;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        lvtest::ShownPage p;
        auto& page = p.state;
        QApplication::setActiveWindow(&p.page);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.page));
        const NodePtr neuron = page._makeUserNeuron(QPointF(page.geometry.brainHomeX + 230, 280), 0);
        page._reuploadAfterNewNeuron();
        page.document.neuronTypes->insert_or_assign(neuron->id(), QStringLiteral("Remote Control"));
        page.document.mapRemoteControlNeuron.insert_or_assign(neuron->id(), QStringLiteral("2"));
        // The engine slot is the canvas index less the two leading nodes.
        const int index = p.controller->nodes.indexOf(neuron->key) - 2;
        const auto current = [&] { return lvtest::realEngineBuffers(page)->iBufView()[index]; };
        const auto key = [&](QEvent::Type type, int qtKey, quint32 scan, const QString& text,
                             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            return p.harness.host->pressKey(keyEvent(type, qtKey, scan, text, modifiers));
        };
        page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
        p.harness.clock.advance(1100);
        ASSERT_TRUE(page.play.isPlayingInputActive);

        EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_2, kTwoScan, "2"));
        ASSERT_EQ(current(), 50.0);
        // Both are declared before the switch so they live until they are closed after the checks,
        // whichever case ran.
        QWidget other;
        QDialog dialog(&p.page);
        switch (tc.how) {
            case LetGo::releasedUnderShift:
                key(QEvent::KeyPress, Qt::Key_Shift, kShiftScan, "", Qt::ShiftModifier);
                EXPECT_EQ(current(), 50.0) << "Shift alone holds nothing and lets nothing go";
                // The release carries scan code 11, the same physical key as 2, but under Shift it
                // reads as '@', so a release matched by name alone would not find the held 2.
                key(QEvent::KeyRelease, Qt::Key_At, kTwoScan, "@", Qt::ShiftModifier);
                break;
            case LetGo::anotherWindow:
                other.show();
                QApplication::setActiveWindow(&other);
                EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
                break;
            case LetGo::modalDialog:
                dialog.setModal(true);
                dialog.show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                break;
            case LetGo::applicationInactive:
                ASSERT_TRUE(p.harness.host->observer);
                // The lifecycle change is delivered straight to the host's observer.
                p.harness.host->observer->didChangeAppLifecycleState(AppLifecycleState::inactive);
                break;
        }
        EXPECT_EQ(page.remote.pressedKeys.count(QStringLiteral("2")), 0u) << "\"2\" is held no more";
        EXPECT_EQ(current(), 0.0) << "the neuron's current is taken back at once";

        dialog.close();
        other.close();
        // Each case pauses and waits for the engine to park, as RemotePage::pause does, so the
        // next page starts with the engine at rest.
        page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
        QElapsedTimer wall;
        wall.start();
        while (!engine::EngineRuntime::instance().isParked() && wall.elapsed() < 2000) QThread::msleep(1);
        p.harness.clock.advance(600);
    }
}

// The first neuron is bound to the left stick pushed '-', a second Remote Control neuron has no
// entry and a third has an empty one; one stick axis holds only its present direction, so a move
// to '+' replaces '-', and a small value holds nothing.
TEST(RemoteControl, AStickHoldsOneDirectionAtATimeAndUnboundNeuronsFollowTheTrigger) {
    RemotePage r;
    auto& page = r.page;
    page.document.mapRemoteControlNeuron.insert_or_assign(r.neuron->id(), "Pad:3:stick l xaxis:-");
    const NodePtr unbound = r.EditingPage::neuron(0, {360, 300});
    page.document.neuronTypes->insert_or_assign(unbound->id(), QStringLiteral("Remote Control"));
    const NodePtr empty = r.EditingPage::neuron(0, {420, 300});
    page.document.neuronTypes->insert_or_assign(empty->id(), QStringLiteral("Remote Control"));
    page.document.mapRemoteControlNeuron.insert_or_assign(empty->id(), QString());
    r.play();
    const auto currentOf = [&](const NodePtr& n) { return r.buffers().iBufView()[r.slot(n)]; };

    // +0.9 holds '+', which is not the binding, so the current stays 0; -0.9 swaps it for '-' and
    // gives 50.
    r.pad("stick l xaxis", Pad::analog, 0.9);
    EXPECT_EQ(page.remote.pressedKeys, (std::set<QString>{"Pad:3:stick l xaxis:+"}));
    EXPECT_EQ(r.current(), 0.0);
    r.pad("stick l xaxis", Pad::analog, -0.9);
    EXPECT_EQ(page.remote.pressedKeys, (std::set<QString>{"Pad:3:stick l xaxis:-"}));
    EXPECT_EQ(r.current(), 50.0);
    r.pad("stick l xaxis", Pad::analog, -0.4);
    EXPECT_TRUE(page.remote.pressedKeys.empty()) << "past 0.3 names a direction, but holds nothing";
    r.pad("stick l xaxis", Pad::analog, -0.9);
    r.pad("stick l xaxis", Pad::analog, 0.2);
    EXPECT_TRUE(page.remote.pressedKeys.empty());
    EXPECT_EQ(r.current(), 0.0);

    // The trigger drives every Remote Control neuron without a binding, here both the unbound and
    // the empty one, and leaves the bound neuron at 0; after the trigger goes up the test advances
    // the clock 16 ms before reading 0.
    EXPECT_TRUE(page._hasUnboundRemoteNeurons());
    page._onRemoteTriggerDown();
    EXPECT_EQ(currentOf(unbound), 50.0);
    EXPECT_EQ(currentOf(empty), 50.0) << "an empty binding follows the trigger too";
    EXPECT_EQ(r.current(), 0.0);
    page._onRemoteTriggerUp();
    r.harness.clock.advance(16);
    EXPECT_EQ(currentOf(unbound), 0.0);
    r.pause();
}

// With the debugger on, the page subscribes to gamepads, lists the connected ones and then puts
// each event at the top of the text under a length cap; a failed listing is reported in the text
// and an empty listing says none found.
TEST(RemoteControl, TheDebuggerShowsRawInputAndTheConnectedGamepads) {
    RemotePage r;
    auto& page = r.page;
    r.harness.gamepads->pads = {{QStringLiteral("3"), QStringLiteral("Test Pad")}};
    page._toggleInputDebug();
    EXPECT_TRUE(page.remote._gamepadSubscription);
    EXPECT_TRUE(page.remote.inputDebugText.startsWith("Connected Gamepads:\n- ID: 3 | Name: Test Pad\n" +
                                                      QString(32, '-') + "\n"));
    // Sixty events alternate 0 and 1; the last, i = 59, has value 1, like the top line's val:1.0,
    // and the text stays at or under 1000 characters however many events come.
    for (int i = 0; i < 60; ++i) r.pad("button a", Pad::button, i % 2);
    EXPECT_TRUE(page.remote.inputDebugText.startsWith("Pad:3 | button | button a | val:1.0\n"));
    EXPECT_LE(page.remote.inputDebugText.size(), 1000);

    r.harness.gamepads->failListing = true;
    page._listGamepads();
    EXPECT_TRUE(page.remote.inputDebugText.startsWith("Error listing gamepads: "));
    r.harness.gamepads->failListing = false;
    r.harness.gamepads->pads.clear();
    page._listGamepads();
    EXPECT_TRUE(page.remote.inputDebugText.startsWith("Connected Gamepads:\nNone found.\n"));

    page._toggleInputDebug();
    EXPECT_FALSE(page.remote._gamepadSubscription);
}
