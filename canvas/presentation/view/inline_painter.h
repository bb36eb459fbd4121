#pragma once

#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>

#include "canvas/domain/model/canvas_paint.h"

class QPainter;

namespace lv {

// A painter that hands its paint, the painter and its box to a callback. Two
// inline painters repaint when their paints differ in colour, style or stroke
// width, or when their callbacks are not the same object (a callback made by a
// later build counts as new).
class InlinePainter {
public:
    using Callback = std::function<void(CanvasPaint& paint, QPainter& painter, const QRectF& box)>;

    InlinePainter(CanvasPaint paint, std::shared_ptr<const Callback> callback)
        : paint_(paint), callback_(std::move(callback)) {}

    void paint(QPainter& painter, const QSizeF& size);
    bool shouldRepaint(const InlinePainter& oldPainter) const;
    const CanvasPaint& canvasPaint() const { return paint_; }

private:
    CanvasPaint paint_;
    std::shared_ptr<const Callback> callback_;
};

}  // namespace lv
