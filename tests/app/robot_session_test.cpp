/*
 * Tests the robot session controller, its send gate and the motion-safety interlock over a
 * RobotClient whose transport is a RecordingRobotLink driven by hand. SessionRig's client factory
 * builds each client on that link and the shared FakeClock, so grace timers move only when the
 * test advances the clock. observe plays the page's part: it hands each transport state to the
 * session with callbacks that count stops, refreshes and motion resets. Those callbacks send
 * frames back through the session, so the page's frames also pass the gate. ready needs the link
 * the factory made, so a rig must connect first.
 */
#include <gtest/gtest.h>

#include "app/services/robot_motion_safety_interlock.h"
#include "app/services/robot_session_controller.h"
#include "robot/protocol_codec.h"
#include "robot/robot_client.h"
#include "tests/app/page_fakes.h"

// The session, its send gate and the motion-safety interlock, over a real
// robot client whose link the test plays, on the hand-driven clock.

using namespace lv;
using State = RobotConnectionState;
using Safety = RobotMotionSafetyState;
using Disposition = RobotSendDisposition;

namespace {

// The all-zero motor frame expected when output must stop.
const QString kStop = QStringLiteral("l:0;r:0;s:0;a:0;");
// All four LEDs off.
const QString kLedsOff = QStringLiteral("d:0,0,0,0;d:1,0,0,0;d:2,0,0,0;d:3,0,0,0;");

// Members are destroyed in reverse order, so the session goes before the clock and the log it
// uses.
struct SessionRig {
    std::shared_ptr<lvtest::CallLog> log = std::make_shared<lvtest::CallLog>();
    lvtest::FakeClock clock;
    // Non-owning; it clears when the client destroys the link, which lets atRobot and the dispose
    // test tell whether the link still exists.
    QPointer<lvtest::RecordingRobotLink> link;
    // Given to each link as outlives, so sent text stays readable after dispose has destroyed the
    // link.
    std::shared_ptr<QStringList> everSent = std::make_shared<QStringList>();
    std::unique_ptr<RobotSessionController> session;
    // What the page's callbacks saw.
    QStringList pageSent;
    int safetyStops = 0, refreshes = 0, motionResets = 0;
    // The answer the rig gives when asked whether the brain is playing.
    bool playing = true;

    SessionRig() {
        RobotSessionController::Options options;
        options.timers = &clock;
        options.url = QUrl("ws://127.0.0.1:9/ws");
        // Called for each client the session makes. The link is remembered before ownership moves
        // into the client, and the session's reconnect predicate is handed on unchanged.
        options.clientFactory = [this](const QUrl& url, std::function<bool()> shouldReconnect) {
            auto transport = std::make_unique<lvtest::RecordingRobotLink>(log);
            link = transport.get();
            transport->outlives = everSent;
            RobotClient::Options client;
            client.transport = std::move(transport);
            client.shouldReconnect = std::move(shouldReconnect);
            client.timers = &clock;
            return std::make_unique<RobotClient>(url, std::move(client));
        };
        session = std::make_unique<RobotSessionController>(std::move(options));
    }

    // The page's handling of a client state: the session is told, with the page's callbacks.
    void observe(State state) {
        // playing is read at each call, so setting rig.playing before connect changes how a loss
        // is handled.
        session->observeTransportState(
            state, playing, [this] { ++safetyStops; }, [this] { ++refreshes; }, [this] { ++motionResets; },
            [this](const QString& text) {
                pageSent << text;
                // Frames the page sends on a state change go through the session's gate like any
                // other send.
                session->send(text);
            });
    }
    void connect() {
        // The reconnect predicate reads playing, the text callback does nothing, and state changes
        // go to observe.
        session->connect([this] { return playing; }, [](const QString&) {},
                         [this](State state) { observe(state); });
    }
    void ready() {
        // Plays the link opening and the robot's greeting, after which the session must report
        // ready.
        link->connectAndGreet();
        ASSERT_EQ(session->transportState(), State::ready);
    }
    // A restart control message stands for a link lost mid-session.
    void dropLink() { link->deliver(RobotTransportMessage::control(RobotTransportMessage::Kind::restart)); }
    // A disconnected control message stands for a closed link.
    void closedLink() { link->deliver(RobotTransportMessage::control(RobotTransportMessage::Kind::disconnected)); }
    // Empty once the link is gone.
    QStringList atRobot() const { return link ? link->sent : QStringList(); }
};

}  // namespace

// Each case gives the text, its kind and its l, r, s and a values, all 0 for anything but a motor
// frame. Items must come in the order l, r, s with an optional a, and only four-number d items may
// follow. Signs and trailing spaces are allowed, values outside int64 are malformed, and a space
// between items is malformed. Text that does not start with "l:" is not a motor frame at all.
TEST(RobotMotorFrames, AreClassifiedByTheWholeItemGrammar) {
    using Kind = RobotMotorFrameKind;
    struct Case {
        const char* text;
        Kind kind;
        std::array<std::int64_t, 4> lrsa;
    };
    const Case cases[] = {
        {"l:-120;r:35;s:0;a:90;", Kind::motor, {-120, 35, 0, 90}},
        {"l:0;r:0;s:0;", Kind::motor, {0, 0, 0, 0}},
        {"l:+5;r:-0;s:7;d:0,255,0,0;d:1,0,0,0;   ", Kind::motor, {5, 0, 7, 0}},
        {"l:1;r:2;s:3;a:4;d:0,1,2,3;d:1,1,2,3;d:2,1,2,3;d:3,1,2,3;", Kind::motor, {1, 2, 3, 4}},
        {"l:9223372036854775807;r:-9223372036854775808;s:0;", Kind::motor,
         {INT64_MAX, INT64_MIN, 0, 0}},
        {"l:9223372036854775808;r:0;s:0;", Kind::malformedMotor, {}},
        {"l:5;r:x;", Kind::malformedMotor, {}},
        {"l:5;r:5;s:5;a:5;junk", Kind::malformedMotor, {}},
        {"l:5;r:5;s:5; d:0,0,0,0;", Kind::malformedMotor, {}},
        {"l:5;r:5;s:5;d:0,0,0;", Kind::malformedMotor, {}},
        {"l:", Kind::malformedMotor, {}},
        {"v:1;", Kind::nonMotor, {}},
        {" l:5;r:5;s:0;", Kind::nonMotor, {}},
        {"r:99;l:99;", Kind::nonMotor, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto frame = classifyRobotMotorFrame(QString::fromLatin1(c.text));
        EXPECT_EQ(frame.kind, c.kind);
        EXPECT_EQ((std::array<std::int64_t, 4>{frame.l, frame.r, frame.s, frame.a}), c.lrsa);
    }
    // Padding to the flush length keeps the kind.
    EXPECT_EQ(classifyRobotMotorFrame(RobotProtocolCodec::padToFlushLength("l:3;r:4;s:0;a:0;")).kind, Kind::motor)
        << "a composed frame padded to the flush length";
}

// Each row replays its steps on a fresh interlock, then checks the state, the latch count and
// whether a pause was noted.
TEST(RobotMotionSafetyInterlock, FollowsItsTransitionTable) {
    // Each row starts from a state reached by the listed steps.
    enum Step { latch, lose, reconnect, pauseReady, pauseNotReady, playReady, playNotReady, reset };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        Safety state;
        int latches;
        bool noted;
    };
    const Row rows[] = {
        {"armed latches on a loss", {latch}, Safety::latchedAfterDisconnect, 1, false},
        {"a second loss does not latch again", {latch, latch}, Safety::latchedAfterDisconnect, 1, false},
        {"reconnect keeps output stopped", {latch, reconnect}, Safety::reconnectedStopped, 1, false},
        {"a loss after reconnecting latches again", {latch, reconnect, lose}, Safety::latchedAfterDisconnect, 1, false},
        {"a pause on a working link is noted", {latch, reconnect, pauseReady}, Safety::reconnectedStopped, 1, true},
        {"a pause without a link is not", {latch, pauseNotReady}, Safety::latchedAfterDisconnect, 1, false},
        {"pause then play on a working link re-arms", {latch, reconnect, pauseReady, playReady}, Safety::armed, 1,
         false},
        {"play without the pause stays latched", {latch, reconnect, playReady}, Safety::reconnectedStopped, 1, false},
        {"play off the link clears the note", {latch, reconnect, pauseReady, playNotReady},
         Safety::reconnectedStopped, 1, false},
        {"a pause while armed is not noted", {pauseReady}, Safety::armed, 0, false},
        {"no session resets everything", {latch, reconnect, pauseReady, reset}, Safety::armed, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RobotMotionSafetyInterlock interlock;
        for (Step step : row.steps) {
            switch (step) {
            case latch: interlock.latchAfterDisconnect(); break;
            case lose: interlock.markDisconnectedWhileLatched(); break;
            case reconnect: interlock.markReconnectedStopped(); break;
            case pauseReady: interlock.noteExplicitPause(true); break;
            case pauseNotReady: interlock.noteExplicitPause(false); break;
            case playReady: interlock.rearmForExplicitPlay(true); break;
            case playNotReady: interlock.rearmForExplicitPlay(false); break;
            case reset: interlock.resetForNoSession(); break;
            }
        }
        EXPECT_EQ(interlock.state(), row.state);
        EXPECT_EQ(interlock.latchCount(), row.latches);
        EXPECT_EQ(interlock.explicitPauseNoted(), row.noted);
    }
    // Re-arming while already armed reports true. Latching and marking reconnected report true
    // only the first time.
    RobotMotionSafetyInterlock interlock;
    EXPECT_TRUE(interlock.rearmForExplicitPlay(false)) << "armed stays armed";
    EXPECT_TRUE(interlock.latchAfterDisconnect());
    EXPECT_FALSE(interlock.latchAfterDisconnect());
    EXPECT_TRUE(interlock.markReconnectedStopped());
    EXPECT_FALSE(interlock.markReconnectedStopped());
}

// A session that has never connected has no client, so sends are unavailable and the protocol
// stays at 1.
TEST(RobotSession, WithoutAClientNothingIsSentAndTheProtocolIsOne) {
    SessionRig rig;
    EXPECT_EQ(rig.session->send("l:1;r:1;s:0;a:0;"), Disposition::unavailable);
    EXPECT_EQ(rig.session->negotiatedProtocolVersion(), 1);
    EXPECT_FALSE(rig.session->subscribeProtocolVersions([](int) {}));
    EXPECT_EQ(rig.session->connectionLabel("LumenVole-7"), "No LumenVole Detected.");
}

// The second connect returns false and keeps the first call's callbacks, yet the log shows a
// second link init. After the greeting, the negotiated version is 2.
TEST(RobotSession, TheFirstConnectMakesTheClientAndLaterOnesReopenIt) {
    SessionRig rig;
    int firstStates = 0, laterStates = 0;
    EXPECT_TRUE(rig.session->connect([] { return true; }, {}, [&](State) { ++firstStates; }));
    EXPECT_FALSE(rig.session->connect([] { return true; }, {}, [&](State) { ++laterStates; }));
    EXPECT_EQ(rig.log->count("robot.link.init"), 2);
    rig.link->connectAndGreet();
    EXPECT_GT(firstStates, 0);
    EXPECT_EQ(laterStates, 0) << "the first call's callbacks stay in force";
    EXPECT_EQ(rig.session->negotiatedProtocolVersion(), 2);
}

// After a ready link closes, the presented state shows reconnecting for 3000 ms of fake time, then
// disconnected.
TEST(RobotSession, ALossAfterReadyIsShownAsReconnectingForThreeSeconds) {
    SessionRig rig;
    rig.playing = false;
    rig.connect();
    EXPECT_EQ(rig.session->presentedState(), State::connecting);
    rig.ready();
    EXPECT_TRUE(rig.session->isConnected());

    rig.closedLink();
    EXPECT_EQ(rig.session->presentedState(), State::reconnecting) << "at once";
    rig.clock.advance(2999);
    EXPECT_EQ(rig.session->presentedState(), State::reconnecting);
    rig.clock.advance(1);
    EXPECT_EQ(rig.session->presentedState(), State::disconnected) << "after the 3 s grace";

    // Back, lost again, and the transport starts over within the grace: still reconnecting.
    rig.session->connect([] { return false; }, {}, {});
    rig.ready();
    rig.closedLink();
    rig.clock.advance(1000);
    // A connect 1000 ms into the grace moves the transport to connecting and stops the grace
    // timer, so 5000 more ms still show reconnecting.
    rig.session->connect([] { return false; }, {}, {});
    EXPECT_EQ(rig.session->transportState(), State::connecting);
    rig.clock.advance(5000);
    EXPECT_EQ(rig.session->presentedState(), State::reconnecting) << "the grace timer stopped";
    // A close from reconnecting starts a fresh 3000 ms grace.
    rig.closedLink();
    rig.clock.advance(2999);
    EXPECT_EQ(rig.session->presentedState(), State::reconnecting) << "a new grace from reconnecting";
    rig.clock.advance(1);
    EXPECT_EQ(rig.session->presentedState(), State::disconnected);
}

// playing stays true, so a loss of the link latches the safety stop.
TEST(RobotSession, ALossWhilePlayingLatchesOnceStopsAndBlocksMotionUntilPauseThenPlay) {
    SessionRig rig;
    rig.connect();
    rig.ready();
    // The only frame on the first ready is the LEDs-off command.
    EXPECT_EQ(rig.pageSent, QStringList{kLedsOff}) << "a ready link under a playing brain starts dark";
    rig.pageSent.clear();

    // The loss counts one safety stop and one motion reset, and kStop goes out through the gate.
    rig.dropLink();
    EXPECT_TRUE(rig.session->isMotionSafetyLatched());
    EXPECT_EQ(rig.safetyStops, 1);
    EXPECT_EQ(rig.motionResets, 1);
    EXPECT_EQ(rig.pageSent, QStringList{kStop});
    // Already latched: no second stop and no second frame.
    rig.closedLink();
    EXPECT_EQ(rig.safetyStops, 1) << "a second loss while latched does not latch or send again";
    EXPECT_EQ(rig.pageSent, QStringList{kStop});
    EXPECT_EQ(rig.session->connectionLabel("x"),
              "Reconnecting \u2014 app output blocked. Power off robot if wheels move.");

    // The gate, while latched.
    struct Case {
        const char* text;
        Disposition disposition;
    };
    const Case cases[] = {
        {"l:50;r:50;s:0;a:0;", Disposition::suppressedByDisconnectSafetyLatch},
        {"l:0;r:0;s:7;a:0;", Disposition::suppressedByDisconnectSafetyLatch},
        {"l:5;r:x;", Disposition::malformedMotorFrameRefused},
        {"r:99;l:99;", Disposition::suppressedByDisconnectSafetyLatch},
        {" l:99;r:99;s:0;", Disposition::suppressedByDisconnectSafetyLatch},
        {"d:0,0,0,0;l:200;r:200;s:0;", Disposition::suppressedByDisconnectSafetyLatch},
        {"x:1;", Disposition::suppressedByDisconnectSafetyLatch},
        {"v:1;", Disposition::transmitted},
        {"c", Disposition::transmitted},
        {"d:0,255,0,0;d:1,0,0,0;", Disposition::transmitted},
        {"n:Rover;", Disposition::transmitted},
        {"m:0;0;", Disposition::transmitted},
        {"DISCONNECT", Disposition::interceptedControl},
    };
    // A padded stop plus LEDs off is a motor frame of zeros, and it passes.
    const QString paddedStop = RobotProtocolCodec::padToFlushLength(kStop + kLedsOff);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rig.session->send(QString::fromLatin1(c.text)), c.disposition);
    }
    EXPECT_EQ(rig.session->send(paddedStop), Disposition::transmitted) << "zeros and LEDs pass";
    // The suppressed drive never reached the link.
    EXPECT_FALSE(rig.atRobot().contains("l:50;r:50;s:0;a:0;"));
    EXPECT_EQ(rig.log->count("robot.link.disconnect"), 1) << "DISCONNECT reached the client";

    // Back: stopped again, still latched.
    rig.pageSent.clear();
    // Reconnecting sends one stop and no LEDs-off, and the interlock moves to reconnectedStopped.
    rig.session->connect([] { return true; }, {}, {});
    rig.ready();
    EXPECT_EQ(rig.pageSent, QStringList{kStop}) << "a stop frame on reconnect, no LEDs-off";
    EXPECT_EQ(rig.session->interlock().state(), Safety::reconnectedStopped);
    EXPECT_EQ(rig.session->connectionLabel("x"), "Reconnected \u2014 output blocked. Pause, then Play to re-arm.");
    // Re-arming needs a pause noted on the working link first. After it, drive frames are
    // transmitted again.
    EXPECT_FALSE(rig.session->rearmMotionSafetyForExplicitPlay()) << "play without the pause";
    rig.session->noteExplicitMotionSafetyPause();
    EXPECT_TRUE(rig.session->rearmMotionSafetyForExplicitPlay());
    EXPECT_EQ(rig.session->send("l:50;r:50;s:0;a:0;"), Disposition::transmitted);
}

// The pause is noted while the transport is reconnecting, so play after reconnect still fails to
// re-arm.
TEST(RobotSession, APauseWhileTheLinkIsDownDoesNotReArm) {
    SessionRig rig;
    rig.connect();
    rig.ready();
    rig.dropLink();
    rig.session->noteExplicitMotionSafetyPause();  // the transport is reconnecting
    rig.session->connect([] { return true; }, {}, {});
    rig.ready();
    EXPECT_FALSE(rig.session->rearmMotionSafetyForExplicitPlay());
    EXPECT_TRUE(rig.session->isMotionSafetyLatched());
}

// With playing false, a loss latches nothing and the page sends nothing.
TEST(RobotSession, ALossWhilePausedLatchesNothing) {
    SessionRig rig;
    rig.playing = false;
    rig.connect();
    rig.ready();
    rig.dropLink();
    EXPECT_FALSE(rig.session->isMotionSafetyLatched());
    EXPECT_EQ(rig.safetyStops, 0);
    EXPECT_TRUE(rig.pageSent.isEmpty());
}

// A ready link shows the Wi-Fi name when it starts with the robot's name in any case; any other
// name, or none, gives the generic connected label.
TEST(RobotSession, LabelsFollowThePresentedStateAndTheWifiName) {
    SessionRig rig;
    rig.playing = false;
    EXPECT_EQ(rig.session->connectionLabel(""), "No LumenVole Detected.");
    rig.connect();
    EXPECT_EQ(rig.session->connectionLabel(""), "Connecting to LumenVole...");
    rig.ready();
    struct Case {
        const char* wifi;
        const char* label;
    };
    const Case cases[] = {{"LumenVole-12", "LumenVole-12"},
                          {"lumenvole", "lumenvole"},
                          {"LUMENVOLEX", "LUMENVOLEX"},
                          {"Lab", "LumenVole Connected!"},
                          {"", "LumenVole Connected!"}};
    for (const auto& c : cases) EXPECT_EQ(rig.session->connectionLabel(c.wifi), c.label) << c.wifi;
    // Once the link is lost, the Wi-Fi name is no longer used.
    rig.dropLink();
    EXPECT_EQ(rig.session->connectionLabel("LumenVole-12"), "Reconnecting to LumenVole...");
}

// Starts from a reconnected, still latched session with a degraded stream, so dispose has state to
// clear.
TEST(RobotSession, DisposeStopsTheRobotAndForgetsTheSession) {
    SessionRig rig;
    rig.connect();
    rig.ready();
    rig.dropLink();
    rig.session->connect([] { return true; }, {}, {});
    rig.ready();
    rig.session->markStreamDegraded();
    // A second guard on the link, checked after dispose.
    QPointer<lvtest::RecordingRobotLink> link = rig.link;
    rig.session->dispose();
    EXPECT_FALSE(link) << "the client and its link are gone";
    // everSent outlives the link, so its last entry shows the stop was the final frame sent.
    EXPECT_EQ(rig.everSent->last(), kStop) << "the robot is told to stop before the link closes";
    EXPECT_EQ(rig.log->count("robot.link.dispose"), 1);
    EXPECT_EQ(rig.session->presentedState(), State::idle);
    // Dispose also clears the latch and its count, and later sends are unavailable.
    EXPECT_EQ(rig.session->streamHealth(), RobotStreamHealth::unknown);
    EXPECT_FALSE(rig.session->isMotionSafetyLatched());
    EXPECT_EQ(rig.session->interlock().latchCount(), 0);
    EXPECT_EQ(rig.session->send("v:1;"), Disposition::unavailable);
}
