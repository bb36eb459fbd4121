#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/presentation/model/synapse_shape.h"
#include "core/foundation/ordered.h"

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

// What a picture of the edge layer drawn over several frames gathers, taken
// up when the picture is shown whole; until then the shown picture's stay.
struct EdgePictureInProgress {
    SynapseInteriors interiors;
    OrderedMap<QString, std::vector<EdgePtr>> trunks;
    std::vector<SynapseShape> shapes;
    bool collectsShapes = false;
    // The edge list the cached outlines were last purged for: while it stands,
    // no outline can have lost its edge.
    std::optional<std::uint64_t> outlinesPurgedFor;
};

}  // namespace lv
