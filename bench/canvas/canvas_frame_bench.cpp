// One offscreen frame of the whole design canvas for a full-size brain: 219
// drawn neurons (9 of them actuators) and 2,000 edges at 1200 x 800. Run side
// by side: the steady frame (nothing changed since the last one), the frame
// after a rewire (every synapse placed again, every outline rebuilt), and for
// scale the node layer alone and the edge layer alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <random>
#include <set>

#include "canvas/presentation/view/infinite_canvas.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "canvas/presentation/widgets/edge_renderer.h"
#include "tests/canvas/canvas_fixture.h"

using namespace lv;
using canvastest::CanvasFixture;
using canvastest::NeuronPlan;

namespace {

constexpr int kNeurons = 219;
constexpr int kEdges = 2000;
constexpr int kActuators = 9;

struct Scene {
    Scene() : view(std::shared_ptr<InfiniteCanvasController>(f.controller.get(), [](InfiniteCanvasController*) {}), {}, {}) {
        std::mt19937 random(2024);
        std::uniform_real_distribution<double> x(20, 1160), y(20, 760);
        f.addNode(QPointF(1199, 799), QSizeF(1, 1), InfiniteCanvasNode::Options().withValue(-2).movable(false));
        for (int i = 0; i < kNeurons; ++i) {
            NeuronPlan plan = NeuronPlan::at(QPointF(x(random), y(random)), 1000 + i);
            if (i < kActuators) plan.asOutput(4 + i);
            if (i % 5 == 0) plan.inhibitory();
            const NodePtr node = f.addNeuron(plan);
            if (!plan.output) node->child = std::make_shared<SyntheticNeuronPainter>(node->syntheticNeuron);
        }
        std::uniform_int_distribution<int> source(2 + kActuators, kNeurons + 1), target(2, kNeurons + 1);
        std::set<std::pair<int, int>> made;
        while (static_cast<int>(f.c().edges.size()) < kEdges) {
            const int s = source(random), t = target(random);
            if (s == t || !made.insert({s, t}).second) continue;
            f.connect(f.c().nodes[static_cast<std::size_t>(s)], f.c().nodes[static_cast<std::size_t>(t)]);
        }
        view.resize(1200, 800);
        frame();
        frame();
    }
    void frame() {
        QPainter painter(&image);
        view.render(&painter);
    }

    CanvasFixture f;
    InfiniteCanvas view;
    QImage image{1200, 800, QImage::Format_ARGB32_Premultiplied};
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_FrameSteady(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) s.frame();
}
BENCHMARK(BM_FrameSteady)->Unit(benchmark::kMillisecond);

void BM_FrameAfterRewire(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.f.c().connectionsDirty = true;
        s.frame();
    }
    s.frame();
}
BENCHMARK(BM_FrameAfterRewire)->Unit(benchmark::kMillisecond);

void BM_NodeLayerOnly(benchmark::State& state) {
    Scene& s = scene();
    s.view.setEdgeLayer({});
    for (auto _ : state) s.frame();
    s.view.setEdgeLayer([&s](QPainter& painter, const QSizeF& box, const CanvasLinkPreview& link) {
        InfiniteCanvasEdgeRenderer(s.f.c(), s.f.c().edges, link.linkEnd, link.sourceIsExcitatory, link.linkStartPoint)
            .build(painter, box);
    });
}
BENCHMARK(BM_NodeLayerOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
