#include "canvas/domain/model/node_key.h"

#include <QRandomGenerator>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace lv {

struct NodeKeyRegistry::State {
    mutable std::mutex mutex;
    CandidateSource candidates;
    std::unordered_set<std::uint32_t> live;
};

NodeKeyRegistry::NodeKeyRegistry(CandidateSource candidates) : state_(std::make_shared<State>()) {
    state_->candidates = std::move(candidates);
}

NodeKeyRegistry& NodeKeyRegistry::process() {
    // Deliberately never destroyed: static keys (the viewport key, the left eye)
    // release their value after ordinary statics are gone.
    static auto* registry = new NodeKeyRegistry([] {
        // A bijective scramble of a counter spreads consecutive keys over the
        // whole range; the random start makes texts differ from run to run.
        static std::uint32_t counter = QRandomGenerator::global()->generate();
        std::uint32_t x = (counter++ * 0x9E3B5u) & kMask;
        x ^= x >> 10;
        x = (x * 0x6F4C3u) & kMask;
        x ^= x >> 7;
        return x;
    });
    return *registry;
}

std::uint32_t NodeKeyRegistry::acquire() {
    std::lock_guard lock(state_->mutex);
    if (state_->live.size() > kMask) throw std::runtime_error("Every node key value is in use.");
    // Candidates that collide with a live key are skipped; a source stuck on
    // used values falls back to a linear probe so this always terminates.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::uint32_t value = state_->candidates() & kMask;
        if (state_->live.insert(value).second) return value;
    }
    std::uint32_t value = state_->candidates() & kMask;
    while (!state_->live.insert(value).second) value = (value + 1) & kMask;
    return value;
}

void NodeKeyRegistry::release(std::uint32_t value) {
    std::lock_guard lock(state_->mutex);
    state_->live.erase(value);
}

std::size_t NodeKeyRegistry::liveCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->live.size();
}

struct NodeKey::Identity {
    std::uint32_t shortHash;
    QString text;
    explicit Identity(std::uint32_t value) : shortHash(value), text(nodeKeyText(value)) {}
    ~Identity() { NodeKeyRegistry::process().release(shortHash); }
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;
};

NodeKey NodeKey::create() {
    return NodeKey(std::make_shared<const Identity>(NodeKeyRegistry::process().acquire()));
}

std::uint32_t NodeKey::shortHash() const { return id_->shortHash; }

QString NodeKey::text() const { return id_->text; }

QString nodeKeyText(std::uint32_t shortHash) {
    return QStringLiteral("[#%1]").arg(shortHash & NodeKeyRegistry::kMask, 5, 16, QLatin1Char('0'));
}

QString connectionKey(const NodeKey& from, const NodeKey& to) {
    return from.text() + QLatin1Char('_') + to.text();
}

QString connectionFileKey(const NodeKey& from, const NodeKey& to) {
    return from.text() + QStringLiteral("_#_") + to.text();
}

}  // namespace lv
