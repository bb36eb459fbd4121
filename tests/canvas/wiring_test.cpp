#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "canvas_fixture.h"
#include "canvas/domain/model/neuron_math.h"
#include "canvas/presentation/model/synthetic_wiring.h"
#include "tests/support/log_capture.h"

using namespace lv;
using canvastest::CanvasFixture;
using canvastest::NeuronPlan;

namespace {

// Unit stretch so slot positions depend on angles alone.
void unstretch(const NodePtr& node) {
    auto& n = CanvasFixture::neuronOf(node);
    for (auto* target : {&n, n.rawSyntheticNeuron().get()}) {
        target->setRandomVariation1(1.0);
        target->setRandomVariation2(1.0);
    }
}

NodePtr shapedNeuron(CanvasFixture& f, QPointF offset, const std::vector<std::pair<double, bool>>& dendrites,
                     std::uint64_t seed = 1) {
    const NodePtr node = f.addNeuron(offset, seed);
    CanvasFixture::shapeDendrites(node, dendrites);
    unstretch(node);
    return node;
}

// Where the target sits so that the source's hillock lies in a given direction.
QPointF offsetInDirection(QPointF sourceOffset, double degrees, double distance = 100) {
    return sourceOffset + QPointF(10, 10) + distance * QPointF(cosDeg(degrees), sinDeg(degrees));
}

std::vector<double> angles(const SyntheticNeuron& n) {
    std::vector<double> result;
    for (const auto& d : n.dendrites) result.push_back(d.angle);
    return result;
}

double slotDistance(const SyntheticNeuron& source, const SyntheticNeuron& target, const Dendrite& d, bool firstLevel) {
    const Neuron& s = source.newNeuron();
    const Neuron& t = target.newNeuron();
    return firstLevel ? euclideanDistance(s.axonHillockX, s.axonHillockY, t.x + d.xFirstLevel, t.y + d.yFirstLevel)
                      : euclideanDistance(s.axonHillockX, s.axonHillockY, t.x + d.xSecondLevel, t.y + d.ySecondLevel);
}

// Everything the wiring decides and the painters draw, one line per neuron.
// Template coordinates, and the second-level coordinates of dendrites
// without a second level, are scratch values that every pass rewrites
// before anything reads them, so they are left out.
std::vector<std::string> wiredState(const CanvasFixture& f, bool withWeights = true) {
    std::vector<std::string> lines;
    for (const auto& n : *f.neurons) {
        std::ostringstream out;
        out.precision(17);
        const Neuron& g = n->newNeuron();
        out << "hillock " << g.axonHillockX << ',' << g.axonHillockY << " axon " << g.axonAngle << '/'
            << g.initialAxonAngle << " index " << g.axonDendriteIndex << " start " << g.axonStartX << ','
            << g.axonStartY << " at " << g.x << ',' << g.y;
        for (const Dendrite& d : n->dendrites) {
            out << " | " << d.angle << (d.hasSecondLevel ? "F" : "-") << ' ' << d.xFirstLevel << ',' << d.yFirstLevel
                << ' ' << d.xTriangleFirstLevel << ',' << d.yTriangleFirstLevel;
            if (d.hasSecondLevel)
                out << ' ' << d.xSecondLevel << ',' << d.ySecondLevel << ' ' << d.xTriangleSecondLevel << ','
                    << d.yTriangleSecondLevel;
            for (const auto* list : {&d.sinapseFirstLevel, &d.sinapseSecondLevel}) {
                out << " [";
                for (const Sinapse& s : *list) {
                    out << s.sourceIndex;
                    if (withWeights) out << ':' << s.weight;
                    out << ' ';
                }
                out << ']';
            }
        }
        out << " || template";
        for (const Dendrite& d : n->rawSyntheticNeuron()->dendrites) out << ' ' << d.angle << (d.hasSecondLevel ? "F" : "-");
        lines.push_back(out.str());
    }
    for (const auto& c : *f.connections)
        lines.push_back("connection " + std::to_string(f.controller->nodes.indexOf(c.from)) + "->" +
                        std::to_string(f.controller->nodes.indexOf(c.to)) + (withWeights ? " " + std::to_string(c.weight) : ""));
    return lines;
}

void expectSameState(const CanvasFixture& a, const CanvasFixture& b) {
    const auto left = wiredState(a), right = wiredState(b);
    ASSERT_EQ(left.size(), right.size());
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], right[i]) << "line " << i;
}

// The edge layer's way: empty everything, then one full pass per edge.
void wireEdgeByEdge(CanvasFixture& f) {
    SyntheticWiring wiring(f.c());
    f.connections->clear();
    for (const auto& n : *f.neurons)
        for (Dendrite& d : n->dendrites) {
            d.sinapseFirstLevel.clear();
            d.sinapseSecondLevel.clear();
        }
    for (const auto& e : f.c().edges) wiring.addSyntheticConnection(e->from, e->to, e->connectionStrength);
}

}  // namespace

TEST(Wiring, ANeuronWithoutOutgoingConnectionsKeepsItsDendrites) {
    CanvasFixture f;
    const NodePtr a = shapedNeuron(f, QPointF(0, 0), {{10, true}, {100, false}, {200, false}, {300, true}}, 1);
    const NodePtr b = shapedNeuron(f, QPointF(200, 0), {{0, false}, {90, false}, {180, false}, {270, false}}, 2);
    f.connect(a, b);
    SyntheticWiring(f.c()).rewire(f.c().edges);
    const SyntheticNeuron& target = CanvasFixture::neuronOf(b);
    EXPECT_EQ(target.dendrites.size(), 4u);
    EXPECT_EQ(target.newNeuron().axonHillockX, target.newNeuron().x);
    EXPECT_EQ(target.newNeuron().axonHillockY, target.newNeuron().y);
    EXPECT_EQ(target.newNeuron().axonAngle, -1.0);
    EXPECT_EQ(CanvasFixture::neuronOf(a).dendrites.size(), 3u);
}

TEST(Wiring, TheAxonReplacesTheDendriteNearestTheHillockDirection) {
    struct Case {
        const char* name;
        double direction;
        std::vector<double> dendrites;
        std::size_t removed;
    };
    const Case cases[] = {
        {"350 against a dendrite at 10: 20 away", 350, {10, 100, 200, 300}, 0},
        {"10 against a dendrite at 350: 340 away", 10, {200, 350}, 0},
        {"a tie keeps the earlier dendrite", 90, {80, 100, 200, 300}, 0},
        {"plainly nearest", 185, {10, 100, 200, 300}, 2},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CanvasFixture f;
        std::vector<std::pair<double, bool>> shape;
        for (double angle : tc.dendrites) shape.emplace_back(angle, false);
        const NodePtr source = shapedNeuron(f, QPointF(0, 0), shape, 1);
        const NodePtr target = shapedNeuron(f, offsetInDirection(QPointF(0, 0), tc.direction), {{0, false}}, 2);
        f.connect(source, target);
        SyntheticWiring(f.c()).rewire(f.c().edges);

        const SyntheticNeuron& n = CanvasFixture::neuronOf(source);
        std::vector<double> expected = tc.dendrites;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(tc.removed));
        EXPECT_EQ(angles(n), expected);
        EXPECT_EQ(n.newNeuron().axonDendriteIndex, static_cast<int>(tc.removed));
        EXPECT_EQ(n.newNeuron().axonAngle, tc.dendrites[tc.removed]);
        EXPECT_EQ(n.newNeuron().initialAxonAngle, tc.dendrites[tc.removed]);
        EXPECT_EQ(n.rawSyntheticNeuron()->dendrites.size(), tc.dendrites.size());  // the template keeps it
    }
}

TEST(Wiring, ConnectionsTakeTheNearestFreeSlotsInConnectionOrder) {
    CanvasFixture f;
    const NodePtr target = shapedNeuron(f, QPointF(200, 0), {{0, true}, {90, false}, {180, false}, {270, false}}, 1);
    std::vector<NodePtr> sources;
    for (int i = 0; i < 6; ++i) sources.push_back(shapedNeuron(f, QPointF(600, -100.0 + 40 * i), {{0, false}, {90, false}, {180, false}, {270, false}}, 10 + i));
    for (const auto& s : sources) f.connect(s, target, 10.0 + (&s - &sources[0]));
    SyntheticWiring(f.c()).rewire(f.c().edges);

    const SyntheticNeuron& t = CanvasFixture::neuronOf(target);
    const auto sourceIndex = [&](int i) { return f.c().syntheticNeuronIndexForId(sources[static_cast<std::size_t>(i)]->id()); };
    // Five slots (four first-level points, one second-level point) for six synapses.
    int total = 0;
    for (const auto& d : t.dendrites) {
        EXPECT_GE(d.sinapseFirstLevel.size(), 1u);
        total += static_cast<int>(d.sinapseFirstLevel.size() + d.sinapseSecondLevel.size());
    }
    ASSERT_EQ(t.dendrites[0].sinapseSecondLevel.size(), 1u);
    ASSERT_EQ(total, 6);

    // The first connection got the slot nearest to its own hillock.
    const SyntheticNeuron& first = CanvasFixture::neuronOf(sources[0]);
    double nearest = 1e300;
    const std::vector<Sinapse>* nearestSlot = nullptr;
    for (const auto& d : t.dendrites) {
        for (bool level : {true, false}) {
            if (!level && !d.hasSecondLevel) continue;
            const double distance = slotDistance(first, t, d, level);
            if (distance < nearest) {
                nearest = distance;
                nearestSlot = level ? &d.sinapseFirstLevel : &d.sinapseSecondLevel;
            }
        }
    }
    ASSERT_NE(nearestSlot, nullptr);
    ASSERT_FALSE(nearestSlot->empty());
    EXPECT_EQ(nearestSlot->front().sourceIndex, sourceIndex(0));
    EXPECT_EQ(nearestSlot->front().weight, 10.0);

    // The sixth found every slot taken and joined the first level of the dendrite nearest to it.
    const SyntheticNeuron& sixth = CanvasFixture::neuronOf(sources[5]);
    std::size_t crowded = 0;
    nearest = 1e300;
    for (std::size_t k = 0; k < t.dendrites.size(); ++k)
        for (bool level : {true, false}) {
            if (!level && !t.dendrites[k].hasSecondLevel) continue;
            const double distance = slotDistance(sixth, t, t.dendrites[k], level);
            if (distance < nearest) {
                nearest = distance;
                crowded = k;
            }
        }
    ASSERT_EQ(t.dendrites[crowded].sinapseFirstLevel.size(), 2u);
    EXPECT_EQ(t.dendrites[crowded].sinapseFirstLevel.back().sourceIndex, sourceIndex(5));
}

TEST(Wiring, AnActuatorGathersExcitatoryAndInhibitoryInputsOnItsTwoTips) {
    CanvasFixture f;
    const NodePtr motor = f.addNeuron(NeuronPlan::at(QPointF(300, 300), 4).asOutput(5));
    const NodePtr excitatory1 = f.addNeuron(QPointF(0, 0), 1);
    const NodePtr inhibitory = f.addNeuron(NeuronPlan::at(QPointF(0, 100), 2).inhibitory());
    const NodePtr excitatory2 = f.addNeuron(QPointF(0, 200), 3);
    for (const auto& s : {excitatory1, inhibitory, excitatory2}) f.connect(s, motor);
    SyntheticWiring(f.c()).rewire(f.c().edges);

    const SyntheticNeuron& m = CanvasFixture::neuronOf(motor);
    ASSERT_EQ(m.dendrites.size(), 1u);
    EXPECT_EQ(m.dendrites[0].sinapseSecondLevel,
              (std::vector<Sinapse>{{f.c().syntheticNeuronIndexForId(excitatory1->id()), 25},
                                    {f.c().syntheticNeuronIndexForId(excitatory2->id()), 25}}));
    EXPECT_EQ(m.dendrites[0].sinapseFirstLevel,
              (std::vector<Sinapse>{{f.c().syntheticNeuronIndexForId(inhibitory->id()), 25}}));
}

TEST(Wiring, RewiringIsStableAndAWeightChangeMovesNoSynapse) {
    CanvasFixture f;
    std::vector<NodePtr> n;
    for (int i = 0; i < 6; ++i) n.push_back(f.addNeuron(QPointF(100.0 * (i % 3), 120.0 * (i / 3)), 40 + i));
    const EdgePtr changed = f.connect(n[0], n[4]);
    f.connect(n[1], n[4]);
    f.connect(n[2], n[3]);
    f.connect(n[5], n[0]);
    f.connect(n[4], n[5]);
    SyntheticWiring wiring(f.c());
    wiring.rewire(f.c().edges);
    const auto once = wiredState(f);
    wiring.rewire(f.c().edges);
    EXPECT_EQ(wiredState(f), once);

    const auto placement = wiredState(f, false);
    changed->connectionStrength = 60;
    wiring.rewire(f.c().edges);
    EXPECT_EQ(wiredState(f, false), placement);
    // Same slots as before; only the synapse of the changed edge carries the new weight.
    const int source = f.c().syntheticNeuronIndexForId(n[0]->id());
    std::vector<double> weightsFromSource;
    for (const auto& d : CanvasFixture::neuronOf(n[4]).dendrites)
        for (const auto* list : {&d.sinapseFirstLevel, &d.sinapseSecondLevel})
            for (const Sinapse& s : *list)
                if (s.sourceIndex == source) weightsFromSource.push_back(s.weight);
    EXPECT_EQ(weightsFromSource, std::vector<double>{60});
}

TEST(Wiring, OnePassGivesTheSameResultAsOnePassPerEdge) {
    // Two identical canvases: same seeds, same places, same edges (by position).
    auto build = [](CanvasFixture& f) {
        std::mt19937 layout(7);
        std::uniform_real_distribution<double> place(0, 800);
        for (int i = 0; i < 9; ++i) f.addNeuron(NeuronPlan::at(QPointF(place(layout), place(layout)), 100 + i).asOutput(4 + i));
        for (int i = 0; i < 40; ++i) {
            NeuronPlan plan = NeuronPlan::at(QPointF(place(layout), place(layout)), 200 + i);
            if (i % 4 == 0) plan.inhibitory();
            f.addNeuron(plan);
        }
        std::mt19937 pick(11);
        std::uniform_int_distribution<int> neuron(10, 49);  // positions in the node list; 1..9 are actuators
        std::uniform_int_distribution<int> anyTarget(1, 49);
        while (f.c().edges.size() < 160) {
            const NodePtr from = f.c().nodes[static_cast<std::size_t>(neuron(pick))];
            const NodePtr to = f.c().nodes[static_cast<std::size_t>(anyTarget(pick))];
            if (from == to) continue;
            if (std::any_of(f.c().edges.begin(), f.c().edges.end(), [&](const EdgePtr& e) { return e->from == from->key && e->to == to->key; }))
                continue;
            f.connect(from, to, 1.0 + static_cast<double>(f.c().edges.size()));
        }
    };
    CanvasFixture perEdge, single;
    build(perEdge);
    build(single);

    wireEdgeByEdge(perEdge);
    SyntheticWiring(single.c()).rewire(single.c().edges);
    expectSameState(perEdge, single);

    // Again from a wired, turned state with edges gone: what the previous
    // paint left behind must not make the two ways differ.
    for (CanvasFixture* f : {&perEdge, &single}) {
        for (std::size_t i = 0; i < f->neurons->size(); i += 3) {
            Neuron& g = (*f->neurons)[i]->newNeuron();
            if (g.axonAngle >= 0) g.axonAngle = std::fmod(g.axonAngle + 47, 360);
        }
        auto& edges = f->c().edges;
        for (std::size_t i = 0; i < edges.size(); i += 4) edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(i));
        f->c().nodes[20]->offset += QPointF(35, -20);
    }
    wireEdgeByEdge(perEdge);
    SyntheticWiring(single.c()).rewire(single.c().edges);
    expectSameState(perEdge, single);
}

TEST(Wiring, AnUnwirableEdgeIsSkippedWithOneLogLineAndTheRestIsWired) {
    lvtest::LogCapture log;
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(200, 0), 2);
    const NodePtr removed = f.addNeuron(QPointF(400, 0), 3);
    const NodePtr bare = f.addNode(QPointF(0, 300));  // a node without a drawn neuron
    f.connect(removed, b);
    f.connect(bare, b);
    f.connect(a, b);
    f.c().nodes.eraseFirst(removed->key);

    SyntheticWiring wiring(f.c());
    EXPECT_NO_THROW(wiring.rewire(f.c().edges));
    ASSERT_EQ(f.connections->size(), 1u);
    EXPECT_EQ(f.connections->front().from, a->key);
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("source node missing")));
    EXPECT_TRUE(log.contains(QStringLiteral("no drawn neuron")));

    // The per-edge way skips the same edges without disturbing the wiring.
    const auto wired = wiredState(f);
    log.clear();
    wiring.addSyntheticConnection(removed->key, b->key, 5);
    EXPECT_EQ(wiredState(f), wired);
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST(Wiring, ANeuronWithoutTemplateIsLeftAloneAndItsEdgesSkipped) {
    lvtest::LogCapture log;
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(200, 0), 2), c = f.addNeuron(QPointF(0, 200), 3);
    CanvasFixture::neuronOf(b).setRawSyntheticNeuron(nullptr);
    f.connect(a, b);
    f.connect(a, c);
    SyntheticWiring(f.c()).rewire(f.c().edges);
    ASSERT_EQ(f.connections->size(), 1u);
    EXPECT_EQ(f.connections->front().to, c->key);
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST(Wiring, WithoutEdgesNoPassRunsAndOnlySynapsesAreCleared) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(200, 0), 2);
    f.connect(a, b);
    SyntheticWiring wiring(f.c());
    wiring.rewire(f.c().edges);
    const std::size_t wiredCount = CanvasFixture::neuronOf(a).dendrites.size();
    f.c().edges.clear();
    wiring.rewire(f.c().edges);
    EXPECT_EQ(CanvasFixture::neuronOf(a).dendrites.size(), wiredCount);  // the axon's gap stays
    for (const auto& d : CanvasFixture::neuronOf(b).dendrites) {
        EXPECT_TRUE(d.sinapseFirstLevel.empty());
        EXPECT_TRUE(d.sinapseSecondLevel.empty());
    }
    EXPECT_TRUE(f.connections->empty());
}

TEST(Wiring, ThePaintStepRewiresOnlyWhenDirtyAndKeepsTheShapeFlagsInStep) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(200, 0), 2);
    f.connect(a, b);
    SyntheticWiring wiring(f.c());
    struct Step {
        const char* name;
        bool dirty, stale;
        std::size_t connections;
        bool collect;
    };
    const Step steps[] = {
        {"dirty", true, true, 1, true},
        {"clean", false, false, 1, false},
        {"stale shapes", false, true, 1, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        f.connections->clear();
        if (step.dirty) f.connections->clear();
        f.c().connectionsDirty = step.dirty;
        f.c().synapseShapesStale = step.stale;
        f.c().synapseShapes.push_back({});
        if (!step.dirty) f.connections->push_back({a->key, b->key, 25});
        wiring.rebuildConnectionsIfDirty();
        EXPECT_EQ(f.connections->size(), step.connections);
        EXPECT_FALSE(f.c().connectionsDirty);
        EXPECT_FALSE(f.c().synapseShapesStale);
        EXPECT_EQ(f.c().collectSynapseShapes, step.collect);
        EXPECT_EQ(f.c().synapseShapes.empty(), step.dirty || step.stale);
    }
}
