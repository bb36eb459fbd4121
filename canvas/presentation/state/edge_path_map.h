#pragma once

#include <QPainterPath>
#include <QString>
#include <unordered_map>
#include <vector>

#include "core/foundation/ordered.h"

namespace lv {

// Paths of drawn edges and trunk segments by key, in insertion order (hit-testing
// depends on it). Beside the paths it keeps, per source key text, the keys that
// begin with that text and "_trunk_", so a hit test finds a source's trunk
// segments without scanning every path.
class EdgePathMap {
public:
    using Map = OrderedMap<QString, QPainterPath>;
    using const_iterator = Map::const_iterator;

    // Inserts or replaces (a replaced key keeps its place). Outlines are tested
    // with the non-zero winding rule the edge painter fills them with.
    void insert(const QString& key, QPainterPath path);
    bool erase(const QString& key);
    void clear();

    const QPainterPath* find(const QString& key) const;
    bool contains(const QString& key) const { return paths_.count(key) > 0; }
    std::size_t size() const { return paths_.size(); }
    bool empty() const { return paths_.empty(); }
    const_iterator begin() const { return paths_.begin(); }
    const_iterator end() const { return paths_.end(); }

    // Keys beginning with sourceKeyText + "_trunk_", in insertion order.
    const std::vector<QString>& trunkKeys(const QString& sourceKeyText) const;

private:
    void indexKey(const QString& key);
    void unindexKey(const QString& key);

    Map paths_;
    std::unordered_map<QString, std::vector<QString>> trunkKeys_;
};

}  // namespace lv
