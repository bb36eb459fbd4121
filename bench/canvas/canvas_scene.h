#pragma once

// A full-size brain on the design canvas view as the page shows it: 219
// drawn neurons (9 of them actuators) and 2,000 edges at 1200 x 800, over the
// real robot drawing, with a nucleus per neuron. Spikes are stamped with the
// controller's own wall clock, the one its painters compare with.

#include <QImage>
#include <QPainter>
#include <memory>
#include <random>
#include <set>

#include "app/features/canvas_view/design_canvas_view.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "tests/canvas/canvas_fixture.h"

namespace lvbench {

struct CanvasScene {
    static constexpr int kNeurons = 219;
    static constexpr int kEdges = 2000;
    static constexpr int kActuators = 9;
    // One neuron in this many spikes on every frame, so nearly every synapse is always fading.
    static constexpr int kSpikeShare = 8;

    explicit CanvasScene(bool withDrawing = true) {
        using lv::InfiniteCanvasNode;
        using lv::NodePtr;
        std::mt19937 random(2024);
        std::uniform_real_distribution<double> x(20, 1160), y(20, 760);
        f.addNode(QPointF(1199, 799), QSizeF(1, 1), InfiniteCanvasNode::Options{.allowMove = false, .value = -2});
        for (int i = 0; i < kNeurons; ++i) {
            canvastest::NeuronPlan plan = canvastest::NeuronPlan::at(QPointF(x(random), y(random)), 1000 + i);
            if (i < kActuators) plan.asOutput(4 + i);
            if (i % 5 == 0) plan.inhibitory();
            f.addNeuron(plan);
        }
        std::uniform_int_distribution<int> source(2 + kActuators, kNeurons + 1), target(2, kNeurons + 1);
        std::set<std::pair<int, int>> made;
        while (static_cast<int>(f.c().edges.size()) < kEdges) {
            const int s = source(random), t = target(random);
            if (s == t || !made.insert({s, t}).second) continue;
            f.connect(f.c().nodes[static_cast<std::size_t>(s)], f.c().nodes[static_cast<std::size_t>(t)]);
        }
        controller = std::shared_ptr<lv::InfiniteCanvasController>(f.controller.get(),
                                                                   [](lv::InfiniteCanvasController*) {});
        lv::buildNuclei(*controller, lv::NucleusListInputs{});

        lv::DesignCanvasView::Setup setup;
        setup.isInitialized = true;
        setup.controller = controller;
        setup.width = 1200;
        setup.height = 800;
        if (withDrawing) {
            setup.background = QStringLiteral("assets/bg/BrainDrawings/BrainFullBlack.svg");
            setup.activeComponent = QStringLiteral("assets/bg/BrainDrawings/No_image.svg");
        }
        view.resize(1200, 800);
        view.setUp(setup);
        frame();
        frame();
    }

    void frame() {
        QPainter painter(&image);
        view.render(&painter);
    }

    void setPlaying(bool playing) {
        controller->isPlaying = playing;
        controller->synapseShapesStale = true;
    }

    // As the tick does for the neurons whose spike flags it read: a share of
    // the neurons, a different one each round, and the robot flash of a few edges.
    void spike(int round) {
        const std::int64_t now = controller->wallClock->nowMs();
        auto& nuclei = *controller->nuclei;
        for (std::size_t k = 0; k < nuclei.size(); ++k)
            if ((static_cast<int>(k) + round) % kSpikeShare == 0)
                if (auto* nucleus = dynamic_cast<lv::Nucleus*>(nuclei[k].get())) nucleus->lastSpikeMs = now;
        auto& edges = controller->edges;
        for (std::size_t e = static_cast<std::size_t>(round) % 50; e < edges.size(); e += 50) edges[e]->flashStamp = now;
    }

    canvastest::CanvasFixture f;
    std::shared_ptr<lv::InfiniteCanvasController> controller;
    lv::DesignCanvasView view;
    QImage image{1200, 800, QImage::Format_ARGB32_Premultiplied};
};

}  // namespace lvbench
