#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <memory>

#include "robot/transport/io_robot_transport.h"
#include "robot/transport/websocket_worker.h"
#include "tests/robot/flooding_peer.h"
#include "tests/robot/link_fixture.h"

// A robot on loopback floods the link with 5,000 distance frames a second
// for 4 s while the application takes 300 us to handle each. Side by side in
// one run: every report queued to the owner's thread one by one (how the
// link delivered before its mailbox), and the application's transport, where
// a newer reading replaces the stale one still waiting. Counters: the worst
// lag behind the robot, frames handled and dropped, and how far the
// process's resident memory rose above where it stood before the flood.

using namespace lv;

namespace {

constexpr int kPerSecond = 5000;
constexpr int kFloodMs = 4000;

std::int64_t residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Tally {
    std::int64_t handled = 0, worstLagMs = 0, peakKiB = 0;
    bool lastArrived = false;

    void handle(const RobotTransportMessage& message) {
        if (!message.isFrame()) return;
        if (message.text == QStringLiteral("B:900;")) lastArrived = true;
        if (!message.text.startsWith(QStringLiteral("D:"))) return;
        if (++handled % 250 == 0) peakKiB = std::max(peakKiB, residentKiB());
        worstLagMs = std::max<std::int64_t>(worstLagMs, Clock::system().nowMs() - message.text.mid(2).chopped(1).toLongLong());
        QElapsedTimer busy;
        busy.start();
        while (busy.nsecsElapsed() < 300'000) {
        }
    }
};

bool runUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void report(benchmark::State& state, const Tally& tally, std::int64_t sent, std::int64_t dropped,
            std::int64_t beforeKiB) {
    const std::int64_t grewKiB = std::max<std::int64_t>(0, std::max(tally.peakKiB, residentKiB()) - beforeKiB);
    state.counters["worst_lag_ms"] = double(tally.worstLagMs);
    state.counters["sent"] = double(sent);
    state.counters["handled"] = double(tally.handled);
    state.counters["dropped"] = double(dropped);
    state.counters["rss_growth_KiB"] = double(grewKiB);
    if (!tally.lastArrived) state.SkipWithError("the robot's last frame never arrived");
}

// One flood: the peer listening, and where the memory stood before.
struct Flood {
    lvtest::FloodingPeer peer{kPerSecond, kFloodMs};
    QUrl url = QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(peer.startListening()));
    Tally tally;
    std::int64_t before = residentKiB();
    QObject context;

    void waitForTheEnd() { runUntil([&] { return tally.lastArrived; }, 120000); }
};

// Every report its own queued call to this thread.
void BM_FloodQueuedOneByOne(benchmark::State& state) {
    for (auto _ : state) {
        Flood flood;
        auto* thread = new QThread;
        auto* worker = new WebSocketWorker(flood.url, lvtest::fastLinkSettings());
        worker->moveToThread(thread);
        QObject::connect(
            worker, &WebSocketWorker::report, &flood.context,
            [&](const RobotTransportMessage& message) { flood.tally.handle(message); }, Qt::QueuedConnection);
        QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
        QMetaObject::invokeMethod(worker, [worker] { worker->openLink(); }, Qt::QueuedConnection);
        flood.waitForTheEnd();
        report(state, flood.tally, flood.peer.sent(), 0, flood.before);
        QMetaObject::invokeMethod(worker, [worker] { worker->finish(); }, Qt::QueuedConnection);
        thread->wait(5000);
        delete thread;
    }
}

// The application's transport.
void BM_FloodThroughTheMailbox(benchmark::State& state) {
    for (auto _ : state) {
        Flood flood;
        IoRobotTransport transport(flood.url, lvtest::fastLinkSettings());
        QObject::connect(&transport, &RobotTransport::inbound, &flood.context,
                         [&](const RobotTransportMessage& message) { flood.tally.handle(message); });
        transport.init();
        flood.waitForTheEnd();
        report(state, flood.tally, flood.peer.sent(), transport.staleFramesDropped(), flood.before);
        transport.dispose();
    }
}

}  // namespace

BENCHMARK(BM_FloodQueuedOneByOne)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodThroughTheMailbox)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
