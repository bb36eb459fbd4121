#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <numeric>

#include "robot/protocol_codec.h"
#include "robot/transport/io_robot_transport.h"
#include "tests/robot/link_fixture.h"

// Command frames sent a tick (16 ms) apart, padded as the page pads them,
// through the simulated robot's relay to a robot that streams telemetry at
// 20 Hz, so that it acknowledges late. A hop that held small writes back until
// the last was acknowledged delivers them two or three at once. Counters: the
// gaps between arrivals under 4 ms (frames that came together), and the mean
// and longest gap.
//
// A held drive frame that its sender never follows up, repeated by the link's
// worker on its own timer until the sender counts as hung and the robot is
// stopped. Counters: the repeats that reached the robot before its stop (at
// the default pace, a repeat each tick after the first late one), and the
// mean and longest gap between them.

using namespace lv;

namespace {

constexpr int kFrames = 200;

// Arrival times in nanoseconds; the gaps between them in milliseconds.
void reportGaps(benchmark::State& state, const std::vector<qint64>& arrivals) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i) gaps.push_back(double(arrivals[i] - arrivals[i - 1]) / 1e6);
    if (gaps.empty()) return state.SkipWithError("fewer than two frames arrived");
    state.counters["together"] = double(std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap < 4; }));
    state.counters["gap_mean_ms"] = std::accumulate(gaps.begin(), gaps.end(), 0.0) / double(gaps.size());
    state.counters["gap_max_ms"] = *std::max_element(gaps.begin(), gaps.end());
}

// A link open to `robot`, its session's id in `session`; null when it did not open.
std::unique_ptr<IoRobotTransport> openLink(sim::SimulatedRobot& robot, int& session) {
    auto transport = std::make_unique<IoRobotTransport>(QUrl(robot.webSocketUrl()), lvtest::fastLinkSettings());
    lvtest::InboundLog inbound(*transport);
    transport->init();
    if (!inbound.waitFor(RobotTransportMessage::Kind::connected) || !inbound.waitForFrame(QStringLiteral("P:2;")))
        return nullptr;
    session = robot.sessions().last().id;
    return transport;
}

void BM_CommandFramesATickApartThroughTheRelay(benchmark::State& state) {
    for (auto _ : state) {
        sim::RobotSettings streaming;
        streaming.telemetryHz = 20;
        const auto robot = lvtest::startRobot(streaming);
        if (!robot) return state.SkipWithError("the simulated robot did not start");
        int session = 0;
        const auto transport = openLink(*robot, session);
        if (!transport) return state.SkipWithError("the link did not open");

        std::vector<qint64> arrivals;
        QElapsedTimer clock;
        clock.start();
        QObject context;
        QObject::connect(robot.get(), &sim::SimulatedRobot::frameReceived, &context, [&](const sim::FrameRecord& frame) {
            if (frame.session == session && frame.text.startsWith(QLatin1String("l:"))) arrivals.push_back(clock.nsecsElapsed());
        });
        int sent = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (sent < kFrames)
                transport->send(RobotProtocolCodec::padToFlushLength(QStringLiteral("l:%1;r:0;s:0;a:0;").arg(sent++)));
        });
        tick.start(16);
        if (!lvtest::waitUntil([&] { return arrivals.size() >= std::size_t(kFrames); }))
            return state.SkipWithError("not every frame arrived");

        reportGaps(state, arrivals);
        transport->dispose();
    }
}

void BM_HeldFrameRepeatsUntilItsSenderIsTakenAsHung(benchmark::State& state) {
    const QString drive = QStringLiteral("l:-120;r:120;s:0;a:0;");
    const QString stop = QStringLiteral("l:0;r:0;s:0;a:0;");
    for (auto _ : state) {
        const auto robot = lvtest::startRobot();
        if (!robot) return state.SkipWithError("the simulated robot did not start");
        int session = 0;
        const auto transport = openLink(*robot, session);
        if (!transport) return state.SkipWithError("the link did not open");

        std::vector<qint64> arrivals;
        bool stopped = false;
        QElapsedTimer clock;
        clock.start();
        QObject context;
        QObject::connect(robot.get(), &sim::SimulatedRobot::frameReceived, &context, [&](const sim::FrameRecord& frame) {
            if (frame.session != session) return;
            if (frame.text == drive && !stopped) arrivals.push_back(clock.nsecsElapsed());
            stopped = stopped || frame.text == stop;
        });
        transport->sendHeld(drive, stop);
        if (!lvtest::waitUntil([&] { return stopped; })) return state.SkipWithError("the robot was never stopped");
        state.counters["repeats"] = double(arrivals.size()) - 1;
        reportGaps(state, std::vector<qint64>(arrivals.begin() + 1, arrivals.end()));
        transport->dispose();
    }
}

}  // namespace

BENCHMARK(BM_CommandFramesATickApartThroughTheRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeldFrameRepeatsUntilItsSenderIsTakenAsHung)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
