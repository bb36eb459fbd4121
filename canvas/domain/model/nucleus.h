#pragma once

#include <QPointF>
#include <cstdint>

#include "canvas/domain/model/canvas_view.h"

namespace lv {

// The 20 x 20 spike view of one engine neuron. The robot link's flash pass
// writes its state and stamp; the canvas paints the flash from them.
class Nucleus : public CanvasView {
public:
    static constexpr double kSize = 20.0;

    explicit Nucleus(int neuronIndex) : neuronIndex(neuronIndex) {}
    void paint(QPainter& /*painter*/, const QSizeF& /*size*/) override {}

    int neuronIndex;
    // 1 while the neuron keeps spiking, -1 after it stopped, 0 before its first flash.
    int flashState = 0;
    // Milliseconds since the epoch of the last flash; 0 until then.
    std::int64_t flashStamp = 0;
};

}  // namespace lv
