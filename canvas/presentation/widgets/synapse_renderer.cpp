/*
 * Paints the flashes of recorded synapse ends and decides, on its own periodic timer, when and
 * where the canvas repaints them. Each tick unites the area of flashes live now, the area live at
 * the previous tick so an ended flash is painted away, and any area passed to repaintWithNextTick.
 * It bumps the tick counter only when that union is non-empty. paint reads the same controller
 * state: each shape whose neuron spiked less than axon::kFlashMs ago gets its triangle's inside or
 * its disc filled with a colour blended from the flash colour toward white.
 */
#include "canvas/presentation/widgets/synapse_renderer.h"

#include <QPainter>
#include <QPainterPath>
#include <optional>
#include <utility>

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/fill_sprites.h"
#include "canvas/presentation/widgets/axon_geometry.h"
#include "canvas/presentation/widgets/nucleus.h"

namespace lv {

InfiniteCanvasSynapseRenderer::InfiniteCanvasSynapseRenderer(InfiniteCanvasController& controller,
                                                             TimerFactory& timers)
    : controller_(controller) {
    // A brain that plays with nothing flashing leaves the canvas alone: a
    // frame of the whole window 60 times a second would cost a laptop's
    // battery more than the brain does.
    timer_ = timers.periodic(kTickMs, [this] {
        // The pending area is taken and cleared on every tick, even while animating, so an area
        // asked for then is dropped rather than carried to a later tick.
        const QRectF asked = std::exchange(pending_, QRectF());
        // Returning here leaves lastLive_ and changed_ from the last tick that ran.
        if (controller_.isAnimating) return;
        changed_ = QRectF();
        if (controller_.isPlaying) {
            const QRectF live = liveFlashArea(controller_.wallClock ? controller_.wallClock->nowMs() : 0);
            // For example, a flash live at the previous tick that has ended now gives an empty
            // live area, so the change is lastLive_ alone and that end is repainted to clear it.
            changed_ = live.isEmpty() ? lastLive_ : lastLive_.isEmpty() ? live : live.united(lastLive_);
            lastLive_ = live;
        }
        if (!asked.isEmpty()) changed_ = changed_.isEmpty() ? asked : changed_.united(asked);
        // Moving the observable is what prompts the canvas to repaint; with nothing changed it
        // stays still, so an idle brain draws no frames.
        if (!changed_.isEmpty()) tick_.setValue(tick_.value() + 1);
    });
}

InfiniteCanvasSynapseRenderer::~InfiniteCanvasSynapseRenderer() {
    // The timer callback captures this, so the timer is cancelled before the renderer goes away.
    if (timer_) timer_->cancel();
}

const QPolygonF& InfiniteCanvasSynapseRenderer::insideOf(std::size_t slot, const QPainterPath& triangle) const {
    // Slots grow on demand with the shape list; the cached inside is reused only when the path's
    // first three elements equal the stored corners and an inside was already worked out. A path
    // of fewer than three elements is worked out again on every call and leaves the stored corners
    // as they were.
    if (slot >= insides_.size()) insides_.resize(slot + 1);
    Inside& kept = insides_[slot];
    if (triangle.elementCount() >= 3) {
        const std::array<QPointF, 3> corners{triangle.elementAt(0), triangle.elementAt(1), triangle.elementAt(2)};
        if (corners == kept.triangle && !kept.inside.isEmpty()) return kept.inside;
        kept.triangle = corners;
    }
    kept.inside = axon::insideOfRim(triangle, kTriangleRim);
    return kept.inside;
}

QRectF InfiniteCanvasSynapseRenderer::liveFlashArea(std::int64_t nowMs) const {
    const auto& c = controller_;
    if (!c.nuclei) return {};
    const std::size_t count = c.nuclei->size();
    QRectF area;
    for (const SynapseShape& shape : c.synapseShapes) {
        const int k = shape.neuronIndex;
        if (k < 0 || static_cast<std::size_t>(k) >= count) continue;
        const std::int64_t spike = nucleusLastSpikeMs(c, k);
        // A spike time of 0 or less means no spike; a flash lasts axon::kFlashMs from the spike.
        if (spike <= 0 || nowMs - spike >= axon::kFlashMs) continue;
        QRectF bounds;
        if (shape.isExcitatory && shape.triPath) {
            bounds = shape.triPath->boundingRect();
        } else if (!shape.isExcitatory && shape.circleCenter) {
            // A circle with no recorded radius is taken as radius 20.
            const double r = shape.radius.value_or(20.0);
            bounds = QRectF(shape.circleCenter->x() - r, shape.circleCenter->y() - r, 2 * r, 2 * r);
        }
        if (!bounds.isEmpty()) area = area.isEmpty() ? bounds : area.united(bounds);
    }
    return area;
}

void InfiniteCanvasSynapseRenderer::paint(QPainter& painter, const QSizeF&) const {
    const auto& c = controller_;
    // Nothing is drawn while the canvas animates, matching the tick that stays still then.
    if (!c.nuclei || c.isAnimating) return;
    const std::int64_t now = c.wallClock ? c.wallClock->nowMs() : 0;
    const std::size_t count = c.nuclei->size();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    std::optional<FillSpriteCache::Batch> sprites;
    // The sprite batch lives only for this paint and is reset before the painter's state is
    // restored.
    if (sprites_) sprites.emplace(*sprites_, painter, kSpriteLayer);
    for (std::size_t slot = 0; slot < c.synapseShapes.size(); ++slot) {
        const SynapseShape& shape = c.synapseShapes[slot];
        const int k = shape.neuronIndex;
        if (k < 0 || static_cast<std::size_t>(k) >= count) continue;
        const std::int64_t spike = nucleusLastSpikeMs(c, k);
        if (spike <= 0) continue;
        const std::int64_t elapsed = now - spike;
        if (elapsed >= axon::kFlashMs) continue;
        // t runs from 0 at the spike to just under 1 at the flash's end; half of axon::kFlashMs
        // gives t = 0.5, handed to axon::blend between the flash colour and white.
        const double t = static_cast<double>(elapsed) / static_cast<double>(axon::kFlashMs);
        if (shape.isExcitatory) {
            if (!shape.triPath) continue;
            // Filled inside the black rim the edge layer drew under it: the
            // rim stays, and the frame strokes no path for the flash.
            const QPolygonF& inside = insideOf(slot, *shape.triPath);
            const QColor colour = axon::blend(kExcitatoryFlash, 0xFFFFFFFF, t);
            if (sprites)
                sprites->fillPolygon(slot, inside, colour);
            else
                fillPolygon(painter, nullptr, inside, colour);
        } else {
            if (!shape.circleCenter) continue;
            // The disc stops 1.5 inside the recorded radius, the same width as kTriangleRim.
            const double r = shape.radius.value_or(20.0) - 1.5;
            const QRectF disc(shape.circleCenter->x() - r, shape.circleCenter->y() - r, 2 * r, 2 * r);
            const QColor colour = axon::blend(kInhibitoryFlash, 0xFFFFFFFF, t);
            if (sprites)
                sprites->fillEllipse(slot, disc, colour);
            else
                fillEllipse(painter, nullptr, disc, colour);
        }
    }
    sprites.reset();
    painter.restore();
}

}  // namespace lv
