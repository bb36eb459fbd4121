#include "core/brain_codec/brain_key_translation.h"

#include <limits>
#include <string_view>
#include <unordered_map>

#include "core/brain_codec/value_text.h"

namespace lv {

namespace {

std::string trimmed(const std::string& text) {
    const auto isSpace = [](unsigned char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool isRetiredType(const std::string& text) {
    return text == "Excitatory" || text == "Inhibitory" || text == "Positive" || text == "Negative";
}

}  // namespace

OrderedMap<std::string, std::string> translateLoadedNeuron(const Json& map, const LoadKeyMap& keys, bool migrateTypes) {
    OrderedMap<std::string, std::string> out;
    if (!map.is_object()) return out;
    for (const auto& [oldKey, value] : map.get_ref<const Json::object_t&>()) {
        const auto found = keys.find(oldKey);
        if (found == keys.end()) continue;
        const std::string text = trimmed(valueText(value));
        out.insert_or_assign(found->second, migrateTypes && isRetiredType(text) ? std::string("Quiet") : text);
    }
    return out;
}

Json translateLoadedMap(const Json& map, const LoadKeyMap& keys) {
    Json out = Json::object();
    if (!map.is_object()) return out;
    std::unordered_map<std::string, std::size_t> positions;
    for (const auto& [oldKey, value] : map.get_ref<const Json::object_t&>()) {
        // Every split point of the old key is a candidate; the one whose first
        // part comes earliest in the key map wins.
        auto best = keys.end();
        auto bestRest = keys.end();
        std::size_t bestRank = std::numeric_limits<std::size_t>::max();
        for (auto p = oldKey.find('_'); p != std::string::npos; p = oldKey.find('_', p + 1)) {
            const auto first = keys.find(oldKey.substr(0, p));
            if (first == keys.end()) continue;
            const auto rank = static_cast<std::size_t>(first - keys.begin());
            if (rank >= bestRank) continue;
            const auto rest = keys.find(oldKey.substr(p + 1));
            if (rest == keys.end()) continue;
            best = first;
            bestRest = rest;
            bestRank = rank;
        }
        if (best == keys.end()) continue;
        std::string newKey = best->second + "_" + bestRest->second;
        if (const auto earlier = positions.find(newKey); earlier != positions.end()) {
            (out.get_ref<Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(earlier->second))->second = value;
        } else {
            positions.emplace(newKey, out.size());
            brainjson::appendNew(out, std::move(newKey), value);
        }
    }
    return out;
}

}  // namespace lv
