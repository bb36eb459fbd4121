#pragma once

#include <memory>

#include "canvas/domain/model/canvas_view.h"

namespace lv {

// One drop zone over the robot drawing. Its child is positioned inside the
// canvas-sized layer it paints into; its handlers belong to the page.
struct InfiniteDropTarget {
    explicit InfiniteDropTarget(std::shared_ptr<CanvasView> child) : child(std::move(child)) {}
    std::shared_ptr<CanvasView> child;
};

}  // namespace lv
