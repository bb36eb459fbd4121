#pragma once

#include <cstdint>
#include <memory>

#include "canvas/domain/model/canvas_view.h"
#include "canvas/domain/model/synthetic_neuron.h"

class QPainter;

namespace lv {

// Draws shapes made by SyntheticNeuron::recalculate with their paints.
void paintNeuronDrawing(QPainter& painter, const NeuronDrawing& drawing);

// The child view of a neuron node: recalculates the neuron and draws it in the
// node's frame. A neuron whose set-up is incomplete is skipped, with one log
// line per painter, so no exception ever leaves a paint.
class SyntheticNeuronPainter : public CanvasView {
public:
    explicit SyntheticNeuronPainter(SyntheticNeuronPtr neuron) : neuron_(std::move(neuron)) {}

    // Redraws the shapes of the last paint while the neuron is unchanged.
    void paint(QPainter& painter, const QSizeF& size) override;
    std::optional<std::uint64_t> paintSignature() const override;
    // True when something drawn has changed since the last paint.
    bool needsRepaint() const;
    const SyntheticNeuronPtr& neuron() const { return neuron_; }

private:
    SyntheticNeuronPtr neuron_;
    std::uint64_t paintedSignature_ = 0;
    bool painted_ = false;
    bool failureLogged_ = false;
    NeuronDrawing drawing_;
};

}  // namespace lv
