#pragma once

#include <QSizeF>
#include <vector>

#include "core/izhikevich_sim/izhikevich_neuron.h"

class QPainter;

namespace lv {

// Draws the tuned neuron's last 2000 steps and a lightning marker for each test
// input still on screen (a marker's countdown is its distance from the left).
class WavePlotPainter {
public:
    WavePlotPainter(const IzhikevichNeuron& neuron, const std::vector<int>& markers)
        : neuron_(neuron), markers_(markers) {}

    void paint(QPainter& painter, QSizeF size) const;
    // The trace moves every frame.
    bool shouldRepaint() const { return true; }

private:
    const IzhikevichNeuron& neuron_;
    const std::vector<int>& markers_;
};

}  // namespace lv
