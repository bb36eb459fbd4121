/*
 * Checks, without changing anything, that a version-2 document has unique, well-formed nodes,
 * edges naming known node keys, and parameter lists holding one number per node. It also supplies
 * one missing piece: the current list "i", which recoverMissingV2Current adds as zeros when
 * everything else is in shape. Checks run in a fixed order and stop at the first fault with one of
 * four fixed texts.
 */
#include "core/brain_codec/brain_v2_validation.h"

#include <string>
#include <unordered_set>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"

namespace lv {

using namespace brainjson;

namespace {

constexpr const char* kMissingArrays = "Brain graph is missing required arrays";
constexpr const char* kMalformedNode = "Brain graph has a malformed node";
constexpr const char* kMalformedEdge = "Brain graph has a malformed edge";
constexpr const char* kMalformedParameters = "Brain graph has malformed node parameters";

[[noreturn]] void refuse(const char* message) { throw BrainDocumentException::format(message); }

// Any number kind passes, and finiteness is not checked here.
bool isNumberPair(const Json* value) {
    return value && value->is_array() && value->size() == 2 && (*value)[0].is_number() && (*value)[1].is_number();
}

// With 3 nodes, [0, 1.5, 2] passes, while [0, 1] and [0, "1", 2] fail.
bool isNodeAligned(const Json* value, std::size_t nodeCount) {
    if (!value || !value->is_array() || value->size() != nodeCount) return false;
    for (const auto& element : *value)
        if (!element.is_number()) return false;
    return true;
}

// The valKey enters valKeys only once every other check has passed, and a valKey already seen
// makes the node fail.
bool isSoundNode(const Json& node, std::unordered_set<std::string>& valKeys) {
    if (!node.is_object()) return false;
    const ObjectIndex entry(node);
    const Json* valKey = entry.find("valKey");
    const Json* index = entry.find("index");
    const Json* annKey = entry.find("annKey");
    if (!valKey || !valKey->is_string()) return false;
    if (!index || !isInteger(*index)) return false;
    if (!isNumberPair(entry.find("position")) || !isNumberPair(entry.find("color"))) return false;
    if (annKey && !annKey->is_null() && !annKey->is_string()) return false;
    return valKeys.insert(valKey->get_ref<const std::string&>()).second;
}

}  // namespace

// An integer-kind value must equal 2 and a real must equal 2.0; text or a missing key gives false.
bool isVersion2Document(const Json& document) {
    const Json* version = findKey(document, "formatVersion");
    if (!version || !version->is_number()) return false;
    if (isInteger(*version)) return integerValue(*version) == 2;
    return version->get<double>() == 2.0;
}

// Nodes are checked before edges because edges are matched against the valKeys gathered from them.
// With allowMissingCurrent a missing "i" is accepted, but an "i" that is present must still hold
// one number per node.
void validateV2GraphAndParameters(const Json& document, bool allowMissingCurrent) {
    const ObjectIndex top(document);
    const Json* nodes = top.find("nodes");
    if (!nodes || !nodes->is_array()) refuse(kMissingArrays);

    std::unordered_set<std::string> valKeys;
    valKeys.reserve(nodes->size());
    for (const auto& node : *nodes)
        if (!isSoundNode(node, valKeys)) refuse(kMalformedNode);

    const Json* edges = top.find("edges");
    if (!edges || !edges->is_array()) refuse(kMissingArrays);
    for (const auto& edge : *edges) {
        if (!edge.is_string()) refuse(kMalformedEdge);
        const auto ends = splitEdgeString(edge.get_ref<const std::string&>());
        if (!ends || !valKeys.count(ends->first) || !valKeys.count(ends->second)) refuse(kMalformedEdge);
    }

    for (const char* key : {"a", "b", "c", "d", "w"})
        if (!isNodeAligned(top.find(key), nodes->size())) refuse(kMalformedParameters);

    const Json* current = top.find("i");
    if (!current && allowMissingCurrent) return;
    if (!isNodeAligned(current, nodes->size())) refuse(kMalformedParameters);
}

// Adds "i" only when the document is version 2, lacks "i", and has array nodes and edges plus the
// five other lists aligned to the node count. For 3 nodes it appends [0.0, 0.0, 0.0]. Single nodes
// and edges are not checked here.
Json recoverMissingV2Current(Json document) {
    if (!isVersion2Document(document)) return document;
    const ObjectIndex top(document);
    if (top.contains("i")) return document;
    const Json* nodes = top.find("nodes");
    const Json* edges = top.find("edges");
    if (!nodes || !nodes->is_array() || !edges || !edges->is_array()) return document;
    for (const char* key : {"a", "b", "c", "d", "w"})
        if (!isNodeAligned(top.find(key), nodes->size())) return document;

    Json current = Json::array();
    for (std::size_t k = 0; k < nodes->size(); ++k) current.push_back(0.0);
    appendNew(document, "i", std::move(current));
    return document;
}

}  // namespace lv
