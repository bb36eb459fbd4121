#include "core/brain_codec/brain_v2_normalizer.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"
#include "core/brain_codec/brain_v2_values.h"

namespace lv {

using namespace brainjson;

namespace {

std::string at(const std::string& name, std::size_t position) { return name + "[" + std::to_string(position) + "]"; }
std::string at(const std::string& name, const std::string& key) { return name + "[" + key + "]"; }

const Json& requireArray(const ObjectIndex& top, const char* key) {
    const Json* value = top.find(key);
    if (!value || !value->is_array())
        throw BrainDocumentException::type(std::string("Brain graph \"") + key + "\" is not a list");
    return *value;
}

Json realPair(const Json& pair, const std::string& path) {
    return Json::array({v2FiniteDouble(&pair[0], path), v2FiniteDouble(&pair[1], path)});
}

class Normalizer {
public:
    Normalizer(const Json& document, double windowWidth, double windowHeight)
        : document_(document), top_(document), windowWidth_(windowWidth), windowHeight_(windowHeight) {}

    Json run() {
        if (!document_.is_object()) throw BrainDocumentException::type("Brain graph is not an object");
        nodes();
        parameters();
        edges();
        for (const auto& [name, kind] : {std::pair{"mapConnectome", V2ValueKind::numeric},
                                         {"mapContactsNeuron", V2ValueKind::numeric},
                                         {"mapSpeakerNeuron", V2ValueKind::numeric},
                                         {"mapMicrophoneNeuron", V2ValueKind::numeric},
                                         {"mapLedNeuron", V2ValueKind::numeric},
                                         {"mapSensoryNeuron", V2ValueKind::integer},
                                         {"mapDistanceNeuron", V2ValueKind::integer},
                                         {"mapMicrophoneTypeNeuron", V2ValueKind::integer}})
            keyedMap(name, kind, true);
        edgeKinds();
        for (const auto& [name, kind] : {std::pair{"mapDistanceLimitNeuron", V2ValueKind::limit},
                                         {"mapMicrophoneLimitNeuron", V2ValueKind::limit},
                                         {"mapLedNeuronPosition", V2ValueKind::text},
                                         {"mapAreaSize", V2ValueKind::areaSize},
                                         {"mapLedHex", V2ValueKind::ledColour},
                                         {"mapLedBrightness", V2ValueKind::brightness}})
            keyedMap(name, kind, true);
        for (const auto& [name, kind] : {std::pair{"neuronTypes", V2ValueKind::text},
                                         {"neuronStyles", V2ValueKind::text},
                                         {"mapRemoteControlNeuron", V2ValueKind::text},
                                         {"mapMotionNeuron", V2ValueKind::text},
                                         {"mapAuxMotorPower", V2ValueKind::numeric}})
            keyedMap(name, kind, false);
        for (const char* name : {"mapDelayNeuron", "mapRhytmicNeuron", "mapCountingNeuron"}) integerList(name);
        drawnNeurons();
        windowSize("windowWidth", windowWidth_);
        windowSize("windowHeight", windowHeight_);
        for (const char* name : {"screenDensity", "auxServoRestPosition", "auxServoRestAngle"}) optionalReal(name);
        return assemble();
    }

private:
    void replace(const std::string& key, Json value) {
        replacements_.emplace(key, replacementOrder_.size());
        replacementOrder_.emplace_back(key, std::move(value));
    }

    const Json& replaced(const std::string& key) const { return replacementOrder_[replacements_.at(key)].second; }

    void nodes() {
        const Json& list = requireArray(top_, "nodes");
        Json out = Json::array();
        std::unordered_set<std::int64_t> indexes;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Json& node = list[i];
            if (!node.is_object()) invalidV2RebuildField("nodes");
            const ObjectIndex entry(node);
            const Json* valKey = entry.find("valKey");
            const Json* index = entry.find("index");
            const Json* position = entry.find("position");
            const Json* color = entry.find("color");
            const Json* annKey = entry.find("annKey");
            const bool sound = valKey && valKey->is_string() && !valKey->get_ref<const std::string&>().empty() &&
                               index && isInteger(*index) && integerValue(*index) >= -2 && position &&
                               position->is_array() && position->size() == 2 && color && color->is_array() &&
                               color->size() == 2 && (!annKey || annKey->is_null() || annKey->is_string());
            if (!sound) invalidV2RebuildField("nodes");
            const std::string& key = valKey->get_ref<const std::string&>();
            const std::int64_t value = integerValue(*index);
            if (!valKeyIndex_.emplace(key, value).second) invalidV2RebuildField("nodes");
            if (!indexes.insert(value).second) invalidV2RebuildField("nodes");

            Json positionOut = realPair(*position, at("nodes", i) + ".position");
            Json colorOut = realPair(*color, at("nodes", i) + ".color");
            Json copy = node;
            setKey(copy, "position", std::move(positionOut));
            setKey(copy, "color", std::move(colorOut));
            out.push_back(std::move(copy));
            if (value >= 0) ++drawnCount_;
        }
        replace("nodes", std::move(out));
    }

    void parameters() {
        for (const char* key : {"a", "b", "c", "d", "i", "w"}) {
            const Json& list = requireArray(top_, key);
            Json out = Json::array();
            for (std::size_t k = 0; k < list.size(); ++k) out.push_back(v2FiniteDouble(&list[k], at(key, k)));
            replace(key, std::move(out));
        }
    }

    void edges() {
        const Json& list = requireArray(top_, "edges");
        for (std::size_t j = 0; j < list.size(); ++j) {
            const Json& edge = list[j];
            std::optional<std::pair<std::string, std::string>> ends;
            if (edge.is_string()) ends = splitEdgeString(edge.get_ref<const std::string&>());
            if (!ends || !valKeyIndex_.count(ends->first) || !valKeyIndex_.count(ends->second))
                invalidV2RebuildField(at("edges", j));
            edges_.push_back(std::move(*ends));
        }
        replace("edges", list);
    }

    bool isConnectionKey(const std::string& key) const {
        for (auto p = key.find('_'); p != std::string::npos; p = key.find('_', p + 1))
            if (valKeyIndex_.count(key.substr(0, p)) && valKeyIndex_.count(key.substr(p + 1))) return true;
        return false;
    }

    void keyedMap(const std::string& name, V2ValueKind kind, bool connectionKeyed) {
        const Json map = v2StringKeyMap(top_.find(name), name);
        Json out = Json::object();
        for (const auto& [key, value] : map.get_ref<const Json::object_t&>()) {
            const bool known = connectionKeyed ? isConnectionKey(key) : valKeyIndex_.count(key) > 0;
            if (!known) invalidV2RebuildField(name + " key");
            appendNew(out, key, checkV2Value(kind, value, at(name, key)));
        }
        replace(name, std::move(out));
    }

    void edgeKinds() {
        const ObjectIndex distance(replaced("mapDistanceNeuron"));
        const ObjectIndex speaker(replaced("mapSpeakerNeuron"));
        const ObjectIndex contacts(replaced("mapContactsNeuron"));
        const ObjectIndex connectome(replaced("mapConnectome"));
        for (const auto& [source, target] : edges_) {
            const std::string key = source + "_" + target;
            const std::int64_t s = valKeyIndex_.at(source);
            const std::int64_t t = valKeyIndex_.at(target);
            if (s == brainindex::distanceSensor) {
                const Json* band = distance.find(key);
                if (!band || !isInteger(*band) || integerValue(*band) < 0 || integerValue(*band) > 3)
                    invalidV2RebuildField(at("mapDistanceNeuron", key));
            } else if (s == brainindex::leftEye || s == brainindex::microphone) {
                // Eye and microphone edges keep their settings in maps of their own.
            } else if (t == brainindex::speaker) {
                if (!speaker.contains(key)) invalidV2RebuildField(at("mapSpeakerNeuron", key));
            } else if (t >= brainindex::firstMotor && t <= brainindex::lastMotor) {
                if (!contacts.contains(key)) invalidV2RebuildField(at("mapContactsNeuron", key));
            } else if (t >= brainindex::lights && t <= brainindex::lastLed) {
                // Lights and LED edges are set through the LED maps.
            } else if (!connectome.contains(key)) {
                invalidV2RebuildField(at("mapConnectome", key));
            }
        }
    }

    void integerList(const std::string& name) {
        const Json* value = top_.find(name);
        Json out = Json::array();
        if (value && !value->is_null()) {
            if (!value->is_array()) invalidV2RebuildField(name);
            for (std::size_t k = 0; k < value->size(); ++k) {
                const Json& element = (*value)[k];
                out.push_back(element.is_null() ? std::int64_t{-1} : v2Integer(&element, at(name, k)));
            }
        }
        replace(name, std::move(out));
    }

    static Json drawnNeuron(const Json& element, std::size_t l) {
        const std::string path = at("rawSyntheticNeuron", l);
        if (!element.is_object()) invalidV2RebuildField(path);
        Json copy = element;
        const ObjectIndex entry(element);
        if (const Json* neuronIdx = entry.find("neuronIdx"); neuronIdx && !neuronIdx->is_null())
            setKey(copy, "neuronIdx", v2Integer(neuronIdx, path + ".neuronIdx"));
        const Json* dendrites = entry.find("dendrites");
        if (!dendrites) return copy;

        const Json* centre = entry.find("centerPos");
        if (!centre || !centre->is_array() || centre->size() != 2 || !dendrites->is_array()) invalidV2RebuildField(path);
        setKey(copy, "centerPos", realPair(*centre, path + ".centerPos"));
        for (const char* key :
             {"xNucleus", "yNucleus", "widthNucleus", "heightNucleus", "randomVariation1", "randomVariation2"})
            setKey(copy, key, v2FiniteDouble(entry.find(key), path + "." + key));

        Json dendritesOut = Json::array();
        for (std::size_t m = 0; m < dendrites->size(); ++m) {
            const Json& dendrite = (*dendrites)[m];
            const std::string dendritePath = path + "." + at("dendrites", m);
            const Json* second = dendrite.is_object() ? findKey(dendrite, "hasSecondLevel") : nullptr;
            if (!second || !second->is_boolean()) invalidV2RebuildField(dendritePath);
            const ObjectIndex fields(dendrite);
            Json dendriteCopy = dendrite;
            for (const char* key : {"angle", "xFirstLevel", "yFirstLevel", "xSecondLevel", "ySecondLevel",
                                    "xTriangleFirstLevel", "xTriangleSecondLevel", "yTriangleFirstLevel",
                                    "yTriangleSecondLevel"})
                setKey(dendriteCopy, key, v2FiniteDouble(fields.find(key), dendritePath + "." + key));
            dendritesOut.push_back(std::move(dendriteCopy));
        }
        setKey(copy, "dendrites", std::move(dendritesOut));
        return copy;
    }

    void drawnNeurons() {
        const Json* value = top_.find("rawSyntheticNeuron");
        Json out = Json::array();
        if (!value || value->is_null()) {
            for (std::size_t k = 0; k < drawnCount_; ++k) out.push_back(Json::object());
        } else {
            if (!value->is_array()) invalidV2RebuildField("rawSyntheticNeuron");
            for (std::size_t l = 0; l < value->size(); ++l) out.push_back(drawnNeuron((*value)[l], l));
            if (value->size() < drawnCount_) invalidV2RebuildField("rawSyntheticNeuron");
        }
        replace("rawSyntheticNeuron", std::move(out));
    }

    void windowSize(const char* key, double fallback) {
        const Json* value = top_.find(key);
        replace(key, value && !value->is_null() ? v2FiniteDouble(value, key) : fallback);
    }

    void optionalReal(const char* key) {
        const Json* value = top_.find(key);
        if (value && !value->is_null()) replace(key, v2FiniteDouble(value, key));
    }

    Json assemble() {
        Json out = Json::object();
        std::vector<bool> used(replacementOrder_.size(), false);
        for (const auto& [key, value] : document_.get_ref<const Json::object_t&>()) {
            const auto it = replacements_.find(key);
            if (it == replacements_.end()) {
                appendNew(out, key, value);
            } else {
                appendNew(out, key, std::move(replacementOrder_[it->second].second));
                used[it->second] = true;
            }
        }
        for (std::size_t k = 0; k < replacementOrder_.size(); ++k)
            if (!used[k]) appendNew(out, replacementOrder_[k].first, std::move(replacementOrder_[k].second));
        return out;
    }

    const Json& document_;
    const ObjectIndex top_;
    const double windowWidth_;
    const double windowHeight_;

    std::unordered_map<std::string, std::int64_t> valKeyIndex_;
    std::size_t drawnCount_ = 0;
    std::vector<std::pair<std::string, std::string>> edges_;
    std::unordered_map<std::string, std::size_t> replacements_;
    std::vector<std::pair<std::string, Json>> replacementOrder_;
};

}  // namespace

Json normalizeV2RebuildInputs(const Json& legacyDocument, double windowWidth, double windowHeight) {
    return Normalizer(legacyDocument, windowWidth, windowHeight).run();
}

}  // namespace lv
