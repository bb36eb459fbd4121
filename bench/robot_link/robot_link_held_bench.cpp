#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <vector>

#include "tests/robot/link_fixture.h"
#include "robot/transport/io_robot_transport.h"

// The application's side of the link sends a held drive frame every 16 ms
// tick, as the page does while a brain plays, to a robot on loopback that
// times each frame as it arrives on a thread of its own. The sender's thread
// is then held up for 200 ms (a busy window), ticks on for 300 ms, and falls
// silent for good (a hung window). Counters: the worst gap between frames at
// the robot while the sender ticks or is busy, and how long after the
// sender's last frame the robot hears the link's stop.

using namespace lv;

namespace {

const QString kDrive = QStringLiteral("l:-200;r:200;s:0;a:0;");
const QString kStop = QStringLiteral("l:0;r:0;s:0;a:0;");

std::int64_t nowNs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed();
}

// A robot that listens on 127.0.0.1, on a thread of its own, and notes when
// each frame came.
class ListeningRobot {
public:
    struct Arrival {
        std::int64_t ns;
        bool stop;
    };

    ListeningRobot() {
        thread_.start();
        server_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            server_,
            [this] {
                server_->listen(QHostAddress::LocalHost);
                QObject::connect(server_, &QWebSocketServer::newConnection, server_, [this] {
                    while (QWebSocket* socket = server_->nextPendingConnection()) {
                        socket->setParent(server_);
                        QObject::connect(socket, &QWebSocket::textMessageReceived, server_,
                                         [this](const QString& text) { note(text); });
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~ListeningRobot() {
        QMetaObject::invokeMethod(server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return server_->serverPort(); }
    std::vector<Arrival> arrivals() const {
        const QMutexLocker lock(&mutex_);
        return arrivals_;
    }

private:
    void note(const QString& text) {
        const bool drive = text.startsWith(kDrive), stop = text.startsWith(kStop);
        if (!drive && !stop) return;
        const QMutexLocker lock(&mutex_);
        arrivals_.push_back({nowNs(), stop});
    }

    QThread thread_;
    QWebSocketServer* server_ = new QWebSocketServer(QStringLiteral("robot"), QWebSocketServer::NonSecureMode);
    mutable QMutex mutex_;
    std::vector<Arrival> arrivals_;
};

bool runUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// Ticks for `ms`, sending the held drive every 16 ms; returns when the last left.
std::int64_t tick(IoRobotTransport& link, int ms) {
    QElapsedTimer ticking;
    ticking.start();
    std::int64_t last = 0;
    for (int k = 0; k * 16 < ms; ++k) {
        runUntil([&] { return ticking.elapsed() >= k * 16; }, 1000);
        link.sendHeld(kDrive, kStop);
        last = nowNs();
    }
    return last;
}

void BM_HeldDriveThroughABusyAndAHungSender(benchmark::State& state) {
    for (auto _ : state) {
        ListeningRobot robot;
        const QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(robot.port()));
        IoRobotTransport link(url, lvtest::fastLinkSettings());
        bool connected = false;
        QObject context;
        QObject::connect(&link, &RobotTransport::inbound, &context, [&](const RobotTransportMessage& message) {
            connected = connected || message.kind == RobotTransportMessage::Kind::connected;
        });
        link.init();
        if (!runUntil([&] { return connected; }, 10000)) {
            state.SkipWithError("the link never opened");
            return;
        }
        tick(link, 1000);
        const std::int64_t steadyFrom = nowNs();
        tick(link, 300);
        QThread::msleep(200);  // busy
        tick(link, 300);
        const std::int64_t lastSent = tick(link, 16);
        const std::int64_t hungFrom = nowNs();
        // Hung: the sender's thread does nothing at all until the robot has heard the stop.
        QDeadlineTimer bound(5000);
        const auto stopAfter = [&]() -> std::int64_t {
            for (const auto& arrival : robot.arrivals())
                if (arrival.ns >= hungFrom && arrival.stop) return arrival.ns;
            return 0;
        };
        while (!stopAfter() && !bound.hasExpired()) QThread::msleep(1);
        const std::int64_t stoppedAt = stopAfter();

        std::int64_t worstGapNs = 0, previous = 0;
        int frames = 0, stops = 0;
        for (const auto& arrival : robot.arrivals()) {
            if (arrival.ns < steadyFrom || arrival.ns >= hungFrom) continue;
            if (previous) worstGapNs = std::max(worstGapNs, arrival.ns - previous);
            previous = arrival.ns;
            ++frames;
            stops += arrival.stop;
        }
        state.counters["worst_gap_ms"] = double(worstGapNs) / 1e6;
        state.counters["frames"] = frames;
        state.counters["stops_while_ticking_or_busy"] = stops;
        state.counters["repeats"] = double(link.heldFramesRepeated());
        state.counters["stop_after_hung_ms"] = stoppedAt ? double(stoppedAt - lastSent) / 1e6 : -1.0;
        if (!stoppedAt) state.SkipWithError("the robot of a hung sender was never stopped");
        link.dispose();
    }
}

}  // namespace

BENCHMARK(BM_HeldDriveThroughABusyAndAHungSender)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
