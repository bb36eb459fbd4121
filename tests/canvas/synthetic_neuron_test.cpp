#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas_fixture.h"
#include "canvas/domain/model/unset_field_error.h"
#include "canvas/presentation/view/inline_painter.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "tests/support/log_capture.h"

#include <QImage>
#include <QPainter>

using namespace lv;
using canvastest::CanvasFixture;
using canvastest::NeuronPlan;
using canvastest::ScriptedRandom;

namespace {

NodePtr makeNode(QPointF offset = QPointF(0, 0), std::optional<int> value = std::nullopt,
                 std::optional<QString> label = std::nullopt) {
    return std::make_shared<InfiniteCanvasNode>(nullptr, NodeKey::create(), offset, QSizeF(20, 20),
                                                InfiniteCanvasNode::Options().withLabel(label).withValue(value));
}

// A drawn neuron with its template, shown by its node.
SyntheticNeuronPtr makeNeuron(const NodePtr& node, SyntheticNeuron::RandomSource random, bool output = false) {
    auto pair = createSyntheticNeuron(node, output, std::move(random));
    node->syntheticNeuron = pair.drawn;
    return pair.drawn;
}

}  // namespace

TEST(SyntheticNeuronSetUp, RandomDrawsComeInTheirFixedOrder) {
    struct Case {
        const char* name;
        std::vector<double> draws;
        std::vector<double> angles;
        std::vector<bool> forks;
    };
    const Case cases[] = {
        {"five dendrites, the sixth attempt overshoots",
         {0.5, 0.3, 0.25, 0.9, 0.5, 0.1, 0.0, 0.6, 0.99, 0.2, 0.5, /*nucleus*/ 0.5, 0.5, 0.6, 0.25, /*variations*/ 0.5, 0.25},
         {35, 100, 175, 230, 324.6},
         {true, false, true, false, true}},
        {"first at 0 leaves room for four",
         {0.0, 0.9, 0.99, 0.0, 0.99, 0.0, 0.99, 0.39, 0.99, 0.99, /*nucleus*/ 0.5, 0.5, 0.6, 0.25, /*variations*/ 0.5, 0.25},
         {0, 94.6, 189.2, 283.8},
         {false, true, true, true}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ScriptedRandom random(tc.draws);
        const NodePtr node = makeNode(QPointF(40, 60));
        const auto neuron = makeNeuron(node, random);
        EXPECT_EQ(random.drawn(), tc.draws.size());
        ASSERT_EQ(neuron->dendrites.size(), tc.angles.size());
        for (std::size_t i = 0; i < tc.angles.size(); ++i) {
            EXPECT_NEAR(neuron->dendrites[i].angle, tc.angles[i], 1e-9) << i;
            EXPECT_EQ(neuron->dendrites[i].hasSecondLevel, tc.forks[i]) << i;
        }
        const Neuron& g = neuron->newNeuron();
        EXPECT_DOUBLE_EQ(g.xNucleus, 10.0);
        EXPECT_DOUBLE_EQ(g.yNucleus, 11.0);
        EXPECT_DOUBLE_EQ(g.widthNucleus, 5.0);
        EXPECT_DOUBLE_EQ(g.heightNucleus, 10.0 / 1.4 + 0.25);
        EXPECT_DOUBLE_EQ(neuron->randomVariation1(), 1.0);
        EXPECT_DOUBLE_EQ(neuron->randomVariation2(), 0.95);
        EXPECT_EQ(g.x, 50.0);
        EXPECT_EQ(g.y, 70.0);
        EXPECT_EQ(g.radius, 10.0);
        EXPECT_EQ(g.axonAngle, -1.0);
        EXPECT_EQ(g.axonDendriteIndex, -1);
    }
}

TEST(SyntheticNeuronSetUp, EveryShapeKeepsItsInvariants) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const NodePtr node = makeNode();
        const auto neuron = makeNeuron(node, SyntheticNeuron::seededRandom(seed));
        const auto& d = neuron->dendrites;
        ASSERT_GE(d.size(), 4u) << seed;
        ASSERT_LE(d.size(), 6u) << seed;
        EXPECT_LT(d.front().angle, 70.0);
        for (std::size_t i = 1; i < d.size(); ++i) {
            EXPECT_GE(d[i].angle - d[i - 1].angle, 55.0);
            EXPECT_LT(d[i].angle - d[i - 1].angle, 95.0);
        }
        EXPECT_LT(d.back().angle, 290.0 + d.front().angle);
        EXPECT_GE(neuron->randomVariation1(), 0.95);
        EXPECT_LT(neuron->randomVariation1(), 1.05);
        EXPECT_GE(neuron->randomVariation2(), 0.9);
        EXPECT_LT(neuron->randomVariation2(), 1.1);
        EXPECT_EQ(neuron->rawSyntheticNeuron()->randomVariation1(), neuron->randomVariation1());
        EXPECT_EQ(neuron->rawSyntheticNeuron()->randomVariation2(), neuron->randomVariation2());
        EXPECT_EQ(neuron->rawSyntheticNeuron()->dendrites.size(), d.size());
    }
}

TEST(SyntheticNeuronSetUp, ActuatorsGetOneFixedDendrite) {
    struct Case {
        std::optional<int> value;
        std::optional<QString> label;
        double angle;
        int mirror;
    };
    const Case cases[] = {
        {4, std::nullopt, 100, -1}, {5, std::nullopt, 25, 1},   {6, std::nullopt, 153, -1},
        {7, std::nullopt, 0, -1},   {8, std::nullopt, 190, 1},  {9, std::nullopt, 270, 1},
        {12, std::nullopt, 270, 1}, {40, QStringLiteral("Red LED"), 270, 1},
        {40, QStringLiteral("Lights"), 270, 1}, {40, QStringLiteral("Speaker"), 100, 1},
        {40, QStringLiteral("Motor"), 180, 1},  {std::nullopt, std::nullopt, 180, 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "value " << tc.value.value_or(-999));
        ScriptedRandom random({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});  // nucleus and variations only
        const NodePtr node = makeNode(QPointF(), tc.value, tc.label);
        const auto neuron = makeNeuron(node, random, true);
        EXPECT_EQ(random.drawn(), 6u);
        ASSERT_EQ(neuron->dendrites.size(), 1u);
        EXPECT_EQ(neuron->dendrites[0].angle, tc.angle);
        EXPECT_TRUE(neuron->dendrites[0].hasSecondLevel);
        EXPECT_EQ(neuron->mirrorSign(), tc.mirror);
        EXPECT_EQ(neuron->newNeuron().radius, 12.5);
    }
}

TEST(SyntheticNeuronGeometry, ActuatorPointsAtKnownInputs) {
    // Left motor backward: angle 0, mirrored, radius 12.5, no random stretch.
    const NodePtr node = makeNode(QPointF(300, 200), 7);
    const auto neuron = makeNeuron(node, SyntheticNeuron::seededRandom(3), true);
    neuron->recalculate();
    const Dendrite& d = neuron->dendrites[0];
    EXPECT_NEAR(d.xFirstLevel, 33.23872604512786, 1e-9);
    EXPECT_NEAR(d.yFirstLevel, 10.0, 1e-9);
    EXPECT_NEAR(d.xTriangleFirstLevel, (10 + 14.625 * std::cos(6 * std::numbers::pi / 180) + 33.23872604512786) / 2, 1e-9);
    EXPECT_NEAR(d.yTriangleFirstLevel, 10.0, 1e-9);
    EXPECT_NEAR(d.xSecondLevel, 37.31289421251623, 1e-9);
    EXPECT_NEAR(d.ySecondLevel, 23.987297062711484, 1e-9);
    EXPECT_EQ(neuron->newNeuron().x, 310.0);
    EXPECT_EQ(neuron->newNeuron().y, 210.0);
    // The first- and second-level points also land in the template, by position.
    const Dendrite& t = neuron->rawSyntheticNeuron()->dendrites[0];
    EXPECT_EQ(t.xFirstLevel, d.xFirstLevel);
    EXPECT_EQ(t.ySecondLevel, d.ySecondLevel);
    EXPECT_EQ(t.xTriangleSecondLevel, 0.0);  // the second-level triangle stays with the drawn neuron
}

TEST(SyntheticNeuronGeometry, TheAxonTurnRotatesEveryDendrite) {
    ScriptedRandom random({0.5, 0.3, 0.25, 0.9, 0.5, 0.1, 0.0, 0.6, 0.99, 0.2, 0.5, 0.5, 0.5, 0.6, 0.25, 0.5, 0.25});
    const NodePtr node = makeNode();
    const auto neuron = makeNeuron(node, random);
    neuron->recalculate();
    EXPECT_NEAR(neuron->dendrites[0].xFirstLevel, 24.786573258602303, 1e-9);
    EXPECT_NEAR(neuron->dendrites[0].yFirstLevel, 20.484661191182752, 1e-9);

    struct Case {
        double axonAngle, initialAxonAngle;
        double x, y;
    };
    for (const Case tc : {Case{40, 10, 17.563217481277867, 26.47326957093823},
                          Case{40, -1, 24.786573258602303, 20.484661191182752},
                          Case{-1, 10, 24.786573258602303, 20.484661191182752}}) {
        neuron->newNeuron().axonAngle = tc.axonAngle;
        neuron->newNeuron().initialAxonAngle = tc.initialAxonAngle;
        neuron->recalculate();
        EXPECT_NEAR(neuron->dendrites[0].xFirstLevel, tc.x, 1e-9);
        EXPECT_NEAR(neuron->dendrites[0].yFirstLevel, tc.y, 1e-9);
    }
}

TEST(SyntheticNeuronGeometry, AMirroredActuatorIsTheExactMirrorImage) {
    // Both point their dendrite at 100 degrees; only the speaker node (value 4) mirrors.
    const NodePtr speaker = makeNode(QPointF(), 4), labelled = makeNode(QPointF(), 40, QStringLiteral("speaker"));
    const auto mirrored = makeNeuron(speaker, SyntheticNeuron::seededRandom(1), true);
    const auto plain = makeNeuron(labelled, SyntheticNeuron::seededRandom(1), true);
    NeuronDrawing a, b;
    mirrored->recalculate(&a);
    plain->recalculate(&b);
    ASSERT_EQ(a.size(), 4u);  // two dendrite halves and two second-level halves, no soma, no nucleus
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].path.elementCount(), b[i].path.elementCount());
        for (int e = 0; e < a[i].path.elementCount(); ++e) {
            EXPECT_NEAR(a[i].path.elementAt(e).x, b[i].path.elementAt(e).x, 1e-9);
            EXPECT_NEAR(a[i].path.elementAt(e).y, 20.0 - b[i].path.elementAt(e).y, 1e-9);  // reflected about y = 10
        }
    }
}

TEST(SyntheticNeuronGeometry, WhatACanvasReceives) {
    struct Case {
        const char* name;
        bool output;
        int isExcitatory;
        std::vector<QColor> leadingColours;  // soma and nucleus, in paint order
    };
    const Case cases[] = {
        {"excitatory", false, 1, {Qt::black, Qt::white}},
        {"inhibitory", false, 0, {Qt::white, Qt::black, Qt::black}},
        {"actuator", true, 1, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const NodePtr node = makeNode(QPointF(), tc.output ? std::optional<int>(5) : std::nullopt);
        node->isExcitatory = tc.isExcitatory;
        const auto neuron = makeNeuron(node, SyntheticNeuron::seededRandom(11), tc.output);
        NeuronDrawing drawing;
        neuron->recalculate(&drawing);
        int forks = 0;
        for (const auto& d : neuron->dendrites) forks += d.hasSecondLevel;
        const std::size_t shapes = 2 * neuron->dendrites.size() + 2 * forks;
        ASSERT_EQ(drawing.size(), tc.leadingColours.size() + shapes);
        for (std::size_t i = 0; i < tc.leadingColours.size(); ++i) EXPECT_EQ(drawing[i].paint.color, tc.leadingColours[i]) << i;
        if (tc.isExcitatory == 0) {
            EXPECT_EQ(drawing[1].paint.style, CanvasPaint::Style::stroke);
        }
        for (std::size_t i = tc.leadingColours.size(); i < drawing.size(); ++i) EXPECT_EQ(drawing[i].paint, neuron->blackFill);
    }
}

TEST(SyntheticNeuronGeometry, AnUnforkedDendriteKeepsItsSecondLevelFields) {
    const NodePtr node = makeNode();
    const auto neuron = makeNeuron(node, SyntheticNeuron::seededRandom(5));
    Dendrite& d = neuron->dendrites[0];
    d.hasSecondLevel = false;
    d.xSecondLevel = 123;
    d.xTriangleSecondLevel = 456;
    neuron->recalculate();
    EXPECT_EQ(d.xSecondLevel, 123);
    EXPECT_EQ(d.xTriangleSecondLevel, 456);
    // Without a fork the triangle point sits three quarters of the way towards K.
    const double g = d.angle;
    const QPointF c(10, 10);
    const auto u = [](double a) { return QPointF(std::cos(a * std::numbers::pi / 180), std::sin(a * std::numbers::pi / 180)); };
    const QPointF k = (c + 11.7 * u(g + 6) + c + 11.7 * u(g - 6)) / 2;
    EXPECT_NEAR(d.xTriangleFirstLevel, 0.75 * k.x() + 0.25 * d.xFirstLevel, 1e-9);
    EXPECT_NEAR(d.yTriangleFirstLevel, 0.75 * k.y() + 0.25 * d.yFirstLevel, 1e-9);
}

TEST(SyntheticNeuronFailures, UnsetFieldsFailLoudlyButNeverTheSignatureOrThePainter) {
    SyntheticNeuron lonely(10);
    EXPECT_THROW(lonely.setupDrawingNeuron(), UnsetFieldError);
    EXPECT_THROW(lonely.recalculate(), UnsetFieldError);
    EXPECT_THROW(lonely.randomVariation1(), UnsetFieldError);
    EXPECT_NO_THROW(lonely.paintSignature());

    const NodePtr node = makeNode();
    auto orphan = std::make_shared<SyntheticNeuron>(10);
    orphan->setNode(node);
    orphan->setupDrawingNeuron();  // but no template
    EXPECT_THROW(orphan->recalculate(), UnsetFieldError);

    lvtest::LogCapture log;
    SyntheticNeuronPainter painter(orphan);
    QImage image(20, 20, QImage::Format_ARGB32);
    QPainter p(&image);
    EXPECT_NO_THROW(painter.paint(p, QSizeF(20, 20)));
    EXPECT_NO_THROW(painter.paint(p, QSizeF(20, 20)));
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(painter.needsRepaint());
}

TEST(PaintSignature, ChangesWithEverythingDrawnAndOnlyThen) {
    const NodePtr node = makeNode(QPointF(50, 50));
    const auto a = makeNeuron(node, SyntheticNeuron::seededRandom(9));
    const auto b = makeNeuron(node, SyntheticNeuron::seededRandom(9));
    b->neuronIdx = a->neuronIdx;
    a->recalculate();
    b->recalculate();
    EXPECT_FALSE(a->shouldRepaint(*b));

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"node moved a little", [&] { node->offset += QPointF(0.001, 0); }},
        {"synapse added", [&] { a->dendrites[1].sinapseFirstLevel.push_back({3, 25}); }},
        {"synapse weight", [&] { a->dendrites[1].sinapseFirstLevel.back().weight = 26; }},
        {"axon turned", [&] { a->newNeuron().axonAngle = 30; }},
        {"label", [&] { node->label = QStringLiteral("Quiet"); }},
        {"inhibitory", [&] { node->isExcitatory = 0; }},
        {"variation", [&] { a->setRandomVariation2(1.0); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto before = a->paintSignature();
        tc.change();
        EXPECT_NE(a->paintSignature(), before);
    }
    EXPECT_TRUE(a->shouldRepaint(*b));
}

TEST(InlinePainter, RepaintsOnPaintOrCallbackChange) {
    using Callback = InlinePainter::Callback;
    const auto callback = std::make_shared<const Callback>([](CanvasPaint&, QPainter&, const QRectF&) {});
    const auto sameLooking = std::make_shared<const Callback>([](CanvasPaint&, QPainter&, const QRectF&) {});
    const CanvasPaint base = CanvasPaint::outline(Qt::black, 2);
    struct Case {
        const char* name;
        CanvasPaint paint;
        std::shared_ptr<const Callback> callback;
        bool repaint;
    };
    CanvasPaint aliased = base;
    aliased.antiAlias = false;
    const Case cases[] = {
        {"identical", base, callback, false},
        {"anti-aliasing alone", aliased, callback, false},
        {"colour", CanvasPaint::outline(Qt::red, 2), callback, true},
        {"style", CanvasPaint::filled(Qt::black, 2), callback, true},
        {"width", CanvasPaint::outline(Qt::black, 3), callback, true},
        {"new callback", base, sameLooking, true},
    };
    const InlinePainter old(base, callback);
    for (const auto& tc : cases) EXPECT_EQ(InlinePainter(tc.paint, tc.callback).shouldRepaint(old), tc.repaint) << tc.name;
}

TEST(NeuronIndex, MapsKeyTextsToTheFirstDrawnPosition) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(50, 0), 2);
    f.neurons->push_back(f.neurons->front());  // a duplicate later in the list
    f.c()._rebuildSyntheticNeuronIndex();
    EXPECT_EQ(f.c().syntheticNeuronIndexForId(a->id()), 0);
    EXPECT_EQ(f.c().syntheticNeuronIndexForId(b->id()), 1);
    EXPECT_EQ(f.c().syntheticNeuronIndexForId(QStringLiteral("[#zzzzz]")), -1);
    f.c().connectionsDirty = false;
    f.c().rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    EXPECT_TRUE(f.c().connectionsDirty);
}
