#pragma once

#include <QPainterPath>
#include <QPointF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/domain/model/canvas_paint.h"
#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

// One synapse sitting on a dendrite slot.
struct Sinapse {
    int sourceIndex = 0;  // position of the presynaptic neuron in the drawn list
    double weight = 0.0;
    bool operator==(const Sinapse&) const = default;
};

// One dendrite. Coordinates are local: the node's frame, soma centre (10, 10).
struct Dendrite {
    bool hasSecondLevel = false;
    double angle = 0.0;  // degrees, 0 right, clockwise on screen
    std::vector<Sinapse> sinapseFirstLevel;
    double xFirstLevel = 0.0;
    double yFirstLevel = 0.0;
    double xTriangleFirstLevel = 0.0;
    double yTriangleFirstLevel = 0.0;
    std::vector<Sinapse> sinapseSecondLevel;
    double xSecondLevel = 0.0;
    double ySecondLevel = 0.0;
    double xTriangleSecondLevel = 0.0;
    double yTriangleSecondLevel = 0.0;

    // Same shape and coordinates, empty synapse lists.
    Dendrite withoutSynapses() const;
};

// The geometry record of a drawn neuron. Its dendrite list is the owning
// SyntheticNeuron's `dendrites`: one list, so the two can never drift apart.
struct Neuron {
    double x = 0.0, y = 0.0;              // soma centre, canvas coordinates
    double centerX = 10.0, centerY = 10.0;  // soma centre, local
    double radius = 10.0;
    double axonHillockX = 0.0, axonHillockY = 0.0;
    double axonAngle = -1.0;
    double initialAxonAngle = -1.0;
    double xNucleus = 0.0, yNucleus = 0.0;
    double widthNucleus = 0.0, heightNucleus = 0.0;
    int axonDendriteIndex = -1;
    double axonStartX = 0.0, axonStartY = 0.0;
};

// What recalculate draws when it is given a canvas: filled or stroked shapes
// in the node's local frame, in paint order.
struct NeuronShape {
    QPainterPath path;
    CanvasPaint paint;
};
using NeuronDrawing = std::vector<NeuronShape>;

// The drawn, irregular neuron of one node, and (as rawSyntheticNeuron) its
// unwired template twin. The shape is random per neuron and made once.
class SyntheticNeuron {
public:
    // Uniform doubles in [0, 1); each neuron owns one.
    using RandomSource = std::function<double()>;

    // Unseeded: shapes differ from run to run.
    explicit SyntheticNeuron(double k);
    SyntheticNeuron(double k, RandomSource random);
    SyntheticNeuron(const SyntheticNeuron&) = delete;
    SyntheticNeuron& operator=(const SyntheticNeuron&) = delete;

    static RandomSource seededRandom(std::uint64_t seed);
    static RandomSource systemRandom();

    std::int64_t neuronIdx;
    double circleRadius = 10.0;
    double arrowSize = 1.0;
    QPointF centerPos;
    std::vector<Dendrite> dendrites;
    bool isOutput = false;
    CanvasPaint blackFill = CanvasPaint::filled(Qt::black, 2.0);
    CanvasPaint blackStroke = CanvasPaint::outline(Qt::black, 2.0);
    CanvasPaint whiteFill = CanvasPaint::filled(Qt::white, 2.0);

    // Late fields: reading one before it is set throws UnsetFieldError.
    std::shared_ptr<InfiniteCanvasNode> node() const;
    void setNode(const std::shared_ptr<InfiniteCanvasNode>& node) { node_ = node; }
    bool hasNode() const { return !node_.expired(); }

    Neuron& newNeuron();
    const Neuron& newNeuron() const;
    void setNewNeuron(const Neuron& neuron) { newNeuron_ = neuron; }
    bool hasGeometry() const { return newNeuron_.has_value(); }

    std::shared_ptr<SyntheticNeuron> rawSyntheticNeuron() const;
    void setRawSyntheticNeuron(std::shared_ptr<SyntheticNeuron> raw) { raw_ = std::move(raw); }
    bool hasRawSyntheticNeuron() const { return raw_ != nullptr; }

    double randomVariation1() const;
    double randomVariation2() const;
    void setRandomVariation1(double v) { randomVariation1_ = v; }
    void setRandomVariation2(double v) { randomVariation2_ = v; }

    // Every late field that recalculate needs is set.
    bool isDrawable() const {
        return hasNode() && newNeuron_ && raw_ && randomVariation1_ && randomVariation2_;
    }

    // Makes the dendrites, the geometry record and the random variations; the
    // node must be set first.
    void setupDrawingNeuron(bool output = false);
    // Deep copies of the source's dendrites and its two random variations.
    void copyDrawingNeuron(const SyntheticNeuron& source);
    static std::vector<Sinapse> copyNeuronSinapse(const std::vector<Sinapse>& list) { return list; }

    // Brings the geometry up to date with the node's position and the axon's
    // turn; with a canvas it also draws the neuron into it.
    void recalculate(NeuronDrawing* canvas = nullptr);

    // A hash of everything that is drawn; never throws on unset fields.
    std::uint64_t paintSignature() const;
    bool shouldRepaint(const SyntheticNeuron& oldPainter) const { return paintSignature() != oldPainter.paintSignature(); }

    // Mirror sign of the dendrites: -1 for the speaker, the right motor forward
    // and the left motor backward, whose single dendrite points the other way.
    int mirrorSign() const;

private:
    double nextRandom() { return random_(); }
    double outputDendriteAngle(const InfiniteCanvasNode& node) const;

    std::weak_ptr<InfiniteCanvasNode> node_;
    std::optional<Neuron> newNeuron_;
    std::shared_ptr<SyntheticNeuron> raw_;
    std::optional<double> randomVariation1_;
    std::optional<double> randomVariation2_;
    RandomSource random_;
};

using SyntheticNeuronPtr = std::shared_ptr<SyntheticNeuron>;
using SyntheticNeuronList = std::vector<SyntheticNeuronPtr>;

// A drawn neuron set up on its node, and its template twin holding a copy of
// its dendrites. Every way of making a neuron starts here; the caller appends
// the two to the drawn and template lists at the same position, and decides
// whether the node shows the drawn neuron.
struct SyntheticNeuronPair {
    SyntheticNeuronPtr drawn;
    SyntheticNeuronPtr raw;
};
SyntheticNeuronPair createSyntheticNeuron(const std::shared_ptr<InfiniteCanvasNode>& node, bool isOutput,
                                          SyntheticNeuron::RandomSource random = {});

// The next value of the process-wide drawn-neuron counter (it is not consumed).
std::int64_t peekNextNeuronIdx();

}  // namespace lv
