#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine_abi.h"
#include "engine/engine_runtime.h"
#include "engine/izhikevich_network.h"
#include "engine/neuron_kernels.h"
#include "tests/engine/brain_fixture.h"

using namespace lv::engine;
using lvtest::BrainFixture;
using lvtest::Preset;

namespace {

constexpr int kLargest = kNeuronCapacity - 1;  // 219: the largest network the page allows

// `editEveryStep`: the connectome revision moves before every step, as if a
// weight were edited every 10 ms, so the run copies the connectome each time.
void integrate(benchmark::State& state, bool dense, bool editEveryStep = false) {
    BrainFixture brain = lvtest::mixedBrain(dense);
    EngineBindings bindings = brain.bindings(20, 40);
    IzhikevichNetwork network(bindings, 42);
    for (int k = 0; k < 100; ++k) network.step(bindings, 10);  // past the start-up transient
    std::int64_t spikesBefore = 0;
    for (int m = 0; m < brain.n; ++m) spikesBefore += network.spikeCount(m);
    const std::int64_t msBefore = network.elapsedMs();
    for (auto _ : state) {
        bindings.connectomeRevision += editEveryStep;
        benchmark::DoNotOptimize(network.step(bindings, 10));
    }
    std::int64_t spikes = -spikesBefore;
    for (int m = 0; m < brain.n; ++m) spikes += network.spikeCount(m);
    const double simulatedMs = static_cast<double>(network.elapsedMs() - msBefore);
    state.counters["sim_ms_per_cpu_s"] = benchmark::Counter(simulatedMs, benchmark::Counter::kIsRate);
    state.counters["times_real_time"] =
        benchmark::Counter(simulatedMs / 1000.0, benchmark::Counter::kIsRate);
    state.counters["spikes_per_neuron_s"] = spikes / (simulatedMs / 1000.0) / (brain.n - kFirstUserNeuron);
}

void BM_IntegratorDense219(benchmark::State& state) { integrate(state, true); }
void BM_IntegratorSparse219(benchmark::State& state) { integrate(state, false); }
void BM_IntegratorDense219EditedEveryStep(benchmark::State& state) { integrate(state, true, true); }
BENCHMARK(BM_IntegratorDense219);
BENCHMARK(BM_IntegratorSparse219);
BENCHMARK(BM_IntegratorDense219EditedEveryStep);

// The neuron update alone, one millisecond of the 206 user neurons of the
// largest network, in each build this processor runs, without and with a
// sensory block (a brain without sensor links has none).
void BM_NeuronUpdate(benchmark::State& state) {
    const auto build = static_cast<KernelBuild>(state.range(0));
    const NeuronKernel kernel = neuronKernel(build);
    if (!kernel) {
        state.SkipWithError("not on this processor");
        return;
    }
    const int last = kLargest;
    const std::size_t size = last + kNeuronPadding;
    std::vector<double> v(size, -65.0), u(size, -13.0), a(size, 0.02), b(size, 0.2), external(size, 0.0),
        sensory(size, 0.0), arriving(size, 1.0);
    for (int m = 0; m < last; ++m) external[m] = 5.0 * (m % 4);
    std::vector<int> peaks(size);
    const NeuronArrays arrays{v.data(),        u.data(), a.data(), b.data(), external.data(),
                              state.range(1) ? sensory.data() : nullptr, arriving.data()};
    std::uint32_t t = 0;
    for (auto _ : state) {
        const int count = kernel(arrays, t % 2 == 0, 42, t, kFirstUserNeuron, last, peaks.data());
        for (int k = 0; k < count; ++k) v[peaks[k]] = -65.0;
        ++t;
    }
    state.counters["sim_ms_per_cpu_s"] = benchmark::Counter(static_cast<double>(t), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NeuronUpdate)
    ->ArgNames({"build", "sensory"})
    ->ArgsProduct({{static_cast<int>(KernelBuild::portable), static_cast<int>(KernelBuild::avx2),
                    static_cast<int>(KernelBuild::avx512)},
                   {0, 1}});

// The firing rows of one millisecond of the largest network: `rows` sources
// drawn afresh each time from the whole 16-bit connectome (as in a run, most
// rows come from the second-level cache). Largest cell 16 sums in 16 bits,
// 4096 does not: the two side by side show what the narrow sums gain.
void BM_FiringRows(benchmark::State& state) {
    const auto build = static_cast<KernelBuild>(state.range(0));
    const FiringRowsKernel kernel = firingRowsKernel(build);
    if (!kernel) {
        state.SkipWithError("not on this processor");
        return;
    }
    const int rows = static_cast<int>(state.range(1));
    const int largest = static_cast<int>(state.range(2));
    const int n = kLargest;
    std::vector<std::int16_t> weights(static_cast<std::size_t>(n) * n + kNeuronPadding);
    std::uint32_t seed = 2463534242u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (auto& cell : weights) cell = static_cast<std::int16_t>(static_cast<int>(next() % (2 * largest + 1)) - largest);
    std::vector<const std::int16_t*> picks(4096 * rows);
    for (auto& row : picks) row = weights.data() + static_cast<std::ptrdiff_t>(next() % n) * n;
    std::vector<double> arriving(n + kNeuronPadding);
    std::size_t at = 0;
    for (auto _ : state) {
        kernel(picks.data() + at, rows, largest, kFirstUserNeuron, n, arriving.data());
        benchmark::DoNotOptimize(arriving.data());
        at = (at + rows) % (picks.size() - rows);
    }
}
BENCHMARK(BM_FiringRows)
    ->ArgNames({"build", "rows", "largest"})
    ->ArgsProduct({{static_cast<int>(KernelBuild::portable), static_cast<int>(KernelBuild::avx2),
                    static_cast<int>(KernelBuild::avx512)},
                   {9, 40},
                   {16, 4096}});

// --- the run thread's pacing, through the C entry points -----------------

std::mutex arrivalsMutex;
std::vector<std::chrono::steady_clock::time_point> arrivals;

void receive(const char* payload) {
    const auto now = std::chrono::steady_clock::now();
    nativeFreeSimulationCallbackPayload(payload);
    std::lock_guard lock(arrivalsMutex);
    arrivals.push_back(now);
}

void BM_RunThreadPacing(benchmark::State& state) {
    const auto wallSeconds = state.range(0);
    BrainFixture brain = lvtest::mixedBrain(true);
    for (auto _ : state) {
        {
            std::lock_guard lock(arrivalsMutex);
            arrivals.clear();
        }
        passPointers_opencv(brain.wave1.data(), brain.wave2.data(), brain.positions.data(), brain.neuronCircle.data(),
                            brain.nps.data(), brain.state.data(), brain.visPrefs.data(), brain.visPrefsVals.data(),
                            brain.motorCommandMessage.data(), brain.neuronContacts.data(),
                            brain.neuronDistance.data(), brain.neuronSpeaker.data(), brain.neuronMicrophone.data(),
                            brain.neuronLed.data(), brain.neuronLedPosition.data(), brain.visualInput.data());
        nativeSimulationCallback(&receive);
        initialize_opencv();
        changeIsPlayingProcess_opencv(1);
        const auto simulatedBefore = EngineRuntime::instance().simulatedMs();
        const auto started = std::chrono::steady_clock::now();
        changeNeuronSimulatorProcess_opencv(brain.a.data(), brain.b.data(), brain.c.data(), brain.d.data(),
                                            brain.i.data(), brain.w.data(), brain.connectome.data(), 1, brain.n, 200,
                                            2000, 1, brain.visPrefs.data(), brain.motorCommand.data(),
                                            brain.neuronContacts.data(), brain.neuronType.data(), brain.delay.data(),
                                            brain.rhythm.data(), brain.counting.data());
        std::this_thread::sleep_for(std::chrono::seconds(wallSeconds));
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        const double simulatedMs = static_cast<double>(EngineRuntime::instance().simulatedMs() - simulatedBefore);
        stopThreadProcess_opencv(0);
        nativeSimulationCallback(nullptr);

        std::lock_guard lock(arrivalsMutex);
        std::vector<double> gaps;
        for (std::size_t k = 1; k < arrivals.size(); ++k) {
            gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[k] - arrivals[k - 1]).count());
        }
        double mean = 0, spread = 0, longest = 0;
        for (double gap : gaps) mean += gap / gaps.size();
        for (double gap : gaps) {
            spread += (gap - mean) * (gap - mean) / gaps.size();
            longest = std::max(longest, gap);
        }
        state.counters["wall_ms"] = wallMs;
        state.counters["simulated_ms"] = simulatedMs;
        state.counters["drift_percent"] = 100.0 * (simulatedMs - wallMs) / wallMs;
        state.counters["payloads"] = static_cast<double>(arrivals.size());
        state.counters["gap_mean_ms"] = mean;
        state.counters["gap_stddev_ms"] = std::sqrt(spread);
        state.counters["gap_max_ms"] = longest;
    }
}
BENCHMARK(BM_RunThreadPacing)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
