#pragma once

#include <QPainterPath>
#include <QPointF>
#include <optional>

namespace lv {

// One painted synapse end, collected by the edge painter for the flash layer.
struct SynapseShape {
    int neuronIndex = 0;        // drawn-list position of the source neuron
    bool isExcitatory = false;  // a triangle when true, a disc otherwise
    std::optional<QPainterPath> triPath;
    std::optional<QPointF> circleCenter;
    std::optional<double> radius;
};

}  // namespace lv
