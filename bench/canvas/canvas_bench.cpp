// Hit-testing a point and one wiring pass on a full-size brain: 219 neurons
// (9 of them actuators) and 2,000 edges, laid out at random over the canvas.
#include <benchmark/benchmark.h>

#include <QPainterPathStroker>
#include <random>
#include <set>

#include "canvas/presentation/model/synthetic_wiring.h"
#include "tests/canvas/canvas_fixture.h"

using namespace lv;
using canvastest::CanvasFixture;
using canvastest::NeuronPlan;

namespace {

constexpr int kActuators = 9;

// Builds the brain and, when asked, the outlines the edge painter would cache.
std::unique_ptr<CanvasFixture> makeBrain(int neurons, int edges, bool drawEdges) {
    auto f = std::make_unique<CanvasFixture>();
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> x(0, 1200), y(0, 800);
    for (int i = 0; i < neurons; ++i) {
        NeuronPlan plan = NeuronPlan::at(QPointF(x(random), y(random)), 1000 + i);
        if (i < kActuators) plan.asOutput(4 + i);
        if (i % 5 == 0) plan.inhibitory();
        f->addNeuron(plan);
    }
    std::uniform_int_distribution<int> source(1 + kActuators, neurons), target(1, neurons);
    std::set<std::pair<int, int>> made;
    while (static_cast<int>(f->c().edges.size()) < edges) {
        const int s = source(random), t = target(random);
        if (s == t || !made.insert({s, t}).second) continue;
        f->connect(f->c().nodes[static_cast<std::size_t>(s)], f->c().nodes[static_cast<std::size_t>(t)]);
    }
    if (!drawEdges) return f;

    QPainterPathStroker stroker;
    stroker.setWidth(6);
    OrderedMap<NodeKey, std::vector<EdgePtr>> outgoing;
    for (const auto& e : f->c().edges) {
        const QPointF a = f->c().getNode(e->from)->center(), b = f->c().getNode(e->to)->center();
        QPainterPath axon(a);
        axon.cubicTo(a + (b - a) / 3 + QPointF(0, 25), a + 2 * (b - a) / 3 - QPointF(0, 25), b);
        f->c().edgeHitPaths.insert(e->connectionKey(), stroker.createStroke(axon));
        f->c().edgeCenterPaths.insert(e->connectionKey(), axon);
        outgoing[e->from].push_back(e);
    }
    for (const auto& [from, list] : outgoing) {
        const NodePtr s = f->c().getNode(from);
        for (std::size_t n = 0; n < list.size(); ++n) {
            const QPointF start = s->center() + QPointF(0, 8.0 * n);
            QPainterPath segment(start);
            segment.lineTo(start + QPointF(0, 8));
            const QString key = s->id() + "_trunk_" + QString::number(n);
            f->c().edgeHitPaths.insert(key, stroker.createStroke(segment));
            f->c().edgeCenterPaths.insert(key, segment);
        }
        f->c().trunkEdges.insert({s->id() + "_trunk", list});
    }
    return f;
}

// A press that misses every node and edge: the whole edge list is tested.
void BM_HitTestMiss(benchmark::State& state) {
    const int neurons = static_cast<int>(state.range(0));
    auto f = makeBrain(neurons, neurons * 2000 / 219, true);
    const QPointF emptySpot(-500, -500);
    for (auto _ : state) f->c().checkSelection(emptySpot);
    state.SetComplexityN(neurons);
}
BENCHMARK(BM_HitTestMiss)->Arg(55)->Arg(110)->Arg(219)->Arg(438)->Complexity()->Unit(benchmark::kMicrosecond);

// A press on a neuron.
void BM_HitTestNode(benchmark::State& state) {
    auto f = makeBrain(219, 2000, true);
    const QPointF onNode = f->c().nodes[150]->center();
    for (auto _ : state) f->c().checkSelection(onNode);
}
BENCHMARK(BM_HitTestNode)->Unit(benchmark::kMicrosecond);

// A touch press in the thick of the edges, where the centre-line fallback runs.
void BM_HitTestTouch(benchmark::State& state) {
    auto f = makeBrain(219, 2000, true);
    for (auto _ : state) f->c().checkSelection(QPointF(600, 400), false, PointerDeviceKind::touch);
}
BENCHMARK(BM_HitTestTouch)->Unit(benchmark::kMicrosecond);

// One wiring pass over every edge.
void BM_WiringSinglePass(benchmark::State& state) {
    auto f = makeBrain(219, 2000, false);
    SyntheticWiring wiring(f->c());
    for (auto _ : state) wiring.rewire(f->c().edges);
}
BENCHMARK(BM_WiringSinglePass)->Unit(benchmark::kMillisecond);

// For comparison: the same result reached with one full pass per edge.
void BM_WiringPassPerEdge(benchmark::State& state) {
    auto f = makeBrain(219, 2000, false);
    SyntheticWiring wiring(f->c());
    for (auto _ : state) {
        f->connections->clear();
        for (const auto& e : f->c().edges) wiring.addSyntheticConnection(e->from, e->to, e->connectionStrength);
    }
}
BENCHMARK(BM_WiringPassPerEdge)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
