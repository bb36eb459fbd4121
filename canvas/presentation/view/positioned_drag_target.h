#pragma once

#include <QPointF>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "canvas/domain/model/canvas_view.h"

namespace lv {

// What a drag over the canvas carries to a drop target: the integer payload
// (none when the drag holds something else), and where the pointer is.
struct CanvasDragDetails {
    std::optional<int> payload;
    QPointF viewportPosition;
    QPointF globalPosition;
};

// The child of one InfiniteDropTarget: a box in scene coordinates that takes
// drags. The canvas view hands a drag to the topmost target whose box holds
// the pointer; the handlers belong to whoever built the target.
class PositionedDragTarget : public CanvasView {
public:
    using WillAccept = std::function<bool(std::optional<int> payload)>;
    using OnDrag = std::function<void(const CanvasDragDetails&)>;
    using OnLeave = std::function<void(std::optional<int> payload)>;

    PositionedDragTarget(QRectF box, std::shared_ptr<CanvasView> content) : box_(box), content_(std::move(content)) {}

    const QRectF& box() const { return box_; }
    const std::shared_ptr<CanvasView>& content() const { return content_; }

    WillAccept willAccept;
    OnDrag onMove;
    OnLeave onLeave;
    OnDrag onAccept;

    // Paints the content inside its box; `layerSize` is the whole drop-target layer.
    void paint(QPainter& painter, const QSizeF& layerSize) override;

private:
    QRectF box_;
    std::shared_ptr<CanvasView> content_;
};

}  // namespace lv
