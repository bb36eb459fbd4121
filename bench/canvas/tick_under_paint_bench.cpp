// The 16 ms tick beside a shown canvas on the same thread, as in the
// application: the simulation controller's ticker runs the robot step (here:
// stamping the spikes it would read, with the controller's wall clock) while
// the design canvas view with the full-size brain and the real robot drawing
// repaints on its own flash timer, its frames paced around the ticks as the
// page wires them. One run measures the tick four ways side by side: with
// the canvas idle, playing without flashes, playing with flashes fading
// everywhere, and flashing on a canvas whose every frame takes longer than a
// period (24 ms), whose frames the pacer drops for runs of ticks; the
// intervals' p50 / p99 / max, the p99 as a ratio to the idle tick's, the
// frames drawn and the slots in which a frame was dropped are the counters.
// The tick must keep its 16 ms: p99 < 20 ms while the brain plays and
// flashes; beside the slow canvas only the frame drawn anyway after a run of
// dropped slots may hold a tick back.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/state/simulation_controller.h"
#include "bench/canvas/canvas_scene.h"
#include "core/foundation/frame_pacer.h"

using namespace lv;
using lvbench::CanvasScene;

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Counts the canvas's paints, to show the frames that were drawn (or dropped).
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct TickRun {
    std::vector<double> intervals;
    int paints = 0;
    int dropped = 0;
};

enum class Mode { idle, playing, flashing, slowFrames };

TickRun runTicks(CanvasScene& scene, Mode mode, int milliseconds) {
    scene.setPlaying(mode != Mode::idle);
    PaintCounter counter;
    scene.view.canvas()->installEventFilter(&counter);
    SimulationController simulation;
    scene.view.canvas()->setFramePacer(simulation.framePacer());
    TickRun run;
    QElapsedTimer clock;
    qint64 last = -1;
    int round = 0;
    SimulationTickDelegates delegates;
    delegates.processRobotMessages = [&] {
        if (clock.isValid()) {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0) run.intervals.push_back(static_cast<double>(now - last) / 1e6);
            last = now;
        }
        if (mode == Mode::flashing || mode == Mode::slowFrames) scene.spike(round++);
    };
    delegates.waveRefreshWanted = [] { return false; };
    delegates.waveRefresh = [] {};
    delegates.publishFrame = [] {};
    QEventLoop loop;
    clock.start();
    simulation.startTicker(delegates);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    simulation.stopTicker();
    scene.view.canvas()->removeEventFilter(&counter);
    run.paints = counter.paints;
    run.dropped = simulation.framePacer()->droppedFrames();
    scene.view.canvas()->setFramePacer(nullptr);
    scene.setPlaying(false);
    return run;
}

void BM_TickUnderPaint(benchmark::State& state) {
    const int milliseconds = static_cast<int>(state.range(0));
    CanvasScene scene;
    scene.view.show();
    QApplication::processEvents();
    TickRun idle, playing, flashing, slow;
    for (auto _ : state) {
        idle = runTicks(scene, Mode::idle, milliseconds);
        playing = runTicks(scene, Mode::playing, milliseconds);
        flashing = runTicks(scene, Mode::flashing, milliseconds);
        // Last: the real flash layer is not put back.
        scene.view.canvas()->setSynapseLayer(
            [](QPainter&, const QSizeF&) { std::this_thread::sleep_for(std::chrono::milliseconds(24)); });
        slow = runTicks(scene, Mode::slowFrames, milliseconds);
    }
    const double idleP99 = percentile(idle.intervals, 0.99);
    const auto report = [&](const char* name, const TickRun& run) {
        state.counters[std::string(name) + "_ticks"] = static_cast<double>(run.intervals.size() + 1);
        state.counters[std::string(name) + "_frames"] = run.paints;
        state.counters[std::string(name) + "_dropped"] = run.dropped;
        state.counters[std::string(name) + "_p50_ms"] = percentile(run.intervals, 0.5);
        state.counters[std::string(name) + "_p99_ms"] = percentile(run.intervals, 0.99);
        state.counters[std::string(name) + "_max_ms"] = percentile(run.intervals, 1.0);
        if (idleP99 > 0) state.counters[std::string(name) + "_p99_to_idle"] = percentile(run.intervals, 0.99) / idleP99;
    };
    report("idle", idle);
    report("playing", playing);
    report("flashing", flashing);
    report("slow_frames", slow);
}
BENCHMARK(BM_TickUnderPaint)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
