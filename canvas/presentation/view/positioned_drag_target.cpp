/*
 * Paints a drag target's content moved to its box's top-left corner and given the box's size.
 */
#include "canvas/presentation/view/positioned_drag_target.h"

#include <QPainter>

namespace lv {

void PositionedDragTarget::paint(QPainter& painter, const QSizeF&) {
    if (!content_) return;
    painter.save();
    painter.translate(box_.topLeft());
    content_->paint(painter, box_.size());
    painter.restore();
}

}  // namespace lv
