/*
 * Rebuilds a canvas graph from a brain document and restores the page's maps with keys renamed to
 * the new node ids. `prepareNodes` copies each node object together with its `_param_*` values,
 * sorts them by index, indexes the drawn neurons and decides whether the file predates the
 * microphone. `nodePass` then binds each entry to a fixed robot node or creates a user neuron,
 * filling `loadedKeys_` and the `translate_` map from stored keys to current ids. The map
 * restores, `edgePass` and the labelling steps all depend on that translation. Map and node faults
 * throw `BrainDocumentException`, and an edge end that no node carries throws `std::out_of_range`.
 */
#include "app/controllers/brain_graph_rebuild.h"

#include <QColor>
#include <QHash>
#include <algorithm>
#include <cmath>

#include "app/controllers/brain_map_values.h"
#include "app/controllers/canvas_taps.h"
#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"
#include "core/brain_codec/value_text.h"

namespace lv {

using namespace brainjson;

namespace {

// Ties a document list name to the field written on each node entry and to the value used when
// neither provides a number.
struct ParamDefault {
    const char* list;
    const char* field;
    double fallback;
};
// The six neuron parameters, with the document list, the entry field and the codec default for
// each.
constexpr ParamDefault kParams[] = {{"a", "_param_a", brainparams::a}, {"b", "_param_b", brainparams::b},
                                    {"c", "_param_c", brainparams::c}, {"d", "_param_d", brainparams::d},
                                    {"i", "_param_i", brainparams::i}, {"w", "_param_w", brainparams::w}};

const Json* find(const Json& object, std::string_view key) { return findKey(object, key); }

// This always throws a format error, so callers can treat it as the end of the path.
[[noreturn]] void malformed(const std::string& what) {
    throw BrainDocumentException::format("Brain graph has malformed " + what);
}

// A missing value counts the same as a non-object. Both throw a format error that names `what`.
const Json& requireObject(const Json* value, const std::string& what) {
    if (!value || !value->is_object()) malformed(what);
    return *value;
}

// Null is read as 0. Any non-number throws.
double realOf(const Json& value, const std::string& what) {
    if (value.is_null()) return 0.0;
    if (!value.is_number()) malformed(what);
    return value.get<double>();
}

// A stored map value as a real, for weights: none counts 0.
double weightOf(const QVariant& value, const QString& what) {
    if (!value.isValid() || value.isNull()) return 0.0;
    const auto number = NetworkUpload::readNumber(value);
    if (!number) malformed(what.toStdString());
    return *number;
}

// Unlike `weightOf`, a missing value throws here. A finite number is floored to integer text, so
// 12.7 gives "12" and -0.5 gives "-1". NaN and infinity throw.
QString floorText(const QVariant& value, const QString& what) {
    if (!value.isValid() || value.isNull()) malformed(what.toStdString());
    const auto number = NetworkUpload::readNumber(value);
    if (!number || !std::isfinite(*number)) malformed(what.toStdString());
    return QString::number(static_cast<qlonglong>(std::floor(*number)));
}

// Returns a pointer into the map itself, or null. The pointer is valid only while the map is not
// changed.
const QVariant* entryOf(const AnyMap& map, const QString& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// A missing or null annotation key falls back to the node's valKey. Any non-text value throws.
std::string annotationKeyOf(const Json& entry, const std::string& valKey) {
    const Json* ann = find(entry, "annKey");
    if (!ann || ann->is_null()) return valKey;
    if (!ann->is_string()) throw BrainDocumentException::type("Brain graph node has an annotation key that is not text");
    return ann->get<std::string>();
}

}  // namespace

// `hasVersion_` records only whether a "version" key exists. It selects the legacy handling of LED
// positions and of the lights entry in types and styles.
BrainGraphRebuild::BrainGraphRebuild(Target target, const Json& document, bool isVersion2)
    : t_(std::move(target)),
      doc_(document),
      isVersion2_(isVersion2),
      hasVersion_(document.is_object() && document.contains("version")) {}

// Engine index 0 is canvas position 2. `at` throws `std::out_of_range` when the canvas holds fewer
// nodes.
NodePtr BrainGraphRebuild::fixedNode(int engineIndex) const {
    // The fifteen permanent nodes keep their places: tail, viewport, then the robot's in engine order.
    return t_.canvas.nodes.at(static_cast<std::size_t>(engineIndex) + 2);
}

QString BrainGraphRebuild::fixedKeyText(int engineIndex) const { return fixedNode(engineIndex)->id(); }

// `name` is the list name, such as "a". A missing or non-numeric `_param_` field gives the codec
// default, and a name outside the six gives 0.
double BrainGraphRebuild::parameterOf(const Json& entry, const char* name) const {
    for (const auto& p : kParams) {
        if (std::string_view(p.list) != name) continue;
        const Json* value = find(entry, p.field);
        return value && value->is_number() ? value->get<double>() : p.fallback;
    }
    return 0.0;
}

void BrainGraphRebuild::prepareNodes() {
    // `forceMap_` sends the stored key of the speaker and of the microphone to the fixed nodes,
    // whatever index their entries carry. Only the first key of each map, in the map's iteration
    // order, is consulted.
    forceMap_.clear();
    const auto firstKey = [this](const char* key) -> std::optional<std::string> {
        const Json* map = find(doc_, key);
        if (!map) return std::nullopt;
        requireObject(map, key);
        // An empty map forces nothing.
        if (map->empty()) return std::nullopt;
        return map->begin().key();
    };
    if (const auto k = firstKey("mapSpeakerNeuron")) {
        // For the speaker, the part after the first underscore is taken. "x_y" gives "y". If the
        // key contains "_node_", everything after the last such "_" is used, so "node_5_node_9"
        // gives "node_9".
        const auto underscore = k->find('_');
        if (underscore != std::string::npos) {
            std::string stored = k->substr(underscore + 1);
            stored = stored.substr(0, stored.find('_'));
            if (const auto node = k->rfind("_node_"); node != std::string::npos) stored = k->substr(node + 1);
            forceMap_.insert_or_assign(stored, fixedNode(EngineIndex::speaker)->key);
            t_.uiDebugLog += QStringLiteral("ForceMap: Spk ") + QString::fromStdString(stored) + QStringLiteral(" -> Sys4\n");
        }
    }
    if (const auto k = firstKey("mapMicrophoneNeuron")) {
        // For the microphone, the part before the first underscore is taken. "m_n" gives "m", and
        // "node_9_node_12" gives "node_9" through the last "_node_".
        std::string stored = k->substr(0, k->find('_'));
        if (const auto node = k->rfind("_node_"); node != std::string::npos) stored = k->substr(0, node);
        forceMap_.insert_or_assign(stored, fixedNode(EngineIndex::microphone)->key);
        t_.uiDebugLog += QStringLiteral("ForceMap: Mic ") + QString::fromStdString(stored) + QStringLiteral(" -> Sys3\n");
    }

    const Json* nodes = find(doc_, "nodes");
    if (!nodes || !nodes->is_array()) throw BrainDocumentException::format("Brain graph is missing required arrays");
    entries_.clear();
    entries_.reserve(nodes->size());
    for (std::size_t p = 0; p < nodes->size(); ++p) {
        const Json& node = (*nodes)[p];
        if (!node.is_object()) throw BrainDocumentException::type("Brain graph node is not an object");
        Json entry = node;
        // Each entry gets the element at its own document position p of every parameter list,
        // copied as it stands. If the list is missing or shorter, the entry gets the default
        // instead. A non-numeric element is kept here, and `parameterOf` then falls back.
        for (const auto& param : kParams) {
            const Json* list = find(doc_, param.list);
            const bool has = list && list->is_array() && p < list->size();
            setKey(entry, param.field, has ? (*list)[p] : Json(param.fallback));
        }
        const Json* index = find(entry, "index");
        if (!index || !isInteger(*index)) throw BrainDocumentException::type("Brain graph node index is not an integer");
        entries_.push_back(std::move(entry));
    }
    // The pointers are taken only after `entries_` is complete, so no reallocation can move them.
    // `stable_sort` keeps document order among entries with the same index.
    sortedEntries_.clear();
    for (const auto& entry : entries_) sortedEntries_.push_back(&entry);
    std::stable_sort(sortedEntries_.begin(), sortedEntries_.end(), [](const Json* x, const Json* y) {
        return integerValue(x->at("index")) < integerValue(y->at("index"));
    });

    rawNeuronByIndex_.clear();
    // Drawings are keyed by their `neuronIdx`. Elements without one, or with null, are skipped
    // here and can still be reached by position in `nodePass`. A repeated index keeps the later
    // drawing.
    if (const Json* raw = find(doc_, "rawSyntheticNeuron"); raw && raw->is_array()) {
        for (const auto& element : *raw) {
            const Json* idx = element.is_object() ? find(element, "neuronIdx") : nullptr;
            if (!idx || idx->is_null()) continue;
            if (!isInteger(*idx)) throw BrainDocumentException::type("Brain graph drawn neuron index is not an integer");
            rawNeuronByIndex_.insert_or_assign(integerValue(*idx), &element);
        }
    }

    // With no microphone map, the file predates the microphone. With one, the file counts as
    // pre-microphone only when node_7's stored type is "Speaker". Without a neuronTypes object, it
    // does not.
    const Json* mic = find(doc_, "mapMicrophoneNeuron");
    const Json* types = find(doc_, "neuronTypes");
    if (!mic) {
        isPreMic_ = true;
    } else if (types && types->is_object()) {
        const Json* seventh = find(*types, "node_7");
        isPreMic_ = seventh && seventh->is_string() && seventh->get<std::string>() == "Speaker";
    } else {
        isPreMic_ = false;
    }
}

void BrainGraphRebuild::nodePass() {
    loadedKeys_.clear();
    translate_.clear();
    const Json* raw = find(doc_, "rawSyntheticNeuron");
    const Json emptyDrawing = Json::object();
    int ordinal = 0;
    int userNeurons = 0;
    for (const Json* entryPtr : sortedEntries_) {
        const Json& entry = *entryPtr;
        const Json* valKeyValue = find(entry, "valKey");
        if (!valKeyValue || !valKeyValue->is_string())
            throw BrainDocumentException::type("Brain graph node key is not text");
        const std::string valKey = valKeyValue->get<std::string>();
        const std::int64_t stored = integerValue(entry.at("index"));
        // In a pre-microphone file every stored index from 7 up moves one place higher, so stored
        // 7 binds to 8.
        const std::int64_t effective = isPreMic_ && stored >= 7 ? stored + 1 : stored;
        const std::string annKey = annotationKeyOf(entry, valKey);

        // The viewport and link tail get their valKey and translation but are not loaded neurons,
        // and they do not advance `ordinal`.
        if (stored == brainindex::viewport || stored == brainindex::linkTail) {
            const NodePtr node = findNeuronByValue(t_.canvas, static_cast<int>(stored));
            node->valKey = QString::fromStdString(valKey);
            translate_.insert_or_assign(valKey, node->id().toStdString());
            t_.document.annotationKeyMap.insert_or_assign(node->id(), QString::fromStdString(annKey));
            continue;
        }
        const auto forced = forceMap_.find(valKey);
        // Robot entries bind to existing nodes, either through `forceMap_` or by their effective
        // index. An unforced index must lie within 0..`lastLed`.
        if (effective < brainindex::firstUserNeuron || forced != forceMap_.end()) {
            if (forced == forceMap_.end() && (effective < 0 || effective > brainindex::lastLed))
                throw BrainDocumentException::format("Brain graph node index " + std::to_string(stored) +
                                                     " names no robot node");
            const NodePtr node = forced != forceMap_.end() ? t_.canvas.getNode(forced->second)
                                                           : findNeuronByValue(t_.canvas, static_cast<int>(effective));
            if (!node) throw BrainDocumentException::format("Brain graph names a robot node the canvas lacks");
            node->valKey = QString::fromStdString(valKey);
            loadedKeys_.push_back(node->key);
            translate_.insert_or_assign(valKey, node->id().toStdString());
            t_.document.annotationKeyMap.insert_or_assign(node->id(), QString::fromStdString(annKey));
            ++ordinal;
            continue;
        }

        const NodeKey key = NodeKey::create();
        const Json* drawing = nullptr;
        // A drawing matched by `neuronIdx` comes first. Otherwise the drawing at position
        // `ordinal` in the raw list is used, counting robot and user entries alike. A null drawing
        // gives the neuron an empty object.
        if (const auto it = rawNeuronByIndex_.find(effective); it != rawNeuronByIndex_.end()) {
            drawing = it->second;
        } else if (raw && raw->is_array() && raw->size() > static_cast<std::size_t>(ordinal)) {
            drawing = &(*raw)[static_cast<std::size_t>(ordinal)];
        }
        if (drawing && drawing->is_null()) drawing = nullptr;
        if (drawing && !drawing->is_object())
            throw BrainDocumentException::type("Brain graph drawn neuron is not an object");
        // A user neuron's number is never one of the robot's: files with fewer
        // robot entries than today's still number their neurons from 13.
        const int number = std::max(ordinal, static_cast<int>(brainindex::firstUserNeuron) + userNeurons++);
        const QString id = populateNode(t_.nodes, entry, key, number, drawing ? drawing : &emptyDrawing);
        loadedKeys_.push_back(key);
        const std::string idText = id.toStdString();
        translate_.insert_or_assign(valKey, idText);
        // Maps may name a user neuron by valKey, by "node_<index>" or by the bare index, so all
        // three forms translate to the new id.
        translate_.insert_or_assign("node_" + std::to_string(stored), idText);
        translate_.insert_or_assign(std::to_string(stored), idText);
        t_.document.annotationKeyMap.insert_or_assign(id, QString::fromStdString(annKey));
        ++ordinal;
    }
}

// An absent map that is not required gives an empty map. Otherwise the value must be an object,
// and its keys are rewritten through `translate_`.
AnyMap BrainGraphRebuild::translatedMap(const char* key, bool required) const {
    const Json* map = find(doc_, key);
    if (!map && !required) return {};
    requireObject(map, key);
    return anyMapFromJson(translateLoadedMap(*map, translate_));
}

// Maps are strict unless they are tolerated and the file is not version 2. A tolerated map that is
// missing or broken leaves `into` as it was.
void BrainGraphRebuild::restoreConnectionMap(const char* key, AnyMap& into, bool tolerated) {
    if (!tolerated || isVersion2_) {
        into = translatedMap(key, true);
        return;
    }
    try {
        into = translatedMap(key, true);
    } catch (const std::exception&) {
        // Older documents may lack this map or hold it damaged; the map stays as it was.
    }
}

void BrainGraphRebuild::restoreFirstMaps() {
    restoreConnectionMap("mapConnectome", t_.document.mapConnectome, false);
    restoreConnectionMap("mapSensoryNeuron", t_.mapSensoryNeuron, false);
    restoreConnectionMap("mapContactsNeuron", t_.document.mapContactsNeuron, false);
    restoreConnectionMap("mapDistanceNeuron", t_.document.mapDistanceNeuron, false);
    restoreConnectionMap("mapDistanceLimitNeuron", t_.document.mapDistanceLimitNeuron, true);
}

// Each edge string is split into two valKeys, which are resolved to nodes on the canvas.
void BrainGraphRebuild::edgePass() {
    const Json* edges = find(doc_, "edges");
    if (!edges || !edges->is_array()) throw BrainDocumentException::format("Brain graph is missing its edge list");
    const QString lightsKey = fixedKeyText(EngineIndex::lights);
    const NodeKey lights = fixedNode(EngineIndex::lights)->key;
    const NodeKey colourLeds[] = {fixedNode(EngineIndex::redLed)->key, fixedNode(EngineIndex::greenLed)->key,
                                  fixedNode(EngineIndex::blueLed)->key};
    // Edges into the red, green or blue LED are redrawn as one edge into the lights node per
    // source. A neuron wired to both red and blue gets a single edge to lights.
    OrderedSet<QString> ledFanIn;
    const AnyMap* weightMaps[] = {&t_.document.mapConnectome, &t_.document.mapContactsNeuron,
                                  &t_.document.mapSpeakerNeuron, &t_.document.mapMicrophoneNeuron,
                                  &t_.document.mapLedNeuron};
    // The first node holding each loaded key, as a search of the node list would find it:
    // searching the list for both ends of every edge is quadratic in a large brain.
    QHash<QString, NodePtr> byValKey;
    // `byValKey` keeps the first node per valKey, matching what a front-to-back search would find.
    for (const NodePtr& node : t_.canvas.nodes)
        if (node && !byValKey.contains(node->valKey)) byValKey.insert(node->valKey, node);
    const auto nodeOf = [&byValKey](const std::string& end) {
        const QString valKey = QString::fromStdString(end);
        const NodePtr node = byValKey.value(valKey);
        if (!node) throw std::out_of_range(("Neuron not found: " + valKey).toStdString());
        return node;
    };
    for (const auto& element : *edges) {
        if (!element.is_string()) throw BrainDocumentException::type("Brain graph edge is not text");
        const auto ends = splitEdgeString(element.get_ref<const std::string&>());
        if (!ends) malformed("edge " + element.get<std::string>());
        const NodePtr source = nodeOf(ends->first);
        const NodePtr target = nodeOf(ends->second);
        auto edge = std::make_shared<InfiniteCanvasEdge>(source->key, target->key);
        if (std::find(std::begin(colourLeds), std::end(colourLeds), target->key) != std::end(colourLeds)) {
            const QString fan = source->id() + QLatin1Char('_') + lightsKey;
            if (ledFanIn.count(fan)) continue;
            edge = std::make_shared<InfiniteCanvasEdge>(source->key, lights);
            ledFanIn.insert(fan);
        }
        // The key uses the target id from before any redirect to lights. The weight comes from the
        // first map that holds the key, in the order connectome, contacts, speaker, microphone,
        // LED. If no map holds it, the weight is 0.
        const QString connection = source->id() + QLatin1Char('_') + target->id();
        double weight = 0.0;
        for (const AnyMap* map : weightMaps) {
            if (const QVariant* value = entryOf(*map, connection)) {
                weight = weightOf(*value, QStringLiteral("weight of ") + connection);
                break;
            }
        }
        edge->connectionStrength = weight;
        // The optional hook runs once for each edge before the edge is added.
        if (t_.upgradeForStructuralEdit) t_.upgradeForStructuralEdit();
        t_.canvas.edges.push_back(std::move(edge));
    }
}

// The target map is cleared first, and a missing map leaves it empty. Text is kept as it is, null
// becomes a null `QString`, and any other value becomes its `valueText` form.
void BrainGraphRebuild::restoreStringMap(const char* key, StringMap& into) const {
    into.clear();
    const Json* map = find(doc_, key);
    if (!map) return;
    requireObject(map, key);
    const Json translated = translateLoadedMap(*map, translate_);
    for (const auto& [k, value] : translated.get_ref<const Json::object_t&>()) {
        const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : value.is_null() ? QString()
                                               : QString::fromStdString(valueText(value));
        into.insert_or_assign(QString::fromStdString(k), text);
    }
}

void BrainGraphRebuild::restoreSecondMaps() {
    auto& doc = t_.document;
    restoreConnectionMap("mapAreaSize", t_.mapAreaSize, true);
    restoreConnectionMap("mapSpeakerNeuron", doc.mapSpeakerNeuron, false);
    // Files from before the microphone have no microphone maps: they have no microphone edges either.
    for (auto [key, map] : {std::pair{"mapMicrophoneNeuron", &doc.mapMicrophoneNeuron},
                            std::pair{"mapMicrophoneTypeNeuron", &doc.mapMicrophoneTypeNeuron}}) {
        // A pre-microphone file that is not version 2 and lacks the map gets it empty. Otherwise
        // the map must exist and be well formed.
        if (isPreMic_ && !isVersion2_ && !find(doc_, key)) map->clear();
        else restoreConnectionMap(key, *map, false);
    }
    restoreConnectionMap("mapMicrophoneLimitNeuron", doc.mapMicrophoneLimitNeuron, true);

    auto copy = [](const AnyMap& map) { return std::make_shared<CanvasValueMap>(map); };
    t_.canvas.setMapContactsNeuron(copy(doc.mapContactsNeuron));
    t_.canvas.setMapMicrophoneNeuron(copy(doc.mapMicrophoneNeuron));
    t_.canvas.setMapMicrophoneTypeNeuron(copy(doc.mapMicrophoneTypeNeuron));
    t_.canvas.setMapMicrophoneLimitNeuron(copy(doc.mapMicrophoneLimitNeuron));
    t_.canvas.setMapSpeakerNeuron(copy(doc.mapSpeakerNeuron));
    t_.canvas.setMapSensoryNeuron(copy(t_.mapSensoryNeuron));
    t_.canvas.setMapDistanceNeuron(copy(doc.mapDistanceNeuron));

    // `translateLoadedNeuron` renames keys through `translate_`. Its migrate flag is set only for
    // neuronTypes.
    const auto neuronMap = [this](const char* key, bool migrate) {
        StringMap out;
        const Json* map = find(doc_, key);
        if (!map) return out;
        requireObject(map, key);
        for (const auto& [k, v] : translateLoadedNeuron(*map, translate_, migrate))
            out.insert_or_assign(QString::fromStdString(k), QString::fromStdString(v));
        return out;
    };
    doc.mapRemoteControlNeuron = neuronMap("mapRemoteControlNeuron", false);
    doc.mapMotionNeuron = neuronMap("mapMotionNeuron", false);

    if (const Json* aux = find(doc_, "mapAuxMotorPower")) {
        requireObject(aux, "mapAuxMotorPower");
        OrderedMap<QString, double> power;
        for (const auto& [stored, value] : aux->get_ref<const Json::object_t&>()) {
            // Null passes `realOf` as 0 and is then rejected, so every power value must be a
            // number.
            const double real = realOf(value, "mapAuxMotorPower");
            if (value.is_null()) malformed("mapAuxMotorPower");
            // Keys with no new id are dropped and reported on the console instead of failing the
            // load.
            const auto current = translate_.find(stored);
            if (current == translate_.end()) {
                if (t_.console)
                    t_.console(QStringLiteral("⚠️ mapAuxMotorPower: no translation for key '") +
                               QString::fromStdString(stored) + QStringLiteral("', dropping"));
                continue;
            }
            power.insert_or_assign(QString::fromStdString(current->second), real);
        }
        doc.mapAuxMotorPower = std::move(power);
        if (t_.console) {
            QStringList parts;
            for (const auto& [k, v] : doc.mapAuxMotorPower) parts << k + QStringLiteral(": ") + QString::number(v);
            t_.console(QStringLiteral("💾 mapAuxMotorPower loaded: {") + parts.join(QStringLiteral(", ")) +
                       QLatin1Char('}'));
        }
    }

    restoreConnectionMap("mapLedNeuron", doc.mapLedNeuron, false);
    *t_.canvas.mapLedNeuron = doc.mapLedNeuron;

    // In files without a version, each position is rekeyed to its source and the red LED. A key
    // "a_b" becomes "a_<red LED id>".
    const AnyMap positions = translatedMap("mapLedNeuronPosition", false);
    doc.mapLedNeuronPosition.clear();
    if (!hasVersion_) {
        const QString red = fixedKeyText(EngineIndex::redLed);
        for (const auto& [key, value] : positions)
            doc.mapLedNeuronPosition.insert_or_assign(key.section(QLatin1Char('_'), 0, 0) + QLatin1Char('_') + red,
                                                      value);
    } else {
        doc.mapLedNeuronPosition = positions;
    }
    restoreStringMap("mapLedHex", doc.mapLedHex);
    restoreStringMap("mapLedBrightness", doc.mapLedBrightness);

    const QString lightsKey = fixedKeyText(EngineIndex::lights);
    // For unversioned files, the lights node's entry is inserted just before the tenth stored
    // entry. Files with nine entries or fewer get no lights entry. Versioned files are copied as
    // they are.
    const auto fillLegacy = [this, &lightsKey](StringMap& into, const StringMap& from, const QString& lightsValue) {
        into.clear();
        int stored = 0;
        for (const auto& [key, value] : from) {
            if (!hasVersion_ && stored == 9) into.insert_or_assign(lightsKey, lightsValue);
            into.insert_or_assign(key, value);
            ++stored;
        }
    };
    const Json* types = find(doc_, "neuronTypes");
    // neuronTypes is the one neuron map that must be present.
    requireObject(types, "neuronTypes");
    fillLegacy(*doc.neuronTypes, neuronMap("neuronTypes", true), QStringLiteral("Quiet"));

    if (find(doc_, "neuronStyles")) {
        const StringMap styles = neuronMap("neuronStyles", false);
        fillLegacy(doc.neuronStyles, styles, QStringLiteral("Excitatory"));
        // Each styled neuron becomes inhibitory only for "Inhibitory". Any other style text makes
        // it excitatory.
        for (const auto& [key, style] : styles)
            findNeuronById(t_.canvas, key)->isExcitatory = style == QLatin1String("Inhibitory") ? 0 : 1;
    }
}

// Labels are set from position 15 on, past the fixed nodes. Each node's label is cleared first, so
// an untyped node ends with none. Remote-control neurons show their binding when one exists, and
// Motion neurons get an empty label.
void BrainGraphRebuild::labelNodes() {
    const auto& doc = t_.document;
    for (std::size_t p = 15; p < t_.canvas.nodes.size(); ++p) {
        const NodePtr& node = t_.canvas.nodes[p];
        const auto type = doc.neuronTypes->find(node->id());
        node->label.reset();
        if (type == doc.neuronTypes->end()) continue;
        node->label = type->second;
        if (type->second == QLatin1String("Remote Control")) {
            if (const auto bound = doc.mapRemoteControlNeuron.find(node->id()); bound != doc.mapRemoteControlNeuron.end())
                node->label = QStringLiteral("🎮 ") + bound->second;
        } else if (type->second == QLatin1String("Motion")) {
            node->label = QString();
        }
    }
}

// A hex or brightness entry survives only if its key is "<source>_<LED>" for a source with an edge
// into any of the four LED nodes. Every LED suffix is kept for such a source.
void BrainGraphRebuild::pruneLedMaps() {
    const NodeKey leds[] = {fixedNode(EngineIndex::lights)->key, fixedNode(EngineIndex::redLed)->key,
                            fixedNode(EngineIndex::greenLed)->key, fixedNode(EngineIndex::blueLed)->key};
    OrderedSet<QString> keep;
    for (const auto& edge : t_.canvas.edges) {
        if (std::find(std::begin(leds), std::end(leds), edge->to) == std::end(leds)) continue;
        if (!t_.canvas.getNode(edge->from)) continue;
        for (const auto& led : leds) keep.insert(edge->from.text() + QLatin1Char('_') + led.text());
    }
    for (StringMap* map : {&t_.document.mapLedHex, &t_.document.mapLedBrightness}) {
        for (auto it = map->begin(); it != map->end();) it = keep.count(it->first) ? std::next(it) : map->erase(it);
    }
}

void BrainGraphRebuild::labelEdges() {
    auto& doc = t_.document;
    const NodeKey mic = fixedNode(EngineIndex::microphone)->key;
    const NodeKey eye = fixedNode(EngineIndex::leftEye)->key;
    const NodeKey distance = fixedNode(EngineIndex::distanceSensor)->key;
    const NodeKey speaker = fixedNode(EngineIndex::speaker)->key;
    const NodeKey lights = fixedNode(EngineIndex::lights)->key;
    const QString red = fixedKeyText(EngineIndex::redLed), green = fixedKeyText(EngineIndex::greenLed),
                  blue = fixedKeyText(EngineIndex::blueLed);
    // The branches are checked in order, so an edge from the microphone is left as it is even if
    // it targets the speaker or a motor.
    for (const auto& edge : t_.canvas.edges) {
        const NodePtr source = findNeuronByKey(t_.canvas, edge->from);
        const QString s = source->id();
        // `k` joins the source's id with the target's key text.
        const QString k = s + QLatin1Char('_') + edge->to.text();
        const int targetIndex = engineIndexOf(t_.canvas, edge->to);
        if (source->key == mic) continue;
        if (source->key == eye) {
            const QVariant* index = entryOf(t_.mapSensoryNeuron, k);
            const auto text = t_.canvas.visualTargetLabelAt(index ? *index : QVariant());
            if (!text) {
                edge->label = QString::fromLatin1(kVisualTargetUnavailable);
            } else {
                const auto icon = t_.canvas.visualTargetIconAt(*index);
                edge->label = icon ? *icon : *text;
            }
        } else if (source->key == distance) {
            const QVariant* option = entryOf(doc.mapDistanceNeuron, k);
            const auto number = option ? NetworkUpload::readNumber(*option) : std::nullopt;
            const auto& presets = t_.cards.distancePresets;
            // The option must be a whole number that indexes the distance presets. A missing or
            // fractional option throws.
            if (!number || *number < 0 || *number >= presets.size() || *number != std::floor(*number))
                malformed("distance option of " + k.toStdString());
            edge->label = presets.at(static_cast<int>(*number));
        } else if (edge->to == speaker) {
            const QVariant* value = entryOf(doc.mapSpeakerNeuron, k);
            edge->label = floorText(value ? *value : QVariant(), QStringLiteral("speaker entry of ") + k);
        } else if (targetIndex >= EngineIndex::firstDriveMotor && targetIndex <= EngineIndex::lastDriveMotor) {
            const QVariant* value = entryOf(doc.mapContactsNeuron, k);
            edge->label = floorText(value ? *value : QVariant(), QStringLiteral("motor entry of ") + k);
        } else if (edge->to == lights) {
            const QString k2 = s + QLatin1Char('_') + lights.text();
            if (const auto hexIt = doc.mapLedHex.find(k2); hexIt != doc.mapLedHex.end()) {
                // A null hex gives the default colour. A missing brightness reads as "1.00", and
                // unparsable or non-finite text reads as 1.0.
                const QString hex = hexIt->second.isNull() ? QStringLiteral("FD8164") : hexIt->second;
                const auto brightIt = doc.mapLedBrightness.find(k2);
                bool ok = false;
                double brightness = (brightIt == doc.mapLedBrightness.end() ? QStringLiteral("1.00") : brightIt->second)
                                        .trimmed()
                                        .toDouble(&ok);
                if (!ok || !std::isfinite(brightness)) brightness = 1.0;
                bool hexOk = false;
                // "FF" is put in front to make an opaque ARGB value before the alpha is set from
                // brightness, so "FD8164" gives 0xFFFD8164.
                const uint rgb = (QStringLiteral("FF") + hex).toUInt(&hexOk, 16);
                if (!hexOk) malformed("LED colour " + hex.toStdString());
                QColor colour = QColor::fromRgba(rgb);
                colour.setAlphaF(static_cast<float>(std::clamp(brightness, 0.0, 1.0)));
                edge->color = colour;
                edge->isLedEdge = true;
                // Strength is brightness on a 0..100 scale, never below 1. A brightness of 0.5
                // gives 50, and 0 gives 1.
                edge->connectionStrength = std::max(brightness * 100.0, 1.0);
            } else {
                const auto channel = [&](const QString& led) {
                    const QVariant* value = entryOf(doc.mapLedNeuron, s + QLatin1Char('_') + led);
                    return value ? weightOf(*value, QStringLiteral("LED weight of ") + s) : 0.0;
                };
                const double r = channel(red), g = channel(green), b = channel(blue);
                edge->connectionStrength = std::max({r, g, b});
                // Channel weights run on a 0..100 scale, so a weight of 50 gives level
                // floor(127.5) = 127. When all three levels are below 1, the colour is cleared.
                const auto level = [](double v) { return std::clamp(std::floor(v / 100.0 * 255.0), 0.0, 255.0); };
                if (level(r) >= 1 || level(g) >= 1 || level(b) >= 1)
                    edge->color = QColor(static_cast<int>(level(r)), static_cast<int>(level(g)),
                                         static_cast<int>(level(b)));
                else
                    edge->color.reset();
            }
        } else {
            // Any other edge shows its connectome weight floored to text. A missing entry throws.
            const QVariant* value = entryOf(doc.mapConnectome, k);
            edge->label = floorText(value ? *value : QVariant(), QStringLiteral("connection ") + k);
        }
    }
}

}  // namespace lv
