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

using namespace lv;

namespace {

constexpr int kFrames = 200;

void BM_CommandFramesATickApartThroughTheRelay(benchmark::State& state) {
    for (auto _ : state) {
        sim::RobotSettings streaming;
        streaming.telemetryHz = 20;
        const auto robot = lvtest::startRobot(streaming);
        if (!robot) return state.SkipWithError("the simulated robot did not start");
        IoRobotTransport transport(QUrl(robot->webSocketUrl()), lvtest::fastLinkSettings());
        lvtest::InboundLog inbound(transport);
        transport.init();
        if (!inbound.waitFor(RobotTransportMessage::Kind::connected) || !inbound.waitForFrame(QStringLiteral("P:2;")))
            return state.SkipWithError("the link did not open");
        const int session = robot->sessions().last().id;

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
                transport.send(RobotProtocolCodec::padToFlushLength(QStringLiteral("l:%1;r:0;s:0;a:0;").arg(sent++)));
        });
        tick.start(16);
        if (!lvtest::waitUntil([&] { return arrivals.size() >= std::size_t(kFrames); }))
            return state.SkipWithError("not every frame arrived");

        std::vector<double> gaps;
        for (std::size_t i = 1; i < arrivals.size(); ++i) gaps.push_back(double(arrivals[i] - arrivals[i - 1]) / 1e6);
        state.counters["together"] = double(std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap < 4; }));
        state.counters["gap_mean_ms"] = std::accumulate(gaps.begin(), gaps.end(), 0.0) / double(gaps.size());
        state.counters["gap_max_ms"] = *std::max_element(gaps.begin(), gaps.end());
        transport.dispose();
    }
}

}  // namespace

BENCHMARK(BM_CommandFramesATickApartThroughTheRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
