#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

// The canvas node list. Order is the system's indexing scheme (engine index =
// position - 2), and hit-testing looks nodes up by key for every edge, so the
// list keeps a key -> first position index beside the nodes. Elements are
// replaced through set() only, which keeps that index honest.
class NodeList {
public:
    using const_iterator = std::vector<NodePtr>::const_iterator;

    NodeList() = default;
    NodeList(std::initializer_list<NodePtr> nodes) : nodes_(nodes) {}
    explicit NodeList(std::vector<NodePtr> nodes) : nodes_(std::move(nodes)) {}

    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    const NodePtr& operator[](std::size_t i) const { return nodes_[i]; }
    const NodePtr& at(std::size_t i) const { return nodes_.at(i); }
    const NodePtr& front() const { return nodes_.front(); }
    const NodePtr& back() const { return nodes_.back(); }
    const_iterator begin() const { return nodes_.begin(); }
    const_iterator end() const { return nodes_.end(); }
    const std::vector<NodePtr>& items() const { return nodes_; }

    void push_back(NodePtr node);
    void insert(std::size_t position, NodePtr node);
    void set(std::size_t position, NodePtr node);
    void eraseAt(std::size_t position);
    // Removes the first node with that key; true when one was removed.
    bool eraseFirst(const NodeKey& key);
    // Keeps the order of the nodes that stay; returns how many were removed.
    std::size_t removeIf(const std::function<bool(const NodePtr&)>& predicate);
    // Keeps the first `count` nodes.
    void truncate(std::size_t count);
    void clear();

    // Position of the first node with that key, or -1.
    int indexOf(const NodeKey& key) const;
    // The first node with that key, or null.
    NodePtr find(const NodeKey& key) const;

private:
    void ensureIndex() const;

    std::vector<NodePtr> nodes_;
    mutable std::unordered_map<NodeKey, std::size_t> index_;
    mutable bool indexValid_ = false;
};

}  // namespace lv
