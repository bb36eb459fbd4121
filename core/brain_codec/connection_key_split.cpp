/*
 * Registers node keys under ids while keeping their distinct lengths sorted, and answers whether a
 * connection key has any split into two registered keys.
 */
#include "core/brain_codec/connection_key_split.h"

namespace lv {

void ConnectionKeySplitter::add(std::string_view nodeKey, std::size_t id) {
    if (!ids_.emplace(nodeKey, id).second) return;
    const auto at = std::lower_bound(lengths_.begin(), lengths_.end(), nodeKey.size());
    if (at == lengths_.end() || *at != nodeKey.size()) lengths_.insert(at, nodeKey.size());
}

bool ConnectionKeySplitter::splits(std::string_view key) const {
    bool found = false;
    forEachSplit(key, [&found](std::size_t, std::size_t) { found = true; });
    return found;
}

}  // namespace lv
