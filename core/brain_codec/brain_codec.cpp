#include "core/brain_codec/brain_codec.h"

#include <cmath>
#include <unordered_set>

#include "core/brain_codec/value_text.h"

namespace lv {

using namespace brainjson;

namespace {

constexpr std::string_view kFormatVersion = "formatVersion";

bool isAcceptedVersion(const Json& value) {
    if (isInteger(value)) return integerValue(value) == BrainCodec::currentFormatVersion;
    if (value.is_number()) return std::trunc(value.get<double>()) == BrainCodec::currentFormatVersion;
    return false;
}

}  // namespace

QString BrainCodecException::toString() const {
    return QStringLiteral("BrainCodecException: ") + QString::fromStdString(what());
}

const char* BrainNode::shapeFor(std::int64_t index) {
    if (index == -2) return "SizedBox";
    if (index == -1) return "CustomPainter";
    return "CustomPaint";
}

BrainNode BrainNode::fromMap(const Json& entry) {
    const ObjectIndex index(entry);
    const Json* valKey = index.find("valKey");
    if (!valKey || valKey->is_null())
        throw BrainCodecException(BrainCodecException::Kind::nodeMissingValKey,
                                  "node is missing \"valKey\": " + valueText(entry));
    const Json* indexValue = index.find("index");
    if (!indexValue || !indexValue->is_number())
        throw BrainCodecException(BrainCodecException::Kind::nodeIndexNotNumber,
                                  "node \"index\" is not a number: " + valueText(entry));

    BrainNode node;
    for (const auto& [key, value] : entry.get_ref<const Json::object_t&>()) {
        if (key == "shape") continue;
        node.keyOrder.push_back(key);
        if (key != "valKey") appendNew(node.fields, key, value);
    }
    node.valKey = valueText(*valKey);
    node.index = isInteger(*indexValue) ? integerValue(*indexValue) : truncateToInt64(indexValue->get<double>());
    return node;
}

Json BrainNode::rebuildWithoutShape() const {
    Json out = Json::object();
    const ObjectIndex index(fields);
    for (const auto& key : keyOrder) {
        if (key == "valKey") {
            appendNew(out, key, valKey);
        } else if (const Json* value = index.find(key)) {
            appendNew(out, key, *value);
        }
    }
    return out;
}

Json BrainNode::toLegacyMap() const {
    Json out = rebuildWithoutShape();
    setKey(out, "shape", shapeFor(index));
    return out;
}

Json BrainModel::rebuild(Json nodeMaps) const {
    Json out = Json::object();
    const ObjectIndex index(fields);
    std::unordered_set<std::string_view> written;
    for (const auto& key : keyOrder) {
        if (written.count(key)) continue;
        if (key == "nodes") {
            appendNew(out, key, std::move(nodeMaps));
            nodeMaps = Json();
            written.insert(key);
        } else if (const Json* value = index.find(key)) {
            appendNew(out, key, *value);
            written.insert(key);
        }
    }
    for (const auto& [key, value] : fields.get_ref<const Json::object_t&>())
        if (!written.count(key)) appendNew(out, key, value);
    return out;
}

Json BrainModel::toLegacyMap() const {
    Json nodeMaps = Json::array();
    for (const auto& node : nodes) nodeMaps.push_back(node.toLegacyMap());
    return rebuild(std::move(nodeMaps));
}

Json BrainModel::toV2Map() const {
    Json nodeMaps = Json::array();
    for (const auto& node : nodes) nodeMaps.push_back(node.rebuildWithoutShape());
    Json out = Json::object();
    appendNew(out, std::string(kFormatVersion), Json(BrainCodec::currentFormatVersion));
    Json rest = rebuild(std::move(nodeMaps));
    for (auto& [key, value] : rest.get_ref<Json::object_t&>()) appendNew(out, key, std::move(value));
    return out;
}

BrainModel BrainCodec::decode(const Json& document) {
    const ObjectIndex index(document);
    if (const Json* version = index.find(kFormatVersion); version && !version->is_null() && !isAcceptedVersion(*version))
        throw BrainCodecException(BrainCodecException::Kind::unsupportedVersion,
                                  "unsupported formatVersion: " + valueText(*version) + " (this build reads v1 and v" +
                                      std::to_string(currentFormatVersion) + ")");

    const Json* nodes = index.find("nodes");
    if (!nodes || !nodes->is_array())
        throw BrainCodecException(BrainCodecException::Kind::nodesNotList, "\"nodes\" is missing or not a list");

    BrainModel model;
    model.nodes.reserve(nodes->size());
    for (const auto& element : *nodes) {
        if (!element.is_object())
            throw BrainCodecException(BrainCodecException::Kind::nodeNotObject,
                                      "a \"nodes\" entry is not an object: " + valueText(element));
        model.nodes.push_back(BrainNode::fromMap(element));
    }
    for (const auto& [key, value] : document.get_ref<const Json::object_t&>()) {
        if (key == kFormatVersion) continue;
        model.keyOrder.push_back(key);
        if (key != "nodes") appendNew(model.fields, key, value);
    }
    return model;
}

}  // namespace lv
