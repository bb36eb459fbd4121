#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "canvas/domain/model/node_key.h"

namespace lv {

// One wired connection: the drawn form of an edge.
struct Connection {
    NodeKey from;
    NodeKey to;
    double weight = 0.0;
};

using ConnectionList = std::vector<Connection>;

// A candidate slot for a synapse on one dendrite of the target.
struct SinapsePoint {
    int dendriteIndex = 0;
    double distance = 0.0;  // from the source's hillock to the slot
    bool isFirstLevel = true;

    // Numeric equality, so a candidate with a NaN distance equals only itself.
    bool operator==(const SinapsePoint& other) const {
        return this == &other ||
               (dendriteIndex == other.dendriteIndex && distance == other.distance && isFirstLevel == other.isFirstLevel);
    }
    std::size_t hash() const {
        const double d = distance == 0.0 ? 0.0 : distance;
        return std::hash<int>{}(dendriteIndex) * 31u ^ std::hash<double>{}(d) * 7u ^ std::hash<bool>{}(isFirstLevel);
    }
    // The usual order of doubles, NaN after every number.
    static bool closer(const SinapsePoint& a, const SinapsePoint& b) {
        if (std::isnan(a.distance)) return false;
        return std::isnan(b.distance) || a.distance < b.distance;
    }
};

}  // namespace lv
