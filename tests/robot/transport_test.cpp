#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QDeadlineTimer>
#include <QThread>
#include <QTcpServer>
#include <QWebSocket>
#include <algorithm>
#include <limits>
#include <iostream>

#include "robot/protocol_codec.h"
#include "core/foundation/clock.h"
#include "robot/transport/inbound_mailbox.h"
#include "robot/transport/io_robot_transport.h"
#include "robot/transport/websocket_worker.h"
#include "tests/robot/flooding_peer.h"
#include "tests/robot/link_fixture.h"
#include "tools/robot-sim/ws_session.h"

using namespace lv;
using lvtest::InboundLog;
using Kind = RobotTransportMessage::Kind;

namespace {

// The proxy setting of each socket of one kind that `owner` holds.
template <class Socket>
QList<QNetworkProxy::ProxyType> proxyTypes(const QObject& owner) {
    QList<QNetworkProxy::ProxyType> types;
    for (auto* socket : owner.findChildren<Socket*>(Qt::FindDirectChildrenOnly)) types << socket->proxy().type();
    return types;
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        robot = lvtest::startRobot();
        ASSERT_TRUE(robot);
    }

    void makeTransport(const RobotTransportSettings& settings = lvtest::fastLinkSettings()) {
        transport = std::make_unique<IoRobotTransport>(QUrl(robot->webSocketUrl()), settings);
        inbound = std::make_unique<InboundLog>(*transport);
    }

    // A transport whose link is open, with the robot's hello reply already in.
    void openLink(const RobotTransportSettings& settings = lvtest::fastLinkSettings()) {
        makeTransport(settings);
        transport->init();
        ASSERT_TRUE(inbound->waitFor(Kind::connected));
        ASSERT_TRUE(inbound->waitForFrame("P:2;"));
    }

    // The connection that carried the real WebSocket (the probe comes first).
    QStringList linkFrames() const {
        const auto& sessions = robot->sessions();
        return sessions.isEmpty() ? QStringList() : robot->framesReceived(sessions.last().id);
    }

    std::unique_ptr<sim::SimulatedRobot> robot;
    std::unique_ptr<IoRobotTransport> transport;
    std::unique_ptr<InboundLog> inbound;
};

TEST(InboundMailbox, ANewerStateReplacesTheStaleOneAndEverythingElseKeepsItsPlace) {
    int wakes = 0;
    InboundMailbox box([&] { ++wakes; });
    const auto frame = [](const char* text) { return RobotTransportMessage::frame(QString::fromLatin1(text)); };
    for (const auto* text : {"D:20;", "M:440,3;", " i:100", "V1.2.0", "D:21;", " i:000", "P:2;", " i:100",
                             "440.0,30.0,25.0,800", "D:22;", "450.0,30.0,25.0,800"})
        box.put(frame(text));
    box.put(RobotTransportMessage::control(Kind::restart));
    box.put(frame("D:23;"));
    EXPECT_EQ(wakes, 1) << "one wake-up until the owner takes";
    std::vector<QString> taken;
    for (const auto& message : box.take()) taken.push_back(message.toString());
    // A tap between two quiet readings stays between them; a version and a hello are never stale.
    EXPECT_EQ(taken, (std::vector<QString>{"M:440,3;", "V1.2.0", " i:000", "P:2;", " i:100", "D:22;",
                                           "450.0,30.0,25.0,800", "RESTART", "D:23;"}));
    EXPECT_EQ(box.dropped(), 4);
    box.put(frame("D:24;"));
    EXPECT_EQ(wakes, 2);

    const struct {
        const char* frame;
        const char* key;
    } keys[] = {{"M:440.0,30.0;", "M:|"},  {"D:25.0; i:101", "D:|101"}, {"M:1,2;D:3;B:4;", "M:D:B:|"},
                {"B:812;", "B:|"},        {" i:010", "i:010"},         {"1,2,3,4 i:000", "1:|000"},
                {"V1.2.0", ""},           {"P:2;", ""},                {"hello", ""},
                {"X:1;", ""},             {"1,2,3", ""},               {"a,b,c,d", ""}};
    for (const auto& k : keys) EXPECT_EQ(InboundMailbox::stateKey(k.frame), QString::fromLatin1(k.key)) << k.frame;

    InboundMailbox flooded([] {});
    for (std::size_t i = 0; i < InboundMailbox::kMaxWaiting + 10; ++i) flooded.put(frame("no state"));
    EXPECT_EQ(flooded.take().size(), InboundMailbox::kMaxWaiting) << "a flood of other frames is bounded too";
    flooded.close();
    flooded.put(frame("D:1;"));
    EXPECT_TRUE(flooded.take().empty());
}

// A robot that floods the link while the application is busy with one
// frame must not make it fall behind: once free, it acts on what the robot
// says now, the newest reading, and every reading it missed is counted as
// stale rather than handled late. The flood comes while the application is
// busy with the robot's first reading, which it holds until the whole flood
// is in. How far behind a steady flood leaves it is measured by the link's
// flood benchmark.
TEST(TransportFlood, AFloodingRobotNeverPutsTheApplicationBehind) {
    lvtest::FloodingPeer peer(2000);
    const quint16 port = peer.startListening();
    ASSERT_NE(port, 0);
    IoRobotTransport transport(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)), lvtest::fastLinkSettings());
    QStringList handled;
    bool lastArrived = false, floodMissed = false;
    QObject context;
    QObject::connect(&transport, &RobotTransport::inbound, &context, [&](const RobotTransportMessage& message) {
        if (!message.isFrame()) return;
        if (message.text == QStringLiteral("B:900;")) lastArrived = true;
        if (!message.text.startsWith(QStringLiteral("D:"))) return;
        handled << message.text;
        if (handled.size() > 1) return;
        // Busy with the first reading until the whole flood is in: every
        // reading but the newest one waiting has been dropped as stale.
        peer.release();
        QDeadlineTimer deadline(lvtest::kLinkWaitMs);
        while (!(peer.finished() && handled.size() + transport.staleFramesDropped() + 1 >= peer.sent())) {
            if (deadline.hasExpired()) {
                floodMissed = true;
                return;
            }
            QThread::msleep(1);
        }
    });
    transport.init();
    ASSERT_TRUE(lvtest::waitUntil([&] { return lastArrived || floodMissed; })) << "the robot's last frame never arrived";
    ASSERT_FALSE(floodMissed) << "the flood never reached the transport";
    EXPECT_EQ(peer.sent(), 2001) << "the first reading, then the flood";
    EXPECT_EQ(handled.size(), 2) << "the reading it was busy with, then the newest";
    EXPECT_EQ(handled.value(0).toStdString(), "D:0;") << "the first reading";
    EXPECT_EQ(handled.value(1).toStdString(), peer.lastDistanceFrame().toStdString()) << "what the robot says now";
    EXPECT_EQ(handled.size() + transport.staleFramesDropped(), peer.sent()) << "every frame handled or counted as stale";
}

TEST_F(TransportTest, ProbesThenOpensWithTheHandshakeAndCarriesFramesInOrder) {
    makeTransport();
    EXPECT_FALSE(transport->isWorkerStarted());

    transport->init();
    transport->send("l:9;r:9;");  // the link is not open yet: this one is lost
    ASSERT_TRUE(inbound->waitFor(Kind::connected));

    // The probe: an upgrade request with the fixed key on the WebSocket path, then abandoned.
    ASSERT_EQ(robot->sessions().size(), 2);
    const sim::SessionRecord& probe = robot->sessions().first();
    const auto header = [&](const char* name) {
        for (const auto& [key, value] : probe.requestHeaders)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        return QByteArray();
    };
    EXPECT_EQ(header("Sec-WebSocket-Key"), RobotTransportSettings::kProbeKey);
    EXPECT_EQ(header("Sec-WebSocket-Key").size(), 24);
    EXPECT_EQ(header("Connection"), "Upgrade");
    EXPECT_EQ(header("Upgrade"), "websocket");
    EXPECT_EQ(header("Sec-WebSocket-Version"), "13");
    EXPECT_EQ(probe.framesReceived, 0);

    transport->send("a:1;");
    transport->send("a:2;");
    transport->send("a:3;");
    ASSERT_TRUE(lvtest::waitUntil([&] { return linkFrames().size() >= 5; }));
    EXPECT_EQ(linkFrames(), (QStringList{"p:2;", RobotProtocolCodec::padForFlush(), "a:1;", "a:2;", "a:3;"}));

    // The robot's hello reply comes back as a plain frame.
    ASSERT_TRUE(inbound->waitForFrame("P:2;"));
    EXPECT_EQ(inbound->messages().front().kind, Kind::connected);
}

TEST_F(TransportTest, RobotFramesThatSpellControlWordsStayFramesAndBinaryIsDropped) {
    openLink();
    inbound->clear();

    robot->sendFrame("RESTART");
    robot->sendBinary("\x01\x02\x03");
    robot->sendFrame("DISCONNECTED");
    robot->sendFrame("end");
    ASSERT_TRUE(inbound->waitForFrame("end"));
    ASSERT_EQ(inbound->messages().size(), 3u);
    EXPECT_EQ(inbound->messages()[0], RobotTransportMessage::frame("RESTART"));
    EXPECT_EQ(inbound->messages()[1], RobotTransportMessage::frame("DISCONNECTED"));
    EXPECT_EQ(inbound->count(Kind::restart) + inbound->count(Kind::disconnected), 0);
}

TEST_F(TransportTest, HowTheRobotEndsTheLinkDecidesWhetherToReopen) {
    struct Case {
        const char* name;
        std::function<void(sim::SimulatedRobot&)> end;
        bool restart;
    };
    const std::vector<Case> table{
        {"close 1000", [](sim::SimulatedRobot& r) { r.closeSessions(1000, "bye"); }, false},
        {"close 1001", [](sim::SimulatedRobot& r) { r.closeSessions(1001, "going away"); }, true},
        {"close 1011", [](sim::SimulatedRobot& r) { r.closeSessions(1011); }, true},
        {"TCP dropped", [](sim::SimulatedRobot& r) { r.dropSessions(); }, true},
        {"bytes that are no frame",
         [](sim::SimulatedRobot& r) { r.sendRawBytes(QByteArray("\x8f\xff\x00garbage", 10)); }, true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        openLink();

        c.end(*robot);
        ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 0; }));
        if (c.restart) {
            ASSERT_TRUE(inbound->waitFor(Kind::restart));
        } else {
            lvtest::runFor(lvtest::kQuietMs);
        }
        EXPECT_EQ(inbound->count(Kind::restart), c.restart ? 1 : 0);
        EXPECT_EQ(inbound->count(Kind::disconnected), 0);
    }
}

// A server-to-client frame header (no mask) for a payload of `length` bytes.
QByteArray frameHead(quint8 opcodeAndFin, quint64 length) {
    QByteArray head(1, static_cast<char>(opcodeAndFin));
    if (length < 126) return head + static_cast<char>(length);
    const int bytes = length < 65536 ? 2 : 8;  // the shortest form, as the protocol demands
    head += static_cast<char>(bytes == 2 ? 126 : 127);
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) head += static_cast<char>((length >> shift) & 0xff);
    return head;
}

TEST_F(TransportTest, AFrameOrMessageOverTheSizeLimitIsDroppedAndTheLinkReopens) {
    const qint64 limit = RobotTransportSettings().maxIncomingBytes;
    ASSERT_EQ(limit, 64 * 1024);
    struct Case {
        const char* name;
        std::function<void(sim::SimulatedRobot&)> send;
    };
    const QByteArray half(limit / 2 + 1, 'x');
    const std::vector<Case> table{
        {"one frame over the limit", [&](sim::SimulatedRobot& r) { r.sendFrame(QString(limit + 1, QLatin1Char('D'))); }},
        {"a message over the limit in two frames, each under it",
         [&](sim::SimulatedRobot& r) {
             r.sendRawBytes(frameHead(0x01, half.size()) + half + frameHead(0x80, half.size()) + half);
         }},
        // Refused on its header alone: nothing waits for, or stores, the 16 MiB.
        {"a header announcing 16 MiB", [](sim::SimulatedRobot& r) { r.sendRawBytes(frameHead(0x81, 16u << 20)); }},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        openLink();
        inbound->clear();
        c.send(*robot);
        ASSERT_TRUE(inbound->waitFor(Kind::restart));
        for (const QString& frame : inbound->frames()) EXPECT_LE(frame.size(), limit);
        EXPECT_TRUE(lvtest::waitUntil([&] { return robot->sessions().last().appCloseCode.has_value(); }));
        EXPECT_EQ(robot->sessions().last().appCloseCode, 1009) << "closed as too big";
    }
}

TEST_F(TransportTest, DisconnectClosesWithStopButtonThenReports) {
    openLink();

    transport->disconnect();
    ASSERT_TRUE(inbound->waitFor(Kind::disconnected));
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->sessions().last().ended; }));
    EXPECT_EQ(robot->sessions().last().appCloseCode, 1000);
    EXPECT_EQ(robot->sessions().last().appCloseReason, "Stop Button");

    // Frames after the close go nowhere, and no reopening is asked for.
    transport->send("l:50;r:50;");
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(inbound->count(Kind::restart), 0);
    EXPECT_FALSE(robot->framesReceived().contains("l:50;r:50;"));
}

TEST_F(TransportTest, DisconnectBeforeAnyOpeningStillReports) {
    makeTransport();
    transport->disconnect();
    ASSERT_TRUE(inbound->waitFor(Kind::disconnected));
    EXPECT_EQ(inbound->messages().size(), 1u);
}

TEST_F(TransportTest, DisconnectDuringTheOpeningWaitCancelsTheOpening) {
    RobotTransportSettings settings = lvtest::fastLinkSettings();
    settings.openDelayMs = 200;
    makeTransport(settings);
    transport->init();
    transport->disconnect();
    ASSERT_TRUE(inbound->waitFor(Kind::disconnected));
    lvtest::runFor(settings.openDelayMs + lvtest::kQuietMs);
    EXPECT_EQ(inbound->count(Kind::connected), 0);
    EXPECT_TRUE(robot->sessions().isEmpty());
}

TEST_F(TransportTest, ReopeningReplacesAnOpenLinkWithoutAskingForARestart) {
    openLink();
    transport->init();
    ASSERT_TRUE(inbound->waitFor(Kind::connected, 2));
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 1; }));
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(inbound->count(Kind::restart), 0);
    EXPECT_EQ(inbound->count(Kind::disconnected), 0);
    EXPECT_EQ(robot->openSessionCount(), 1);
}

TEST_F(TransportTest, ARefusedConnectionIsReported) {
    ASSERT_TRUE(robot->setAccepting(false));
    makeTransport();
    transport->init();
    ASSERT_TRUE(inbound->waitFor(Kind::restart));

    ASSERT_TRUE(robot->setAccepting(true));
    transport->init();
    ASSERT_TRUE(inbound->waitFor(Kind::connected));
}

TEST_F(TransportTest, ARobotThatNeverCompletesTheOpeningIsReportedAfterTheLimit) {
    RobotTransportSettings settings = lvtest::fastLinkSettings();
    settings.openTimeoutMs = 300;
    robot->setFrozen(true);  // accepts TCP, answers nothing
    makeTransport(settings);
    transport->init();
    ASSERT_TRUE(inbound->waitFor(Kind::restart));
    EXPECT_EQ(inbound->count(Kind::connected), 0);
}

// The link is lost once the robot has left `missedPongLimit` pings in a row
// unanswered, and never while it answers. The worker lives on the test's
// thread and pings when the test says, after the robot's last answer is in: a
// busy machine that holds the robot's answers back cannot pass for a robot
// that stopped answering.
TEST_F(TransportTest, ARobotThatStopsAnsweringPingsIsLost) {
    const RobotTransportSettings settings = lvtest::fastLinkSettings();  // its own pings far apart
    WebSocketWorker worker(QUrl(robot->webSocketUrl()), settings);
    int connected = 0, lost = 0, pongs = 0;
    QObject::connect(&worker, &WebSocketWorker::report, [&](const RobotTransportMessage& message) {
        connected += message.kind == Kind::connected;
        lost += message.kind == Kind::restart;
    });
    worker.openLink();
    ASSERT_TRUE(lvtest::waitUntil([&] { return connected == 1; }));
    auto* channel = worker.findChild<QWebSocket*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(channel);
    QObject::connect(channel, &QWebSocket::pong, [&] { ++pongs; });

    for (int ping = 1; ping <= 4 * settings.missedPongLimit; ++ping) {
        worker.pingNow();
        ASSERT_TRUE(lvtest::waitUntil([&] { return pongs == ping || lost > 0; })) << "ping " << ping;
    }
    EXPECT_EQ(lost, 0) << "a robot that answers keeps the link through many pings";

    robot->setFrozen(true);
    for (int ping = 0; ping < settings.missedPongLimit; ++ping) worker.pingNow();
    EXPECT_EQ(lost, 0) << "not lost before its limit of pings unanswered";
    worker.pingNow();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(pongs, 4 * settings.missedPongLimit);

    // The transport's worker pings on its own timer: a robot that answers
    // nothing is found lost, once.
    RobotTransportSettings pinging = lvtest::fastLinkSettings();
    pinging.pingIntervalMs = 50;
    robot->setFrozen(false);
    openLink(pinging);
    robot->setFrozen(true);
    ASSERT_TRUE(inbound->waitFor(Kind::restart));
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(inbound->count(Kind::restart), 1);
}

TEST_F(TransportTest, DisposeIsFinalAndIdempotent) {
    openLink();
    const auto reportedBefore = inbound->messages().size();
    transport->dispose();
    transport->dispose();
    EXPECT_TRUE(transport->isDisposed());

    transport->send("l:1;");
    transport->init();
    robot->sendFrame("late");
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 0; }));
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(inbound->messages().size(), reportedBefore);
    EXPECT_FALSE(transport->isWorkerStarted());
    EXPECT_FALSE(robot->framesReceived().contains("l:1;"));
}

TEST_F(TransportTest, FramesSentJustBeforeDisposeStillReachTheRobot) {
    // Whether a frame was lost depended on how far the worker had got when it
    // was stopped, so the race is run several times.
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        openLink();
        const QString stop = QStringLiteral("l:0;r:0;s:%1;").arg(attempt);
        transport->send(stop);
        transport->dispose();
        ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 0; }));
        EXPECT_EQ(linkFrames().last(), stop);
        EXPECT_EQ(robot->sessions().last().appCloseCode, 1001);
    }
}

TEST_F(TransportTest, DisposeEndsTheLinkToARobotThatAnswersNothing) {
    RobotTransportSettings settings = lvtest::fastLinkSettings();
    settings.finishTimeoutMs = 100;
    openLink(settings);
    robot->setFrozen(true);
    transport->send("l:0;r:0;");
    transport->dispose();
    EXPECT_FALSE(transport->isWorkerStarted());
    ASSERT_TRUE(lvtest::waitUntil([&] { return robot->openSessionCount() == 0; }));
    EXPECT_EQ(inbound->count(Kind::restart) + inbound->count(Kind::disconnected), 0);
}

TEST_F(TransportTest, TheProbeAndTheWebSocketIgnoreAnyProxy) {
    // Qt never proxies loopback itself, so a test robot cannot show the route
    // taken; what a real robot address depends on is each socket's own setting.
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    // Reading the application's proxy would ask the system for it, which
    // starts a proxy thread that only the process's exit stops: only whether
    // the system's setting was used is kept for later.
    const bool systemBefore = QNetworkProxyFactory::usesSystemConfiguration();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.serverPort()));
    const auto restore = qScopeGuard([&] {
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
        QNetworkProxyFactory::setUseSystemConfiguration(systemBefore);
    });

    RobotTransportSettings settings = lvtest::fastLinkSettings();
    settings.probeResponseTimeoutMs = 1000;
    WebSocketWorker worker(QUrl(robot->webSocketUrl()), settings);
    bool connected = false;
    QObject::connect(&worker, &WebSocketWorker::report, [&](const RobotTransportMessage& message) {
        connected = connected || message.kind == Kind::connected;
    });

    // A robot that does not answer holds the probe open long enough to look at it.
    robot->setFrozen(true);
    worker.openLink();
    ASSERT_TRUE(lvtest::waitUntil([&] { return !proxyTypes<QTcpSocket>(worker).isEmpty(); }));
    EXPECT_EQ(proxyTypes<QTcpSocket>(worker), QList{QNetworkProxy::NoProxy});
    robot->setFrozen(false);

    ASSERT_TRUE(lvtest::waitUntil([&] { return connected; }));
    EXPECT_EQ(proxyTypes<QWebSocket>(worker), QList{QNetworkProxy::NoProxy});
    EXPECT_FALSE(proxy.hasPendingConnections());
}

// Every command frame passes the simulated robot's relay, and a robot that
// streams telemetry acknowledges late (with its next reply, as TCP peers do).
// A hop that held each small write back until the last was acknowledged
// delivered two or three frames at once every ~40 ms. Each hop the frames pass
// hands a small write on as it is made, and the frames arrive whole and in
// order; how far apart they arrive is measured by the link's benchmark.
TEST_F(TransportTest, CommandFramesSentATickApartPassEveryHopAsTheyAreWritten) {
    sim::RobotSettings streaming;
    streaming.telemetryHz = 20;
    robot = lvtest::startRobot(streaming);
    ASSERT_TRUE(robot);
    openLink();
    const int sessionId = robot->sessions().last().id;

    constexpr int kFrames = 40;
    QStringList sent;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Padded as the page pads them, to fill a segment on the robot's Wi-Fi.
        if (sent.size() < kFrames) {
            sent << RobotProtocolCodec::padToFlushLength(QStringLiteral("l:%1;r:0;s:0;a:0;").arg(sent.size()));
            transport->send(sent.last());
        }
    });
    tick.start(16);
    const auto commands = [&] { return linkFrames().filter(QRegularExpression(QStringLiteral("^l:\\d+;r:0;s:0;a:0;"))); };
    ASSERT_TRUE(lvtest::waitUntil([&] { return commands().size() >= kFrames; }));
    EXPECT_EQ(commands().join('\n').toStdString(), sent.join('\n').toStdString()) << "each frame whole, once, in order";

    const auto sessions = robot->findChildren<sim::WsSession*>(Qt::FindDirectChildrenOnly);
    const auto relay = std::find_if(sessions.begin(), sessions.end(), [&](auto* s) { return s->id() == sessionId; });
    ASSERT_NE(relay, sessions.end());
    const auto hops = (*relay)->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(hops.size(), 2) << "from the application, and on to the robot";
    for (QTcpSocket* hop : hops) {
        ASSERT_EQ(hop->state(), QAbstractSocket::ConnectedState);
        EXPECT_EQ(hop->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1)
            << "a hop on port " << hop->localPort() << " holds small writes back until the last is acknowledged";
    }
}

// A held frame stands until the next: sent again while the sender is late,
// replaced by its stop once the sender has been silent past the limit, and
// never sent again after any other frame or after the link changed. How
// evenly it repeats is measured by the link's benchmark.
TEST_F(TransportTest, AHeldFrameRepeatsWhileItsSenderIsLateAndNeverOutlivesWhatFollows) {
    const QString drive = QStringLiteral("l:-120;r:120;s:0;a:0;");
    const QString stop = QStringLiteral("l:0;r:0;s:0;a:0;");
    const QString ramp = QStringLiteral("l:-60;r:60;s:0;d:0,0,0,0;");
    const auto countOf = [&](const QString& text) { return static_cast<int>(linkFrames().count(text)); };

    // A sender that is never taken as hung: the drive repeats until a pause's
    // frame replaces it, and never comes back after it.
    RobotTransportSettings patient = lvtest::fastLinkSettings();
    patient.heldFrameLimitMs = std::numeric_limits<int>::max();
    openLink(patient);
    transport->sendHeld(drive, stop);
    ASSERT_TRUE(lvtest::waitUntil([&] { return countOf(drive) >= 6; })) << "sent again while its sender is late";
    transport->send(ramp);
    ASSERT_TRUE(lvtest::waitUntil([&] { return countOf(ramp) == 1; }));
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(linkFrames().last(), ramp);
    EXPECT_EQ(transport->heldFramesRepeated(), countOf(drive) - 1);
    EXPECT_EQ(countOf(stop), 0) << "and its stop is not sent either";
    EXPECT_EQ(transport->heldFallbacksSent(), 0);

    // A sender silent past the limit: its stop goes out, and nothing after it.
    openLink();
    transport->sendHeld(drive, stop);
    ASSERT_TRUE(lvtest::waitUntil([&] { return countOf(stop) == 1; })) << "a silent sender's robot is stopped";
    const int repeats = countOf(drive) - 1;
    EXPECT_EQ(transport->heldFramesRepeated(), repeats);
    EXPECT_EQ(transport->heldFallbacksSent(), 1);
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(countOf(drive), repeats + 1) << "nothing follows the stop";
    EXPECT_EQ(linkFrames().last(), stop);

    // The link reopened under a held frame: the new link hears nothing of it.
    transport->sendHeld(drive, stop);
    transport->init();
    ASSERT_TRUE(inbound->waitFor(Kind::connected, 2));
    lvtest::runFor(lvtest::kQuietMs);
    for (const QString& frame : linkFrames()) EXPECT_NE(frame, drive) << "the new link was sent the old drive";
}

// What a held frame says may stand no longer than its deadline, however
// patient the link is with a late sender: what it was made from is too old
// to drive on by then. And a frame made before a stop the link sent for the
// sender's silence never takes that stop back.
TEST_F(TransportTest, AHeldFrameStandsNoLongerThanItsDeadlineNorFollowsAStopItsSenderDidNotKnowOf) {
    const QString drive = QStringLiteral("l:-120;r:120;s:0;a:0;");
    const QString stop = QStringLiteral("l:0;r:0;s:0;a:0;");
    const QString next = QStringLiteral("l:90;r:90;s:0;a:0;");
    const auto countOf = [&](const QString& text) { return static_cast<int>(linkFrames().count(text)); };
    RobotTransportSettings patient = lvtest::fastLinkSettings();
    patient.heldFrameLimitMs = std::numeric_limits<int>::max();
    openLink(patient);

    // Its deadline comes while it is repeated: the stop goes out then.
    transport->sendHeld(drive, stop, transport->heldFallbacksSent(), QDeadlineTimer(80, Qt::PreciseTimer));
    ASSERT_TRUE(lvtest::waitUntil([&] { return countOf(stop) == 1; })) << "a frame past its deadline stops the robot";
    EXPECT_EQ(transport->heldFallbacksSent(), 1) << "a stop the sender did not ask for";
    EXPECT_GE(countOf(drive), 1);
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(linkFrames().last(), stop) << "nothing follows the stop";

    // Past it on arrival: the robot is stopped at once, not driven.
    const int drivesBefore = countOf(drive);
    transport->sendHeld(drive, stop, transport->heldFallbacksSent(), QDeadlineTimer(0));
    ASSERT_TRUE(lvtest::waitUntil([&] { return countOf(stop) == 2; }));
    lvtest::runFor(lvtest::kQuietMs);
    EXPECT_EQ(countOf(drive), drivesBefore) << "an out-of-date frame drove";
    EXPECT_EQ(transport->heldFallbacksSent(), 2);

    // Made before the last of those stops, as the sender says: dropped.
    transport->sendHeld(next, stop, transport->heldFallbacksSent() - 1);
    transport->send(QStringLiteral("a:1;"));
    ASSERT_TRUE(lvtest::waitUntil([&] { return countOf(QStringLiteral("a:1;")) == 1; }));
    EXPECT_EQ(countOf(next), 0) << "a frame made before the link's stop took it back";
    // Made once the sender knew of it: it drives.
    transport->sendHeld(next, stop, transport->heldFallbacksSent());
    ASSERT_TRUE(lvtest::waitUntil([&] { return countOf(next) >= 1; })) << "a frame made after the stop drives";
    EXPECT_EQ(transport->heldFallbacksSent(), 2);
}

}  // namespace
