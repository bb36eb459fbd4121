/*
 * Gathers the live canvas, the engine buffers and the document's maps into a BrainDocumentContent
 * for saving. gatherBrainDocument walks the nodes in canvas order. For each it writes its keys,
 * index, position, a to d parameters (defaults when missing) and the current and weight read at
 * its engine slot. It then records edges as joined id texts, copies each map pruned to keys of
 * nodes still on the canvas, and serialises the neuron drawings. The drawing list is padded at the
 * front to one entry per numbered neuron. An edge whose end is not in the node list throws
 * std::out_of_range out of the gather.
 */
#include "app/controllers/brain_document_gather.h"

#include <QDebug>
#include <span>

#include "app/controllers/brain_map_values.h"
#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_document_format.h"
#include "native/engine_buffers.h"

namespace lv {

using namespace brainjson;

namespace {

// Node key texts never hold "_", so a connection key splits at its first one.
bool namesNodes(const QString& key, const OrderedSet<QString>& nodes, bool connection) {
    if (!connection) return nodes.count(key) > 0;
    // For example, "3_7" cuts at 3 into "3" and "7", and both must be nodes. A leading "_" gives
    // cut 0 and is rejected.
    const qsizetype cut = key.indexOf(QLatin1Char('_'));
    return cut > 0 && nodes.count(key.left(cut)) && nodes.count(key.mid(cut + 1));
}

template <class Map>
Map pruned(const Map& map, const OrderedSet<QString>& nodes, bool connection) {
    // Kept entries stay in the source map's order.
    Map out;
    for (const auto& [key, value] : map)
        if (namesNodes(key, nodes, connection)) out.insert_or_assign(key, value);
    return out;
}

std::vector<std::int64_t> integers(const std::vector<int>& values) { return {values.begin(), values.end()}; }

double designValue(const AnyMap& map, const QString& key, double fallback) {
    const auto it = map.find(key);
    if (it == map.end()) return fallback;
    // A value that readNumber cannot read also falls back to the default.
    return NetworkUpload::readNumber(it->second).value_or(fallback);
}

}  // namespace

Json rawSyntheticNeuronListToJson(const SyntheticNeuronList& raw, const SyntheticNeuronList& live) {
    std::vector<BrainDrawnNeuronTemplate> templates;
    templates.reserve(raw.size());
    // One template per non-null raw drawing, in list order.
    for (const auto& neuron : raw) {
        if (!neuron) continue;
        BrainDrawnNeuronTemplate t;
        t.arrowSize = neuron->arrowSize;
        t.centerX = neuron->centerPos.x();
        t.centerY = neuron->centerPos.y();
        t.circleRadius = neuron->circleRadius;
        // A load finds a neuron's drawing by its number, so the drawing is saved under it.
        t.neuronIdx = neuron->hasNode() && neuron->node()->value ? *neuron->node()->value : neuron->neuronIdx;
        try {
            t.randomVariation1 = neuron->randomVariation1();
            t.randomVariation2 = neuron->randomVariation2();
        } catch (const std::exception&) {
            // A drawing never laid out has no random factors yet: it is saved with 0.
        }
        for (const auto& d : neuron->dendrites) {
            BrainDendriteEntry e;
            e.angle = d.angle;
            e.hasSecondLevel = d.hasSecondLevel;
            e.xFirstLevel = d.xFirstLevel;
            e.yFirstLevel = d.yFirstLevel;
            e.xSecondLevel = d.xSecondLevel;
            e.ySecondLevel = d.ySecondLevel;
            e.xTriangleFirstLevel = d.xTriangleFirstLevel;
            e.xTriangleSecondLevel = d.xTriangleSecondLevel;
            e.yTriangleFirstLevel = d.yTriangleFirstLevel;
            e.yTriangleSecondLevel = d.yTriangleSecondLevel;
            t.dendrites.push_back(std::move(e));
        }
        templates.push_back(std::move(t));
    }
    std::vector<BrainNucleus> nuclei;
    // The nucleus comes from the live list.
    for (const auto& neuron : live) {
        if (!neuron) continue;
        try {
            const Neuron& n = neuron->newNeuron();
            nuclei.push_back({n.xNucleus, n.yNucleus, n.widthNucleus, n.heightNucleus});
        } catch (const std::exception&) {
            // Uses break rather than continue, so nuclei stays an unbroken prefix of the live
            // list.
            break;  // the rest take their template's centre
        }
    }
    return drawnNeuronListToJson(templates, nuclei);
}

std::vector<double> engineCurrents(const EngineBuffers* buffers) {
    // Empty when there are no buffers or the view is null.
    return buffers && !buffers->iBufView().isNull() ? buffers->iBufView().toVector() : std::vector<double>();
}

std::vector<double> engineWeights(const EngineBuffers* buffers) {
    return buffers && !buffers->wBufView().isNull() ? buffers->wBufView().toVector() : std::vector<double>();
}

BrainDocumentContent gatherBrainDocument(const BrainDocumentSources& s, const QString& title,
                                         const QString& description, std::int64_t saveMicros,
                                         const QByteArray& screenshot) {
    BrainDocumentContent c;
    c.version = s.document.brainFileVersion.toStdString();
    OrderedSet<QString> keys;
    // The ids of the nodes on the canvas, used to prune every map below.
    for (const auto& node : s.nodes) keys.insert(node->id());

    const std::vector<double>& iBuffer = s.currents;
    const std::vector<double>& wBuffer = s.weights;
    for (std::size_t position = 0; position < s.nodes.size(); ++position) {
        const NodePtr& node = s.nodes[position];
        BrainNodeEntry entry;
        const QString key = node->id();
        entry.valKey = key.toStdString();
        const auto mapped = s.document.annotationKeyMap.find(key);
        const std::string mappedText = mapped == s.document.annotationKeyMap.end() ? std::string()
                                                                                   : mapped->second.toStdString();
        // chooseAnnKey receives a null pointer when the map has no entry for this id.
        entry.annKey = BrainNodeEntry::chooseAnnKey(mapped == s.document.annotationKeyMap.end() ? nullptr : &mappedText,
                                                    node->valKey.toStdString(), entry.valKey);
        // A node without a value is saved with index 0.
        entry.index = node->value.value_or(0);
        entry.x = node->offset.x();
        entry.y = node->offset.y();
        c.nodes.push_back(std::move(entry));
        c.a.push_back(designValue(s.document.aDesignArray, key, brainparams::a));
        c.b.push_back(designValue(s.document.bDesignArray, key, brainparams::b));
        c.c.push_back(designValue(s.document.cDesignArray, key, brainparams::c));
        c.d.push_back(designValue(s.document.dDesignArray, key, brainparams::d));
        // The engine keeps a neuron's cells at its slot (canvas position - 2),
        // which is where a load puts them back; the handles have none.
        const std::int64_t slot = position < 2 ? node->value.value_or(-1) : static_cast<std::int64_t>(position) - 2;
        c.i.push_back(brainparams::currentForNode(iBuffer, slot));
        c.w.push_back(brainparams::wForNode(wBuffer, slot));
    }
    const auto nodeOf = [&s](const NodeKey& key) {
        NodePtr node = s.nodes.find(key);
        // The throw abandons the whole gather; nothing partial is returned.
        if (!node) throw std::out_of_range(("Neuron not found: " + key.text()).toStdString());
        return node;
    };
    for (const auto& edge : s.edges) {
        const NodePtr from = nodeOf(edge->from);
        const NodePtr to = nodeOf(edge->to);
        // Edges are stored as raw id texts joined by "_#_", not as annotation keys.
        c.edges.push_back((from->id() + QStringLiteral("_#_") + to->id()).toStdString());
    }

    const auto& d = s.document;
    Json maps = Json::object();
    const auto putAny = [&](const char* name, const AnyMap& map, bool connection) {
        maps[name] = jsonFromAnyMap(pruned(map, keys, connection));
    };
    const auto putText = [&](const char* name, const StringMap& map, bool connection) {
        maps[name] = jsonFromStringMap(pruned(map, keys, connection));
    };
    putText("neuronTypes", *d.neuronTypes, false);
    putText("neuronStyles", d.neuronStyles, false);
    // Maps passed true are keyed by two node ids and need both nodes; those passed false need one.
    putAny("mapConnectome", d.mapConnectome, true);
    putAny("mapSensoryNeuron", s.mapSensoryNeuron, true);
    putAny("mapContactsNeuron", d.mapContactsNeuron, true);
    putAny("mapDistanceNeuron", d.mapDistanceNeuron, true);
    putAny("mapDistanceLimitNeuron", d.mapDistanceLimitNeuron, true);
    putAny("mapSpeakerNeuron", d.mapSpeakerNeuron, true);
    putAny("mapMicrophoneNeuron", d.mapMicrophoneNeuron, true);
    putAny("mapMicrophoneTypeNeuron", d.mapMicrophoneTypeNeuron, true);
    putAny("mapMicrophoneLimitNeuron", d.mapMicrophoneLimitNeuron, true);
    putAny("mapLedNeuron", d.mapLedNeuron, true);
    putAny("mapLedNeuronPosition", d.mapLedNeuronPosition, true);
    putText("mapLedHex", d.mapLedHex, true);
    putText("mapLedBrightness", d.mapLedBrightness, true);
    putText("mapRemoteControlNeuron", d.mapRemoteControlNeuron, false);
    putText("mapMotionNeuron", d.mapMotionNeuron, false);
    Json aux = Json::object();
    // Auxiliary motor powers are written as plain JSON numbers, with a debug line logged for each.
    for (const auto& [key, value] : pruned(d.mapAuxMotorPower, keys, false)) {
        qDebug().noquote() << QStringLiteral("💾 SAVE mapAuxMotorPower[") + key + QStringLiteral("] = ") +
                                  QString::number(value);
        aux[key.toStdString()] = value;
    }
    maps["mapAuxMotorPower"] = aux;
    putAny("mapAreaSize", s.mapAreaSize, true);
    c.maps = std::move(maps);

    c.rawSyntheticNeuron = rawSyntheticNeuronListToJson(s.rawSyntheticNeurons, s.syntheticNeurons);
    // Every neuron has a place in the drawing list, the robot's own first.
    // Robot neurons that were never drawn get an empty entry there, which a
    // load reads as "no drawing", so the user neurons' drawings keep theirs.
    std::size_t neurons = 0;
    // Only nodes with a value of at least 0 count as neurons.
    for (const auto& node : s.nodes) neurons += node->value.value_or(-1) >= 0 ? 1 : 0;
    if (c.rawSyntheticNeuron.size() < neurons) {
        // For example, 3 drawings and 5 neurons give 2 empty objects followed by the 3 drawings.
        Json padded(neurons - c.rawSyntheticNeuron.size(), Json::object());
        for (auto& entry : c.rawSyntheticNeuron) padded.push_back(std::move(entry));
        c.rawSyntheticNeuron = std::move(padded);
    }
    // The ints are widened to 64-bit for the document.
    c.delays = integers(s.delays);
    c.rhythms = integers(s.rhythms);
    c.counts = integers(s.counts);
    c.auxServoRestPosition = d.auxServoRestPosition;
    c.windowWidth = s.windowWidth;
    c.windowHeight = s.windowHeight;
    c.screenDensity = s.screenDensity;
    c.screenshot = screenshot;
    for (const auto& annotation : d.brainAnnotations)
        if (annotation) c.annotations.push_back(*annotation);
    c.info = BrainInfo::forSave(title, description, saveMicros);
    // Set after forSave, so the saved version is the document's own.
    c.info.version = d.brainFileVersion;
    return c;
}

}  // namespace lv
