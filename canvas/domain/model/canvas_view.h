#pragma once

#include <QSizeF>

class QPainter;

namespace lv {

// Something drawn inside a box of the canvas: a node's child, a drop zone, a
// nucleus. It paints in its own frame, origin at the box's top-left corner.
class CanvasView {
public:
    virtual ~CanvasView() = default;
    virtual void paint(QPainter& painter, const QSizeF& size) = 0;
};

}  // namespace lv
