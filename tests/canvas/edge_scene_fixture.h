#pragma once

#include <QImage>
#include <QPainter>

#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "canvas/presentation/widgets/edge_renderer.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "canvas_view_fixture.h"
#include "tests/support/fake_clock.h"

namespace canvastest {

// A small brain on a real canvas view: the fixed sensors and actuators it
// needs and three neurons, each node showing its drawn neuron, with every
// kind of edge the edge layer draws. Time is a fake wall clock.
class EdgeSceneFixture : public ViewFixture {
public:
    static constexpr std::int64_t kNow = 1'700'000'000'000;

    EdgeSceneFixture() {
        clock.advance(kNow);
        controller->wallClock = &clock;
        InfiniteCanvasEdgeRenderer::showEdgeLabels = false;
        // A marker in the far corner keeps the scene box as large as the view
        // without covering the canvas for hit tests.
        addNode(QPointF(799, 599), QSizeF(1, 1), InfiniteCanvasNode::Options{.allowMove = false, .value = -2});
    }
    ~EdgeSceneFixture() { InfiniteCanvasEdgeRenderer::showEdgeLabels = false; }

    NodePtr neuron(QPointF at, std::uint64_t seed, bool excitatory = true, std::optional<QString> label = {}) {
        NeuronPlan plan = NeuronPlan::at(at, seed);
        if (!excitatory) plan.inhibitory();
        plan.label = std::move(label);
        return show(addNeuron(plan));
    }
    NodePtr sensor(QPointF at, int value, std::optional<QString> label = {}) {
        NeuronPlan plan = NeuronPlan::at(at, 50 + static_cast<std::uint64_t>(value));
        plan.value = value;
        plan.isSensory = 1;
        plan.label = std::move(label);
        return show(addNeuron(plan));
    }
    NodePtr actuator(QPointF at, int value) {
        NeuronPlan plan = NeuronPlan::at(at, 80 + static_cast<std::uint64_t>(value));
        plan.asOutput(value);
        return addNeuron(plan);  // actuators draw their dendrites through the edge layer
    }
    NodePtr show(const NodePtr& node) {
        node->child = std::make_shared<SyntheticNeuronPainter>(node->syntheticNeuron);
        return node;
    }
    void setMap(void (InfiniteCanvasController::*setter)(CanvasValueMapPtr), const NodePtr& from, const NodePtr& to,
                QVariant value) {
        auto map = std::make_shared<CanvasValueMap>();
        (*map)[connectionKey(from->key, to->key)] = std::move(value);
        (controller.get()->*setter)(map);
    }
    // Nuclei for every drawn neuron, as the nucleus layer makes them.
    std::vector<std::shared_ptr<Nucleus>> makeNuclei() {
        std::vector<std::shared_ptr<Nucleus>> made;
        controller->nuclei.emplace();
        for (std::size_t i = 0; i < neurons->size(); ++i) {
            made.push_back(std::make_shared<Nucleus>());
            controller->nuclei->push_back(made.back());
        }
        return made;
    }
    QImage render() { return view.grab().toImage(); }
    // Paints the edge layer alone onto a white picture of the view's size.
    QImage paintEdgeLayer(std::optional<QPointF> linkEnd = {}, std::optional<QPointF> linkStart = {},
                          bool fromExcitatory = true) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        InfiniteCanvasEdgeRenderer(*controller, controller->edges, linkEnd, fromExcitatory, linkStart)
            .build(painter, QSizeF(view.size()));
        return image;
    }
    int edgeIndex(const NodePtr& node) const { return controller->syntheticNeuronIndexForId(node->id()); }

    lvtest::FakeClock clock;
};

}  // namespace canvastest
