/*
 * Keeps the canvas nodes in a vector together with a lazily built map from key to first position.
 * push_back can extend a valid map in place. Every other mutation marks the map stale. The next
 * indexOf or find then rebuilds it in one pass. A freshly constructed list starts stale, and
 * clear() makes it valid again because an empty list has an empty map.
 */
#include "canvas/domain/model/node_list.h"

#include <algorithm>

namespace lv {

void NodeList::push_back(NodePtr node) {
    // An append leaves every earlier position unchanged, so a valid map only needs the new key at
    // the old size. try_emplace keeps an earlier position when the key is a duplicate, which
    // matches the first-occurrence rule. Null nodes are never indexed.
    if (indexValid_ && node) index_.try_emplace(node->key, nodes_.size());
    nodes_.push_back(std::move(node));
}

void NodeList::insert(std::size_t position, NodePtr node) {
    // A position past the end is clamped, so insert(99, n) on three nodes puts n at position 3. An
    // insert shifts the later positions, so the map goes stale.
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(std::min(position, nodes_.size())), std::move(node));
    indexValid_ = false;
}

void NodeList::set(std::size_t position, NodePtr node) {
    // at() throws std::out_of_range for a position not below size().
    nodes_.at(position) = std::move(node);
    indexValid_ = false;
}

void NodeList::eraseAt(std::size_t position) {
    // The position is not checked here; it must be below size().
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(position));
    indexValid_ = false;
}

bool NodeList::eraseFirst(const NodeKey& key) {
    const int at = indexOf(key);
    if (at < 0) return false;
    eraseAt(static_cast<std::size_t>(at));
    return true;
}

std::size_t NodeList::removeIf(const std::function<bool(const NodePtr&)>& predicate) {
    const auto before = nodes_.size();
    // std::remove_if keeps the survivors in order, and the map is marked stale only when something
    // was actually removed.
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), predicate), nodes_.end());
    if (nodes_.size() != before) indexValid_ = false;
    return before - nodes_.size();
}

void NodeList::truncate(std::size_t count) {
    if (count >= nodes_.size()) return;
    nodes_.resize(count);
    indexValid_ = false;
}

void NodeList::clear() {
    nodes_.clear();
    index_.clear();
    // An empty list maps nothing, so the map is already correct and needs no rebuild.
    indexValid_ = true;
}

int NodeList::indexOf(const NodeKey& key) const {
    ensureIndex();
    const auto it = index_.find(key);
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

NodePtr NodeList::find(const NodeKey& key) const {
    const int at = indexOf(key);
    return at < 0 ? nullptr : nodes_[static_cast<std::size_t>(at)];
}

void NodeList::ensureIndex() const {
    if (indexValid_) return;
    index_.clear();
    index_.reserve(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i]) index_.try_emplace(nodes_[i]->key, i);  // the first occurrence wins
    indexValid_ = true;
}

}  // namespace lv
