#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "canvas/domain/model/node_key.h"

namespace lv {

// A directed edge between two nodes. Edges are shared records: sets of edges
// compare them by identity, so they always live behind an EdgePtr.
struct InfiniteCanvasEdge {
    InfiniteCanvasEdge(NodeKey from, NodeKey to) : from(std::move(from)), to(std::move(to)) {}

    NodeKey from;
    NodeKey to;
    std::optional<QString> label;
    // 0, or +1 and -1 on the two edges of a pair that runs both ways.
    int curvature = 0;
    double connectionStrength = 0.0;
    std::optional<QColor> color;
    bool isLedEdge = false;
    // Milliseconds since the epoch of the robot link's last flash of this edge.
    std::int64_t flashStamp = 0;

    QString connectionKey() const { return lv::connectionKey(from, to); }
};

using EdgePtr = std::shared_ptr<InfiniteCanvasEdge>;

}  // namespace lv
