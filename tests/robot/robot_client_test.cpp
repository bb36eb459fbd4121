#include "robot/robot_client.h"

#include <gtest/gtest.h>

#include "robot/protocol_codec.h"
#include "robot/transport/io_robot_transport.h"
#include "tests/robot/link_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

using namespace lv;
using State = RobotConnectionState;

namespace {

// The client's own timers (reopen waits, probe limit) run on the fake clock;
// the link underneath is the real worker talking to the simulated robot.
class ClientTest : public ::testing::Test {
protected:
    void startRobot(sim::RobotSettings settings = {}) {
        robot = lvtest::startRobot(settings);
        ASSERT_TRUE(robot);
    }

    void makeClient(RobotTransportSettings transportSettings = lvtest::fastLinkSettings()) {
        const QUrl url(robot->webSocketUrl());
        RobotClientOptions options;
        options.transport = std::make_unique<IoRobotTransport>(url, transportSettings);
        inbound = std::make_unique<lvtest::InboundLog>(*options.transport);
        options.shouldReconnect = [this] { return playing; };
        options.timers = &clock;
        client = std::make_unique<RobotClient>(url, std::move(options));
        QObject::connect(client.get(), &RobotClient::stateChanged, [this](State s) { states.push_back(s); });
        QObject::connect(client.get(), &RobotClient::messageReceived, [this](const QString& m) { messages << m; });
        QObject::connect(client.get(), &RobotClient::firmwareProbeFinished,
                         [this](const RobotFirmwareProbeResult& r) { probes.push_back(r); });
        QObject::connect(client.get(), &RobotClient::protocolVersionChanged, [this](int v) { versions.push_back(v); });
    }

    bool waitForState(State state) {
        return lvtest::waitUntil([&] { return client->state() == state; });
    }

    // Ready, and the robot has had this opening's version request (the hello
    // reply can make the link ready before that request has even left).
    void connectUntilReady() {
        const int requestsBefore = versionRequestsSeen();
        client->connect();
        ASSERT_TRUE(waitForState(State::ready));
        ASSERT_TRUE(lvtest::waitUntil([&] { return versionRequestsSeen() > requestsBefore; }));
    }

    // Lets every reopening wait run out and checks that the client stayed put
    // and the robot saw no new opening.
    void expectNoReopening(State state) {
        const int sessionsBefore = linkSessions();
        clock.advance(30000);
        lvtest::runFor(lvtest::kQuietMs);
        EXPECT_EQ(client->state(), state);
        EXPECT_EQ(linkSessions(), sessionsBefore);
    }

    int versionRequestsSeen() const { return static_cast<int>(robot->framesReceived().count("v:1;")); }
    int linkSessions() const {
        int count = 0;
        for (const auto& session : robot->sessions()) count += session.framesReceived > 0;
        return count;
    }

    lvtest::FakeClock clock;
    bool playing = true;
    std::unique_ptr<sim::SimulatedRobot> robot;
    std::unique_ptr<RobotClient> client;
    std::unique_ptr<lvtest::InboundLog> inbound;  // what the worker reported, beneath the client
    std::vector<State> states;
    QStringList messages;
    std::vector<RobotFirmwareProbeResult> probes;
    std::vector<int> versions;
};

const QString kExpected = QStringLiteral("V1.0.0, V1.1.0, or V1.2.0");

TEST_F(ClientTest, HelloReplyMakesTheLinkReadyAndSetsTheProtocolVersion) {
    struct Case {
        int robotSpeaks;
        int negotiated;
        std::vector<int> published;
    };
    for (const Case& c : {Case{2, 2, {2}}, Case{1, 1, {}}, Case{0, 1, {}}}) {
        SCOPED_TRACE(c.robotSpeaks);
        states.clear(), messages.clear(), probes.clear(), versions.clear();
        sim::RobotSettings settings;
        settings.protocolVersion = c.robotSpeaks;
        startRobot(settings);
        makeClient();
        connectUntilReady();
        ASSERT_TRUE(lvtest::waitUntil([&] { return !probes.empty(); }));

        EXPECT_EQ(states, (std::vector<State>{State::connecting, State::ready}));
        EXPECT_EQ(client->negotiatedProtocolVersion(), c.negotiated);
        EXPECT_EQ(versions, c.published);
        EXPECT_FALSE(messages.join(',').contains("P:"));
        EXPECT_EQ(probes.front(), (RobotFirmwareProbeResult{RobotFirmwareProbeStatus::matched, kExpected, "V1.2.0"}));
        EXPECT_EQ(versionRequestsSeen(), 1);
        client.reset();
    }
}

TEST_F(ClientTest, FirmwareProbeReportsMatchedMismatchedOrTimedOut) {
    struct Case {
        std::optional<QString> robotVersion;
        RobotFirmwareProbeStatus status;
        const char* warning;
    };
    const std::vector<Case> table{
        {"V1.1.0", RobotFirmwareProbeStatus::matched, nullptr},
        {"V0.9.0", RobotFirmwareProbeStatus::mismatched,
         "Firmware version mismatch: expected V1.0.0, V1.1.0, or V1.2.0, got V0.9.0."},
        {std::nullopt, RobotFirmwareProbeStatus::timedOut, "Firmware version probe timed out after 2000 ms."},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.robotVersion.value_or("none").toStdString());
        probes.clear(), messages.clear();
        lvtest::LogCapture log;
        sim::RobotSettings settings;
        settings.firmwareVersion = c.robotVersion.value_or("V1.2.0");
        settings.answerVersion = c.robotVersion.has_value();
        startRobot(settings);
        makeClient();
        connectUntilReady();

        if (c.robotVersion) {
            ASSERT_TRUE(lvtest::waitUntil([&] { return !probes.empty(); }));
            EXPECT_TRUE(messages.contains(*c.robotVersion));  // the reply is still a message
        } else {
            clock.advance(RobotClient::kFirmwareProbeTimeoutMs - 1);
            EXPECT_TRUE(probes.empty());
            clock.advance(1);
        }
        ASSERT_EQ(probes.size(), 1u);
        EXPECT_EQ(probes[0], (RobotFirmwareProbeResult{c.status, kExpected, c.robotVersion}));
        if (c.warning) {
            ASSERT_EQ(log.entries().size(), 1u);
            EXPECT_EQ(log.entries()[0].text, QStringLiteral("[WARNING] lumenvole.robot: ") + c.warning);
        } else {
            EXPECT_TRUE(log.entries().empty());
        }

        // A version arriving after the probe has ended reports nothing more.
        robot->sendFrame("V1.2.0");
        ASSERT_TRUE(lvtest::waitUntil([&] { return messages.contains("V1.2.0"); }));
        EXPECT_EQ(probes.size(), 1u);
        EXPECT_EQ(client->state(), State::ready);
        client.reset();
    }
}

TEST_F(ClientTest, OnlyAVersionTextAnswersTheProbe) {
    sim::RobotSettings settings;
    settings.answerVersion = false;
    startRobot(settings);
    makeClient();
    connectUntilReady();

    robot->sendFrame("M:440,30;");
    ASSERT_TRUE(lvtest::waitUntil([&] { return messages.contains("M:440,30;"); }));
    EXPECT_TRUE(probes.empty());
    robot->sendFrame("V1.1.0");
    ASSERT_TRUE(lvtest::waitUntil([&] { return !probes.empty(); }));
    EXPECT_EQ(probes[0].status, RobotFirmwareProbeStatus::matched);
    clock.advance(RobotClient::kFirmwareProbeTimeoutMs);
    EXPECT_EQ(probes.size(), 1u);
}

TEST_F(ClientTest, TelemetryOfEitherVersionDecodesWithTheNegotiatedVersion) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        messages.clear();
        sim::RobotSettings settings;
        settings.protocolVersion = version;
        settings.telemetry = sim::Telemetry{523.5, 41, 17, 899, "011"};
        startRobot(settings);
        makeClient();
        connectUntilReady();
        ASSERT_EQ(client->negotiatedProtocolVersion(), version);
        ASSERT_TRUE(lvtest::waitUntil([&] { return !messages.isEmpty(); }));  // the version reply
        messages.clear();

        robot->sendTelemetry();
        const int expectedFrames = version == 2 ? 4 : 2;
        ASSERT_TRUE(lvtest::waitUntil([&] { return messages.size() >= expectedFrames; }));
        TelemetryEvent merged;
        for (const QString& frame : messages) {
            const TelemetryEvent event = RobotProtocolCodec::decode(frame, client->negotiatedProtocolVersion());
            if (event.mic) merged.mic = event.mic;
            if (event.dist) merged.dist = event.dist;
            if (event.battery) merged.battery = event.battery;
            if (event.imu) merged.imu = event.imu;
        }
        EXPECT_EQ(merged.mic, (MicrophoneReading{523.5, 41}));
        EXPECT_EQ(merged.dist, DistanceReading{17});
        EXPECT_EQ(merged.battery, (BatteryReading{899, 100}));
        EXPECT_EQ(merged.imu, (ImuReading{false, true, true}));
        client.reset();
    }
}

TEST_F(ClientTest, ADroppedLinkReopensAfterOneSecondOnTheClientsClock) {
    startRobot();
    makeClient();
    connectUntilReady();
    ASSERT_TRUE(lvtest::waitUntil([&] { return versions == std::vector<int>{2}; }));

    robot->dropSessions();
    ASSERT_TRUE(waitForState(State::reconnecting));
    EXPECT_EQ(client->negotiatedProtocolVersion(), 1);
    EXPECT_TRUE(client->isReconnectPending());
    clock.advance(999);
    EXPECT_EQ(client->state(), State::reconnecting);
    clock.advance(1);
    EXPECT_EQ(client->state(), State::connecting);
    ASSERT_TRUE(waitForState(State::ready));
    // A new opening asks for the firmware version again.
    ASSERT_TRUE(lvtest::waitUntil([&] { return versionRequestsSeen() == 2; }));
    EXPECT_EQ(versions, (std::vector<int>{2, 1, 2}));
}

TEST_F(ClientTest, ReopeningBacksOffWhileTheRobotRefusesAndStartsOverOnceReady) {
    startRobot();
    makeClient();
    ASSERT_TRUE(robot->setAccepting(false));
    client->connect();
    for (int wait : {1000, 2000, 4000, 8000, 15000, 15000}) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(waitForState(State::reconnecting));
        clock.advance(wait - 1);
        ASSERT_EQ(client->state(), State::reconnecting);
        clock.advance(1);
        ASSERT_EQ(client->state(), State::connecting);
    }
    ASSERT_TRUE(waitForState(State::reconnecting));
    ASSERT_TRUE(robot->setAccepting(true));
    clock.advance(15000);
    ASSERT_TRUE(waitForState(State::ready));

    robot->dropSessions();
    ASSERT_TRUE(waitForState(State::reconnecting));
    clock.advance(1000);
    EXPECT_EQ(client->state(), State::connecting);
    EXPECT_TRUE(waitForState(State::ready));
}

TEST_F(ClientTest, ASecondLossWhileAReopeningWaitsChangesNothing) {
    startRobot();
    makeClient();
    ASSERT_TRUE(robot->setAccepting(false));
    client->connect();
    ASSERT_TRUE(waitForState(State::reconnecting));
    clock.advance(500);

    // Another refused opening reports a second loss while the first wait runs.
    client->send("INIT_WEBSOCKET");
    ASSERT_TRUE(inbound->waitFor(RobotTransportMessage::Kind::restart, 2));
    ASSERT_EQ(client->state(), State::reconnecting);
    clock.advance(499);
    EXPECT_EQ(client->state(), State::reconnecting);
    clock.advance(1);
    EXPECT_EQ(client->state(), State::connecting);
    ASSERT_TRUE(waitForState(State::reconnecting));
    clock.advance(1999);
    EXPECT_EQ(client->state(), State::reconnecting);
    clock.advance(1);
    EXPECT_EQ(client->state(), State::connecting);
}

TEST_F(ClientTest, ReopensOnlyWhileTheOwnerAllowsIt) {
    startRobot();
    makeClient();
    connectUntilReady();
    playing = false;
    robot->dropSessions();
    ASSERT_TRUE(waitForState(State::reconnecting));
    expectNoReopening(State::reconnecting);

    playing = true;
    connectUntilReady();
}

TEST_F(ClientTest, ARobotClosingNormallyIsNotReopenedButOtherCodesAre) {
    for (int code : {1000, 1001}) {
        SCOPED_TRACE(code);
        startRobot();
        makeClient();
        connectUntilReady();
        const int sessionsBefore = linkSessions();
        robot->closeSessions(code, "bye");
        ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 0; }));
        if (code == 1000) {
            lvtest::runFor(lvtest::kQuietMs);  // the worker has seen the close by now
            expectNoReopening(State::ready);
        } else {
            ASSERT_TRUE(waitForState(State::reconnecting));
            clock.advance(1000);
            ASSERT_TRUE(waitForState(State::ready));
            EXPECT_EQ(linkSessions(), sessionsBefore + 1);
        }
        client.reset();
    }
}

TEST_F(ClientTest, ClosingWhileAReopeningWaitsDropsTheReopening) {
    startRobot();
    makeClient();
    connectUntilReady();
    robot->dropSessions();
    ASSERT_TRUE(waitForState(State::reconnecting));

    client->send("DISCONNECT");
    EXPECT_FALSE(client->isReconnectPending());
    ASSERT_TRUE(waitForState(State::disconnected));
    expectNoReopening(State::disconnected);
}

TEST_F(ClientTest, ARobotThatGoesSilentIsNoticedAndReopened) {
    startRobot();
    RobotTransportSettings settings = lvtest::fastLinkSettings();
    settings.pingIntervalMs = 50;
    makeClient(settings);
    connectUntilReady();

    robot->setFrozen(true);
    ASSERT_TRUE(waitForState(State::reconnecting));
    robot->setFrozen(false);
    clock.advance(1000);
    EXPECT_TRUE(waitForState(State::ready));
}

TEST_F(ClientTest, GarbageFromTheRobotIsPassedOnAndTheLinkSurvives) {
    startRobot();
    makeClient();
    connectUntilReady();
    ASSERT_TRUE(lvtest::waitUntil([&] { return !probes.empty(); }));
    messages.clear();
    const QStringList garbage{QString::fromUtf8("\x01\x02\xc3\xa9\xef\xbf\xbf"),
                              "RESTART",
                              "DISCONNECTED",
                              "M:abc;",
                              "P:x;",
                              "B:;;;;",
                              QString(5000, ';')};
    for (const QString& frame : garbage) robot->sendFrame(frame);
    // A newer reading replaces a waiting one of its kind ("M:abc;" among them),
    // so the readings follow only once the garbage has been handed on.
    ASSERT_TRUE(lvtest::waitUntil([&] { return messages.size() >= garbage.size(); }));
    robot->sendTelemetry();
    ASSERT_TRUE(lvtest::waitUntil([&] { return messages.size() >= garbage.size() + 3; }));
    EXPECT_EQ(messages.mid(0, garbage.size()), garbage);
    EXPECT_EQ(states, (std::vector<State>{State::connecting, State::ready}));
    EXPECT_EQ(RobotProtocolCodec::decode(messages.last(), client->negotiatedProtocolVersion()).battery,
              (BatteryReading{800, 66}));

    // Bytes that are no WebSocket frame end the link; it comes back like any loss.
    robot->sendRawBytes(QByteArray("\x8f\xff\x00garbage", 10));
    ASSERT_TRUE(waitForState(State::reconnecting));
    clock.advance(1000);
    EXPECT_TRUE(waitForState(State::ready));
}

TEST_F(ClientTest, DisposeIsFinalAndQuiet) {
    startRobot();
    makeClient();
    connectUntilReady();
    states.clear();
    client->dispose();
    client->dispose();
    EXPECT_TRUE(client->isDisposed());
    EXPECT_EQ(client->state(), State::idle);

    client->send("l:1;r:1;");
    client->connect();
    robot->sendFrame("late");
    clock.advance(30000);
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_TRUE(states.empty());
    EXPECT_FALSE(robot->framesReceived().contains("l:1;r:1;"));
    EXPECT_FALSE(messages.contains("late"));
}

}  // namespace
