#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace lv {

// The identity of one canvas node. Keys compare by identity: a key equals only
// itself and its copies. Its text, "[#" + five lower-case hex digits + "]",
// keys every per-neuron map, so no two live keys ever share a text.
class NodeKey {
public:
    static NodeKey create();

    // The 20-bit value behind the text.
    std::uint32_t shortHash() const;
    QString text() const;

    bool operator==(const NodeKey& other) const { return id_ == other.id_; }
    bool operator!=(const NodeKey& other) const { return id_ != other.id_; }
    std::size_t hash() const { return std::hash<const void*>{}(id_.get()); }

private:
    struct Identity;
    explicit NodeKey(std::shared_ptr<const Identity> id) : id_(std::move(id)) {}
    std::shared_ptr<const Identity> id_;
};

// Hands out 20-bit values that no live key holds. The candidate source is
// injectable so the collision path can be exercised deterministically.
class NodeKeyRegistry {
public:
    using CandidateSource = std::function<std::uint32_t()>;
    static constexpr std::uint32_t kMask = 0xFFFFF;

    explicit NodeKeyRegistry(CandidateSource candidates);
    static NodeKeyRegistry& process();

    // Throws std::runtime_error once every one of the 2^20 values is in use.
    std::uint32_t acquire();
    void release(std::uint32_t value);
    std::size_t liveCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// "[#" + from text + "]_[#" + to text + "]": the key of every per-connection map.
QString connectionKey(const NodeKey& from, const NodeKey& to);
// The same pair as brain documents write it, joined by "_#_".
QString connectionFileKey(const NodeKey& from, const NodeKey& to);
// "[#0a3f2]" for a 20-bit value.
QString nodeKeyText(std::uint32_t shortHash);

}  // namespace lv

template <>
struct std::hash<lv::NodeKey> {
    std::size_t operator()(const lv::NodeKey& key) const noexcept { return key.hash(); }
};
