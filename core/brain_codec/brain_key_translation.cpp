/*
 * Re-keys a loaded document's node maps and connection maps to the key texts of the current nodes.
 * Node maps are looked up directly in the key map. Connection keys go through
 * ConnectionKeySplitter: every key-map entry is registered under its rank, and forEachSplit
 * reports candidate rank pairs for each old key. Of those pairs, the one whose first rank is
 * smallest wins.
 */
#include "core/brain_codec/brain_key_translation.h"

#include <string_view>
#include <unordered_map>

#include "core/brain_codec/connection_key_split.h"
#include "core/brain_codec/value_text.h"

namespace lv {

namespace {

std::string trimmedText(const std::string& text) {
    // Space and '\t' through '\r' are the C-locale whitespace set, tested without consulting any
    // locale.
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
        // An old key that the key map does not know is dropped.
        if (found == keys.end()) continue;
        const std::string text = trimmedText(valueText(value));
        // The comparison is made after trimming, so " Excitatory " also becomes "Quiet".
        out.insert_or_assign(found->second, migrateTypes && isRetiredType(text) ? std::string("Quiet") : text);
    }
    return out;
}

Json translateLoadedMap(const Json& map, const LoadKeyMap& keys) {
    if (!map.is_object()) return Json::object();
    // Ranks are positions in the key map, so the smallest rank is the key
    // that comes earliest.
    ConnectionKeySplitter splitter;
    // Ranks follow key-map order, so rank k is keys.begin() + k.
    std::size_t rank = 0;
    for (const auto& entry : keys) splitter.add(entry.first, rank++);
    brainjson::ObjectBuilder out;
    for (const auto& [oldKey, value] : map.get_ref<const Json::object_t&>()) {
        // Of every split of the old key, the one whose first part comes
        // earliest in the key map wins.
        auto best = keys.end();
        auto bestRest = keys.end();
        splitter.forEachSplit(oldKey, [&](std::size_t first, std::size_t rest) {
            // A candidate is kept only if its first rank is strictly smaller than the best so far.
            // Reported first ranks 3 then 1 end at 1; a tie keeps the one reported earlier.
            if (best != keys.end() && first >= static_cast<std::size_t>(best - keys.begin())) return;
            best = keys.begin() + static_cast<std::ptrdiff_t>(first);
            bestRest = keys.begin() + static_cast<std::ptrdiff_t>(rest);
        });
        if (best == keys.end()) continue;
        // If two old keys translate to the same text, the later value replaces the earlier one in
        // the earlier one's place.
        out.set(best->second + "_" + bestRest->second, value);
    }
    return std::move(out).take();
}

}  // namespace lv
