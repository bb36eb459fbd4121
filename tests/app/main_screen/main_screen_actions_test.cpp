// The main screen's own handlers on the hand-driven clock: the info and
// play/pause buttons with their sounds, the pin restore after a pause, the
// live-plot pins, the remote-control trigger, the wave zoom and the live
// panel's place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>

#include "app/features/live_panel/live_panel_sizes.h"
#include "app/pages/designbrain_page.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "tests/app/page_fakes.h"

using namespace lv;

namespace {

// Starts the page through the harness, lays the canvas out at 1200×800 and pumps frames. It then
// gives the press and pop sounds sources, so the button handlers have something to play.
struct Actions {
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness;
    DesignBrainPageState& page = harness.start();

    Actions() {
        page._layOutCanvas(QSizeF(1200, 800));
        harness.frames.pump();
        page.sounds.buttonOnPressSound() = std::make_shared<AudioSource>(AudioSource{"press"});
        page.sounds.buttonPopSound() = std::make_shared<AudioSource>(AudioSource{"pop"});
    }
    SimulationController& controller() { return **page.services._simulationController; }
    // Only the log lines for native index changes. The pause tests read pin restores from these.
    QStringList nativec() const { return harness.log->calls.filter("nativec.changeIdx"); }
    // Counts the audio stops logged.
    int stops() const { return static_cast<int>(harness.log->calls.filter("audio.stop").size()); }
};

}  // namespace

TEST(MainScreenActions, TheInfoButtonAlternatesTheInfoModeAfterItsPop) {
    struct Case {
        int before, after;
    };
    // Only infoMode 1 turns into 0. Every other value tried, 0, 2 and -1, becomes 1.
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{2, 1}, Case{-1, 1}}) {
        Actions a;
        a.page.play.infoMode = c.before;
        a.page._onInfoButtonDown();
        a.page._onInfoButtonUp();
        EXPECT_EQ(a.page.play.infoMode, c.after) << "from " << c.before;
        // The pop's handle is kept where the press's is.
        EXPECT_TRUE(a.page.sounds.buttonOnPressHandle.has_value());
        EXPECT_FALSE(a.page.sounds.buttonPopHandle.has_value());
    }
}

TEST(MainScreenActions, ABlockedPlayButtonPlaysNoSoundAndChangesNothing) {
    Actions a;
    a.page.play.playTransitionPending = true;  // a start still settling, nothing reported playing yet
    ASSERT_TRUE(a.page._playControlBlocked());
    // An unchanged count of owned sound handles shows that neither handler played a sound.
    const auto owned = a.page.sounds._ownedSoundHandles.size();
    a.page._onPlayButtonDown();
    a.page._onPlayButtonUp();
    EXPECT_EQ(a.page.sounds._ownedSoundHandles.size(), owned);
    EXPECT_FALSE(a.page.play.pauseButtonShown);
    EXPECT_FALSE(a.controller().isPlaying());
}

TEST(MainScreenActions, PausingRecordsOneEmergencyStopAndRestoresThePinsAHundredMillisecondsLater) {
    Actions a;
    a.page._onPlayButtonDown();
    a.page._onPlayButtonUp();
    EXPECT_TRUE(a.page.play.pauseButtonShown);
    EXPECT_TRUE(a.controller().isPlaying());
    EXPECT_TRUE(a.harness.capture->robot.filter("safety_stop").isEmpty()) << "starting play records no stop";
    // Puts the controller into a running engine state and clears the pending flag, so the next
    // press counts as a pause rather than a blocked start.
    a.controller().setPlaying(true);
    a.controller().beginEngineRun(5);
    a.page.play.playTransitionPending = false;

    a.page.play.livePinNeurons.insert_or_assign(4, PlayFields::kPin1);
    a.page.play.livePinNeurons.insert_or_assign(7, PlayFields::kPin2);
    // Cleared so that only the pause's own calls are counted below.
    a.harness.log->calls.clear();
    a.page._onPlayButtonDown();
    a.page._onPlayButtonUp();
    EXPECT_FALSE(a.page.play.pauseButtonShown);
    EXPECT_EQ(a.harness.capture->robot.filter("safety_stop"), QStringList{"safety_stop emergency_pause"});
    EXPECT_EQ(a.stops(), 2) << "the press and the pop each stop the sound they replace";
    // At 99 ms nothing has been restored. At 100 ms the pin-1 neuron 4 and the pin-2 neuron 7 are
    // reselected, and the wave key becomes "4_7".
    a.harness.clock.advance(99);
    EXPECT_TRUE(a.nativec().isEmpty());
    a.harness.clock.advance(1);
    EXPECT_EQ(a.nativec(), (QStringList{"nativec.changeIdxSelected 4", "nativec.changeIdxSelected2 7"}));
    EXPECT_EQ(a.page.play.waveWidget.key, std::optional<QString>("4_7"));
    EXPECT_EQ(a.page.canvas.menuIdx, 0);
}

// The button shows what the run does whoever changed it: a pause by the
// toolbar's play command (the window's close pauses so) leaves it showing
// Play, a robot lost under a playing brain leaves it showing Pause, and the
// next press does the opposite of what it shows.
TEST(MainScreenActions, ThePlayButtonShowsTheRunWhicheverRoadChangedIt) {
    const struct {
        const char* road;
        std::function<void(Actions&)> act;
        bool playsAfter;
    } cases[] = {
        {"the toolbar's play command",
         [](Actions& a) { a.page.rightToolbarCallback({{"menuIdx", DesignBrainPageState::kPlayMenuIdx}}); }, false},
        {"the robot lost", [](Actions& a) { a.page._onRobotState(RobotConnectionState::disconnected); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        Actions a;
        const auto press = [&a] {
            // A pause holds the control until the engine has parked.
            for (int k = 0; k < 100 && a.page._playControlBlocked(); ++k) a.harness.clock.advance(10);
            ASSERT_FALSE(a.page._playControlBlocked());
            a.page._onPlayButtonDown();
            a.page._onPlayButtonUp();
        };
        press();
        ASSERT_TRUE(a.controller().isPlaying());
        ASSERT_TRUE(a.page.play.pauseButtonShown);
        // Simulates the engine reporting the run, so the case's action meets a page that is really
        // playing.
        a.controller().beginEngineRun(5);
        a.page.play.playTransitionPending = false;

        c.act(a);
        EXPECT_EQ(a.controller().isPlaying(), c.playsAfter);
        EXPECT_EQ(a.page.play.pauseButtonShown, c.playsAfter) << "the button shows the run";

        press();
        EXPECT_EQ(a.controller().isPlaying(), !c.playsAfter) << "the press does what the button showed";
        EXPECT_EQ(a.page.play.pauseButtonShown, !c.playsAfter);
        // Counts emergency pauses across the whole case: one only where the second press paused
        // the run.
        EXPECT_EQ(a.harness.capture->robot.filter("emergency_pause").size(), c.playsAfter ? 1 : 0)
            << "only a press that paused is an emergency stop";
    }
}

// Only the button-up handler runs here. With no pins, no native index change ending in a number is
// logged within 150 ms, and the plot keeps neuron 3 with -1 for the empty second slot, giving
// "3_-1".
TEST(MainScreenActions, APauseWithoutPinsKeepsThePlot) {
    Actions a;
    a.controller().setPlaying(true);
    a.controller().beginEngineRun(5);
    a.page.play.pauseButtonShown = true;
    a.page.play.plotNeuronIndex1 = 3;
    a.page._chooseLivePlot();
    a.page._onPlayButtonUp();
    a.harness.clock.advance(150);
    EXPECT_TRUE(a.nativec().filter(QRegularExpression(" [0-9]+$")).isEmpty());
    EXPECT_EQ(a.page.play.waveWidget.key, std::optional<QString>("3_-1"));
}

TEST(MainScreenActions, DroppedPinsMoveTheirEntryAndPin1SelectsItsNeuron) {
    Actions a;
    auto& canvas = *a.page.canvas.canvasController;
    const NodePtr n1 = a.page._makeUserNeuron(QPointF(500, 300), 0);
    // n1 is the newest node, at nodes.size() - 1, and the test takes its neuron index as two less
    // than that.
    const int neuron = static_cast<int>(canvas.nodes.size()) - 3;  // the neuron index of n1
    a.page.play.livePinNeurons.insert_or_assign(3, PlayFields::kPin2);

    // Pin 2 moves from neuron 3 to 9. The old entry is dropped, so the map still holds one entry.
    a.page._onLivePinAccepted(9, PlayFields::kPin2);
    EXPECT_EQ(a.page.play.livePinNeurons.size(), 1u);
    EXPECT_EQ(a.page.play.livePinNeurons.at(9), PlayFields::kPin2) << "pin 2 left neuron 3";
    EXPECT_EQ(a.page.play.plotNeuronIndex2, 9);
    EXPECT_EQ(a.nativec(), QStringList{"nativec.changeIdxSelected2 9"});
    EXPECT_EQ(a.page.dropZones.brainDrawingAssets.at("activeBg"), "assets/bg/BrainDrawings/BrainFullBlack.svg");

    a.page._onLivePinAccepted(neuron, PlayFields::kPin1);
    ASSERT_EQ(canvas.selection().size(), 1u);
    EXPECT_EQ(canvas.selection().front()->key, n1->key) << "node index + 2";
    EXPECT_TRUE(a.page.play.isChartSelected);

    // Index 500 is beyond the node list, so nothing is selected. The pin map still moves pin 1
    // there, dropping n1's entry.
    a.page._onLivePinAccepted(500, PlayFields::kPin1);
    EXPECT_TRUE(canvas.selection().empty()) << "beyond the node list nothing is selected";
    EXPECT_EQ(a.page.play.livePinNeurons.at(500), PlayFields::kPin1) << "the pin map follows all the same";
    EXPECT_FALSE(a.page.play.livePinNeurons.count(neuron));
}

TEST(MainScreenActions, HoveringTheSameTargetAgainPlaysNoSecondTouchSound) {
    Actions a;
    a.page.sounds.neuronOnTouchSound() = std::make_shared<AudioSource>(AudioSource{"touch"});
    // Each played sound adds one owned handle, so the count measures touch sounds.
    const auto played = [&] { return a.page.sounds._ownedSoundHandles.size(); };
    a.page.sounds._ownedSoundHandles.clear();
    a.page._onLivePinHovering(4);
    EXPECT_EQ(a.page.play.livePinNeuronIndex, 4);
    const auto once = played();
    EXPECT_EQ(once, 1u);
    a.page._onLivePinHovering(4);
    EXPECT_EQ(played(), once);
    // Leaving resets the hovered index to -1 and shows the empty component drawing.
    a.page._onLivePinLeft();
    EXPECT_EQ(a.page.play.livePinNeuronIndex, -1);
    EXPECT_EQ(a.page.dropZones.brainDrawingAssets.at("activeComponent"), "assets/bg/BrainDrawings/No_image.svg");
}

TEST(MainScreenActions, TheTriggerPressesUnboundRemoteNeuronsAndLetsGoSixteenMillisecondsAfterRelease) {
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness{{.realEngine = true}};
    DesignBrainPageState& page = harness.start();
    page._layOutCanvas(QSizeF(1200, 800));
    const NodePtr remote = page._makeUserNeuron(QPointF(500, 300), 0);
    // Typing the neuron as a remote control, with no key mapped for it yet, makes it unbound.
    page.document.neuronTypes->insert_or_assign(remote->id(), QStringLiteral("Remote Control"));
    page.initNativeC(false);
    const int index = DesignBrainPageStatics::instance().neuronSize - 1;
    const auto current = [&] { return lvtest::realEngineBuffers(page)->iBufView()[index]; };
    EXPECT_TRUE(page._hasUnboundRemoteNeurons());

    // A press drives the neuron's input to 50 at once. After release it stays at 50 through 15 ms
    // and drops to 0 at 16 ms.
    page._onRemoteTriggerDown();
    EXPECT_TRUE(page.remote.isRemoteButtonPressed);
    EXPECT_EQ(current(), 50.0) << "pressed at once";
    page._onRemoteTriggerUp();
    EXPECT_FALSE(page.remote.isRemoteButtonPressed);
    harness.clock.advance(15);
    EXPECT_EQ(current(), 50.0);
    harness.clock.advance(1);
    EXPECT_EQ(current(), 0.0) << "released 16 ms later";

    page._onRemoteTriggerDown();
    // A cancel schedules the same 16 ms release as a button up.
    page._onRemoteTriggerCancel();
    harness.clock.advance(16);
    EXPECT_EQ(current(), 0.0) << "a press that slid off ends like a release";

    // Once the neuron is mapped to key "A" it is no longer unbound, and a held "A" drives it to
    // 50.
    page.document.mapRemoteControlNeuron.insert_or_assign(remote->id(), QStringLiteral("A"));
    EXPECT_FALSE(page._hasUnboundRemoteNeurons());
    page.remote.pressedKeys.insert(QStringLiteral("A"));
    page._updateRemoteControlNeurons();
    EXPECT_EQ(current(), 50.0) << "a bound neuron follows its key";
}

TEST(MainScreenActions, TheZoomIsKeptWithoutARebuildAndThePanelExpandsInPlace) {
    Actions a;
    int rebuilds = 0;
    // Each emission of the changed signal counts as one rebuild. Zooming triggers none, while
    // toggling the panel triggers one.
    QObject::connect(&a.page, &DesignBrainPageState::changed, [&] { ++rebuilds; });
    a.page._onWavePlotZoom(4.4);
    EXPECT_EQ(a.page.play.plotScale, 4.4);
    EXPECT_EQ(rebuilds, 0);
    a.page._toggleLivePanelExpanded();
    EXPECT_TRUE(a.page.play.isLivePanelExpanded);
    EXPECT_EQ(rebuilds, 1);
}

TEST(MainScreenActions, TheLivePanelStandsWhereTheWindowAndItsExpansionPutIt) {
    struct Case {
        const char* name;
        QSizeF screen;
        bool expanded;
        double safePadding, leftInset, topInset;
        LivePanelPlacement at;
    };
    // The test sets the panel sizes directly: 700 wide expanded, 359 collapsed, 500 high.
    LivePanelSizes extent;
    extent.expandedWidth = 700;
    extent.collapsedWidth = 359;
    extent.panelHeight = 500;
    // Worked numbers for these cases. Collapsed at the right edge: 1200 - 10 - 359 = 831.
    // Collapsed in portrait: (700 - 359) / 2 = 170.5. Expanded on a phone: (400 - 700) / 2 = -150,
    // so it is centred even past the window, with top 800 - 500 - 170 = 130. Small landscape: (870
    // - 700) / 2 + 12 = 97. A collapsed panel wider than its window stays at left 0.
    const Case cases[] = {
        {"large landscape, expanded", {1200, 800}, true, 0, 0, 0, {90, 0, 700}},
        {"small landscape, expanded", {870, 500}, true, 0, 12, 4, {97, 4, 700}},
        {"landscape, collapsed at the right edge", {1200, 800}, false, 10, 0, 0, {1200 - 10 - 359, 0, 359}},
        {"portrait, collapsed centred", {700, 1000}, false, 0, 0, 0, {(700 - 359) / 2.0, 0, 359}},
        {"large portrait, expanded", {700, 1000}, true, 0, 0, 0, {0, 1000 - 500 - 145, 700}},
        {"phone portrait, expanded", {400, 800}, true, 0, 0, 0, {-150, 800 - 500 - 170, 700}},
        {"collapsed wider than the window", {300, 200}, false, 0, 0, 0, {0, 0, 359}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Actions a;
        a.page.play.isLivePanelExpanded = c.expanded;
        a.page.geometry.safePadding = c.safePadding;
        const LivePanelPlacement at = a.page.livePanelPlacement(extent, c.screen, c.leftInset, c.topInset);
        EXPECT_DOUBLE_EQ(at.left, c.at.left);
        EXPECT_DOUBLE_EQ(at.top, c.at.top);
        EXPECT_DOUBLE_EQ(at.width, c.at.width);
    }
}
