/*
 * Decodes a brain document into a BrainModel of nodes and the other top-level fields, and writes
 * it back either in the legacy layout or the versioned one. Decoding checks the format version,
 * that "nodes" is a list of objects, and that each node has a non-null "valKey" and a numeric
 * "index" before any value is taken, so a bad document throws BrainCodecException without a
 * half-built model. The model and each node record their keys in document order in keyOrder, and
 * writing rebuilds objects in that order. The rvalue overloads move values out of their source
 * rather than copying them.
 */
#include "core/brain_codec/brain_codec.h"

#include <cmath>
#include <unordered_set>

#include "core/brain_codec/value_text.h"

namespace lv {

using namespace brainjson;

namespace {

constexpr std::string_view kFormatVersion = "formatVersion";

// A whole number must equal currentFormatVersion exactly; any other number is truncated first, so
// with current version N a value of N.7 is accepted. Text and other non-numbers are rejected.
bool isAcceptedVersion(const Json& value) {
    if (isInteger(value)) return integerValue(value) == BrainCodec::currentFormatVersion;
    if (value.is_number()) return std::trunc(value.get<double>()) == BrainCodec::currentFormatVersion;
    return false;
}

}  // namespace

QString BrainCodecException::toString() const {
    return QStringLiteral("BrainCodecException: ") + QString::fromStdString(what());
}

// The shape name comes from the index alone: -2 and -1 have their own names, and every other
// index, 0 included, gives "CustomPaint".
const char* BrainNode::shapeFor(std::int64_t index) {
    if (index == -2) return "SizedBox";
    if (index == -1) return "CustomPainter";
    return "CustomPaint";
}

namespace {

// Every check of a node comes before anything is taken from it.
void checkNode(const Json& entry, const ObjectIndex& index) {
    // A null "valKey" fails the same way as a missing one; the whole entry is quoted in the
    // message.
    const Json* valKey = index.find("valKey");
    if (!valKey || valKey->is_null())
        throw BrainCodecException(BrainCodecException::Kind::nodeMissingValKey,
                                  "node is missing \"valKey\": " + valueText(entry));
    const Json* indexValue = index.find("index");
    if (!indexValue || !indexValue->is_number())
        throw BrainCodecException(BrainCodecException::Kind::nodeIndexNotNumber,
                                  "node \"index\" is not a number: " + valueText(entry));
}

template <class Entry>
BrainNode nodeFrom(Entry&& entry) {
    const ObjectIndex index(entry);
    checkNode(entry, index);
    BrainNode node;
    node.valKey = valueText(*index.find("valKey"));
    const Json& indexValue = *index.find("index");
    // A fractional index is truncated toward an integer, so 3.9 becomes 3.
    node.index = isInteger(indexValue) ? integerValue(indexValue) : truncateToInt64(indexValue.template get<double>());
    // A non-const entry is iterated mutably so each value can be moved into fields. "shape" is
    // dropped from both lists because the legacy writer derives it from the index; "valKey" goes
    // into keyOrder only, as its text is held in node.valKey.
    for (auto& [key, value] : entry.template get_ref<std::conditional_t<std::is_const_v<std::remove_reference_t<Entry>>,
                                                                        const Json::object_t&, Json::object_t&>>()) {
        if (key == "shape") continue;
        node.keyOrder.push_back(key);
        if (key != "valKey") appendNew(node.fields, key, std::forward<decltype(value)>(value));
    }
    return node;
}

}  // namespace

BrainNode BrainNode::fromMap(const Json& entry) { return nodeFrom(entry); }
// Inside this overload entry is a named, non-const lvalue, so nodeFrom still takes the moving
// path.
BrainNode BrainNode::fromMap(Json&& entry) { return nodeFrom(entry); }

// Keys in keyOrder found neither as "valKey" nor in fields are skipped; "index" is written back
// from fields as it was read, not from node.index.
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

// Consumes the model, moving values out of fields. Keys follow keyOrder with "nodes" replaced by
// nodeMaps; a key repeated in keyOrder is written once, and fields not named there follow at the
// end. Without "nodes" in keyOrder, nodeMaps is not written.
Json BrainModel::rebuild(Json nodeMaps) && {
    ObjectBuilder out;
    auto& entries = fields.get_ref<Json::object_t&>();
    std::unordered_map<std::string_view, Json*> index;
    index.reserve(entries.size());
    for (auto& [key, value] : entries) index.emplace(key, &value);
    std::unordered_set<std::string_view> written;
    for (const auto& key : keyOrder) {
        if (written.count(key)) continue;
        if (key == "nodes") {
            out.set(key, std::move(nodeMaps));
            written.insert(key);
        } else if (const auto it = index.find(key); it != index.end()) {
            out.set(key, std::move(*it->second));
            written.insert(key);
        }
    }
    for (auto& [key, value] : entries)
        if (!written.count(key)) out.set(key, std::move(value));
    return std::move(out).take();
}

// The const overload copies the model and hands the copy to the consuming one.
Json BrainModel::toLegacyMap() const& { return BrainModel(*this).toLegacyMap(); }

Json BrainModel::toLegacyMap() && {
    Json nodeMaps = Json::array();
    for (const auto& node : nodes) nodeMaps.push_back(node.toLegacyMap());
    return std::move(*this).rebuild(std::move(nodeMaps));
}

Json BrainModel::toV2Map() const& { return BrainModel(*this).toV2Map(); }

Json BrainModel::toV2Map() && {
    Json nodeMaps = Json::array();
    for (const auto& node : nodes) nodeMaps.push_back(node.rebuildWithoutShape());
    ObjectBuilder out;
    // formatVersion goes first so it leads the written object; decode drops it, so it never enters
    // keyOrder or fields and is not written twice.
    out.set(std::string(kFormatVersion), Json(BrainCodec::currentFormatVersion));
    Json rest = std::move(*this).rebuild(std::move(nodeMaps));
    for (auto& [key, value] : rest.get_ref<Json::object_t&>()) out.set(key, std::move(value));
    return std::move(out).take();
}

namespace {

template <class Document>
BrainModel decodeFrom(Document&& document) {
    const ObjectIndex index(document);
    // A null formatVersion is accepted like an absent one; any other value must pass
    // isAcceptedVersion.
    if (const Json* version = index.find(kFormatVersion); version && !version->is_null() && !isAcceptedVersion(*version))
        throw BrainCodecException(BrainCodecException::Kind::unsupportedVersion,
                                  "unsupported formatVersion: " + valueText(*version) + " (this build reads v1 and v" +
                                      std::to_string(BrainCodec::currentFormatVersion) + ")");

    const Json* nodes = index.find("nodes");
    if (!nodes || !nodes->is_array())
        throw BrainCodecException(BrainCodecException::Kind::nodesNotList, "\"nodes\" is missing or not a list");
    for (const auto& element : *nodes) {
        if (!element.is_object())
            throw BrainCodecException(BrainCodecException::Kind::nodeNotObject,
                                      "a \"nodes\" entry is not an object: " + valueText(element));
        // Every node is checked here before any node is built, so a bad node late in the list
        // throws before earlier nodes are taken.
        checkNode(element, ObjectIndex(element));
    }

    // A non-const document is taken apart by moving; the rvalue decode overload passes a named,
    // non-const lvalue, so it moves too.
    constexpr bool moving = !std::is_const_v<std::remove_reference_t<Document>>;
    using Object = std::conditional_t<moving, Json::object_t&, const Json::object_t&>;
    BrainModel model;
    ObjectBuilder fields;
    model.nodes.reserve(nodes->size());
    for (auto& [key, value] : document.template get_ref<Object>()) {
        // The version is not kept in the model: toLegacyMap writes none and toV2Map writes the
        // current one.
        if (key == kFormatVersion) continue;
        model.keyOrder.push_back(key);
        if (key == "nodes") {
            for (auto& element : value) {
                // Nodes are built in document order, each already checked above, so fromMap does
                // not throw here.
                if constexpr (moving) model.nodes.push_back(BrainNode::fromMap(std::move(element)));
                else model.nodes.push_back(BrainNode::fromMap(element));
            }
        } else {
            if constexpr (moving) fields.set(key, std::move(value));
            else fields.set(key, value);
        }
    }
    model.fields = std::move(fields).take();
    return model;
}

}  // namespace

BrainModel BrainCodec::decode(const Json& document) { return decodeFrom(document); }
BrainModel BrainCodec::decode(Json&& document) { return decodeFrom(document); }

}  // namespace lv
