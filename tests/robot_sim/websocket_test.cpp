#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QWebSocket>

#include "tests/robot_sim/http_exchange.h"
#include "tests/support/threads.h"
#include "tools/robot-sim/sim_console.h"

using namespace lv;

namespace {

// A plain WebSocket client standing in for the application.
struct App {
    QWebSocket socket;
    QStringList frames;
    bool closeFrameSeen = false;
    bool ended = false;
    int pongs = 0;

    App() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& f) { frames << f; });
        QObject::connect(&socket, &QWebSocket::aboutToClose, [this] { closeFrameSeen = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { ended = true; });
        QObject::connect(&socket, &QWebSocket::pong, [this] { ++pongs; });
    }
    bool open(const sim::SimulatedRobot& robot) {
        socket.open(QUrl(robot.webSocketUrl()));
        return lvtest::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    bool say(const QString& frame, int repliesExpected) {
        const auto before = frames.size();
        socket.sendTextMessage(frame);
        return lvtest::waitUntil([&] { return frames.size() >= before + repliesExpected; });
    }
};

class SimWebSocketTest : public ::testing::Test {
protected:
    void start(sim::RobotSettings settings = {}) {
        robot = lvtest::startRobot(settings);
        ASSERT_TRUE(robot);
    }
    std::unique_ptr<sim::SimulatedRobot> robot;
};

TEST_F(SimWebSocketTest, AnswersHelloAndVersionRequestsAsConfigured) {
    struct Case {
        int protocol;
        bool answerHello;
        bool answerVersion;
        QStringList replies;
    };
    const std::vector<Case> table{
        {2, true, true, {"P:2;", "V1.2.0"}},
        {1, true, true, {"P:1;", "V1.2.0"}},
        {2, true, false, {"P:2;"}},
        {2, false, true, {"V1.2.0"}},
    };
    for (const Case& c : table) {
        sim::RobotSettings settings;
        settings.protocolVersion = c.protocol;
        settings.answerHello = c.answerHello;
        settings.answerVersion = c.answerVersion;
        start(settings);
        App app;
        ASSERT_TRUE(app.open(*robot));
        app.socket.sendTextMessage("p:2;");
        app.socket.sendTextMessage("v:1;");
        app.socket.sendTextMessage("end");
        ASSERT_TRUE(lvtest::waitUntil([&] { return robot->framesReceived().size() == 3; }));
        lvtest::runFor(100);
        EXPECT_EQ(app.frames, c.replies) << c.protocol << c.answerHello << c.answerVersion;
    }
}

TEST_F(SimWebSocketTest, TelemetryTakesTheShapeOfTheProtocolVersion) {
    const sim::Telemetry values{440, 30.5, 12, 800, "101"};
    const std::vector<std::pair<int, QStringList>> table{
        {2, {"M:440,30.5;", "D:12;", "B:800;", " i:101"}},
        {1, {"440,30.5,12,800", " i:101"}},
    };
    for (const auto& [protocol, frames] : table) {
        sim::RobotSettings settings;
        settings.protocolVersion = protocol;
        settings.telemetry = values;
        start(settings);
        App app;
        ASSERT_TRUE(app.open(*robot));
        robot->sendTelemetry();  // nobody said hello yet: nothing is sent
        ASSERT_TRUE(app.say("p:2;", 1));
        robot->sendTelemetry();
        ASSERT_TRUE(lvtest::waitUntil([&, &frames = frames] { return app.frames.size() == 1 + frames.size(); }));
        EXPECT_EQ(app.frames.mid(1), frames);
    }
}

TEST_F(SimWebSocketTest, TelemetryStreamsAtTheChosenRateOnceHelloIsHeard) {
    sim::RobotSettings settings;
    settings.telemetryHz = 50;
    start(settings);
    App app;
    ASSERT_TRUE(app.open(*robot));
    ASSERT_TRUE(app.say("p:2;", 1));
    ASSERT_TRUE(lvtest::waitUntil([&] { return app.frames.count("B:800;") >= 3; }));
    robot->setTelemetryHz(0);
    lvtest::runFor(50);
    const auto settled = app.frames.size();
    lvtest::runFor(200);
    EXPECT_EQ(app.frames.size(), settled);
}

TEST_F(SimWebSocketTest, LogsEveryFrameWithItsSessionAndTime) {
    start();
    App first;
    ASSERT_TRUE(first.open(*robot));
    first.socket.sendTextMessage("p:2;");
    first.socket.sendTextMessage("l:10;r:-10;s:0;a:0;");
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->frameLog().size() == 2; }));
    App second;
    ASSERT_TRUE(second.open(*robot));
    second.socket.sendTextMessage("c");
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->frameLog().size() == 3; }));

    const auto& log = robot->frameLog();
    EXPECT_EQ(robot->framesReceived(), (QStringList{"p:2;", "l:10;r:-10;s:0;a:0;", "c"}));
    EXPECT_EQ(log[0].session, log[1].session);
    EXPECT_NE(log[1].session, log[2].session);
    EXPECT_EQ(robot->framesReceived(log[2].session), QStringList{"c"});
    EXPECT_LE(log[0].elapsedMs, log[1].elapsedMs);
    EXPECT_LE(log[1].elapsedMs, log[2].elapsedMs);
    EXPECT_TRUE(log[2].receivedAt.isValid());
}

TEST_F(SimWebSocketTest, ClosesWithTheCodeItIsGivenOrDropsWithoutOne) {
    for (int code : {1000, 1001, 1011, 0}) {
        start();
        App app;
        ASSERT_TRUE(app.open(*robot));
        ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 1; }));
        if (code) {
            robot->closeSessions(code, "bye");
        } else {
            robot->dropSessions();
        }
        ASSERT_TRUE(lvtest::waitUntil([&] { return app.ended; }));
        EXPECT_EQ(app.closeFrameSeen, code != 0) << code;
        if (code) {
            EXPECT_EQ(app.socket.closeCode(), code);
        }
    }
}

TEST_F(SimWebSocketTest, RecordsTheCloseCodeTheApplicationSent) {
    start();
    App app;
    ASSERT_TRUE(app.open(*robot));
    app.socket.close(QWebSocketProtocol::CloseCodeNormal, "Stop Button");
    ASSERT_TRUE(lvtest::waitUntil([&] { return !robot->sessions().isEmpty() && robot->sessions()[0].ended; }));
    EXPECT_EQ(robot->sessions()[0].appCloseCode, 1000);
    EXPECT_EQ(robot->sessions()[0].appCloseReason, "Stop Button");
}

TEST_F(SimWebSocketTest, AFrozenRobotKeepsTheConnectionButAnswersNothing) {
    start();
    App app;
    ASSERT_TRUE(app.open(*robot));
    app.socket.ping();
    ASSERT_TRUE(lvtest::waitUntil([&] { return app.pongs == 1; }));

    robot->setFrozen(true);
    app.socket.ping();
    app.socket.sendTextMessage("p:2;");
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(app.pongs, 1);
    EXPECT_TRUE(app.frames.isEmpty());
    EXPECT_TRUE(robot->frameLog().isEmpty());
    EXPECT_EQ(app.socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(SimWebSocketTest, RefusesConnectionsUntilItAcceptsAgainOnTheSamePort) {
    start();
    const quint16 port = robot->webPort();
    ASSERT_TRUE(robot->setAccepting(false));
    QTcpSocket refused;
    bool failed = false;
    QObject::connect(&refused, &QTcpSocket::errorOccurred, [&] { failed = true; });
    refused.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(lvtest::waitUntil([&] { return failed; }));
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);

    ASSERT_TRUE(robot->setAccepting(true));
    EXPECT_EQ(robot->webPort(), port);
    App app;
    EXPECT_TRUE(app.open(*robot));
}

TEST_F(SimWebSocketTest, TheAbandonedProbeRequestDoesNotDisturbTheRealOpening) {
    start();
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, robot->webPort());
    ASSERT_TRUE(lvtest::waitUntil([&] { return probe.state() == QAbstractSocket::ConnectedState; }));
    probe.write(
        "GET /ws HTTP/1.1\r\nHost: robot\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Key: THVtZW52b2xlTGlua0tleQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(lvtest::waitUntil([&] { return probe.bytesAvailable() > 0; }));
    EXPECT_TRUE(probe.readAll().startsWith("HTTP/1.1 101"));
    probe.abort();

    App app;
    ASSERT_TRUE(app.open(*robot));
    EXPECT_TRUE(app.say("p:2;", 1));
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->sessions().size() == 2 && robot->sessions()[0].ended; }));
    EXPECT_EQ(robot->sessions()[0].framesReceived, 0);
}

// A restart keeps the ports by binding them, and binding may ask the system
// for a proxy, which starts a thread that only the process's exit stops (and
// whose data the leak check at exit then counts): the robot starts none.
TEST_F(SimWebSocketTest, ARenameIsStoredAndTheRobotRestartsUnderIt) {
    sim::RobotSettings settings;
    settings.renameRestartMs = 100;
    start(settings);
    const std::size_t threadsBefore = lvtest::threadCount();
    App app;
    ASSERT_TRUE(app.open(*robot));
    app.socket.sendTextMessage("n:Rover;");
    app.socket.sendTextMessage("m:0;0;");
    ASSERT_TRUE(lvtest::waitUntil([&] { return app.ended; }));
    EXPECT_EQ(robot->robotName(), "Rover");
    EXPECT_FALSE(app.closeFrameSeen);
    EXPECT_FALSE(robot->isAccepting());
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->isAccepting(); }));
    App again;
    EXPECT_TRUE(again.open(*robot));
    EXPECT_LE(lvtest::threadCount(), threadsBefore) << "the restart started a thread";
}

TEST_F(SimWebSocketTest, AnswersOtherPathsWithNotFound) {
    start();
    const auto answer = lvtest::httpExchange(robot->webPort(), "GET /nothing HTTP/1.1\r\nHost: robot\r\n\r\n");
    EXPECT_EQ(answer.status, 404);
    EXPECT_TRUE(answer.closed);
}

TEST(SimConsole, CommandsDriveTheRobotAndBadOnesChangeNothing) {
    auto robot = lvtest::startRobot();
    ASSERT_TRUE(robot);
    sim::SimConsole console(*robot);
    struct Case {
        const char* line;
        std::function<bool(sim::SimulatedRobot&)> effect;
    };
    const std::vector<Case> table{
        {"protocol 1", [](sim::SimulatedRobot& r) { return r.settings().protocolVersion == 1; }},
        {"version V1.1.0", [](sim::SimulatedRobot& r) { return r.settings().firmwareVersion == "V1.1.0"; }},
        {"noversion", [](sim::SimulatedRobot& r) { return !r.settings().answerVersion; }},
        {"hello off", [](sim::SimulatedRobot& r) { return !r.settings().answerHello; }},
        {"telemetry 25", [](sim::SimulatedRobot& r) { return r.settings().telemetryHz == 25; }},
        {"mic 500 20", [](sim::SimulatedRobot& r) { return r.settings().telemetry.micFrequency == 500; }},
        {"flags 011", [](sim::SimulatedRobot& r) { return r.settings().telemetry.motionFlags == "011"; }},
        {"battery 700", [](sim::SimulatedRobot& r) { return r.settings().telemetry.batteryAdc == 700; }},
        {"refuse", [](sim::SimulatedRobot& r) { return !r.isAccepting(); }},
        {"accept", [](sim::SimulatedRobot& r) { return r.isAccepting(); }},
        {"ota upload reset-after-body",
         [](sim::SimulatedRobot& r) { return r.ota().settings().upload == sim::OtaUploadMode::resetAfterBody; }},
        {"ota capability html-404",
         [](sim::SimulatedRobot& r) { return r.ota().settings().capability == sim::OtaCapabilityMode::html404; }},
        {"ota status 500", [](sim::SimulatedRobot& r) { return r.ota().settings().errorStatus == 500; }},
        {"camera bad 3", [](sim::SimulatedRobot& r) { return r.camera().settings().badFrameEvery == 3; }},
        {"camera drop 10", [](sim::SimulatedRobot& r) { return r.camera().settings().dropAfterFrames == 10; }},
        {"camera card green right",
         [](sim::SimulatedRobot& r) {
             const auto& camera = r.camera().settings();
             return camera.wall && camera.cards.size() == 1 && camera.cards[0].colour.green() > 150 &&
                    camera.cards[0].rect.left() > 160;
         }},
        {"camera card none",
         [](sim::SimulatedRobot& r) { return r.camera().settings().wall && r.camera().settings().cards.isEmpty(); }},
        {"camera hues", [](sim::SimulatedRobot& r) { return !r.camera().settings().wall; }},
    };
    for (const Case& c : table) {
        const QString reply = console.execute(c.line);
        EXPECT_FALSE(reply.startsWith('?')) << c.line << ": " << reply.toStdString();
        EXPECT_TRUE(c.effect(*robot)) << c.line;
    }

    const sim::RobotSettings before = robot->settings();
    for (const char* bad : {"protocol x", "protocol 0", "close 4000", "close", "flags 10", "ota upload nonsense",
                            "ota status 42", "camera fps 0", "camera card pink left", "camera card red up", "telemetry -1", "dance"}) {
        EXPECT_TRUE(console.execute(bad).startsWith('?')) << bad;
    }
    EXPECT_EQ(robot->settings().protocolVersion, before.protocolVersion);
    EXPECT_EQ(robot->settings().telemetryHz, before.telemetryHz);
    EXPECT_EQ(robot->settings().telemetry.motionFlags, before.telemetry.motionFlags);
}

TEST_F(SimWebSocketTest, KeepsAWindowOfRecentFramesAndEndedSessions) {
    sim::RobotSettings settings;
    settings.frameLogLimit = 4;
    settings.endedSessionLimit = 2;
    start(settings);

    // Four connections in turn, three frames each; the last one stays open.
    std::vector<std::unique_ptr<App>> apps;
    for (int n = 0; n < 4; ++n) {
        if (!apps.empty()) {
            apps.back()->socket.close();
            ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 0; }));
        }
        apps.push_back(std::make_unique<App>());
        ASSERT_TRUE(apps.back()->open(*robot));
        for (int k = 0; k < 3; ++k) apps.back()->socket.sendTextMessage(QStringLiteral("f%1.%2").arg(n).arg(k));
        const QString last = QStringLiteral("f%1.2").arg(n);
        ASSERT_TRUE(lvtest::waitUntil([&] { return robot->framesReceived().endsWith(last); }));
    }

    EXPECT_EQ(robot->framesReceived(), (QStringList{"f2.2", "f3.0", "f3.1", "f3.2"}));
    const int last = robot->frameLog().last().session;
    EXPECT_EQ(robot->framesReceived(last), (QStringList{"f3.0", "f3.1", "f3.2"}));
    ASSERT_EQ(robot->sessions().size(), 3);
    EXPECT_EQ(robot->sessions()[0].id, last - 2);
    EXPECT_EQ(robot->sessions()[1].id, last - 1);
    EXPECT_EQ(robot->sessions()[2].id, last);
    EXPECT_TRUE(robot->sessions()[1].ended);
    EXPECT_FALSE(robot->sessions()[2].ended);
    // What is kept of a session is still counted in full.
    EXPECT_EQ(robot->sessions()[2].framesReceived, 3);
}

}  // namespace
