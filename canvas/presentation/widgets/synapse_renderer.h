#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/foundation/clock.h"
#include "core/foundation/listener_list.h"

class QPainter;
class QSizeF;

namespace lv {

class InfiniteCanvasController;
class FillSpriteCache;

// The synapse-flash layer: repaints only the synapse ends the edge layer
// recorded, in their flash colours, on a 16 ms tick of its own while a brain
// plays, and whenever the controller's synapse repaint counter moves.
class InfiniteCanvasSynapseRenderer {
public:
    static constexpr int kTickMs = 16;
    static constexpr QRgb kExcitatoryFlash = 0xCC00FF00;
    static constexpr QRgb kInhibitoryFlash = 0xCCFF0000;
    // The width of the black rim the edge layer draws round a triangle.
    static constexpr double kTriangleRim = 1.5;

    // Starts the timer; it runs until the renderer is destroyed.
    InfiniteCanvasSynapseRenderer(InfiniteCanvasController& controller, TimerFactory& timers);
    ~InfiniteCanvasSynapseRenderer();
    InfiniteCanvasSynapseRenderer(const InfiniteCanvasSynapseRenderer&) = delete;
    InfiniteCanvasSynapseRenderer& operator=(const InfiniteCanvasSynapseRenderer&) = delete;

    // Moves only while playing and not animating, and only while a flash is
    // live or has just ended; the canvas repaints `changedArea()` on it.
    ObservableValue<int>& tick() { return tick_; }
    // The scene area this tick's flashes change: those live now and those
    // live at the tick before, whose end must be painted away, with what was
    // asked for with the tick.
    QRectF changedArea() const { return changed_; }
    // Another area to repaint with the next tick (a fading nucleus), so the
    // canvas draws one frame a tick rather than one for each thing that moves.
    // Not while the canvas animates: it repaints whole then.
    void repaintWithNextTick(const QRectF& area) { pending_ = pending_.isEmpty() ? area : pending_.united(area); }
    // The scene area of the flashes live at `nowMs`; empty when none is.
    QRectF liveFlashArea(std::int64_t nowMs) const;
    void paint(QPainter& painter, const QSizeF& box) const;
    // The flashes are filled through these sprites when set: the synapse ends
    // keep their place frame after frame, only their colour moves.
    void setSprites(FillSpriteCache* sprites) { sprites_ = sprites; }
    // Its slots in a sprite cache shared with the edge layer's flashes.
    static constexpr std::size_t kSpriteLayer = 1;

private:
    InfiniteCanvasController& controller_;
    ObservableValue<int> tick_{0};
    QRectF lastLive_, changed_, pending_;
    std::unique_ptr<TimerHandle> timer_;
    FillSpriteCache* sprites_ = nullptr;
    // The inside of each triangle's rim, by the shape's place in the list:
    // worked out again only when the triangle there changes.
    struct Inside {
        std::array<QPointF, 3> triangle;
        QPolygonF inside;
    };
    const QPolygonF& insideOf(std::size_t slot, const QPainterPath& triangle) const;
    mutable std::vector<Inside> insides_;
};

}  // namespace lv
