/*
 * Refuses documents the engine cannot run: more neurons than brainindex::maxNeurons, or numbers
 * that do not fit a 16-bit signed integer after the rounding or truncation each key gets.
 * checkBrainEngineLimits counts node entries, then checks lists, numeric maps and "_@_" limit
 * strings, skipping values of the wrong type. The first bad value throws a format error that names
 * its path, such as c[3].
 */
#include "core/brain_codec/brain_engine_limits.h"

#include <cmath>
#include <string>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"
#include "core/brain_codec/brain_v2_values.h"
#include "core/brain_codec/value_text.h"

namespace lv {

using namespace brainjson;

namespace {

constexpr double kInt16Min = -32768.0;
constexpr double kInt16Max = 32767.0;

enum class Conversion { round, truncate };

// Rounding and truncation differ at the edges: 32767.5 rounds to 32768 and fails, but truncates to
// 32767 and fits. NaN and infinities always fail.
bool fits(double value, Conversion conversion) {
    if (!std::isfinite(value)) return false;
    const double converted = conversion == Conversion::round ? std::round(value) : std::trunc(value);
    return converted >= kInt16Min && converted <= kInt16Max;
}

[[noreturn]] void refuse(const std::string& path, const std::string& shown) {
    throw BrainDocumentException::format("Brain graph has a value out of the engine's range at " + path + ": " + shown +
                                         " (allowed -32768 to 32767)");
}

void checkNumber(const Json& value, Conversion conversion, const std::string& path) {
    // Non-numbers pass here, and integer tokens are compared directly without going through
    // double.
    if (!value.is_number()) return;
    if (isInteger(value)) {
        const auto integer = integerValue(value);
        if (integer < -32768 || integer > 32767) refuse(path, valueText(value));
        return;
    }
    if (!fits(value.get<double>(), conversion)) refuse(path, valueText(value));
}

void checkList(const ObjectIndex& top, const char* key, Conversion conversion) {
    const Json* list = top.find(key);
    if (!list || !list->is_array()) return;
    for (std::size_t k = 0; k < list->size(); ++k)
        checkNumber((*list)[k], conversion, std::string(key) + "[" + std::to_string(k) + "]");
}

void checkNumberMap(const ObjectIndex& top, const char* key) {
    const Json* map = top.find(key);
    if (!map || !map->is_object()) return;
    for (const auto& [entryKey, value] : map->get_ref<const Json::object_t&>())
        checkNumber(value, Conversion::round, std::string(key) + "[" + entryKey + "]");
}

void checkLimitMap(const ObjectIndex& top, const char* key) {
    const Json* map = top.find(key);
    if (!map || !map->is_object()) return;
    for (const auto& [entryKey, value] : map->get_ref<const Json::object_t&>()) {
        if (!value.is_string()) continue;
        for (const auto& part : splitValueParts(value.get_ref<const std::string&>())) {
            // Parts that do not parse as decimals are skipped, and a refusal shows the whole
            // string, not the bad part.
            const auto number = parseDecimalText(part);
            if (number && !fits(*number, Conversion::truncate))
                refuse(std::string(key) + "[" + entryKey + "]", value.get_ref<const std::string&>());
        }
    }
}

}  // namespace

void checkBrainEngineLimits(const Json& document) {
    const ObjectIndex top(document);
    if (const Json* nodes = top.find("nodes"); nodes && nodes->is_array()) {
        // Every entry becomes a neuron but one viewport and one link-tail
        // entry: an entry with a repeated handle index, a text index or none
        // still costs the rebuild a slot or fails it after the page is cleared.
        std::int64_t neurons = 0;
        // Only the first viewport (-2) and the first link-tail (-1) entry are free. 221 entries
        // with one of each make 219 neurons and pass, while a second viewport would make 220 and
        // throw tooLarge.
        bool viewportSeen = false, linkTailSeen = false;
        for (const auto& node : *nodes) {
            const Json* index = node.is_object() ? findKey(node, "index") : nullptr;
            // An index that is missing, not a number or beyond the int64 range counts as a neuron.
            const bool whole = index && index->is_number() && brainjson::fitsInt64(index->get<double>());
            const std::int64_t value = whole ? brainjson::truncateToInt64(index->get<double>()) : 0;
            if (whole && value == brainindex::viewport && !viewportSeen) {
                viewportSeen = true;
                continue;
            }
            if (whole && value == brainindex::linkTail && !linkTailSeen) {
                linkTailSeen = true;
                continue;
            }
            ++neurons;
        }
        if (neurons > brainindex::maxNeurons)
            throw BrainDocumentException::tooLarge(neurons, brainindex::maxNeurons);
    }
    // c and d are rounded and the delay, rhythm and counting lists truncated. The limit maps are
    // "_@_" text checked with truncation, and the other maps are rounded.
    checkList(top, "c", Conversion::round);
    checkList(top, "d", Conversion::round);
    for (const char* key : {"mapDelayNeuron", "mapRhytmicNeuron", "mapCountingNeuron"})
        checkList(top, key, Conversion::truncate);
    for (const char* key : {"mapDistanceLimitNeuron", "mapMicrophoneLimitNeuron"}) checkLimitMap(top, key);
    for (const char* key : {"mapSensoryNeuron", "mapDistanceNeuron", "mapMicrophoneTypeNeuron", "mapSpeakerNeuron",
                            "mapMicrophoneNeuron", "mapLedNeuron"})
        checkNumberMap(top, key);
}

}  // namespace lv
