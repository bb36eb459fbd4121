/*
 * Runs a shared paint callback inside a saved painter state, and decides repaints by paint fields
 * and callback identity.
 */
#include "canvas/presentation/view/inline_painter.h"

#include <QPainter>

namespace lv {

void InlinePainter::paint(QPainter& painter, const QSizeF& size) {
    paint_.antiAlias = false;
    painter.save();
    // Does nothing when the pointer or the function it holds is empty.
    if (callback_ && *callback_) (*callback_)(paint_, painter, QRectF(QPointF(0, 0), size));
    painter.restore();
}

bool InlinePainter::shouldRepaint(const InlinePainter& oldPainter) const {
    return paint_.color != oldPainter.paint_.color || paint_.style != oldPainter.paint_.style ||
           paint_.strokeWidth != oldPainter.paint_.strokeWidth || callback_ != oldPainter.callback_;
}

}  // namespace lv
