#pragma once

#include <cstdint>

#include "canvas/domain/model/canvas_view.h"

namespace lv {

class InfiniteCanvasController;

// The small view laid over a neuron that flashes when the neuron spikes.
class Nucleus : public CanvasView {
public:
    // 1 while the engine reports the neuron spiking, -1 otherwise.
    int spikeState = -1;
    // Wall-clock milliseconds of the last spike flash; 0 none.
    std::int64_t lastSpikeMs = 0;

    void paint(QPainter&, const QSizeF&) override {}
};

// lastSpikeMs of the nucleus at `index`; 0 when there is none.
std::int64_t nucleusLastSpikeMs(const InfiniteCanvasController& controller, int index);

}  // namespace lv
