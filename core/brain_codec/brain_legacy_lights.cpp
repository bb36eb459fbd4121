/*
 * Upgrades a document written before the lights node, in place. It first finds every list it will
 * touch and refuses the document if any is missing, not an array or too short. Only then does it
 * renumber node indexes from the lights index, append a lights node entry, insert a default at the
 * lights position of each parameter list, and insert a copy of the first drawn neuron into
 * "rawSyntheticNeuron". The position-based inserts keep the lists aligned with the renumbered
 * indexes.
 */
#include "core/brain_codec/brain_legacy_lights.h"

#include <utility>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"

namespace lv {

using namespace brainjson;

namespace {

constexpr std::size_t kLightsPosition = static_cast<std::size_t>(brainindex::lights);

}  // namespace

void insertLegacyLightsNode(Json& document, const std::string& lightsKeyText) {
    if (!document.is_object()) throw BrainDocumentException::format("Brain graph is not an object");
    // Each pair names a list and the value the lights node takes in it.
    const std::pair<const char*, Json> defaults[] = {
        {"a", 0.02},  {"b", 0.18},          {"c", -65},           {"d", 2},
        {"i", 5},     {"w", 2},             {"mapDelayNeuron", -1}, {"mapRhytmicNeuron", -1},
        {"mapCountingNeuron", -1}};

    // Every list is checked first, so a refused document is left as it came.
    Json* nodes = nullptr;
    if (auto it = document.find("nodes"); it != document.end() && it->is_array()) nodes = &*it;
    if (!nodes) throw BrainDocumentException::format("Brain graph is missing required arrays");
    const auto listAt = [&document](const char* key) -> Json* {
        auto it = document.find(key);
        // A size of at least kLightsPosition keeps the later insert within [begin, end]; a list of
        // exactly that length has the value appended at its end.
        if (it == document.end() || !it->is_array() || it->size() < kLightsPosition)
            throw BrainDocumentException::format(std::string("Brain graph has no list \"") + key +
                                                 "\" to take the lights node");
        return &*it;
    };
    // This pass only validates; the returned pointers are not used.
    for (const auto& [key, value] : defaults) listAt(key);
    Json* raw = listAt("rawSyntheticNeuron");
    // The lights node repeats the first drawn entry, so an empty list has nothing to copy.
    if (raw->empty()) throw BrainDocumentException::format("Brain graph has no drawn neuron to repeat for the lights node");

    for (auto& entry : *nodes) {
        if (!entry.is_object()) continue;
        auto index = entry.find("index");
        // Entries with no integer index are left as they are.
        if (index == entry.end() || !isInteger(*index)) continue;
        // Indexes at or past the lights index move up one, which frees that index for the new
        // node; lower indexes stay put.
        if (integerValue(*index) >= brainindex::lights) *index = integerValue(*index) + 1;
    }
    Json lights = Json::object();
    appendNew(lights, "valKey", lightsKeyText);
    appendNew(lights, "index", brainindex::lights);
    appendNew(lights, "position", Json::array({0, 0}));
    appendNew(lights, "color", Json::array({280, 520}));
    appendNew(lights, "shape", "CustomPaint");
    nodes->push_back(std::move(lights));

    for (const auto& [key, value] : defaults) {
        Json* list = listAt(key);
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(kLightsPosition), value);
    }
    // The copy is taken before the insert, because the insert can reallocate and would invalidate
    // a reference to front().
    const Json first = raw->front();
    raw->insert(raw->begin() + static_cast<std::ptrdiff_t>(kLightsPosition), first);
}

}  // namespace lv
