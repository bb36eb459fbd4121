// Pictures of the edge layer for a person to look at (LV_SCREENSHOT_DIR), with
// the checks that keep them honest.
#include <gtest/gtest.h>

#include <cmath>

#include "edge_scene_fixture.h"
#include "tests/support/screenshot.h"

using namespace lv;
using canvastest::EdgeSceneFixture;

namespace {

// Gives both picture tests access to the scene's nodes and chosen edges by role.
struct SmallBrain {
    NodePtr distance, eye, mic, speaker, motor, led, a, b, c, d;
    EdgePtr trunkToB, labelled, ledEdge, inhibitory;
};

// Wires sensors into neurons and neurons into actuators. A gets three outgoing edges so it is
// drawn as a trunk, and b is built with the false flag that the flash test relies on for B's
// inhibitory synapse.
SmallBrain buildSmallBrain(EdgeSceneFixture& f) {
    SmallBrain s;
    s.distance = f.sensor({60, 80}, 0);
    s.eye = f.sensor({60, 260}, 1);
    s.mic = f.sensor({60, 440}, 3);
    s.speaker = f.actuator({700, 80}, 4);
    s.motor = f.actuator({700, 300}, 5);
    s.led = f.actuator({700, 480}, 10);
    s.a = f.neuron({280, 120}, 11);
    s.b = f.neuron({300, 380}, 12, false);
    s.c = f.neuron({480, 220}, 13);
    s.d = f.neuron({500, 460}, 14);

    f.connect(s.distance, s.a);
    f.connect(s.eye, s.b);
    f.connect(s.mic, s.b);
    // The third argument sets the connection strength, so the edges out of A have different
    // widths.
    s.trunkToB = f.connect(s.a, s.b, 100);
    f.connect(s.a, s.c, 25);
    f.connect(s.a, s.d, 50);
    s.inhibitory = f.connect(s.b, s.c, 40);
    f.connect(s.c, s.speaker);
    f.connect(s.c, s.motor, 60);
    s.ledEdge = f.connect(s.d, s.led, 30);
    s.ledEdge->isLedEdge = true;
    s.ledEdge->color = QColor(Qt::red);
    // edges[4] is the a→c edge made by the fifth connect call, and its label "25" matches its
    // strength.
    s.labelled = f.c().edges[4];
    s.labelled->label = QStringLiteral("25");

    // Two target labels with no icons, so the eye's map value 0 refers to the first label.
    f.c().setVisualTargetContract({}, {QStringLiteral("Green ball"), QStringLiteral("Red")});
    f.setMap(&InfiniteCanvasController::setMapDistanceNeuron, s.distance, s.a, 1);
    f.setMap(&InfiniteCanvasController::setMapSensoryNeuron, s.eye, s.b, 0);
    // The microphone map takes a text value built around "_@_" rather than a number.
    f.setMap(&InfiniteCanvasController::setMapMicrophoneLimitNeuron, s.mic, s.b, QStringLiteral("7_@_9"));
    f.setMap(&InfiniteCanvasController::setMapSpeakerNeuron, s.c, s.speaker, 35.0);
    return s;
}

TEST(EdgePictures, ASmallBrainWithEveryKindOfEdgeATrunkAndTheLinkPreview) {
    EdgeSceneFixture f;
    const SmallBrain s = buildSmallBrain(f);
    InfiniteCanvasEdgeRenderer::showEdgeLabels = true;
    f.c().isEdgeSelected = true;
    f.c().selectedEdge = s.inhibitory;
    f.c().linkStart = s.d->key;
    f.c().setLinkEnd(QPointF(620, 560));

    f.render();  // the first paint wires and aims every axon
    const QImage image = f.render();
    lvtest::saveScreenshot(f.view, QStringLiteral("edge_layer_design"));

    // Every edge got a hit outline (a trunk's branches too), the trunk of A its two segments.
    for (const auto& edge : f.c().edges)
        EXPECT_TRUE(f.c().edgeHitPaths.contains(edge->connectionKey())) << edge->connectionKey().toStdString();
    // A has three outgoing edges, so its trunk has two segments, trunk_0 and trunk_1, and no
    // third.
    EXPECT_TRUE(f.c().edgeHitPaths.contains(s.a->id() + "_trunk_0"));
    EXPECT_TRUE(f.c().edgeHitPaths.contains(s.a->id() + "_trunk_1"));
    EXPECT_FALSE(f.c().edgeHitPaths.contains(s.a->id() + "_trunk_2"));
    // The link preview's wide line is in the highlight colour beside its black centre.
    const QPointF from = s.d->center(), to(620, 560);
    // This is a unit vector from d's centre toward the pointer; the sampled pixel lies 50 along
    // the preview line and 3 to one side of it, off its centre.
    const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QColor beside = image.pixelColor((from + 50 * along + 3 * QPointF(-along.y(), along.x())).toPoint());
    EXPECT_GT(beside.red(), 200);
    EXPECT_LT(beside.blue(), 140);
}

TEST(EdgePictures, APlayingBrainFlashesTheSynapsesOfASpikingNeuron) {
    EdgeSceneFixture f;
    const SmallBrain s = buildSmallBrain(f);
    auto nuclei = f.makeNuclei();
    f.render();
    f.c().isPlaying = true;
    // A spiked 100 ms and B 50 ms before the fixture's now, both well inside the 750 ms fade.
    nuclei[static_cast<std::size_t>(f.edgeIndex(s.a))]->lastSpikeMs = EdgeSceneFixture::kNow - 100;
    nuclei[static_cast<std::size_t>(f.edgeIndex(s.b))]->lastSpikeMs = EdgeSceneFixture::kNow - 50;
    const QImage image = f.render();
    lvtest::saveScreenshot(f.view, QStringLiteral("edge_layer_flash"));

    // Excitatory ends of A glow green, the inhibitory one of B red.
    int green = 0, red = 0;
    for (const SynapseShape& shape : f.c().synapseShapes) {
        // Samples each synapse's interior: the triangle's bounding-box centre for a triangle,
        // otherwise the circle's centre.
        const QPointF at = shape.triPath ? shape.triPath->boundingRect().center() : *shape.circleCenter;
        const QColor colour = image.pixelColor(at.toPoint());
        if (shape.neuronIndex == f.edgeIndex(s.a) && colour.green() > 200 && colour.red() < 150) ++green;
        if (shape.neuronIndex == f.edgeIndex(s.b) && !shape.isExcitatory && colour.red() > 200 && colour.blue() < 150) ++red;
    }
    // A's three synapses, at b, c and d, are excitatory; B's only outgoing edge, to c, is the
    // single inhibitory one.
    EXPECT_EQ(green, 3);
    EXPECT_EQ(red, 1);
}

}  // namespace
