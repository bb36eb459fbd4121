#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "engine/engine_runtime.h"
#include "tests/app/page_fakes.h"
#include "tests/robot_sim/sim_fixture.h"
#include "tests/support/engine_wedge.h"
#include "tests/support/log_capture.h"
#include "tests/support/screenshot.h"
#include "ui/wave/wave_widget.h"

// Play and Pause through the page's play control, on the hand-driven clock,
// over the real engine (or recording fakes where the engine cannot be made
// to misbehave) and a recording robot session.

using namespace lv;
using State = SimulationEngineState;

namespace {

const QString kPlayLedsOff = QStringLiteral("d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");

engine::EngineRuntime& engineRuntime() { return engine::EngineRuntime::instance(); }

// The engine thread parks on its own time, which the page's hand-driven clock
// does not move; the bound only stops a test whose thread never parks.
void waitUntilTheEngineParks() {
    QElapsedTimer wall;
    wall.start();
    while (!engineRuntime().isParked() && wall.elapsed() < 30000) QThread::msleep(1);
}

struct Player {
    lvtest::PageHarness h;
    DesignBrainPageState& page;

    explicit Player(lvtest::PageHarness::Options options = {.realEngine = true}) : h(options), page(h.start()) {
        page._layOutCanvas(QSizeF(870, 600));
        h.frames.pump();
    }

    // Payloads the engine posted before it stopped wait in the event loop;
    // delivering them frees them.
    ~Player() {
        page.dispose();
        QCoreApplication::processEvents();
    }

    SimulationController& controller() { return **page.services._simulationController; }
    void press() { page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}}); }
    // A fresh Play: the run starts once the canvas is home, a second later.
    void play() {
        press();
        h.clock.advance(1100);
    }
    // Pause, once the engine thread has really parked, with the ramp-down run out.
    void pause() {
        press();
        waitUntilTheEngineParks();
        h.clock.advance(600);
    }
    int sentCount(const QString& frame) const { return static_cast<int>(h.robotSent().count(frame)); }
};

// The engine is faked: a run is made to look live by hand.
struct FakePlayer : Player {
    FakePlayer() : Player(lvtest::PageHarness::Options{}) {}
    void pretendPlaying() {
        controller().setPlaying(true);
        controller().beginEngineRun(5);
    }
};

}  // namespace

TEST(PagePlay, PlayStartsAFreshRunOnceTheCanvasIsHomeAndItsDelayedStepsFollow) {
    Player p;
    const int revisionBefore = engineRuntime().lastRevision();
    p.press();
    EXPECT_TRUE(p.controller().isPlaying()) << "the screen shows Play at once";
    EXPECT_EQ(p.controller().state(), State::stopped) << "the run waits for the canvas to come home";
    EXPECT_FALSE(p.h.robot->isMotionSafetyLatched());
    EXPECT_EQ(p.h.capture->modes, QStringList{"play"});

    p.h.clock.advance(299);
    EXPECT_EQ(p.sentCount(kPlayLedsOff), 0);
    p.h.clock.advance(1);
    EXPECT_EQ(p.sentCount(kPlayLedsOff), 1) << "all four LEDs off 300 ms after the press";
    p.h.clock.advance(699);
    EXPECT_TRUE(p.page.play.playTransitionPending);
    p.h.clock.advance(101);
    EXPECT_FALSE(p.page.play.playTransitionPending) << "the play transition ends after 1 s";
    EXPECT_TRUE(p.page.play.isPlayingInputActive);

    EXPECT_EQ(p.controller().state(), State::playing);
    EXPECT_EQ(engineRuntime().lastRevision(), revisionBefore + 1) << "uploaded and started";
    EXPECT_EQ(p.controller().runRevision(), engineRuntime().lastRevision());
    EXPECT_EQ((*p.page.services._engineMutations)->currentRevision(), engineRuntime().lastRevision());
    EXPECT_FALSE(engineRuntime().isRetired());
    EXPECT_TRUE(p.page.canvas.canvasController->isPlaying);
    EXPECT_TRUE(p.page.play.waveWidget.isPlaceholder()) << "no pin: the placeholder";
    p.h.clock.advance(3500);
    EXPECT_EQ(p.sentCount("v:"), 0);
    p.h.clock.advance(200);
    EXPECT_EQ(p.sentCount("v:"), 1) << "the version probe 3700 ms after the run started";
}

TEST(PagePlay, PauseRampsTheRobotDownParksTheRunAndPlayResumesItWithoutAnUpload) {
    Player p;
    p.play();
    const int revision = engineRuntime().lastRevision();
    p.page.robotLink.lastSentLeftMotor = 100;
    p.page.robotLink.lastSentRightMotor = -50;
    p.page.robotLink.isRobotLinkOpen = true;
    const int sentBefore = static_cast<int>(p.h.robotSent().size());

    p.press();
    EXPECT_FALSE(p.controller().isPlaying()) << "the screen shows the pause at once";
    EXPECT_EQ(p.controller().state(), State::suspending);
    waitUntilTheEngineParks();
    p.h.clock.advance(499);
    EXPECT_EQ(p.controller().state(), State::suspending) << "parked, waiting for the ramp-down";
    p.h.clock.advance(1);
    EXPECT_EQ(p.controller().state(), State::suspended);
    const QStringList ramp = p.h.robotSent().mid(sentBefore);
    ASSERT_EQ(ramp.size(), 10) << "nine fading steps and the stop frame";
    // "l:" carries the right wheel's value and "r:" the left's, as in every tick frame.
    EXPECT_TRUE(ramp[0].startsWith("l:-30;r:60;s:0;")) << ramp[0].toStdString();
    EXPECT_EQ(ramp[9], "l:0;r:0;s:0;d:0,0,25,0;d:1,0,25,0;d:2,0,25,0;d:3,0,25,0;");
    EXPECT_EQ(p.h.log->count("robot.link.disconnect"), 1) << "then the link closes";
    EXPECT_FALSE(p.page.robotLink.isRobotLinkOpen);

    const int ledsOffBefore = p.sentCount(kPlayLedsOff);
    p.press();
    EXPECT_EQ(p.controller().state(), State::playing) << "resumed at once, no home animation";
    EXPECT_FALSE(engineRuntime().isParked() && engineRuntime().isRetired());
    EXPECT_EQ(engineRuntime().lastRevision(), revision) << "the same run: no upload, no new revision";
    EXPECT_EQ(p.controller().runRevision(), revision);
    p.h.clock.advance(300);
    EXPECT_EQ(p.sentCount(kPlayLedsOff), ledsOffBefore + 1) << "a resume sends the LEDs-off frame too";
    EXPECT_EQ(p.h.capture->modes, (QStringList{"play", "pause", "play"}));
}

TEST(PagePlay, AnEditDuringThePauseMakesTheNextPlayAFreshRunWithANewRevision) {
    Player p;
    p.play();
    p.pause();
    ASSERT_EQ(p.controller().state(), State::suspended);
    const int revision = engineRuntime().lastRevision();
    p.page._upgradeSuspendedForStructuralEdit();
    EXPECT_EQ(p.controller().state(), State::stopped);
    EXPECT_TRUE(engineRuntime().isRetired()) << "the parked run was stopped";

    p.play();
    EXPECT_EQ(p.controller().state(), State::playing);
    EXPECT_EQ(engineRuntime().lastRevision(), revision + 1);
    EXPECT_EQ(p.controller().runRevision(), revision + 1);
}

TEST(PagePlay, AnEngineThatNeverParksIsStoppedAfterTwoSecondsAndTheNextPlayIsFresh) {
    FakePlayer p;
    *p.h.nativeParks = false;
    p.pretendPlaying();
    p.press();
    EXPECT_EQ(p.h.log->count("nativec.requestEngineSuspend"), 1);
    p.h.clock.advance(1999);
    EXPECT_EQ(p.controller().state(), State::suspending);
    p.h.clock.advance(10);
    EXPECT_EQ(p.controller().state(), State::stopped);
    EXPECT_TRUE(p.controller().structuralEditPending());
    EXPECT_EQ(p.h.log->count("nativec.stopThreadProcess"), 1);
    EXPECT_FALSE(p.controller().isRampingDown()) << "the ramp-down still ran its ten steps";

    p.press();
    EXPECT_EQ(p.h.log->count("nativec.resumeEngine"), 0) << "nothing to resume: a fresh run";
}

TEST(PagePlay, APauseBeforeTheDelayedStepsVoidsThemOnAFreshRunAndOnAResume) {
    for (const bool resume : {false, true}) {
        Player p;
        if (resume) {
            p.play();
            p.pause();
        }
        const int ledsOffBefore = p.sentCount(kPlayLedsOff);
        const int revision = engineRuntime().lastRevision();
        p.press();
        p.h.clock.advance(100);
        // A resumed run parks; a fresh one never started.
        if (resume)
            p.pause();
        else
            p.press();
        p.h.clock.advance(1500);
        EXPECT_EQ(p.sentCount(kPlayLedsOff), ledsOffBefore) << (resume ? "resume" : "fresh");
        EXPECT_FALSE(p.page.play.isPlayingInputActive) << (resume ? "resume" : "fresh");
        if (!resume) {
            EXPECT_EQ(engineRuntime().lastRevision(), revision) << "the fresh run never started";
        }
    }
}

TEST(PagePlay, AFreshRunThatFailsToStartClearsThePlayingFlagAndSaysSo) {
    lvtest::LogCapture logs;
    // The fake engine memory has no buffers to upload into.
    FakePlayer p;
    p.play();
    EXPECT_FALSE(p.controller().isPlaying());
    EXPECT_EQ(p.controller().state(), State::stopped);
    EXPECT_FALSE(p.page.canvas.canvasController->isPlaying);
    EXPECT_TRUE(logs.contains("Play stopped: the engine run did not start"));
    EXPECT_EQ(p.h.capture->modes, (QStringList{"play", "pause"}));
    p.h.clock.advance(1500);
    EXPECT_FALSE(p.page.play.isPlayingInputActive) << "the delayed steps of a failed start do nothing";

    p.press();
    EXPECT_TRUE(p.controller().isPlaying()) << "the next Play tries again";
}

TEST(PagePlay, PlayRefusesWhenTheEngineFailedAtStartUp) {
    lvtest::LogCapture logs;
    Player p({.failBind = true});
    p.press();
    EXPECT_FALSE(p.controller().isPlaying());
    EXPECT_EQ(p.h.log->count("robot.link.init"), 1) << "refused before the link was reopened";
    EXPECT_TRUE(logs.contains("Play refused"));
}

TEST(PagePlay, WhileTheEngineParksOnlyThePlayControlIsHeard) {
    FakePlayer p;
    *p.h.nativeParks = false;
    p.pretendPlaying();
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
        {"pin 2 only", {{4, 11}}, -1, 4, QStringLiteral("-1_4")},
        {"both pins", {{3, 10}, {5, 11}}, 3, 5, QStringLiteral("3_5")},
    };
    for (const auto& c : cases) {
        Player p;
        p.page.play.livePinNeurons = c.pins;
        p.play();
        EXPECT_EQ(p.page.play.plotNeuronIndex1, c.pin1) << c.what;
        EXPECT_EQ(p.page.play.plotNeuronIndex2, c.pin2) << c.what;
        EXPECT_EQ(p.page.play.waveWidget.key, c.key) << c.what;
    }
}

TEST(PagePlay, RetiringForABrainLoadStopsAParkedRunAndForgetsIt) {
    Player p;
    p.play();
    p.pause();
    p.page._retirePlayForGraphReplacement();
    EXPECT_TRUE(engineRuntime().isRetired());
    EXPECT_EQ(p.controller().state(), State::stopped);
    EXPECT_EQ(p.controller().runRevision(), 0);
    EXPECT_FALSE(p.controller().isTicking());
    EXPECT_EQ((*p.page.services._engineMutations)->currentRevision(), 0);
}

TEST(PagePlay, SelectingAnUnpinnedNeuronWhilePlayingPlotsItAndThenLetsItGo) {
    Player p;
    p.play();
    auto& cc = *p.page.canvas.canvasController;
    ASSERT_TRUE(cc.isPlaying);

    // Canvas position 5 is the engine's neuron 3, the left motor forward.
    cc.setSelection({cc.nodes[5]->key});
    EXPECT_EQ(p.page.play.plotNeuronIndex1, 3) << "plotted at once";
    p.h.clock.advance(32);
    EXPECT_EQ(p.page.play.plotNeuronIndex1, -1) << "no pin holds it";
    EXPECT_TRUE(p.page.play.waveWidget.isPlaceholder());

    p.page.play.livePinNeurons = {{4, PlayFields::kPin1}};
    cc.setSelection({cc.nodes[6]->key});
    p.h.clock.advance(32);
    EXPECT_EQ(p.page.play.plotNeuronIndex1, 4) << "a pinned neuron stays plotted";
    EXPECT_EQ(p.page.play.waveWidget.key, QStringLiteral("4_-1"));
}

TEST(PagePayloads, PayloadsQueueInOrderAndTheTickReducesAndEmptiesThem) {
    FakePlayer p;
    auto& queue = (*p.page.services._robotSession)->commandList;
    p.page.updateFromSimulation("lf:40;");
    p.page.updateFromSimulation("lf:20;s:3;");
    QStringList texts;
    for (const QueuedEnginePayload& payload : queue) texts << payload.text;
    EXPECT_EQ(texts, (QStringList{"lf:40;", "lf:20;s:3;"}));
    p.h.clock.advance(16);
    EXPECT_TRUE(queue.empty()) << "not playing: discarded at the next tick";
    EXPECT_EQ(p.page.robotLink.tickOutput.leftForward, 0.0);

    p.pretendPlaying();
    p.page.updateFromSimulation("lf:40;");
    p.page.updateFromSimulation("lf:20;s:3;x:1;");
    p.h.clock.advance(16);
    EXPECT_EQ(p.page.robotLink.tickOutput.leftForward, 30.0);
    EXPECT_EQ(p.page.robotLink.tickOutput.speaker, 3);
    ASSERT_FALSE(p.h.robotSent().isEmpty());
    EXPECT_TRUE(p.h.robotSent().last().startsWith("l:0;r:30;s:3;a:0;")) << "the composer read both payloads";
    EXPECT_TRUE(queue.empty());
}

TEST(PagePayloads, AfterAStructuralEditUnderALiveRunNoDriveReachesTheRobotUntilAFreshRun) {
    Player p;
    p.play();
    const int revision = engineRuntime().lastRevision();
    p.page.initNativeC(false);
    p.page.updateFromSimulation("lf:40;rf:40;");
    p.h.clock.advance(16);
    EXPECT_EQ(p.page.robotLink.tickOutput.leftForward, 0.0) << "the old run reads the new layout wrongly";
    EXPECT_EQ(p.page.robotLink.tickOutput.rightForward, 0.0);

    p.pause();
    p.play();
    EXPECT_EQ(engineRuntime().lastRevision(), revision + 1) << "a run on the old layout is not resumed";
    (*p.page.services._robotSession)->commandList.clear();
    p.page.updateFromSimulation("lf:40;");
    p.h.clock.advance(16);
    EXPECT_EQ(p.page.robotLink.tickOutput.leftForward, 40.0);
}

TEST(PagePayloads, NoPayloadIsQueuedOnceThePageQuiesces) {
    FakePlayer p;
    p.pretendPlaying();
    p.h.processor->quiesced.setValue();
    p.page._quiesceAndCapture();
    p.page.updateFromSimulation("lf:40;");
    EXPECT_TRUE((*p.page.services._robotSession)->commandList.empty());
}

TEST(PageFrames, EveryFullTickPublishesAFrameAndTheWaveRefreshFollowsThePlot) {
    Player p;
    const int before = p.page.services._simFramePublisher->tick();
    const int refreshBefore = p.page.engine.waveRefreshNotifier.value();
    const std::size_t captured = p.h.capture->frames.size();
    p.h.clock.advance(16 * 3);
    EXPECT_EQ(p.page.services._simFramePublisher->tick(), before + 3);
    EXPECT_EQ(p.page.services._simFramePublisher->frame().value().wave1().size(), 10000u) << "the engine's wave";
    EXPECT_EQ(p.page.engine.waveRefreshNotifier.value(), refreshBefore) << "no plot shown";
    EXPECT_EQ(p.h.capture->frames.size(), captured + 3) << "capture sees every frame";

    p.page.play.plotNeuronIndex1 = 3;
    int told = 0;
    p.page.engine.waveRefreshNotifier.addListener([&] { ++told; });
    p.h.clock.advance(16 * 3);
    EXPECT_EQ(told, 3) << "every refresh is a change";

    p.page.play.plotNeuronIndex1 = -1;
    p.play();
    p.pause();
    const int paused = p.page.services._simFramePublisher->tick();
    const auto ticks = p.h.robotTicks();
    p.h.clock.advance(16 * 5);
    EXPECT_EQ(p.page.services._simFramePublisher->tick(), paused) << "no frames while parked";
    EXPECT_EQ(p.h.robotTicks(), ticks + 5) << "the robot step still runs";
}

// The oscilloscope as the live panel shows it: fed by the page's published
// frames and refreshed by its wave notifier, over the real engine with two
// pinned neurons driven hard enough to fire.
TEST(PageFrames, TheOscilloscopeDrawsBothPinnedNeuronsOfAPlayingBrain) {
    // The neuron count is process-wide; the test leaves it as it found it.
    struct NeuronSizeGuard {
        int saved = DesignBrainPageStatics::instance().neuronSize;
        ~NeuronSizeGuard() { DesignBrainPageStatics::instance().neuronSize = saved; }
    } guard;
    Player p;
    auto& cc = *p.page.canvas.canvasController;
    const auto addNeuron = [&](const QString& behaviour) {
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                         QPointF(300, 300), QSizeF(20, 20));
        cc.nodes.push_back(node);
        p.page.document.neuronTypes->insert_or_assign(node->id(), "Quiet");
        DesignBrainPageStatics::instance().neuronSize = static_cast<int>(cc.nodes.size()) - 2;
        p.page.initNativeC(false);
        cc.setSelection({node->key});
        p.page.neuronTypeChangeCallback(behaviour);
        return DesignBrainPageStatics::instance().neuronSize - 1;
    };
    const int first = addNeuron(QStringLiteral("Highly active"));
    const int second = addNeuron(QStringLiteral("Generates bursts"));
    cc.setSelection({});
    p.page.play.livePinNeurons = {{first, PlayFields::kPin1}, {second, PlayFields::kPin2}};
    p.play();
    ASSERT_EQ(p.page.play.plotNeuronIndex1, first);
    ASSERT_EQ(p.page.play.plotNeuronIndex2, second);

    auto& frames = p.page.services._simFramePublisher->frame();
    auto& refresh = p.page.engine.waveRefreshNotifier;
    WaveWidget::Parameters parameters;
    parameters.neuronIdx1 = first;
    parameters.neuronIdx2 = second;
    parameters.frameNotifier = [&frames]() -> const SimFrame& { return frames.value(); };
    parameters.refreshNotifier = [&refresh](std::function<void()> listener) {
        const int id = refresh.addListener(std::move(listener));
        return std::function<void()>([&refresh, id] { refresh.removeListener(id); });
    };
    WaveWidget scope(parameters, p.h.clock);
    scope.resize(480, 160);

    // Let the engine integrate in real time while the page ticks, until the
    // newest second of both traces holds a spike and a recovery (bounded, so a
    // loaded machine only makes it wait longer). The scope starts from the
    // whole ring, so only what follows its first head counts.
    const int startHead = scope.history1().lastHead();
    const auto range = [](const WaveHistory& history) {
        double low = 1e9, high = -1e9;
        for (int i = history.size() - 1000; i < history.size(); ++i) {
            low = std::min(low, history.at(i));
            high = std::max(high, history.at(i));
        }
        return std::pair{low, high};
    };
    const auto fired = [&](const WaveHistory& history) {
        const auto [low, high] = range(history);
        return low < -50.0 && high >= 25.0;
    };
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 20000 &&
           (scope.history1().lastHead() == startHead || !fired(scope.history1()) || !fired(scope.history2()))) {
        QThread::msleep(16);
        p.h.clock.advance(16);
    }
    ASSERT_NE(scope.history1().lastHead(), startHead) << "the scope follows the engine's wave";
    const auto [low1, high1] = range(scope.history1());
    const auto [low2, high2] = range(scope.history2());
    EXPECT_LT(low1, -50.0) << "the first pinned neuron recovers below rest";
    EXPECT_GE(high1, 25.0) << "the first pinned neuron fired";
    EXPECT_LT(low2, -50.0);
    EXPECT_GE(high2, 25.0) << "the second pinned neuron fired";

    const QImage image = scope.grab().toImage();
    lvtest::saveScreenshot(scope, QStringLiteral("wave_widget_page_playing"));
    int trace1 = 0, trace2 = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(0xFF, 0x78, 0x5B)) ++trace1;
            if (c == QColor(0x00, 0xBF, 0xFF)) ++trace2;
        }
    EXPECT_GT(trace1, 100);
    EXPECT_GT(trace2, 100);
    p.pause();
}

TEST(PagePlay, RenamingTheRobotWhilePlayingRetiresTheRunTheScreenNoLongerShows) {
    Player p;
    p.play();
    ASSERT_EQ(p.controller().state(), State::playing);
    ASSERT_FALSE(engineRuntime().isRetired());
    p.page._renameLumenvole("Zippy");
    EXPECT_FALSE(p.controller().isPlaying()) << "the screen shows paused";
    EXPECT_TRUE(engineRuntime().isRetired()) << "and no engine steps behind it";
    EXPECT_EQ(p.controller().state(), State::stopped);
    EXPECT_TRUE(p.controller().isTicking()) << "the tick goes on without the run";
    const std::int64_t ticks = p.h.robotTicks();
    p.h.clock.advance(32);
    EXPECT_GT(p.h.robotTicks(), ticks);

    const int revision = engineRuntime().lastRevision();
    p.play();
    EXPECT_EQ(p.controller().state(), State::playing) << "the next Play is a fresh run";
    EXPECT_EQ(engineRuntime().lastRevision(), revision + 1);
}

TEST(PagePlay, AMicrophoneLinkKeepsItsModeAndLimitsThroughPlay) {
    lvtest::NeuronSizeGuard guard;
    Player p;
    auto& page = p.page;
    const auto& cc = *page.canvas.canvasController;
    const NodePtr listener = page._makeUserNeuron({300, 300}, 0);
    page._reuploadAfterNewNeuron();
    const NodePtr microphone = cc.nodes[2 + EngineIndex::microphone];
    page.canvas.canvasController->addLink(microphone->key, listener->key);
    const QString key = microphone->id() + "_" + listener->id();
    struct Link {
        int mode;
        const char* limits;
        const char* label;
    };
    // Volume, a tone (C#) and a frequency band, each set in design mode as the card sets it.
    for (const Link& link : {Link{1, "800_@_2000", "Volume"}, Link{2, "1_@_1", "C#"}, Link{0, "450_@_900", "Frequency"}}) {
        SCOPED_TRACE(link.label);
        page.document.mapMicrophoneTypeNeuron.insert_or_assign(key, link.mode);
        page.document.mapMicrophoneLimitNeuron.insert_or_assign(key, QString::fromLatin1(link.limits));
        page.linkMicrophoneConnection();
        p.play();
        ASSERT_EQ(p.controller().state(), State::playing);
        const EngineBuffers& buffers = *lvtest::realEngineBuffers(page);
        const int index = engineIndexOf(cc, listener->key);
        const QStringList limits = QString::fromLatin1(link.limits).split("_@_");
        EXPECT_EQ(buffers.neuronMicrophoneBufView().get(index), 50);
        EXPECT_EQ(buffers.microphoneTypeBufView().get(index), link.mode);
        EXPECT_EQ(buffers.microphoneMinLimitBufView().get(index), limits[0].toInt());
        EXPECT_EQ(buffers.microphoneMaxLimitBufView().get(index), limits[1].toInt());
        const auto edge = std::find_if(cc.edges.begin(), cc.edges.end(),
                                       [&](const EdgePtr& e) { return e->connectionKey() == key; });
        ASSERT_NE(edge, cc.edges.end());
        EXPECT_EQ((*edge)->label, link.label);
        p.pause();
        p.page._retirePlayForGraphReplacement();
        p.controller().startTicker(**page.services._simulationTickDelegates);
    }
}

TEST(PagePlay, AWedgedEngineStopsOnItsOwnTimeAndTheNextPlayWaitsForIt) {
    Player p;
    p.play();
    ASSERT_EQ(p.controller().state(), State::playing);
    lvtest::EngineWedge wedge(std::chrono::seconds(5));
    ASSERT_TRUE(lvtest::waitUntil([&] { return wedge.entered(); }));

    // Renaming retires the run; the window does not wait for the wedged thread.
    p.page._renameLumenvole("Zippy");
    EXPECT_FALSE(engineRuntime().isRetired()) << "still wedged";
    const int revision = engineRuntime().lastRevision();
    p.play();
    EXPECT_TRUE(p.controller().isPlaying());
    EXPECT_EQ(p.controller().state(), State::stopped) << "the fresh run waits for the old one to stop";

    wedge.release();
    // The page's own timer notices the stop, and the waiting Play goes on.
    EXPECT_TRUE(lvtest::waitUntil([&] {
        p.h.clock.advance(5);
        return p.controller().state() == State::playing;
    }, 2000));
    EXPECT_EQ(engineRuntime().lastRevision(), revision + 1);
    EXPECT_FALSE(engineRuntime().isRetired());
}
