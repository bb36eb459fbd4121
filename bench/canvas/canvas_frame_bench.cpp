// One offscreen frame of the whole design canvas view for a full-size brain:
// 219 drawn neurons (9 of them actuators) and 2,000 edges at 1200 x 800 over
// the real robot drawing. Run side by side: the steady frame (nothing changed
// since the last one) with and without the drawing, the frame of a playing
// brain with no flash and with flashes fading everywhere, the frame after a
// rewire (every synapse placed again), and for scale the node layer alone.
// A frame of a playing brain must stay well inside the 16 ms tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <ctime>

#include "bench/canvas/canvas_scene.h"
#include "canvas/presentation/view/fill_sprites.h"
#include "canvas/presentation/widgets/edge_renderer.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "core/foundation/clock.h"

using namespace lv;
using lvbench::CanvasScene;

namespace {

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

CanvasScene& scene(bool withDrawing = true) {
    static CanvasScene drawn(true);
    static CanvasScene bare(false);
    return withDrawing ? drawn : bare;
}

void BM_FrameSteady(benchmark::State& state) {
    CanvasScene& s = scene(state.range(0) == 1);
    s.setPlaying(false);
    s.frame();
    for (auto _ : state) s.frame();
    state.SetLabel(state.range(0) == 1 ? "robot drawing" : "no drawing");
}
BENCHMARK(BM_FrameSteady)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Playing: the flash layers repaint every 16 ms. With flashes, one neuron in
// eight spikes before every frame, so nearly every synapse end is fading.
// The steady frames of a playing brain: the edge picture of the playing
// brain (drawn in slices after Play, see BM_FrameAfterRewire) is whole before
// the first timed frame. A second argument of 0 fills every flash through the
// painter, as before the flashes were blended from sprites.
void BM_FramePlaying(benchmark::State& state) {
    const bool flashing = state.range(0) == 1;
    const bool sprites = state.range(1) == 1;
    CanvasScene& s = scene();
    SpriteFills::enabled = sprites;
    s.setPlaying(true);
    const InfiniteCanvas& canvas = *s.view.canvas();
    do s.frame();
    while (canvas.edgeRaster().drawingInSlices());
    const int missesBefore = canvas.edgeRaster().misses();
    const int spritesBefore = canvas.flashSprites().rasterised();
    int round = 0;
    for (auto _ : state) {
        if (flashing) s.spike(round++);
        s.frame();
    }
    // A flash must never draw the edge picture again, and rasterises a synapse end once.
    state.counters["edge_pictures"] = canvas.edgeRaster().misses() - missesBefore;
    state.counters["sprites_made"] = canvas.flashSprites().rasterised() - spritesBefore;
    s.setPlaying(false);
    SpriteFills::enabled = true;
    state.SetLabel(std::string(flashing ? "flashes fading" : "no flash") + (sprites ? "" : ", fills without sprites"));
}
BENCHMARK(BM_FramePlaying)->Args({0, 1})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);

// For scale: the flashing frame without the synapse-flash layer, and without
// the nuclei (so with the robot flashes of the edges only).
void BM_FrameFlashingParts(benchmark::State& state) {
    CanvasScene& s = scene();
    InfiniteCanvas* canvas = s.view.canvas();
    const auto nuclei = s.controller->nuclei;
    if (state.range(0) == 0) canvas->setSynapseLayer({});
    if (state.range(0) == 1) s.controller->nuclei = std::vector<std::shared_ptr<CanvasView>>();
    s.setPlaying(true);
    do s.frame();
    while (canvas->edgeRaster().drawingInSlices());
    int round = 0;
    for (auto _ : state) {
        s.spike(round++);
        s.frame();
    }
    s.setPlaying(false);
    s.controller->nuclei = nuclei;
    canvas->setSynapseLayer([canvas](QPainter& painter, const QSizeF& box) {
        if (canvas->synapseRenderer()) canvas->synapseRenderer()->paint(painter, box);
    });
    state.SetLabel(state.range(0) == 0 ? "without the synapse-flash layer" : "without nuclei, so robot flashes only");
}
BENCHMARK(BM_FrameFlashingParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The frames after a structural edit, as the page makes one: the edit, then
// the wiring marked dirty. 0: nothing changed but the mark; 1: one edge
// between two user neurons added, then taken back; 2: one user neuron moved
// a few pixels, then back. The time is from the edit to the whole new edge
// picture; a large picture is drawn over several frames, each of which must
// stay inside the 16 ms tick (frame_worst_ms).
void BM_FrameAfterRewire(benchmark::State& state) {
    CanvasScene& s = scene();
    auto& c = s.f.c();
    // Two user neurons with no edge between them, away from the actuators.
    NodePtr from, to;
    for (std::size_t a = 2 + CanvasScene::kActuators; a < c.nodes.size() && !from; ++a)
        for (std::size_t b = a + 1; b < c.nodes.size(); ++b) {
            const bool linked = std::any_of(c.edges.begin(), c.edges.end(), [&](const EdgePtr& e) {
                return (e->from == c.nodes[a]->key && e->to == c.nodes[b]->key) ||
                       (e->from == c.nodes[b]->key && e->to == c.nodes[a]->key);
            });
            if (linked) continue;
            from = c.nodes[a];
            to = c.nodes[b];
            break;
        }
    const NodePtr moved = c.nodes[c.nodes.size() / 2];
    const QPointF home = moved->offset;
    EdgePtr added;
    int round = 0;
    s.frame();
    const InfiniteCanvas& canvas = *s.view.canvas();
    double worstMs = 0.0, firstWorstMs = 0.0, laterWorstMs = 0.0, totalMs = 0.0;
    double firstCpuMs = 0.0, laterCpuMs = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            if (added) {
                std::erase(c.edges, added);
                added.reset();
            } else {
                added = s.f.connect(from, to);
            }
        } else if (state.range(0) == 2) {
            moved->offset = home + QPointF(round % 2 == 0 ? 6.0 : 0.0, 0.0);
        }
        ++round;
        c.rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
        // Every frame until the edge picture is whole again.
        bool first = true;
        do {
            const double cpuStart = threadCpuMs();
            const auto start = std::chrono::steady_clock::now();
            s.frame();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double cpu = threadCpuMs() - cpuStart;
            (first ? firstCpuMs : laterCpuMs) = std::max(first ? firstCpuMs : laterCpuMs, cpu);
            worstMs = std::max(worstMs, ms);
            (first ? firstWorstMs : laterWorstMs) = std::max(first ? firstWorstMs : laterWorstMs, ms);
            first = false;
            totalMs += ms;
            ++frames;
        } while (canvas.edgeRaster().drawingInSlices());
    }
    state.counters["frames_per_edit"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["frame_mean_ms"] = totalMs / static_cast<double>(frames);
    state.counters["frame_worst_ms"] = worstMs;
    state.counters["first_frame_worst_ms"] = firstWorstMs;
    state.counters["later_frame_worst_ms"] = laterWorstMs;
    state.counters["first_frame_worst_cpu_ms"] = firstCpuMs;
    state.counters["later_frame_worst_cpu_ms"] = laterCpuMs;
    if (added) std::erase(c.edges, added);
    moved->offset = home;
    c.rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    s.frame();
    const char* labels[] = {"wiring marked dirty only", "an edge added or removed", "a neuron moved"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_FrameAfterRewire)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_NodeLayerOnly(benchmark::State& state) {
    CanvasScene& s = scene();
    InfiniteCanvas* canvas = s.view.canvas();
    canvas->setEdgeLayer({});
    for (auto _ : state) s.frame();
    canvas->setEdgeLayer([&s](QPainter& painter, const QSizeF& box, const CanvasLinkPreview& link) {
        InfiniteCanvasEdgeRenderer(s.f.c(), s.f.c().edges, link.linkEnd, link.sourceIsExcitatory, link.linkStartPoint)
            .build(painter, box);
    });
}
BENCHMARK(BM_NodeLayerOnly)->Unit(benchmark::kMillisecond);

// A clock that stands still, so a saved frame shows the same fades every time.
class StillClock final : public Clock {
public:
    std::int64_t nowMs() const override { return 1'000'000; }
};

// With LV_FRAME_PNG set, the bench first saves one playing frame to that file
// with every fade at a different point (nuclei, synapse ends and robot
// flashes), on a clock that stands still: frames of two builds compare pixel
// for pixel.
void saveFlashingFrame(const QString& path) {
    static const StillClock still;
    CanvasScene& s = scene();
    const Clock* clock = s.controller->wallClock;
    s.controller->wallClock = &still;
    s.setPlaying(true);
    auto& nuclei = *s.controller->nuclei;
    for (std::size_t k = 0; k < nuclei.size(); ++k)
        if (auto* nucleus = dynamic_cast<Nucleus*>(nuclei[k].get()))
            nucleus->lastSpikeMs = k % 3 == 0 ? 0 : still.nowMs() - static_cast<std::int64_t>((k * 37) % 800);
    auto& edges = s.controller->edges;
    for (std::size_t e = 0; e < edges.size(); e += 7) edges[e]->flashStamp = still.nowMs() - static_cast<std::int64_t>(e % 700);
    do s.frame();
    while (s.view.canvas()->edgeRaster().drawingInSlices());
    s.frame();
    s.image.save(path);
    for (const auto& edge : edges) edge->flashStamp = 0;
    for (const auto& view : nuclei)
        if (auto* nucleus = dynamic_cast<Nucleus*>(view.get())) nucleus->lastSpikeMs = 0;
    s.setPlaying(false);
    s.controller->wallClock = clock;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const QString png = qEnvironmentVariable("LV_FRAME_PNG"); !png.isEmpty()) saveFlashingFrame(png);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
