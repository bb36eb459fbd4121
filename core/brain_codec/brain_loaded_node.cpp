/*
 * Turns raw "nodes" and drawn-neuron entries into typed structs. It throws a type exception with a
 * "Brain graph ..." message at the first field of the wrong kind. Each entry is indexed once with
 * ObjectIndex and its fields are then read through three checks: anyNumber accepts integers or
 * reals, realToken accepts only real tokens, and pairOf needs an array of at least two elements.
 */
#include "core/brain_codec/brain_loaded_node.h"

#include "core/brain_codec/brain_document_error.h"

namespace lv {

using namespace brainjson;

namespace {

[[noreturn]] void typeError(const std::string& what) { throw BrainDocumentException::type("Brain graph " + what); }

double anyNumber(const Json* value, const std::string& what) {
    if (!value || !value->is_number()) typeError(what + " is not a number");
    // get<double> converts integer tokens as well, so 3 reads as 3.0.
    return value->get<double>();
}

double realToken(const Json* value, const std::string& what) {
    // Only a real token passes; "1" is refused even though "1.0" is accepted.
    if (!value || !value->is_number_float()) typeError(what + " is not a real");
    return value->get<double>();
}

const Json& pairOf(const Json* value, const std::string& what) {
    // Elements past the second are ignored; each element is then checked on its own by anyNumber.
    if (!value || !value->is_array() || value->size() < 2) typeError(what + " is not a pair of numbers");
    return *value;
}

}  // namespace

LoadedNodeEntry LoadedNodeEntry::read(const Json& entry) {
    if (!entry.is_object()) typeError("node is not an object");
    const ObjectIndex fields(entry);
    LoadedNodeEntry node;
    const Json& position = pairOf(fields.find("position"), "node position");
    node.x = anyNumber(&position[0], "node position");
    node.y = anyNumber(&position[1], "node position");

    const Json* valKey = fields.find("valKey");
    if (!valKey || !valKey->is_string()) typeError("node valKey is not a text");
    node.valKey = valKey->get<std::string>();
    // A non-numeric or missing index leaves the optional empty. A real index is truncated toward
    // zero and clamped, so 3.9 gives 3, -2.5 gives -2 and 1e30 gives INT64_MAX.
    if (const Json* index = fields.find("index"); index && index->is_number())
        node.index = isInteger(*index) ? integerValue(*index) : truncateToInt64(index->get<double>());

    const Json* annKey = fields.find("annKey");
    // A missing or null annKey falls back to valKey; any other non-text value is refused.
    if (!annKey || annKey->is_null()) {
        node.annotationKey = node.valKey;
    } else if (annKey->is_string()) {
        node.annotationKey = annKey->get<std::string>();
    } else {
        typeError("node annKey is not a text");
    }
    return node;
}

std::optional<LoadedDrawing> LoadedDrawing::read(const Json& drawnEntry) {
    if (!drawnEntry.is_object()) typeError("drawn neuron is not an object");
    const ObjectIndex fields(drawnEntry);
    const Json* dendrites = fields.find("dendrites");
    // This returns before any other field is checked, so an entry without dendrites is not
    // validated further.
    if (!dendrites) return std::nullopt;

    LoadedDrawing out;
    auto& d = out.drawing;
    const Json& centre = pairOf(fields.find("centerPos"), "drawn neuron centerPos");
    d.centerX = anyNumber(&centre[0], "drawn neuron centerPos");
    d.centerY = anyNumber(&centre[1], "drawn neuron centerPos");
    d.randomVariation1 = realToken(fields.find("randomVariation1"), "drawn neuron randomVariation1");
    d.randomVariation2 = realToken(fields.find("randomVariation2"), "drawn neuron randomVariation2");
    out.nucleus.x = realToken(fields.find("xNucleus"), "drawn neuron xNucleus");
    out.nucleus.y = realToken(fields.find("yNucleus"), "drawn neuron yNucleus");
    out.nucleus.width = realToken(fields.find("widthNucleus"), "drawn neuron widthNucleus");
    out.nucleus.height = realToken(fields.find("heightNucleus"), "drawn neuron heightNucleus");

    // This is checked after the centre, random factors and nucleus, so a fault in those is
    // reported first.
    if (!dendrites->is_array()) typeError("drawn neuron dendrites is not a list");
    for (const auto& element : *dendrites) {
        if (!element.is_object()) typeError("dendrite is not an object");
        const ObjectIndex dendrite(element);
        BrainDendriteEntry e;
        const Json* second = dendrite.find("hasSecondLevel");
        // Only a JSON boolean passes; 0 or 1 is refused.
        if (!second || !second->is_boolean()) typeError("dendrite hasSecondLevel is not a boolean");
        e.hasSecondLevel = second->get<bool>();
        e.angle = realToken(dendrite.find("angle"), "dendrite angle");
        e.xFirstLevel = realToken(dendrite.find("xFirstLevel"), "dendrite xFirstLevel");
        e.yFirstLevel = realToken(dendrite.find("yFirstLevel"), "dendrite yFirstLevel");
        // The second-level and triangle coordinates may be integer or real tokens.
        e.xSecondLevel = anyNumber(dendrite.find("xSecondLevel"), "dendrite xSecondLevel");
        e.ySecondLevel = anyNumber(dendrite.find("ySecondLevel"), "dendrite ySecondLevel");
        e.xTriangleFirstLevel = anyNumber(dendrite.find("xTriangleFirstLevel"), "dendrite xTriangleFirstLevel");
        e.xTriangleSecondLevel = anyNumber(dendrite.find("xTriangleSecondLevel"), "dendrite xTriangleSecondLevel");
        e.yTriangleFirstLevel = anyNumber(dendrite.find("yTriangleFirstLevel"), "dendrite yTriangleFirstLevel");
        e.yTriangleSecondLevel = anyNumber(dendrite.find("yTriangleSecondLevel"), "dendrite yTriangleSecondLevel");
        d.dendrites.push_back(std::move(e));
    }
    return out;
}

}  // namespace lv
