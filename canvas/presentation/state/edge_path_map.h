#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <unordered_map>
#include <vector>

#include "core/foundation/ordered.h"

namespace lv {

// Paths of drawn edges and trunk segments by key, in insertion order (hit-testing
// depends on it). Beside the paths it keeps, per source key text, the keys that
// begin with that text and "_trunk_", so a hit test finds a source's trunk
// segments without scanning every path.
//
// A path may also be kept as the recipe it is made from, and made the first
// time it is asked for: a hit outline costs far more to make than to draw its
// axon, and after an edit most outlines are never tested before the next one.
class EdgePathMap {
public:
    using Maker = QPainterPath (*)(const QPainterPath& source);
    class Entry {
    public:
        const QPainterPath& path() const;
        bool holds(QPointF point) const;

    private:
        friend class EdgePathMap;
        mutable QPainterPath path_;
        mutable QPainterPath source_;
        mutable Maker make_ = nullptr;  // set while path_ is still to be made
        // Where the made path can reach: nothing outside it is inside the path.
        QRectF reach_;
    };
    using Map = OrderedMap<QString, Entry>;
    using const_iterator = Map::const_iterator;

    // Inserts or replaces (a replaced key keeps its place). Outlines are tested
    // with the non-zero winding rule the edge painter fills them with.
    void insert(const QString& key, QPainterPath path);
    // As insert(), with the path made from `source` when first needed. The
    // made path must lie within `margin` of the source's control points.
    void insertMade(const QString& key, QPainterPath source, Maker make, double margin);
    bool erase(const QString& key);
    void clear();

    // Makes the path if it is still a recipe.
    const QPainterPath* find(const QString& key) const;
    bool contains(const QString& key) const { return paths_.count(key) > 0; }
    // Whether the path of `key` holds `point`, as find(key)->contains(point);
    // a path still to be made is made only when the point is within its reach.
    bool holds(const QString& key, QPointF point) const;
    // Whether any path holds `point`.
    bool anyHolds(QPointF point) const;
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
