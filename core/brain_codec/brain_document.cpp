/*
 * Builds the version-1 JSON form of a brain save. Node, dendrite, neuron-drawing and info records
 * each write their own object. BrainDocumentContent::toLegacyJson gathers them with the maps,
 * parameter arrays, window size, thumbnail and annotations into one top-level object. Before
 * building any JSON, it checks that the six parameter lists match the node count, so a misaligned
 * save throws early. Each node gets "shape" from BrainNode::shapeFor after its own fields, and the
 * codec does the version-2 conversion.
 */
#include "core/brain_codec/brain_document.h"

#include <stdexcept>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_format.h"

namespace lv {

using namespace brainjson;

namespace {

Json pair(double x, double y) { return Json::array({x, y}); }

Json reals(const std::vector<double>& values) {
    Json out = Json::array();
    for (double value : values) out.push_back(value);
    return out;
}

Json integers(const std::vector<std::int64_t>& values) {
    Json out = Json::array();
    for (auto value : values) out.push_back(value);
    return out;
}

}  // namespace

// A non-null mapping wins even when it points at an empty string, and only the loaded key is
// skipped when empty. For example, no mapping, loaded key "" and key text "n7" gives "n7".
std::string BrainNodeEntry::chooseAnnKey(const std::string* mappedAnnotationKey, const std::string& loadedValKey,
                                         const std::string& currentKeyText) {
    if (mappedAnnotationKey) return *mappedAnnotationKey;
    if (!loadedValKey.empty()) return loadedValKey;
    return currentKeyText;
}

Json BrainNodeEntry::toJson() const {
    Json out = Json::object();
    appendNew(out, "valKey", valKey);
    appendNew(out, "annKey", annKey);
    appendNew(out, "index", index);
    appendNew(out, "position", pair(x, y));
    appendNew(out, "color", pair(x, y));
    return out;
}

Json BrainDendriteEntry::toJson() const {
    Json out = Json::object();
    appendNew(out, "angle", angle);
    appendNew(out, "hasSecondLevel", hasSecondLevel);
    appendNew(out, "sinapseFirstLevel", Json::array());
    // "sinapseFirstLevel" is always written empty, and a second-level list that is not an array is
    // written as an empty one.
    appendNew(out, "sinapseSecondLevel", sinapseSecondLevel.is_array() ? sinapseSecondLevel : Json::array());
    appendNew(out, "xFirstLevel", xFirstLevel);
    appendNew(out, "xSecondLevel", xSecondLevel);
    appendNew(out, "xTriangleFirstLevel", xTriangleFirstLevel);
    appendNew(out, "xTriangleSecondLevel", xTriangleSecondLevel);
    appendNew(out, "yFirstLevel", yFirstLevel);
    appendNew(out, "ySecondLevel", ySecondLevel);
    appendNew(out, "yTriangleFirstLevel", yTriangleFirstLevel);
    appendNew(out, "yTriangleSecondLevel", yTriangleSecondLevel);
    return out;
}

Json drawnNeuronListToJson(const std::vector<BrainDrawnNeuronTemplate>& templates,
                           const std::vector<BrainNucleus>& liveNuclei) {
    Json out = Json::array();
    for (std::size_t k = 0; k < templates.size(); ++k) {
        const auto& t = templates[k];
        Json dendrites = Json::array();
        for (const auto& dendrite : t.dendrites) dendrites.push_back(dendrite.toJson());
        // With three templates and two live nuclei, the third entry falls back to the template's
        // centre and a 30 x 30 nucleus.
        const BrainNucleus nucleus = k < liveNuclei.size() ? liveNuclei[k] : BrainNucleus{t.centerX, t.centerY, 30.0, 30.0};

        Json entry = Json::object();
        appendNew(entry, "arrowSize", t.arrowSize);
        appendNew(entry, "xNucleus", nucleus.x);
        appendNew(entry, "yNucleus", nucleus.y);
        appendNew(entry, "widthNucleus", nucleus.width);
        appendNew(entry, "heightNucleus", nucleus.height);
        appendNew(entry, "dendrites", std::move(dendrites));
        appendNew(entry, "centerPos", pair(t.centerX, t.centerY));
        appendNew(entry, "circleRadius", t.circleRadius);
        appendNew(entry, "neuronIdx", t.neuronIdx);
        appendNew(entry, "randomVariation1", t.randomVariation1);
        appendNew(entry, "randomVariation2", t.randomVariation2);
        out.push_back(std::move(entry));
    }
    return out;
}

// The author keeps its default, and the version comes from kBrainDocumentVersion rather than from
// the caller.
BrainInfo BrainInfo::forSave(const QString& title, const QString& description, std::int64_t saveMicrosSinceEpoch) {
    BrainInfo info;
    info.title = sanitizeBrainTitle(title);
    info.description = description;
    info.version = QString::fromUtf8(kBrainDocumentVersion.data(), static_cast<qsizetype>(kBrainDocumentVersion.size()));
    info.timestamp = brainTimestampText(saveMicrosSinceEpoch);
    return info;
}

Json BrainInfo::toJson() const {
    Json out = Json::object();
    appendNew(out, "title", title.toStdString());
    appendNew(out, "description", description.toStdString());
    appendNew(out, "author", author.toStdString());
    appendNew(out, "version", version.toStdString());
    appendNew(out, "timestamp", timestamp.toStdString());
    return out;
}

Json BrainDocumentContent::toLegacyJson() const {
    // All six lists are checked before anything is built, so a misaligned list throws with no
    // partial output, and "i" has its own message. With 5 nodes and 4 values in "b", the text is:
    // Brain parameter list "b" is not node-aligned.
    const auto checkAligned = [this](const std::vector<double>& values, const char* key) {
        if (values.size() == nodes.size()) return;
        if (std::string_view(key) == "i") throw std::logic_error("Brain current list is not node-aligned");
        throw std::logic_error(std::string("Brain parameter list \"") + key + "\" is not node-aligned");
    };
    checkAligned(a, "a");
    checkAligned(b, "b");
    checkAligned(c, "c");
    checkAligned(d, "d");
    checkAligned(i, "i");
    checkAligned(w, "w");

    const ObjectIndex mapIndex(maps);
    // A map that is absent or not an object is written as an empty object, so each named map key
    // is always present.
    const auto map = [&mapIndex](const char* name) {
        const Json* value = mapIndex.find(name);
        return value && value->is_object() ? *value : Json::object();
    };

    Json nodeList = Json::array();
    for (const auto& node : nodes) {
        Json entry = node.toJson();
        // "shape" is added after the entry's own fields so that it comes last, as the version-1
        // form has it.
        appendNew(entry, "shape", BrainNode::shapeFor(node.index));
        nodeList.push_back(std::move(entry));
    }
    Json edgeList = Json::array();
    for (const auto& edge : edges) edgeList.push_back(edge);

    ObjectBuilder out;
    // Keys are set in the order of kBrainDocumentKeys, without "formatVersion", which only the
    // version-2 form carries.
    out.set("version", version.empty() ? std::string(kBrainDocumentVersion) : version);
    out.set("nodes", std::move(nodeList));
    out.set("edges", std::move(edgeList));
    for (const char* name : {"neuronTypes", "neuronStyles", "mapConnectome", "mapSensoryNeuron", "mapContactsNeuron",
                             "mapDistanceNeuron", "mapDistanceLimitNeuron", "mapSpeakerNeuron", "mapMicrophoneNeuron",
                             "mapMicrophoneTypeNeuron", "mapMicrophoneLimitNeuron", "mapLedNeuron",
                             "mapLedNeuronPosition", "mapLedHex", "mapLedBrightness", "mapRemoteControlNeuron",
                             "mapMotionNeuron"})
        out.set(name, map(name));
    // "rawSyntheticNeuron" also falls back to an empty list when it is not an array.
    out.set("rawSyntheticNeuron", rawSyntheticNeuron.is_array() ? rawSyntheticNeuron : Json::array());
    out.set("mapDelayNeuron", integers(delays));
    out.set("mapRhytmicNeuron", integers(rhythms));
    out.set("mapCountingNeuron", integers(counts));
    out.set("auxServoRestPosition", auxServoRestPosition);
    out.set("mapAuxMotorPower", map("mapAuxMotorPower"));
    out.set("mapAreaSize", map("mapAreaSize"));
    out.set("a", reals(a));
    out.set("b", reals(b));
    out.set("c", reals(c));
    out.set("d", reals(d));
    out.set("i", reals(i));
    out.set("w", reals(w));
    out.set("windowWidth", windowWidth);
    out.set("windowHeight", windowHeight);
    out.set("screenDensity", screenDensity);
    // An empty screenshot gives the empty string, which reads back as no thumbnail.
    out.set("screenshot", thumbnailToBase64(screenshot));
    out.set("annotations", BrainAnnotation::listToJson(annotations));
    out.set("info", info.toJson());
    return std::move(out).take();
}

}  // namespace lv
