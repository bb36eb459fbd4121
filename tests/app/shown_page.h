#pragma once

#include <QPointF>
#include <memory>

#include "app/features/canvas_view/design_canvas_view.h"
#include "app/pages/designbrain_page.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/infinite_canvas.h"
#include "tests/app/page_fakes.h"

namespace lvtest {

// The design page shown at 870 x 600 over the real engine, with its canvas
// widget at hand for synthesized pointer and drag events.
struct ShownPage {
    NeuronSizeGuard guard;
    PageHarness harness{{.realEngine = true}};
    lv::DesignBrainPage page{harness.services()};
    lv::DesignBrainPageState& state = page.state();
    std::shared_ptr<lv::InfiniteCanvasController> controller;
    lv::InfiniteCanvas* canvas = nullptr;

    ShownPage() {
        page.resize(870, 600);
        page.show();
        harness.frames.pump();
        controller = state.canvas.canvasController;
        canvas = page.canvasView()->canvas();
    }
    // Where a point must be, in the canvas widget, to lie on this drawing point of zone i.
    QPointF atZone(int zone, QPointF drawing) const {
        const auto& g = state.geometry;
        const lv::SensorZone& z = state.dropZones.sensorZones[zone];
        const double s = g.brainScale;
        const QPointF box(g.brainHomeX + 245 * s + z.posXDiff * s, z.top * s + g.zoneOffsetY);
        return controller->matrix().transformPoint(box + (drawing - QPointF(z.xDiff, z.yDiff)) * s);
    }
};

}  // namespace lvtest
