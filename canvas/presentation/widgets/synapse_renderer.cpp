#include "canvas/presentation/widgets/synapse_renderer.h"

#include <QPainter>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/fill_sprites.h"
#include "canvas/presentation/widgets/axon_geometry.h"
#include "canvas/presentation/widgets/nucleus.h"

namespace lv {

InfiniteCanvasSynapseRenderer::InfiniteCanvasSynapseRenderer(InfiniteCanvasController& controller,
                                                             TimerFactory& timers)
    : controller_(controller) {
    timer_ = timers.periodic(kTickMs, [this] {
        if (controller_.isPlaying && !controller_.isAnimating) tick_.setValue(tick_.value() + 1);
    });
}

InfiniteCanvasSynapseRenderer::~InfiniteCanvasSynapseRenderer() {
    if (timer_) timer_->cancel();
}

void InfiniteCanvasSynapseRenderer::paint(QPainter& painter, const QSizeF&) const {
    const auto& c = controller_;
    if (!c.nuclei || c.isAnimating) return;
    const std::int64_t now = c.wallClock ? c.wallClock->nowMs() : 0;
    const std::size_t count = c.nuclei->size();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const SynapseShape& shape : c.synapseShapes) {
        const int k = shape.neuronIndex;
        if (k < 0 || static_cast<std::size_t>(k) >= count) continue;
        const std::int64_t spike = nucleusLastSpikeMs(c, k);
        if (spike <= 0) continue;
        const std::int64_t elapsed = now - spike;
        if (elapsed >= axon::kFlashMs) continue;
        const double t = static_cast<double>(elapsed) / static_cast<double>(axon::kFlashMs);
        if (shape.isExcitatory) {
            if (!shape.triPath) continue;
            // Filled inside the black rim the edge layer drew under it: the
            // rim stays, and the frame strokes no path for the flash.
            fillPolygon(painter, sprites_, axon::insideOfRim(*shape.triPath, kTriangleRim),
                        axon::blend(kExcitatoryFlash, 0xFFFFFFFF, t));
        } else {
            if (!shape.circleCenter) continue;
            const double r = shape.radius.value_or(20.0) - 1.5;
            fillEllipse(painter, sprites_, QRectF(shape.circleCenter->x() - r, shape.circleCenter->y() - r, 2 * r, 2 * r),
                        axon::blend(kInhibitoryFlash, 0xFFFFFFFF, t));
        }
    }
    painter.restore();
}

}  // namespace lv
