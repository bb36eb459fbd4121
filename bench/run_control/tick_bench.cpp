#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <vector>

#include "app/state/sim_frame_publisher.h"
#include "app/state/simulation_controller.h"
#include "core/sim_frame/engine_payload.h"
#include "engine/engine_abi.h"
#include "engine/engine_runtime.h"
#include "native/nativec.h"
#include "tests/engine/brain_fixture.h"

// The 16 ms tick as the page runs it (payloads queued through the engine's
// callback channel, reduced by the robot step, a frame with copies of both
// wave buffers published), with the engine running the largest brain beside
// it, and the same tick with the engine idle for comparison.

using namespace lv;
using lvtest::BrainFixture;
using lvtest::Preset;

namespace {

constexpr int kNeurons = 219;
constexpr int kFixed = 13;

BrainFixture makeBrain() {
    BrainFixture brain(kNeurons);
    const Preset mix[] = {Preset::quiet, Preset::occasionallyActive, Preset::highlyActive,
                          Preset::burstsWhenActivated, Preset::custom};
    for (int m = kFixed; m < brain.n; ++m) brain.setPreset(m, mix[m % 5], m % 5 == 0);
    std::uint64_t state = 12345;
    for (int l = 0; l < brain.n; ++l)
        for (int m = 0; m < brain.n; ++m) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double weight = 1 + static_cast<int>(state >> 33) % 2;
            brain.weight(l, m) = (l >= kFixed && l % 5 == 0) ? -8.0 * weight : weight;
        }
    return brain;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void BM_Tick(benchmark::State& state) {
    const bool engineRunning = state.range(0) == 1;
    const int seconds = static_cast<int>(state.range(1));
    BrainFixture brain = makeBrain();
    Nativec binding;
    std::deque<QString> commandList;
    binding.simulationCallback([&](const QString& text, std::int64_t) { commandList.push_back(text); });
    passPointers_opencv(Nativec::canvasBufferPointer1(), Nativec::canvasBufferPointer2(), brain.positions.data(),
                        brain.neuronCircle.data(), brain.nps.data(), brain.state.data(), brain.visPrefs.data(),
                        brain.visPrefsVals.data(), brain.motorCommandMessage.data(), brain.neuronContacts.data(),
                        brain.neuronDistance.data(), brain.neuronSpeaker.data(), brain.neuronMicrophone.data(),
                        brain.neuronLed.data(), brain.neuronLedPosition.data(), brain.visualInput.data());
    changeIdxSelectedProcess_opencv(20);
    changeIdxSelected2Process_opencv(40);

    for (auto _ : state) {
        if (engineRunning) {
            initialize_opencv();
            changeIsPlayingProcess_opencv(0);
            changeIsPlayingProcess_opencv(1);
            changeNeuronSimulatorProcess_opencv(brain.a.data(), brain.b.data(), brain.c.data(), brain.d.data(),
                                                brain.i.data(), brain.w.data(), brain.connectome.data(), 1, brain.n,
                                                200, 2000, 1, brain.visPrefs.data(), brain.motorCommand.data(),
                                                brain.neuronContacts.data(), brain.neuronType.data(),
                                                brain.delay.data(), brain.rhythm.data(), brain.counting.data());
        }
        SimulationController controller;
        SimFramePublisher publisher;
        std::vector<int> spikeValues;
        std::vector<double> intervals, work;
        int payloads = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 lastTickNs = -1;
        int refresh = 0;

        SimulationTickDelegates delegates;
        delegates.processRobotMessages = [&] {
            payloads += static_cast<int>(commandList.size());
            spikeValues = reduceEnginePayloads(commandList, kNeurons - kFixed).spikeValues;
            commandList.clear();
        };
        delegates.waveRefreshWanted = [] { return true; };
        delegates.waveRefresh = [&] { refresh = (refresh + 1) % 10000; };
        delegates.publishFrame = [&] {
            const BufView<double> wave1 = Nativec::canvasBufferBytes1();
            const BufView<double> wave2 = Nativec::canvasBufferBytes2();
            publisher.publish(SimFramePublisher::buildLiveFrame(20, 40, spikeValues, wave1.toVector(),
                                                                wave2.toVector(), brain.positions[0]));
        };
        SimulationTickDelegates timed = delegates;
        timed.processRobotMessages = [&] {
            const qint64 start = clock.nsecsElapsed();
            if (lastTickNs >= 0) intervals.push_back((start - lastTickNs) / 1e6);
            lastTickNs = start;
            delegates.processRobotMessages();
        };
        timed.publishFrame = [&] {
            delegates.publishFrame();
            work.push_back((clock.nsecsElapsed() - lastTickNs) / 1e3);
        };
        controller.beginEngineRun(1);
        controller.startTicker(timed);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        controller.dispose();
        if (engineRunning) stopThreadProcess_opencv(0);
        // Payloads still on their way are freed by the channel.
        QCoreApplication::processEvents();

        state.counters["ticks"] = static_cast<double>(work.size());
        state.counters["payloads_per_tick"] = work.empty() ? 0.0 : static_cast<double>(payloads) / work.size();
        state.counters["interval_p50_ms"] = percentile(intervals, 0.50);
        state.counters["interval_p99_ms"] = percentile(intervals, 0.99);
        state.counters["interval_max_ms"] = percentile(intervals, 1.0);
        state.counters["work_p50_us"] = percentile(work, 0.50);
        state.counters["work_p99_us"] = percentile(work, 0.99);
    }
    binding.closeSimulationCallback();
}
// Arguments: engine running (1) or idle (0), seconds.
BENCHMARK(BM_Tick)->Args({0, 10})->Args({1, 10})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
