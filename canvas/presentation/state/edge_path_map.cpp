/*
 * Keeps edge paths by key together with an index from source prefixes to trunk keys; insert,
 * insertMade, erase and clear keep the two in step. A path given as a recipe is made the first
 * time find() asks for it or a hit test falls inside its reach, and is then kept.
 */
#include "canvas/presentation/state/edge_path_map.h"

#include <algorithm>

namespace lv {
namespace {

const QString kTrunkKeyMarker = QStringLiteral("_trunk_");

// Visits the text before each "_trunk_" in the key, so "a_trunk_b_trunk_c" yields "a" and then
// "a_trunk_b".
template <class Visit>
void forEachTrunkPrefix(const QString& key, Visit visit) {
    for (qsizetype at = key.indexOf(kTrunkKeyMarker); at >= 0; at = key.indexOf(kTrunkKeyMarker, at + 1)) visit(key.left(at));
}

}  // namespace

const QPainterPath& EdgePathMap::Entry::path() const {
    // The path is made only once: the maker and source are dropped afterwards, so later calls
    // return the stored path. The winding rule matches the one insert() sets.
    if (make_) {
        path_ = make_(source_);
        path_.setFillRule(Qt::WindingFill);
        make_ = nullptr;
        source_ = QPainterPath();
    }
    return path_;
}

bool EdgePathMap::Entry::holds(QPointF point) const {
    // QPainterPath::contains() turns away a point outside its control box too.
    if (make_ && !reach_.contains(point)) return false;
    return path().contains(point);
}

void EdgePathMap::insert(const QString& key, QPainterPath path) {
    path.setFillRule(Qt::WindingFill);
    Entry entry;
    entry.path_ = std::move(path);
    auto [it, inserted] = paths_.insert_or_assign(key, std::move(entry));
    // Only a new key is indexed; a replaced key has the same prefixes and is already listed.
    if (inserted) indexKey(key);
}

void EdgePathMap::insertMade(const QString& key, QPainterPath source, Maker make, double margin) {
    Entry entry;
    // One more unit beyond the margin: rounding in the maker cannot reach past it.
    const double m = margin + 1.0;
    entry.reach_ = source.controlPointRect().adjusted(-m, -m, m, m);
    entry.source_ = std::move(source);
    entry.make_ = make;
    auto [it, inserted] = paths_.insert_or_assign(key, std::move(entry));
    if (inserted) indexKey(key);
}

bool EdgePathMap::erase(const QString& key) {
    if (paths_.erase(key) == 0) return false;
    unindexKey(key);
    return true;
}

void EdgePathMap::clear() {
    paths_.clear();
    trunkKeys_.clear();
}

const QPainterPath* EdgePathMap::find(const QString& key) const {
    const auto it = paths_.find(key);
    return it == paths_.end() ? nullptr : &it->second.path();
}

bool EdgePathMap::holds(const QString& key, QPointF point) const {
    const auto it = paths_.find(key);
    return it != paths_.end() && it->second.holds(point);
}

bool EdgePathMap::anyHolds(QPointF point) const {
    // Tests the paths in insertion order and stops at the first hit; a path tested along the way
    // may get made.
    for (const auto& [key, entry] : paths_)
        if (entry.holds(point)) return true;
    return false;
}

const std::vector<QString>& EdgePathMap::trunkKeys(const QString& sourceKeyText) const {
    // A source with no trunk keys gets a shared empty list, so callers receive a reference either
    // way.
    static const std::vector<QString> none;
    const auto it = trunkKeys_.find(sourceKeyText);
    return it == trunkKeys_.end() ? none : it->second;
}

void EdgePathMap::indexKey(const QString& key) {
    forEachTrunkPrefix(key, [&](const QString& prefix) {
        auto& keys = trunkKeys_[prefix];
        // Skips the push when the key is already last in that prefix's list.
        if (keys.empty() || keys.back() != key) keys.push_back(key);
    });
}

void EdgePathMap::unindexKey(const QString& key) {
    forEachTrunkPrefix(key, [&](const QString& prefix) {
        auto it = trunkKeys_.find(prefix);
        if (it == trunkKeys_.end()) return;
        std::erase(it->second, key);
        // A list left empty is dropped, so the index holds only prefixes that still have keys.
        if (it->second.empty()) trunkKeys_.erase(it);
    });
}

}  // namespace lv
