/*
 * Checks and converts, on its own copy, every part of a legacy-form brain document that the
 * version-2 rebuild reads. The steps run in a fixed order. nodes() comes first because it fills
 * the valKey-to-index map, the connection key splitter and the count of drawn nodes; edges, maps,
 * the edge-kind check and the drawn-neuron list all consult these. Each top-level key is reached
 * through its recorded position, and missing keys are appended with defaults. The first refused
 * value throws a format error naming its path, while a non-object document or a missing or
 * non-list required array throws a type error.
 */
#include "core/brain_codec/brain_v2_normalizer.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"
#include "core/brain_codec/brain_v2_values.h"
#include "core/brain_codec/connection_key_split.h"

namespace lv {

using namespace brainjson;

namespace {

// Both elements must be finite numbers and come back as reals, so an integer pair becomes a pair
// of reals; every caller has already checked that the pair is an array of two.
Json realPair(const Json& pair, const V2Path& path) {
    return Json::array({v2FiniteDouble(&pair[0], path), v2FiniteDouble(&pair[1], path)});
}

// Works on its own copy of the document, in place: values are converted where
// they stand and keys the document lacks are appended in the order they are
// checked.
class Normalizer {
public:
    // Records the ordinal place of each top-level key so slot() can reach it by position; the
    // spare room covers keys appended later by put().
    Normalizer(Json document, double windowWidth, double windowHeight)
        : doc_(std::move(document)), windowWidth_(windowWidth), windowHeight_(windowHeight) {
        if (!doc_.is_object()) throw BrainDocumentException::type("Brain graph is not an object");
        const auto& entries = doc_.get_ref<const Json::object_t&>();
        positions_.reserve(entries.size() + 16);
        for (std::size_t k = 0; k < entries.size(); ++k) positions_.emplace((entries.begin() + k)->first, k);
    }

    // The order matters. nodes() must run before edges() and every keyed map. The first keyedMap
    // loop must fill in the four maps that edgeKinds() reads, because edgeKinds() dereferences
    // their slots without a null check. Callable only on an rvalue, as it hands the document back
    // by move.
    Json run() && {
        nodes();
        parameters();
        edges();
        // Every key of these maps must split into two known node keys. The three integer maps must
        // hold whole numbers; converting them here is what lets a band written as 2.0 pass the
        // isInteger check in edgeKinds().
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
        // These maps are keyed by single node keys (valKey), not by connections.
        for (const auto& [name, kind] : {std::pair{"neuronTypes", V2ValueKind::text},
                                         {"neuronStyles", V2ValueKind::text},
                                         {"mapRemoteControlNeuron", V2ValueKind::text},
                                         {"mapMotionNeuron", V2ValueKind::text},
                                         {"mapAuxMotorPower", V2ValueKind::numeric}})
            keyedMap(name, kind, false);
        for (const char* name : {"mapDelayNeuron", "mapRhytmicNeuron", "mapCountingNeuron"}) integerList(name);
        // Needs drawnCount_, which nodes() filled.
        drawnNeurons();
        windowSize("windowWidth", windowWidth_);
        windowSize("windowHeight", windowHeight_);
        // These reals are optional: absent or null values are neither added nor refused.
        for (const char* name : {"screenDensity", "auxServoRestPosition", "auxServoRestAngle"}) optionalReal(name);
        return std::move(doc_);
    }

private:
    // Positions stay valid as keys are only ever appended; references into
    // the document do not, so every look-up goes through here.
    Json* slot(const std::string& key) {
        // Position k means the k-th entry in iteration order, which begin() + k can only reach on
        // a random-access iterator; appended keys take the place doc_.size() had before the
        // append.
        const auto it = positions_.find(key);
        if (it == positions_.end()) return nullptr;
        return &(doc_.get_ref<Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(it->second))->second;
    }

    // An existing key is overwritten where it stands. A new key is recorded at index doc_.size(),
    // the place appendNew is to give it, before it is appended.
    void put(const std::string& key, Json value) {
        if (Json* existing = slot(key)) {
            *existing = std::move(value);
            return;
        }
        positions_.emplace(key, doc_.size());
        appendNew(doc_, key, std::move(value));
    }

    // A missing value and a non-list value both throw the same type error.
    Json& requireArray(const char* key) {
        Json* value = slot(key);
        if (!value || !value->is_array())
            throw BrainDocumentException::type(std::string("Brain graph \"") + key + "\" is not a list");
        return *value;
    }

    // Refuses the first node that lacks any of these: a non-empty string valKey, an integer index
    // of at least -2, a two-element position and colour, or an annKey that is absent, null or
    // text. Both valKey and index must be unique across nodes. Example: indexes -1, -2, 0 and 4
    // are all accepted, but only 0 and 4 count toward drawnCount_.
    void nodes() {
        Json& list = requireArray("nodes");
        std::unordered_set<std::int64_t> indexes;
        for (std::size_t i = 0; i < list.size(); ++i) {
            Json& node = list[i];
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
            const std::int64_t value = integerValue(*index);
            // The key is stored in valKeyIndex_ before the splitter sees it, so the splitter views
            // that stored copy, whose address survives rehashing; i, the node's list position, is
            // the id the splitter reports.
            const auto [known, added] = valKeyIndex_.emplace(valKey->get_ref<const std::string&>(), value);
            if (!added) invalidV2RebuildField("nodes");
            connectionKeys_.add(known->first, i);
            if (!indexes.insert(value).second) invalidV2RebuildField("nodes");

            // Built inside the loop next to its use, since a V2Path only views its parents.
            const V2Path nodes("nodes");
            Json positionOut = realPair(*position, nodes[i].field("position"));
            Json colorOut = realPair(*color, nodes[i].field("color"));
            setKey(node, "position", std::move(positionOut));
            setKey(node, "color", std::move(colorOut));
            if (value >= 0) ++drawnCount_;
        }
    }

    // Each of the six lists must exist as a list, and every element is replaced by its finite real
    // value, so 1 becomes 1.0.
    void parameters() {
        for (const char* key : {"a", "b", "c", "d", "i", "w"}) {
            Json& list = requireArray(key);
            const V2Path path(key);
            for (std::size_t k = 0; k < list.size(); ++k) list[k] = v2FiniteDouble(&list[k], path[k]);
        }
    }

    // Each edge must be a text that splitEdgeString divides into two node keys, both present in
    // valKeyIndex_. A non-string edge leaves ends empty and is refused the same way. The pairs are
    // kept in edges_ for edgeKinds().
    void edges() {
        const Json& list = requireArray("edges");
        edges_.reserve(list.size());
        for (std::size_t j = 0; j < list.size(); ++j) {
            const Json& edge = list[j];
            std::optional<std::pair<std::string, std::string>> ends;
            if (edge.is_string()) ends = splitEdgeString(edge.get_ref<const std::string&>());
            if (!ends || !valKeyIndex_.count(ends->first) || !valKeyIndex_.count(ends->second))
                invalidV2RebuildField(V2Path("edges")[j]);
            edges_.push_back(std::move(*ends));
        }
    }

    // v2StringKeyMap is called only to refuse a non-object; a missing or null map becomes an empty
    // object. connectionKeyed picks the key rule: a connection key passes if any split into two
    // known node keys exists, e.g. "a_b_c" with node keys "a" and "b_c", while a plain key must be
    // a known valKey. Values are converted in place.
    void keyedMap(const std::string& name, V2ValueKind kind, bool connectionKeyed) {
        Json* map = slot(name);
        const V2Path path(name);
        v2StringKeyMap(map, path);
        if (!map || map->is_null()) {
            put(name, Json::object());
            return;
        }
        for (auto& [key, value] : map->get_ref<Json::object_t&>()) {
            const bool known = connectionKeyed ? connectionKeys_.splits(key) : valKeyIndex_.count(key) > 0;
            if (!known) invalidV2RebuildField(name + " key");
            normaliseV2Value(kind, value, path[key]);
        }
    }

    // Requires, for each edge, a setting under source + "_" + target in the map its kind uses.
    // Source rules are tested before target rules, so an edge from the distance sensor is judged
    // only by mapDistanceNeuron, whatever its target. Distance edges need an integer band from 0
    // to 3. Edges from the left eye or microphone, and edges into the lights-to-LED range, need
    // nothing here. Speaker targets need mapSpeakerNeuron, motor targets need mapContactsNeuron,
    // and all other edges need mapConnectome.
    void edgeKinds() {
        // Each of these slots holds an object by now, either put there or checked by keyedMap().
        const ObjectIndex distance(*slot("mapDistanceNeuron"));
        const ObjectIndex speaker(*slot("mapSpeakerNeuron"));
        const ObjectIndex contacts(*slot("mapContactsNeuron"));
        const ObjectIndex connectome(*slot("mapConnectome"));
        // Reused across edges so each key does not need a fresh string.
        std::string key;
        for (const auto& [source, target] : edges_) {
            key.assign(source).append("_").append(target);
            const std::int64_t s = valKeyIndex_.at(source);
            const std::int64_t t = valKeyIndex_.at(target);
            if (s == brainindex::distanceSensor) {
                const Json* band = distance.find(key);
                if (!band || !isInteger(*band) || integerValue(*band) < 0 || integerValue(*band) > 3)
                    invalidV2RebuildField(V2Path("mapDistanceNeuron")[key]);
            } else if (s == brainindex::leftEye || s == brainindex::microphone) {
                // Eye and microphone edges keep their settings in maps of their own.
            } else if (t == brainindex::speaker) {
                if (!speaker.contains(key)) invalidV2RebuildField(V2Path("mapSpeakerNeuron")[key]);
            } else if (t >= brainindex::firstMotor && t <= brainindex::lastMotor) {
                if (!contacts.contains(key)) invalidV2RebuildField(V2Path("mapContactsNeuron")[key]);
            } else if (t >= brainindex::lights && t <= brainindex::lastLed) {
                // Lights and LED edges are set through the LED maps.
            } else if (!connectome.contains(key)) {
                invalidV2RebuildField(V2Path("mapConnectome")[key]);
            }
        }
    }

    // A missing or null list becomes an empty list. A null element becomes -1, and any other
    // element must be a whole number, so [2.0, null, 7] becomes [2, -1, 7]; a whole number beyond
    // the 64-bit range stays the real it was.
    void integerList(const std::string& name) {
        Json* list = slot(name);
        if (!list || list->is_null()) {
            put(name, Json::array());
            return;
        }
        const V2Path path(name);
        if (!list->is_array()) invalidV2RebuildField(path);
        for (std::size_t k = 0; k < list->size(); ++k) {
            Json& element = (*list)[k];
            element = element.is_null() ? Json(std::int64_t{-1}) : v2IntegerValue(&element, path[k]);
        }
    }

    // Checks one drawn-neuron entry. A present, non-null neuronIdx becomes a whole number,
    // saturated at the 64-bit ends. An entry without dendrites is accepted after that, so an empty
    // object passes. With dendrites, the entry also needs a two-element centerPos, the six nucleus
    // reals and dendrites as a list.
    static void drawnNeuron(Json& drawing, std::size_t l) {
        const V2Path list("rawSyntheticNeuron");
        const V2Path path = list[l];
        if (!drawing.is_object()) invalidV2RebuildField(path);
        const ObjectIndex entry(drawing);
        if (const Json* neuronIdx = entry.find("neuronIdx"); neuronIdx && !neuronIdx->is_null())
            setKey(drawing, "neuronIdx", v2Integer(neuronIdx, path.field("neuronIdx")));
        const Json* centre = entry.find("centerPos");
        // The index gives a read-only view, but the dendrites below are rewritten in place through
        // this pointer into the entry.
        Json* dendrites = const_cast<Json*>(entry.find("dendrites"));
        if (!dendrites) return;

        if (!centre || !centre->is_array() || centre->size() != 2 || !dendrites->is_array()) invalidV2RebuildField(path);
        setKey(drawing, "centerPos", realPair(*centre, path.field("centerPos")));
        // Each setKey overwrites a key the entry already has, because a missing key makes
        // v2FiniteDouble throw before setKey is reached.
        for (const char* key :
             {"xNucleus", "yNucleus", "widthNucleus", "heightNucleus", "randomVariation1", "randomVariation2"})
            setKey(drawing, key, v2FiniteDouble(findKey(drawing, key), path.field(key)));

        const V2Path dendritesPath = path.field("dendrites");
        for (std::size_t m = 0; m < dendrites->size(); ++m) {
            Json& dendrite = (*dendrites)[m];
            const V2Path dendritePath = dendritesPath[m];
            // Each dendrite must be an object with a boolean hasSecondLevel, and all nine
            // coordinates must be finite even when hasSecondLevel is false.
            const Json* second = dendrite.is_object() ? findKey(dendrite, "hasSecondLevel") : nullptr;
            if (!second || !second->is_boolean()) invalidV2RebuildField(dendritePath);
            for (const char* key : {"angle", "xFirstLevel", "yFirstLevel", "xSecondLevel", "ySecondLevel",
                                    "xTriangleFirstLevel", "xTriangleSecondLevel", "yTriangleFirstLevel",
                                    "yTriangleSecondLevel"})
                setKey(dendrite, key, v2FiniteDouble(findKey(dendrite, key), dendritePath.field(key)));
        }
    }

    // An absent or null list becomes one empty entry per drawn node: node indexes -2, 0 and 5 give
    // drawnCount_ 2 and the list [{}, {}]. A given list may be longer than drawnCount_ but not
    // shorter, and its entries are checked before its length, so a bad entry is reported first.
    void drawnNeurons() {
        Json* list = slot("rawSyntheticNeuron");
        if (!list || list->is_null()) {
            Json empties = Json::array();
            for (std::size_t k = 0; k < drawnCount_; ++k) empties.push_back(Json::object());
            put("rawSyntheticNeuron", std::move(empties));
            return;
        }
        if (!list->is_array()) invalidV2RebuildField("rawSyntheticNeuron");
        for (std::size_t l = 0; l < list->size(); ++l) drawnNeuron((*list)[l], l);
        if (list->size() < drawnCount_) invalidV2RebuildField("rawSyntheticNeuron");
    }

    // A present, non-null size must be finite and is kept; otherwise the caller's size is written,
    // so both window keys exist after run().
    void windowSize(const char* key, double fallback) {
        const Json* value = slot(key);
        put(key, value && !value->is_null() ? v2FiniteDouble(value, key) : fallback);
    }

    void optionalReal(const char* key) {
        const Json* value = slot(key);
        if (value && !value->is_null()) put(key, v2FiniteDouble(value, key));
    }

    Json doc_;
    const double windowWidth_;
    const double windowHeight_;

    // Maps each top-level key to its ordinal place in doc_; put() keeps it in step with appends.
    std::unordered_map<std::string, std::size_t> positions_;
    // Maps each valKey to its node index, filled by nodes(); edges and maps may only name these
    // keys.
    std::unordered_map<std::string, std::int64_t> valKeyIndex_;
    ConnectionKeySplitter connectionKeys_;  // views into valKeyIndex_'s keys, which never move
    // Counts nodes with index >= 0; rawSyntheticNeuron needs at least this many entries.
    std::size_t drawnCount_ = 0;
    // Holds the split ends of each edge, in document order, for edgeKinds().
    std::vector<std::pair<std::string, std::string>> edges_;
};

}  // namespace

// Copies the document into the Normalizer, leaving the caller's document untouched.
Json normalizeV2RebuildInputs(const Json& legacyDocument, double windowWidth, double windowHeight) {
    return Normalizer(legacyDocument, windowWidth, windowHeight).run();
}

Json normalizeV2RebuildInputs(Json&& legacyDocument, double windowWidth, double windowHeight) {
    return Normalizer(std::move(legacyDocument), windowWidth, windowHeight).run();
}

}  // namespace lv
