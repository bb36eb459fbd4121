/*
 * Builds a canvas model for tests without any widget: a controller seeded with a link-tail handle,
 * plus helpers that put plain nodes, neurons, dendrite shapes and edges straight into the
 * controller's lists. Neurons go through attachNeuron, which keeps the drawn list and the template
 * list in step and rebuilds the controller's neuron index after each one. The controller's link
 * callback and listener write into fields of the fixture, so tests read the links made and the
 * notifications counted there. NeuronPlan describes one neuron for addNeuron, and ScriptedRandom
 * is a separate number source that fails once its list runs out.
 */
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"

namespace canvastest {

using namespace lv;

// Hands out a fixed list of "random" numbers and fails loudly when a neuron
// draws more than the list holds, so the order and count of draws is pinned.
class ScriptedRandom {
public:
    // The list sits in a shared State, so every copy of this functor draws from one position, and
    // a copy handed away still advances the count that drawn() reads.
    explicit ScriptedRandom(std::vector<double> values) : state_(std::make_shared<State>(std::move(values))) {}
    double operator()() const {
        // Drawing past the end throws instead of wrapping, so a test that expects three draws
        // fails if a fourth one happens.
        if (state_->next >= state_->values.size()) throw std::runtime_error("scripted random numbers exhausted");
        return state_->values[state_->next++];
    }
    // Number of values handed out so far, which is also the index of the next one.
    std::size_t drawn() const { return state_->next; }

private:
    struct State {
        explicit State(std::vector<double> v) : values(std::move(v)) {}
        std::vector<double> values;
        std::size_t next = 0;
    };
    std::shared_ptr<State> state_;
};

// Describes one neuron for CanvasFixture::addNeuron: by default an excitatory, non-sensory node
// with seed 1, no value and no label. The chained setters return the plan itself, so they can
// follow at().
struct NeuronPlan {
    QPointF offset;
    std::uint64_t seed = 1;
    bool output = false;
    std::optional<int> value;
    int isExcitatory = 1;
    int isSensory = 0;
    std::optional<QString> label;

    static NeuronPlan at(QPointF offset, std::uint64_t seed = 1) {
        NeuronPlan plan;
        plan.offset = offset;
        plan.seed = seed;
        return plan;
    }
    // A fixed actuator node of the given kind number.
    NeuronPlan& asOutput(int kind) {
        // Besides flagging the output, the kind is stored as the node's value and the node is
        // marked sensory; addNeuron passes both into the node options.
        output = true;
        value = kind;
        isSensory = 1;
        return *this;
    }
    NeuronPlan& inhibitory() {
        isExcitatory = 0;
        return *this;
    }
};

// A design canvas as the page lays it out, reduced to what the model needs:
// the link-tail handle at position 0, then neurons made by the creation
// protocol (drawn neuron, template twin, both lists in step).
class CanvasFixture {
public:
    // The tail node is 24 x 24 at the origin with value -1, and it is the first entry of the node
    // list. The link callback and the listener capture this, so the fixture has to stay at one
    // address while the controller lives. Each link the controller reports lands in linked, and
    // each notification bumps notifications.
    CanvasFixture() {
        tail = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(), QPointF(0, 0),
                                                    QSizeF(24, 24), InfiniteCanvasNode::Options().withValue(-1));
        controller = std::make_unique<InfiniteCanvasController>(
            neuronTypes, std::vector<NodePtr>{tail},
            [this](const NodeKey& from, const NodeKey& to) { linked.emplace_back(from, to); }, [] {}, connections,
            neurons);
        controller->setFrameScheduler(&frames);
        notifications = 0;
        controller->addListener([this] { ++notifications; });
    }

    NodePtr addNode(QPointF offset, QSizeF size = QSizeF(20, 20), InfiniteCanvasNode::Options options = {}) {
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(), offset, size,
                                                         std::move(options));
        // The node is appended straight to the controller's node list. The neuron index is rebuilt
        // only in attachNeuron.
        controller->nodes.push_back(node);
        return node;
    }

    NodePtr addNeuron(const NeuronPlan& plan) {
        // A neuron node is always 20 x 20, so its centre is offset + (10, 10); the tests press at
        // (100, 100) for a neuron placed at (90, 90).
        auto node = addNode(plan.offset, QSizeF(20, 20),
                            InfiniteCanvasNode::Options().sensory(plan.isSensory).withLabel(plan.label).withValue(plan.value));
        node->isExcitatory = plan.isExcitatory;
        attachNeuron(node, plan.seed, plan.output);
        return node;
    }

    NodePtr addNeuron(QPointF offset, std::uint64_t seed = 1) { return addNeuron(NeuronPlan::at(offset, seed)); }

    void attachNeuron(const NodePtr& node, std::uint64_t seed, bool output) {
        // createSyntheticNeuron returns the drawn neuron and its template. Both are appended at
        // the same index so the two lists stay in step, and the index is rebuilt last, after the
        // neuron is already attached to the node.
        auto [drawn, raw] = createSyntheticNeuron(node, output, SyntheticNeuron::seededRandom(seed));
        neurons->push_back(drawn);
        templates->push_back(raw);
        node->syntheticNeuron = drawn;
        controller->rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    }

    // Gives a neuron (and its template) dendrites at the given angles.
    static void shapeDendrites(const NodePtr& node, const std::vector<std::pair<double, bool>>& anglesAndForks) {
        // Only for nodes that went through attachNeuron; a plain node has no neuron to
        // dereference.
        auto& neuron = *node->syntheticNeuron;
        neuron.dendrites.clear();
        for (const auto& [angle, fork] : anglesAndForks) {
            Dendrite d;
            d.angle = angle;
            d.hasSecondLevel = fork;
            neuron.dendrites.push_back(d);
        }
        // The template takes the new dendrites before the drawn neuron recalculates, so both
        // describe the same shape.
        neuron.rawSyntheticNeuron()->copyDrawingNeuron(neuron);
        neuron.recalculate();
    }

    static SyntheticNeuron& neuronOf(const NodePtr& node) { return *node->syntheticNeuron; }

    EdgePtr connect(const NodePtr& from, const NodePtr& to, double weight = 25.0) {
        // The edge goes only into the controller's edge list, not into connections, and its weight
        // is 25 unless a caller gives another.
        auto edge = std::make_shared<InfiniteCanvasEdge>(from->key, to->key);
        edge->connectionStrength = weight;
        controller->edges.push_back(edge);
        return edge;
    }

    InfiniteCanvasController& c() { return *controller; }

    std::shared_ptr<NeuronTypeMap> neuronTypes = std::make_shared<NeuronTypeMap>();
    std::shared_ptr<ConnectionList> connections = std::make_shared<ConnectionList>();
    std::shared_ptr<SyntheticNeuronList> neurons = std::make_shared<SyntheticNeuronList>();
    // Templates are kept only here; the controller received the drawn list through neurons.
    std::shared_ptr<SyntheticNeuronList> templates = std::make_shared<SyntheticNeuronList>();
    ManualFrameScheduler frames;
    NodePtr tail;
    std::unique_ptr<InfiniteCanvasController> controller;
    std::vector<std::pair<NodeKey, NodeKey>> linked;
    int notifications = 0;
};

}  // namespace canvastest
