#pragma once

#include <QPointF>
#include <QPolygonF>
#include <vector>

#include "canvas/domain/model/infinite_canvas_edge.h"

namespace lv {

// One synapse interior as the edge layer last drew it at rest. The layer's
// picture is kept while flashes fade, and the fading interiors are drawn
// over it from these, so a frame where only flashes moved strokes no axon.
struct SynapseInterior {
    int sourceIndex = -1;       // drawn-list position of the source neuron
    bool isExcitatory = false;  // the triangle when true, the disc otherwise
    EdgePtr edge;               // its robot flash lights the interior too
    // The triangle's inside, within its black rim: filling it leaves the rim
    // of the picture standing, so a flash needs no stroke.
    QPolygonF triangleInside;
    QPointF discCentre;
};

using SynapseInteriors = std::vector<SynapseInterior>;

}  // namespace lv
