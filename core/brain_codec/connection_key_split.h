#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lv {

// A connection key joins two node keys with "_", and node keys may hold "_"
// themselves, so one key can split in several places. Only the places where
// the first part is as long as some known node key are tried, and both parts
// are looked up as views into the key, never copied: the work for one key is
// bounded by the number of distinct node key lengths, however long the key.
class ConnectionKeySplitter {
public:
    // The text `nodeKey` views must outlive the splitter. A key added twice
    // keeps its first id.
    void add(std::string_view nodeKey, std::size_t id);

    // Calls visit(firstId, secondId) for each split of `key` into two known
    // node keys, the shortest first part first.
    template <class Visit>
    void forEachSplit(std::string_view key, Visit&& visit) const {
        for (const std::size_t length : lengths_) {
            if (length >= key.size()) return;
            if (key[length] != '_' || !std::binary_search(lengths_.begin(), lengths_.end(), key.size() - length - 1))
                continue;
            const auto first = ids_.find(key.substr(0, length));
            if (first == ids_.end()) continue;
            const auto second = ids_.find(key.substr(length + 1));
            if (second != ids_.end()) visit(first->second, second->second);
        }
    }

    bool splits(std::string_view key) const;

private:
    std::unordered_map<std::string_view, std::size_t> ids_;
    std::vector<std::size_t> lengths_;  // distinct, ascending
};

}  // namespace lv
