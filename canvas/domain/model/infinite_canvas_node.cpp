/*
 * Builds a canvas node from its child view, key, offset, size and options, moving in the key,
 * label and child, and lets its offset and size be changed later.
 */
#include "canvas/domain/model/infinite_canvas_node.h"

#include <QRectF>

namespace lv {

InfiniteCanvasNode::InfiniteCanvasNode(std::shared_ptr<CanvasView> child, NodeKey key, QPointF offset, QSizeF size,
                                       Options options)
    : isSensory(options.isSensory),
      key(std::move(key)),
      size(size),
      offset(offset),
      label(std::move(options.label)),
      value(options.value),
      child(std::move(child)),
      allowMove(options.allowMove) {}

void InfiniteCanvasNode::update(std::optional<QPointF> newOffset, std::optional<QSizeF> newSize) {
    // A refused offset is dropped without any signal, so a caller learns whether the node moved
    // only by reading offset back.
    if (newOffset && allowMove) offset = *newOffset;
    if (newSize) size = *newSize;
}

}  // namespace lv
