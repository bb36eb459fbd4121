#include <gtest/gtest.h>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "tests/app/page_fakes.h"
#include "tests/support/log_capture.h"

// Play and Pause through the page's play control, on the hand-driven clock,
// over recording fakes of the engine and the robot session.

using namespace lv;
using State = SimulationEngineState;

namespace {

const QString kLedsOff = QStringLiteral("d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");

struct Player {
    lvtest::PageHarness h;
    DesignBrainPageState& page;

    explicit Player(lvtest::PageHarness::Options options = {}) : h(options), page(h.start()) {}

    SimulationController& controller() { return **page.services._simulationController; }
    lvtest::RecordingEngineMemory& memory() {
        return dynamic_cast<lvtest::RecordingEngineMemory&>(*page.services.engineMemory);
    }
    void press() { page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}}); }
    int runs() const { return h.log->count("engine.runNativeC 13"); }
    int sentCount(const QString& frame) const { return static_cast<int>(h.robot->sent.count(frame)); }
    // Play, then Pause that parks, with the ramp-down run out.
    void playThenPause() {
        press();
        h.clock.advance(1000);
        press();
        h.clock.advance(600);
    }
};

}  // namespace

TEST(PagePlay, PlayStartsAFreshRunAndItsDelayedStepsFollow) {
    Player p;
    p.press();
    EXPECT_TRUE(p.controller().isPlaying());
    EXPECT_EQ(p.controller().state(), State::playing);
    EXPECT_EQ(p.runs(), 1) << "uploaded and started";
    EXPECT_EQ(p.controller().runRevision(), 1);
    EXPECT_EQ((*p.page.services._engineMutations)->currentRevision(), 1);
    EXPECT_EQ(p.h.log->count("robot.rearm"), 1);
    EXPECT_EQ(p.h.capture->modes, QStringList{"play"});
    EXPECT_TRUE(p.page.play.waveWidget.isPlaceholder()) << "no pin: the placeholder";
    EXPECT_EQ(p.h.log->count("nativec.changeIdxSelected -1"), 1);
    EXPECT_EQ(p.h.log->count("nativec.changeIdxSelected2 -1"), 1);

    p.h.clock.advance(299);
    EXPECT_EQ(p.sentCount(kLedsOff), 0);
    p.h.clock.advance(1);
    EXPECT_EQ(p.sentCount(kLedsOff), 1) << "all four LEDs off after 300 ms";
    p.h.clock.advance(699);
    EXPECT_TRUE(p.page.play.playTransitionPending);
    p.h.clock.advance(1);
    EXPECT_TRUE(p.page.play.isPlayingInputActive);
    EXPECT_FALSE(p.page.play.playTransitionPending) << "the play transition ends after 1 s";
    p.h.clock.advance(2700);
    EXPECT_EQ(p.sentCount("v:"), 1) << "the version probe 3700 ms after the start";
}

TEST(PagePlay, PauseRampsTheRobotDownParksTheRunAndPlayResumesItWithoutAnUpload) {
    Player p;
    p.press();
    p.h.clock.advance(1000);
    p.page.robotLink.lastSentLeftMotor = 100;
    p.page.robotLink.lastSentRightMotor = -50;
    p.page.robotLink.isRobotLinkOpen = true;
    const int sentBefore = static_cast<int>(p.h.robot->sent.size());

    p.press();
    EXPECT_FALSE(p.controller().isPlaying()) << "the screen shows the pause at once";
    EXPECT_EQ(p.controller().state(), State::suspending);
    EXPECT_EQ(p.h.log->count("nativec.requestEngineSuspend"), 1);
    p.h.clock.advance(499);
    EXPECT_EQ(p.controller().state(), State::suspending) << "parked, waiting for the ramp-down";
    p.h.clock.advance(1);
    EXPECT_EQ(p.controller().state(), State::suspended);
    const QStringList ramp = p.h.robot->sent.mid(sentBefore);
    ASSERT_EQ(ramp.size(), 11) << "nine fading steps, the stop frame, then the link closes";
    EXPECT_TRUE(ramp[0].startsWith("l:60;r:-30;s:0;")) << ramp[0].toStdString();
    EXPECT_EQ(ramp[9], "l:0;r:0;s:0;d:0,0,25,0;d:1,0,25,0;d:2,0,25,0;d:3,0,25,0;");
    EXPECT_EQ(ramp[10], "DISCONNECT");
    EXPECT_FALSE(p.page.robotLink.isRobotLinkOpen);

    const int ledsOffBefore = p.sentCount(kLedsOff);
    p.press();
    EXPECT_EQ(p.controller().state(), State::playing);
    EXPECT_EQ(p.h.log->count("nativec.resumeEngine"), 1);
    EXPECT_EQ(p.runs(), 1) << "the same run: no upload, no new revision";
    EXPECT_EQ(p.controller().runRevision(), 1);
    p.h.clock.advance(300);
    EXPECT_EQ(p.sentCount(kLedsOff), ledsOffBefore + 1) << "a resume sends the LEDs-off frame too";
    EXPECT_EQ(p.h.capture->modes, (QStringList{"play", "pause", "play"}));
}

TEST(PagePlay, AnEditDuringThePauseMakesTheNextPlayAFreshRunWithANewRevision) {
    Player p;
    p.playThenPause();
    ASSERT_EQ(p.controller().state(), State::suspended);
    p.page._upgradeSuspendedForStructuralEdit();
    EXPECT_EQ(p.h.log->count("nativec.stopThreadProcess"), 1);
    EXPECT_EQ(p.controller().state(), State::stopped);

    p.press();
    EXPECT_EQ(p.h.log->count("nativec.resumeEngine"), 0);
    EXPECT_EQ(p.runs(), 2);
    EXPECT_EQ(p.controller().runRevision(), 2);
    EXPECT_EQ(p.controller().state(), State::playing);
}

TEST(PagePlay, AnEngineThatNeverParksIsStoppedAfterTwoSecondsAndTheNextPlayIsFresh) {
    Player p;
    *p.h.nativeParks = false;
    p.press();
    p.h.clock.advance(1000);
    p.press();
    p.h.clock.advance(1999);
    EXPECT_EQ(p.controller().state(), State::suspending);
    p.h.clock.advance(10);
    EXPECT_EQ(p.controller().state(), State::stopped);
    EXPECT_TRUE(p.controller().structuralEditPending());
    EXPECT_EQ(p.h.log->count("nativec.stopThreadProcess"), 1);
    EXPECT_FALSE(p.controller().isRampingDown()) << "the ramp-down still ran its ten steps";

    p.press();
    EXPECT_EQ(p.runs(), 2);
}

TEST(PagePlay, APauseBeforeTheDelayedStepsVoidsThemOnAFreshRunAndOnAResume) {
    for (const bool resume : {false, true}) {
        Player p;
        if (resume) p.playThenPause();
        const int ledsOffBefore = p.sentCount(kLedsOff);
        p.press();
        p.h.clock.advance(100);
        p.press();
        p.h.clock.advance(1500);
        EXPECT_EQ(p.sentCount(kLedsOff), ledsOffBefore) << (resume ? "resume" : "fresh");
        EXPECT_FALSE(p.page.play.isPlayingInputActive) << (resume ? "resume" : "fresh");
    }
}

TEST(PagePlay, APauseDuringTheHomeAnimationCancelsTheFreshRun) {
    Player p;
    p.page._layOutCanvas(QSizeF(870, 600));
    p.h.frames.pump();
    p.press();
    EXPECT_EQ(p.runs(), 0) << "the run starts once the canvas is home";
    p.h.clock.advance(200);
    p.press();
    p.h.clock.advance(2000);
    EXPECT_EQ(p.runs(), 0);
    EXPECT_EQ(p.controller().state(), State::stopped);

    p.press();
    p.h.clock.advance(1100);
    EXPECT_EQ(p.runs(), 1) << "a Play left alone starts when the animation ends";
    EXPECT_TRUE(p.page.canvas.canvasController->isPlaying);
}

TEST(PagePlay, AFreshRunThatFailsToStartClearsThePlayingFlagAndSaysSo) {
    lvtest::LogCapture logs;
    Player p;
    p.memory().nextRevision = 0;
    p.press();
    EXPECT_FALSE(p.controller().isPlaying());
    EXPECT_EQ(p.controller().state(), State::stopped);
    EXPECT_TRUE(logs.contains("Play stopped: the engine run did not start"));
    p.h.clock.advance(1500);
    EXPECT_FALSE(p.page.play.isPlayingInputActive) << "the delayed steps of a failed start do nothing";

    p.press();
    EXPECT_TRUE(p.controller().isPlaying()) << "the next Play tries again";
    EXPECT_EQ(p.controller().state(), State::playing);
}

TEST(PagePlay, PlayRefusesWhenTheEngineFailedAtStartUp) {
    lvtest::LogCapture logs;
    Player p({.failBind = true});
    p.press();
    EXPECT_FALSE(p.controller().isPlaying());
    EXPECT_EQ(p.h.log->count("robot.rearm"), 0);
    EXPECT_TRUE(logs.contains("Play refused"));
}

TEST(PagePlay, WhileTheEngineParksOnlyThePlayControlIsHeard) {
    Player p;
    *p.h.nativeParks = false;
    p.press();
    p.h.clock.advance(1000);
    p.press();
    ASSERT_EQ(p.controller().state(), State::suspending);
    p.page.rightToolbarCallback({{QStringLiteral("menuIdx"), 0}});
    EXPECT_EQ(p.page.canvas.menuIdx, 7);
}

TEST(PagePlay, TheLivePlotFollowsThePins) {
    struct Case {
        const char* what;
        OrderedMap<int, int> pins;
        int pin1, pin2;
        std::optional<QString> key;
    } cases[] = {
        {"no pin", {}, -1, -1, std::nullopt},
        {"pin 2 only", {{14, 11}}, -1, 14, QStringLiteral("-1_14")},
        {"both pins", {{13, 10}, {15, 11}}, 13, 15, QStringLiteral("13_15")},
    };
    for (const auto& c : cases) {
        Player p;
        p.page.play.livePinNeurons = c.pins;
        p.press();
        EXPECT_EQ(p.page.play.plotNeuronIndex1, c.pin1) << c.what;
        EXPECT_EQ(p.page.play.plotNeuronIndex2, c.pin2) << c.what;
        EXPECT_EQ(p.page.play.waveWidget.key, c.key) << c.what;
        EXPECT_EQ(p.h.log->count(QStringLiteral("nativec.changeIdxSelected2 %1").arg(c.pin2)), 1) << c.what;
    }
}

TEST(PagePlay, RetiringForABrainLoadStopsAParkedRunAndForgetsIt) {
    Player p;
    p.playThenPause();
    p.page._retirePlayForGraphReplacement();
    EXPECT_EQ(p.h.log->count("nativec.stopThreadProcess"), 1);
    EXPECT_EQ(p.controller().state(), State::stopped);
    EXPECT_EQ(p.controller().runRevision(), 0);
    EXPECT_FALSE(p.controller().isTicking());
    EXPECT_EQ((*p.page.services._engineMutations)->currentRevision(), 0);
}

TEST(PagePayloads, PayloadsQueueInOrderAndTheTickReducesAndEmptiesThem) {
    Player p;
    auto& queue = (*p.page.services._robotSession)->commandList;
    p.page.updateFromSimulation("lf:40;");
    p.page.updateFromSimulation("lf:20;s:3;");
    EXPECT_EQ(queue, (std::deque<QString>{"lf:40;", "lf:20;s:3;"}));
    p.h.clock.advance(16);
    EXPECT_TRUE(queue.empty()) << "not playing: discarded at the next tick";
    EXPECT_EQ(p.page.robotLink.tickOutput.leftForward, 0.0);

    p.press();
    p.page.updateFromSimulation("lf:40;");
    p.page.updateFromSimulation("lf:20;s:3;x:1;");
    p.h.clock.advance(16);
    EXPECT_EQ(p.page.robotLink.tickOutput.leftForward, 30.0);
    EXPECT_EQ(p.page.robotLink.tickOutput.speaker, 3);
    EXPECT_EQ(p.h.robot->queuedAtTick.back(), 2) << "the composer runs before the queue is emptied";
    EXPECT_TRUE(queue.empty());
}

TEST(PagePayloads, AfterAStructuralEditUnderALiveRunNoDriveReachesTheRobotUntilAFreshRun) {
    Player p;
    p.press();
    p.page.initNativeC(false);
    p.page.updateFromSimulation("lf:40;rf:40;");
    p.h.clock.advance(16);
    EXPECT_EQ(p.page.robotLink.tickOutput.leftForward, 0.0) << "the old run reads the new layout wrongly";
    EXPECT_EQ(p.page.robotLink.tickOutput.rightForward, 0.0);

    p.press();
    p.h.clock.advance(600);
    p.press();
    EXPECT_EQ(p.runs(), 2) << "a run on the old layout is not resumed";
    p.page.updateFromSimulation("lf:40;");
    p.h.clock.advance(16);
    EXPECT_EQ(p.page.robotLink.tickOutput.leftForward, 40.0);
}

TEST(PagePayloads, NoPayloadIsQueuedOnceThePageQuiesces) {
    Player p;
    p.press();
    p.h.processor->quiesced.setValue();
    p.page._quiesceAndCapture();
    p.page.updateFromSimulation("lf:40;");
    EXPECT_TRUE((*p.page.services._robotSession)->commandList.empty());
}

TEST(PageFrames, EveryFullTickPublishesAFrameAndTheWaveRefreshFollowsThePlot) {
    Player p;
    const int before = p.page.services._simFramePublisher->tick();
    const int refreshBefore = p.page.engine.waveRefreshNotifier.value();
    p.h.clock.advance(16 * 3);
    EXPECT_EQ(p.page.services._simFramePublisher->tick(), before + 3);
    EXPECT_EQ(p.page.engine.waveRefreshNotifier.value(), refreshBefore) << "no plot shown";
    EXPECT_EQ(p.h.capture->frames.size(), 3u) << "capture sees every frame";

    p.page.play.plotNeuronIndex1 = 13;
    int told = 0;
    p.page.engine.waveRefreshNotifier.addListener([&] { ++told; });
    p.h.clock.advance(16 * 3);
    EXPECT_EQ(told, 3) << "every refresh is a change";

    p.playThenPause();
    const int paused = p.page.services._simFramePublisher->tick();
    const int ticks = p.h.robot->ticks;
    p.h.clock.advance(16 * 5);
    EXPECT_EQ(p.page.services._simFramePublisher->tick(), paused) << "no frames while parked";
    EXPECT_EQ(p.h.robot->ticks, ticks + 5) << "the robot step still runs";
}

TEST(PagePlay, SelectingAnUnpinnedNeuronWhilePlayingPlotsItAndThenLetsItGo) {
    Player p;
    p.page._layOutCanvas(QSizeF(870, 600));
    p.h.frames.pump();
    p.press();
    p.h.clock.advance(1100);
    auto& cc = *p.page.canvas.canvasController;
    ASSERT_TRUE(cc.isPlaying);
    const int before = p.h.log->count("nativec.changeIdxSelected -1");

    // Canvas position 5 is the engine's neuron 3, the left motor forward.
    cc.setSelection({cc.nodes[5]->key});
    EXPECT_EQ(p.h.log->count("nativec.changeIdxSelected 3"), 1);
    EXPECT_EQ(p.page.play.plotNeuronIndex1, 3);
    p.h.clock.advance(32);
    EXPECT_EQ(p.h.log->count("nativec.changeIdxSelected -1"), before + 1) << "no pin holds it";
    EXPECT_EQ(p.page.play.plotNeuronIndex1, -1);
    EXPECT_TRUE(p.page.play.waveWidget.isPlaceholder());

    p.page.play.livePinNeurons = {{4, PlayFields::kPin1}};
    cc.setSelection({cc.nodes[6]->key});
    p.h.clock.advance(32);
    EXPECT_EQ(p.page.play.plotNeuronIndex1, 4) << "a pinned neuron stays plotted";
    EXPECT_EQ(p.page.play.waveWidget.key, QStringLiteral("4_-1"));
}
