#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <iostream>

#include "app/services/robot_motion_safety_interlock.h"
#include "app/state/robot_output_composer.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/assets.h"
#include "robot/protocol_codec.h"
#include "tests/app/page_fakes.h"
#include "tests/app/unsaved_question.h"
#include "tests/robot/link_fixture.h"

// The page driving the simulated robot on loopback through the real session,
// client, worker and WebSocket; the ticks run on the hand-driven clock.

using namespace lv;

namespace {

const QString kDark = QStringLiteral("d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");
const QString kSimStop = QStringLiteral("l:0;r:0;s:0;a:0;");
constexpr int kNeverMs = 24 * 60 * 60 * 1000;

struct SimEmptyBox final : CanvasView {
    void paint(QPainter&, const QSizeF&) override {}
};

lvtest::PageHarness::Options harnessLinkedTo(const sim::SimulatedRobot& robot) {
    lvtest::PageHarness::Options options;
    options.robotUrl = QUrl(robot.webSocketUrl());
    options.robotLinkSettings = lvtest::fastLinkSettings();
    // The ticks run on the hand-driven clock, so the test's own pace between
    // two of them is no window falling silent. The link's hold would take it
    // for one, on its own time: it would slip repeats of the last frame in
    // between, and then a stop that makes the page drop the next payloads.
    // The hold has tests of its own; here it never comes due.
    options.robotLinkSettings.heldFrameLateMs = kNeverMs;
    options.robotLinkSettings.heldFrameLimitMs = kNeverMs;
    return options;
}

struct RobotSimPage {
    std::unique_ptr<sim::SimulatedRobot> robot;
    int savedNeuronSize = DesignBrainPageStatics::instance().neuronSize;
    lvtest::PageHarness h{harnessLinkedTo(*robot)};
    DesignBrainPageState& page = h.start();

    explicit RobotSimPage(const sim::RobotSettings& settings = {}) : robot(lvtest::startRobot(settings)) {
        page._layOutCanvas(QSizeF(870, 600));
        h.frames.pump();
    }
    ~RobotSimPage() { DesignBrainPageStatics::instance().neuronSize = savedNeuronSize; }

    SimulationController& controller() { return **page.services._simulationController; }
    RobotSessionController& session() { return *h.robot; }
    // Ready, and the robot has taken the opening frames and the version request.
    bool waitReady() {
        return lvtest::waitUntil([&] {
            return session().transportState() == RobotConnectionState::ready && atRobot().contains("v:1;");
        });
    }
    void pretendPlaying() {
        controller().setPlaying(true);
        controller().beginEngineRun(5);
    }
    void press() { page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}}); }
    // User neurons 0..n-1 on the canvas.
    void addUsers(int n) {
        auto& cc = *page.canvas.canvasController;
        for (int k = 0; k < n; ++k) {
            auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<SimEmptyBox>(), NodeKey::create(),
                                                             QPointF(300, 300), QSizeF(20, 20));
            cc.nodes.push_back(node);
            page.document.neuronTypes->insert_or_assign(node->key.text(), "Quiet");
        }
        DesignBrainPageStatics::instance().neuronSize = static_cast<int>(cc.nodes.size()) - 2;
    }
    QString user(int t) const { return page.canvas.canvasController->nodes[15 + t]->key.text(); }
    // Frames of the robot's current session, in arrival order.
    QStringList atRobot() const {
        const auto& sessions = robot->sessions();
        return sessions.isEmpty() ? QStringList() : robot->framesReceived(sessions.last().id);
    }
    // One tick with these payloads; waits until its frame (if any) reached the robot.
    QString tick(const QStringList& payloads = {}) {
        const auto before = atRobot().size();
        for (const QString& payload : payloads) page.updateFromSimulation(payload);
        h.clock.advance(16);
        lvtest::waitUntil([&] { return atRobot().size() > before; });
        return atRobot().size() > before ? atRobot().last() : QString();
    }
    // One tick after which no frame may reach the robot; returns what the page
    // recorded of its output in it, which it does within the tick. A frame
    // that goes out all the same shows in a short quiet watch, and at the
    // latest ahead of the next frame that reaches the robot: the link keeps
    // their order.
    QStringList silentTick(const QStringList& payloads = {}) {
        const auto before = atRobot().size();
        const auto records = h.capture->robot.size();
        for (const QString& payload : payloads) page.updateFromSimulation(payload);
        h.clock.advance(16);
        lvtest::runFor(lvtest::kQuietMs);
        EXPECT_EQ(atRobot().size(), before) << "a frame reached the robot: " << atRobot().last().trimmed().toStdString();
        return h.capture->robot.mid(records);
    }
};

QString padded(const QString& frame) { return RobotProtocolCodec::padToFlushLength(frame); }

}  // namespace

TEST(PageRobotSim, TheComposedFramesReachTheRobotExactly) {
    RobotSimPage p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.waitReady());
    p.addUsers(2);
    p.pretendPlaying();
    auto reset = [&] { RobotOutputComposer::resetCachedMotionOutputs(p.page.robotLink); };

    EXPECT_EQ(p.tick(), padded(kSimStop + kDark)) << "an idle tick keeps the robot hearing from the app";
    EXPECT_EQ(p.tick({"lf:100;"}), padded("l:0;r:100;s:0;a:0;" + kDark));
    reset();
    EXPECT_EQ(p.tick({"rf:100;"}), padded("l:-100;r:0;s:0;a:0;" + kDark));
    reset();
    EXPECT_EQ(p.tick({"lf:3;"}), padded(kSimStop + kDark));
    EXPECT_EQ(p.tick({"lf:400;"}), padded("l:0;r:255;s:0;a:0;" + kDark));
    reset();
    EXPECT_EQ(p.tick({"lf:100;", "lf:50;"}), padded("l:0;r:75;s:0;a:0;" + kDark));
    reset();

    const QString red = p.page.fixedNodes.nodeRedLed->key.text();
    p.page.document.mapLedNeuronPosition[p.user(0) + "_" + red] = "1000";
    p.page.document.mapLedNeuron[p.user(0) + "_" + red] = 100.0;
    p.page.document.neuronTypes->insert_or_assign(p.user(1), "Aux Motor");
    EXPECT_EQ(p.tick({"n:1|1;s:7;"}), padded("l:0;r:0;s:7;a:38;d:0,255,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;"));
    // 0.9 x 255 is just below 229.5 in double arithmetic.
    const QString lit = padded("l:0;r:0;s:7;a:71;d:0,229,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");
    EXPECT_EQ(p.tick({"n:0|1;"}), lit);
    // The engine silent: the ticks run on, 16 ms apart on the page's clock.
    // The silence counts from when the engine made its last payload, a tick
    // before the frame made of it.
    for (int silence = 32; silence < 250; silence += 16)
        EXPECT_EQ(p.tick(), lit) << "an idle tick " << silence << " ms into the silence repeats the last frame";
    const QString stop = padded("l:0;r:0;s:0;a:0;d:0,229,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");
    EXPECT_EQ(p.tick(), stop) << "after 250 ms an idle tick stops, with the last LEDs, nothing held";
    EXPECT_EQ(p.tick(), stop) << "and the drive does not come back";

    DesignBrainPageStatics::instance().isColorCheckBusy = true;
    EXPECT_EQ(p.tick(), "c") << "a colour check in flight: the one-letter frame";
    DesignBrainPageStatics::instance().isColorCheckBusy = false;

    // Pause from "l:" 200 and "r:" -200.
    reset();
    p.page.robotLink.lastLedCommand = "d:0,255,0,128;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;";
    p.page.robotLink.lastSentRightMotor = 200;
    p.page.robotLink.lastSentLeftMotor = -200;
    const auto before = p.atRobot().size();
    const std::int64_t pressedAt = p.h.clock.nowMs();
    p.press();
    std::int64_t lastMotion = -1;
    for (int step = 1; step <= 10; ++step) {
        p.h.clock.advance(50);
        ASSERT_TRUE(lvtest::waitUntil([&] { return p.atRobot().size() >= before + step; })) << step;
        if (!p.atRobot().last().startsWith("l:0;r:0;")) lastMotion = p.h.clock.nowMs();
    }
    const QStringList ramp = p.atRobot().mid(before);
    EXPECT_EQ(ramp.first(), "l:120;r:-120;s:0;d:0,229,2,115;d:1,0,2,0;d:2,0,2,0;d:3,0,2,0;");
    EXPECT_EQ(ramp[2].left(13), "l:43;r:-44;s:");
    EXPECT_EQ(ramp[8], "l:2;r:-3;s:0;d:0,25,22,12;d:1,0,22,0;d:2,0,22,0;d:3,0,22,0;");
    EXPECT_EQ(ramp[9], "l:0;r:0;s:0;d:0,0,25,0;d:1,0,25,0;d:2,0,25,0;d:3,0,25,0;");
    std::cout << "[ measure ] Pause to the last non-zero motor frame: " << lastMotion - pressedAt
              << " ms on the tick clock\n";
    EXPECT_EQ(lastMotion - pressedAt, 450);
    ASSERT_TRUE(lvtest::waitUntil([&] { return p.robot->openSessionCount() == 0; }));
    EXPECT_EQ(p.robot->sessions().last().appCloseCode, 1000) << "then the link closes";
    EXPECT_FALSE(p.page.robotLink.isRobotLinkOpen);
}

TEST(PageRobotSim, HeldMotionDoesNotOutliveASilenceOrAPause) {
    RobotSimPage p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.waitReady());
    p.pretendPlaying();
    struct Case {
        const char* name;
        int silenceMs;
        QString after;  // the frame of the next tick, whose payload drives nothing
    };
    const Case cases[] = {
        {"a gap past the idle grace, shorter than the ramp, keeps the hold", 320, padded("l:0;r:90;s:7;a:0;" + kDark)},
        {"a silence longer than the ramp forgets it", 10000, padded(kSimStop + kDark)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RobotOutputComposer::resetCachedMotionOutputs(p.page.robotLink);
        EXPECT_EQ(p.tick({"lf:100;s:7;"}), padded("l:0;r:100;s:7;a:0;" + kDark));
        // The engine posts nothing: past the grace every idle tick sends its stop frame.
        const auto sentBefore = p.atRobot().size();
        const auto ticksBefore = p.h.robotTicks();
        p.h.clock.advance(c.silenceMs);
        const auto idleTicks = p.h.robotTicks() - ticksBefore;
        ASSERT_TRUE(lvtest::waitUntil([&] { return p.atRobot().size() >= sentBefore + idleTicks; }));
        EXPECT_EQ(p.atRobot().last(), padded(kSimStop + kDark));
        EXPECT_EQ(p.tick({"lf:0;"}), c.after);
    }

    p.tick({"lf:100;s:7;"});
    p.press();  // pause: the ramp starts from the last wheels, and the hold ends there
    EXPECT_EQ(p.page.robotLink.rampR, 100.0);
    EXPECT_EQ(p.page.robotLink.leftWheelOutput, 0.0);
    EXPECT_EQ(p.page.robotLink.heldOutputTicks, 0);
    EXPECT_EQ(p.page.robotLink.auxServoPosition, 0.0);
}

// A window held up takes the engine's payloads late: each drives only while
// it is younger than the grace, counted from when the engine made it, and
// the frame made of it is repeated only until then.
//
// The page decides on its own clock, which the test drives by hand; the link
// holds each drive only until its deadline in real time, and stops the robot
// itself should the frame after it come later (a loaded machine's thread hop
// can take longer than the 2 ms a drive at 248 ms has left). So the page's
// frames are judged tick by tick on the page's clock, and what reached the
// robot only by the rule: drives, then only stops; never a drive the page did
// not send; fewer only where the link stopped the robot itself.
TEST(PageRobotSim, APayloadTakenLateDrivesOnlyWithinTheGraceFromWhenTheEngineMadeIt) {
    RobotSimPage p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.waitReady());
    p.pretendPlaying();
    const QString drive = padded("l:0;r:100;s:0;a:0;" + kDark);
    const QString stop = padded(kSimStop + kDark);
    struct Case {
        int ageMs;        // when the window takes it; the tick comes 16 ms later
        QStringList then;  // the page's frames of that tick and the idle ticks after it
    };
    const Case cases[] = {
        {0, {drive, drive, drive}},
        {200, {drive, drive, drive, stop}},  // 216, 232 and 248 ms old, then past the grace
        {234, {stop}},                       // 250 ms old at its tick
        {1000, {stop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageMs);
        RobotOutputComposer::resetCachedMotionOutputs(p.page.robotLink);
        p.tick();
        const auto atStart = p.atRobot().size();
        const std::int64_t linkStopsBefore = p.session().heldFallbacksSent();
        const std::int64_t stopsSeenBefore = p.page.robotLink.linkStopsSeen;
        p.page.updateFromSimulation("lf:100;", c.ageMs);
        for (int k = 0; k < c.then.size(); ++k) {
            SCOPED_TRACE(k);
            const auto records = p.h.capture->robot.size();
            const auto before = p.atRobot().size();
            const std::int64_t linkStopsThen = p.session().heldFallbacksSent();
            p.h.clock.advance(16);
            const QStringList sent = p.h.capture->robot.mid(records).filter(QRegularExpression("^tx "));
            ASSERT_EQ(sent.size(), 1) << "one frame a tick";
            // A stop of the link's own, once the page has learnt of it, ends
            // the drive: a payload made before it drives no more.
            const bool linkStopped = p.page.robotLink.linkStopsSeen != stopsSeenBefore;
            EXPECT_EQ(padded(sent.first().mid(3)), linkStopped ? stop : c.then[k]);
            // Paced as the robot takes them; a frame the link dropped for a
            // stop of its own sent since shows only as that stop.
            lvtest::waitUntil([&] {
                return p.atRobot().size() > before || p.session().heldFallbacksSent() > linkStopsThen;
            });
        }
        const QStringList pageSent = p.h.capture->robot.filter(QRegularExpression("^tx "));
        const auto pageDrives = std::count_if(pageSent.end() - c.then.size(), pageSent.end(),
                                              [&](const QString& r) { return padded(r.mid(3)) == drive; });
        // Every frame the page sent reaches the robot, or in its place the
        // link's stop: the link writes nothing after a frame it dropped.
        EXPECT_TRUE(lvtest::waitUntil([&] { return p.atRobot().size() >= atStart + c.then.size(); }));
        const QStringList atRobot = p.atRobot().mid(atStart);
        const auto firstStop = std::find_if(atRobot.begin(), atRobot.end(), [&](const QString& f) { return f != drive; });
        EXPECT_TRUE(std::all_of(firstStop, atRobot.end(), [&](const QString& f) { return f == stop; }))
            << "drives, then only stops: " << atRobot.join(" | ").toStdString();
        const auto robotDrives = firstStop - atRobot.begin();
        EXPECT_LE(robotDrives, pageDrives);
        if (robotDrives < pageDrives)
            EXPECT_GT(p.session().heldFallbacksSent(), linkStopsBefore) << "a drive lost without a stop of the link's";
    }
}

TEST(PageRobotSim, ALostLinkLatchesStopsOnReconnectAndHoldsMotionUntilPauseThenPlay) {
    RobotSimPage p;
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.waitReady());
    p.pretendPlaying();
    EXPECT_EQ(p.tick({"lf:100;"}), padded("l:0;r:100;s:0;a:0;" + kDark));

    QElapsedTimer sinceLoss;
    sinceLoss.start();
    p.robot->dropSessions();
    ASSERT_TRUE(lvtest::waitUntil([&] { return p.session().isMotionSafetyLatched(); }));
    const auto latchMs = sinceLoss.elapsed();
    std::cout << "[ measure ] link loss to latch: " << latchMs << " ms\n";
    EXPECT_TRUE(p.h.capture->robot.contains("safety_stop robot_disconnect"));
    EXPECT_EQ(p.page.robotLink.leftWheelOutput, 0.0) << "held motion forgotten";
    EXPECT_FALSE(p.page.robotLink.isRobotLinkOpen);
    const QStringList heldBack = p.silentTick({"lf:100;"});
    EXPECT_TRUE(!heldBack.isEmpty() && heldBack.last().contains("reason=disconnect_safety_latch"))
        << "no link, and motion the latch holds back: " << heldBack.join(" | ").toStdString();

    // The client reopens after its first wait, while the brain plays.
    p.h.clock.advance(1000);
    ASSERT_TRUE(p.waitReady());
    ASSERT_TRUE(lvtest::waitUntil([&] { return p.atRobot().contains(kSimStop); }));
    EXPECT_TRUE(p.page.robotLink.isRobotLinkOpen);
    EXPECT_EQ(p.session().connectionLabel(""), "Reconnected \u2014 output blocked. Pause, then Play to re-arm.");

    const auto latchedBefore = p.h.capture->robot.filter("reason=disconnect_safety_latch").size();
    p.silentTick({"lf:100;"});
    p.silentTick({"rf:80;s:3;"});
    EXPECT_EQ(p.h.capture->robot.filter("reason=disconnect_safety_latch").size(), latchedBefore + 2);
    EXPECT_EQ(p.tick(), padded(kSimStop + kDark)) << "stop frames still pass";
    // Whatever the latched ticks let out reached the robot before that stop.
    for (const QString& frame : p.atRobot()) {
        const auto motor = classifyRobotMotorFrame(frame);
        EXPECT_FALSE(motor.carriesMotion()) << frame.trimmed().toStdString();
    }

    // Play alone does not re-arm: it must be a pause, then a play, on a working link.
    p.press();  // pause
    for (int step = 1; step <= 10; ++step) p.h.clock.advance(50);
    lvtest::runFor(100);
    EXPECT_TRUE(p.page.robotLink.isRobotLinkOpen) << "a latched pause leaves the link open";
    EXPECT_EQ(p.robot->openSessionCount(), 1);
    p.press();  // play: re-armed, and the link is opened afresh
    ASSERT_TRUE(p.controller().isPlaying());
    EXPECT_FALSE(p.session().isMotionSafetyLatched());
    ASSERT_TRUE(p.waitReady());
    // A robot back under a playing brain is first sent dark LEDs, from the link's own ready
    // signal: that frame may still be on its way, and must not be taken for the tick's.
    ASSERT_TRUE(lvtest::waitUntil([&] {
        const QStringList frames = p.atRobot();
        return std::any_of(frames.begin(), frames.end(), [](const QString& f) { return f.trimmed() == kDark; });
    }));
    const QString again = p.tick({"lf:100;"});
    EXPECT_TRUE(classifyRobotMotorFrame(again).carriesMotion()) << "motion again: " << again.trimmed().toStdString();
    EXPECT_TRUE(again.startsWith(QStringLiteral("l:"))) << again.trimmed().toStdString();
}

TEST(PageRobotSim, ClosingThePageWhilePlayingStopsTheRobotBeforeTheLinkCloses) {
    struct Case {
        const char* name;
        bool robotAnswers;
    };
    // A robot that has not answered yet leaves the link "connecting", yet motion already reaches it.
    for (const Case c : {Case{"ready", true}, Case{"open, no answer yet", false}}) {
        SCOPED_TRACE(c.name);
        sim::RobotSettings settings;
        settings.answerHello = c.robotAnswers;
        settings.answerVersion = c.robotAnswers;
        RobotSimPage p(settings);
        ASSERT_TRUE(p.robot);
        if (c.robotAnswers) {
            ASSERT_TRUE(p.waitReady());
        } else {
            ASSERT_TRUE(lvtest::waitUntil([&] { return p.atRobot().contains("v:1;"); }));
            ASSERT_EQ(p.session().transportState(), RobotConnectionState::connecting);
        }
        p.pretendPlaying();
        EXPECT_EQ(p.tick({"lf:100;"}), padded("l:0;r:100;s:0;a:0;" + kDark));
        const int session = p.robot->sessions().last().id;
        p.page.dispose();
        ASSERT_TRUE(lvtest::waitUntil([&] { return p.robot->openSessionCount() == 0; }));
        EXPECT_EQ(p.robot->framesReceived(session).last(), kSimStop);
    }
}

TEST(PageRobotSim, TelemetryReachesTheEngineInputsAndTheSession) {
    RobotSimPage p;
    ASSERT_TRUE(p.robot);
    p.robot->settings().telemetry = sim::Telemetry{523.0, 40.0, 12.0, 700, "101"};
    ASSERT_TRUE(p.waitReady());
    ASSERT_TRUE(lvtest::waitUntil([&] { return p.page.robotLink.robotMessageCount == 1; }))
        << "the firmware version answer";
    EXPECT_EQ(p.session().presentedFirmwareVersion(), "V1.2.0");
    EXPECT_EQ(p.h.capture->protocolVersions, std::vector<int>{2});
    EXPECT_EQ(p.h.capture->firmwareVersions, QStringList{"V1.2.0"});
    p.robot->sendTelemetry();
    auto inputs = DesignBrainPageStatics::instance().engineInputs();
    ASSERT_TRUE(lvtest::waitUntil([&] { return p.session().batteryPercent == 32; }));
    EXPECT_EQ(inputs->microphoneBufView().get(0), 523.0);
    EXPECT_EQ(inputs->microphoneBufView().get(1), 40.0);
    EXPECT_EQ(inputs->distanceBufView().get(0), 12.0);
    // The motion flags come in a frame of their own, after the battery's.
    ASSERT_TRUE(lvtest::waitUntil([&] { return p.session().imuTapActive || p.session().imuTiltActive; }));
    EXPECT_TRUE(p.session().imuTapActive);
    EXPECT_FALSE(p.session().imuMotionActive);
    EXPECT_TRUE(p.session().imuTiltActive);
    EXPECT_EQ(p.page.robotLink.robotMessageCount, 1) << "telemetry is not a version text";
}

TEST(PageRobotSim, EveryRoadThatRetiresADrivingBrainStopsTheRobotAtOnce) {
    const QString obstacleAvoider = assetPath("assets/example brains/Obstacle Avoider.brain");
    ASSERT_TRUE(QFile::exists(obstacleAvoider));
    struct Road {
        const char* name;
        std::function<void(RobotSimPage&)> take;
    };
    // The library, the toolbar menu and the file-open channel all end in the same load.
    const Road roads[] = {
        {"a brain loaded over it", [&](RobotSimPage& p) { p.page.selectSavedBrain("Obstacle Avoider", obstacleAvoider); }},
        {"a new brain", [](RobotSimPage& p) { p.page.selectSavedBrain("-1"); }},
        {"a file opened from the system",
         [&](RobotSimPage& p) { p.h.host->openFile("Obstacle Avoider", obstacleAvoider); }},
        {"the robot renamed", [](RobotSimPage& p) { p.page._renameLumenvole("Zippy"); }},
        {"the page closed", [](RobotSimPage& p) { p.page.dispose(); }},
    };
    const QString stop = padded(kSimStop + kDark);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        RobotSimPage p;
        ASSERT_TRUE(p.robot);
        ASSERT_TRUE(p.waitReady());
        ASSERT_TRUE(p.h.host->fileOpen);
        p.pretendPlaying();
        ASSERT_EQ(p.tick({"lf:100;"}), padded("l:0;r:100;s:0;a:0;" + kDark)) << "driving";
        const int session = p.robot->sessions().last().id;
        const auto before = p.robot->framesReceived(session).size();

        road.take(p);
        ASSERT_TRUE(lvtest::waitUntil([&] { return p.robot->framesReceived(session).size() > before; }));
        const QStringList after = p.robot->framesReceived(session).mid(before);
        EXPECT_EQ(after.first(), stop) << "the first frame after the road: " << after.first().trimmed().toStdString();
        if (!p.page.lifecycle._isQuiesced) {
            EXPECT_FALSE(p.controller().isPlaying()) << "the screen shows paused";
        }
        for (int k = 0; k < 5; ++k) p.h.clock.advance(16);
        lvtest::runFor(50);
        for (const QString& frame : p.robot->framesReceived(session).mid(before))
            EXPECT_FALSE(classifyRobotMotorFrame(frame).carriesMotion()) << frame.trimmed().toStdString();
    }
}

// A brain of one user neuron, playing and driving the robot, with changes
// not saved, on a page that takes files handed over by a second start.
namespace {
void driveAnUnsavedBrain(RobotSimPage& p) {
    ASSERT_TRUE(p.robot);
    ASSERT_TRUE(p.waitReady());
    ASSERT_TRUE(p.h.host->fileOpen);
    p.addUsers(1);
    p.pretendPlaying();
    p.page.play.pauseButtonShown = true;
    ASSERT_EQ(p.tick({"lf:100;"}), padded("l:0;r:100;s:0;a:0;" + kDark)) << "driving";
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
}
}  // namespace

// A file handed over by a second start while an unsaved brain drives the
// robot: the brain is paused as the window's close pauses it, so the robot is
// told to stop before the question shows and gets no motion while it is open;
// a cancelled question leaves the brain paused, its button showing Play.
TEST(PageRobotSim, AFileArrivingOverAPlayingUnsavedBrainStopsTheRobotBeforeItAsks) {
    const QString obstacleAvoider = assetPath("assets/example brains/Obstacle Avoider.brain");
    ASSERT_TRUE(QFile::exists(obstacleAvoider));
    RobotSimPage p;
    ASSERT_NO_FATAL_FAILURE(driveAnUnsavedBrain(p));
    auto& dirty = DesignBrainPageStatics::instance().brainHasUnsavedChanges;
    const int session = p.robot->sessions().last().id;
    const auto before = p.robot->framesReceived(session).size();
    const auto question = [&]() -> UnsavedChangesDialog* {
        for (auto* d : p.h.element->findChildren<UnsavedChangesDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    };

    // The pause ramps the wheels down on the page's clock; the question waits for its stop.
    bool playingWhenAsked = true;
    bool rampingWhenAsked = true;
    p.h.host->openFile("Obstacle Avoider", obstacleAvoider);
    ASSERT_TRUE(lvtest::waitUntil([&] {
        if (!question()) {
            p.h.clock.advance(10);
            return false;
        }
        playingWhenAsked = p.controller().isPlaying();
        rampingWhenAsked = p.controller().isRampingDown();
        return true;
    })) << "the question shows";
    EXPECT_FALSE(playingWhenAsked) << "paused before the question";
    EXPECT_FALSE(rampingWhenAsked) << "and the pause's last frame, the stop, sent";
    const auto stopAt = [&] {
        const QStringList frames = p.robot->framesReceived(session);
        for (int k = static_cast<int>(before); k < frames.size(); ++k)
            if (frames[k].trimmed() == RobotOutputComposer::kPauseStopFrame) return k;
        return -1;
    };
    ASSERT_TRUE(lvtest::waitUntil([&] { return stopAt() >= 0; })) << "the robot is told to stop";

    // The user reads for a while; nothing moves the robot meanwhile.
    for (int k = 0; k < 50; ++k) p.h.clock.advance(16);
    lvtest::runFor(100);
    ASSERT_NE(question(), nullptr);
    for (const QString& frame : p.robot->framesReceived(session).mid(stopAt()))
        EXPECT_FALSE(classifyRobotMotorFrame(frame).carriesMotion()) << frame.trimmed().toStdString();

    lvtest::answerButton(*question(), "cross")->click();
    ASSERT_TRUE(lvtest::waitUntil([&] { return question() == nullptr; }));
    EXPECT_FALSE(p.controller().isPlaying()) << "left paused";
    EXPECT_FALSE(p.page.play.pauseButtonShown) << "the button shows Play";
    EXPECT_TRUE(dirty.value()) << "the brain and its changes stay";
    EXPECT_EQ(p.page.canvas.canvasController->nodes.size(), 16u);
    dirty.setValue(false);
}

// The pause before the question takes half a second of ramp: a second start
// or a window close that comes meanwhile is refused as it is while the
// question is open, never asked about beside it, in either order.
TEST(PageRobotSim, ACloseOrAFileDuringThePauseBeforeAQuestionAsksNoSecondQuestion) {
    const QString obstacleAvoider = assetPath("assets/example brains/Obstacle Avoider.brain");
    enum class First { closing, secondStart };
    for (const First first : {First::closing, First::secondStart}) {
        SCOPED_TRACE(first == First::closing ? "closed, then a file during the pause" : "a file, then closed during the pause");
        RobotSimPage p;
        ASSERT_NO_FATAL_FAILURE(driveAnUnsavedBrain(p));
        auto& dirty = DesignBrainPageStatics::instance().brainHasUnsavedChanges;
        QStringList notices;
        QObject::connect(&p.page, &DesignBrainPageState::userNotice, [&](const QString& s) { notices << s; });
        const auto questions = [&] {
            int shown = 0;
            for (auto* d : p.h.element->findChildren<UnsavedChangesDialog*>()) shown += d->isVisible();
            return shown;
        };

        UiFuture<bool> firstClose = readyFuture(false);
        if (first == First::closing) firstClose = p.page.mayCloseWindow();
        else p.h.host->openFile("Obstacle Avoider", obstacleAvoider);
        lvtest::runFor(20);
        ASSERT_TRUE(p.controller().isRampingDown()) << "the pause's ramp runs on the page's clock";
        ASSERT_EQ(questions(), 0);

        UiFuture<bool> secondClose = readyFuture(true);
        if (first == First::closing) p.h.host->openFile("Obstacle Avoider", obstacleAvoider);
        else secondClose = p.page.mayCloseWindow();
        int most = 0;
        ASSERT_TRUE(lvtest::waitUntil([&] {
            most = std::max(most, questions());
            if (questions() == 0 || p.controller().isRampingDown()) p.h.clock.advance(10);
            return questions() > 0 && !p.controller().isRampingDown();
        })) << "the question shows once the pause is done";
        for (int k = 0; k < 20; ++k) p.h.clock.advance(16);
        lvtest::runFor(50);
        most = std::max(most, questions());
        EXPECT_EQ(most, 1) << "one question at a time";
        if (first == First::closing) {
            EXPECT_EQ(notices.size(), 1) << "the file is refused, and the user told";
            EXPECT_FALSE(firstClose.isFinished()) << "the close's question is the one open";
        } else {
            ASSERT_TRUE(secondClose.isFinished());
            EXPECT_FALSE(secondClose.value()) << "the close waits for the question open";
        }

        for (auto* d : p.h.element->findChildren<UnsavedChangesDialog*>())
            if (d->isVisible()) lvtest::answerButton(*d, "cross")->click();
        ASSERT_TRUE(lvtest::waitUntil([&] { return questions() == 0; }));
        EXPECT_TRUE(dirty.value()) << "the brain and its changes stay";
        dirty.setValue(false);
    }
}
