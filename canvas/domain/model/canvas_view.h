#pragma once

#include <QSizeF>
#include <cstdint>
#include <optional>

class QPainter;

namespace lv {

// Something drawn inside a box of the canvas: a node's child, a drop zone, a
// nucleus. It paints in its own frame, origin at the box's top-left corner.
class CanvasView {
public:
    virtual ~CanvasView() = default;
    virtual void paint(QPainter& painter, const QSizeF& size) = 0;
    // What the view shows, as one number, when it can tell; a layer whose
    // views can all tell may be shown again from a picture while it holds.
    virtual std::optional<std::uint64_t> paintSignature() const { return std::nullopt; }
};

}  // namespace lv
