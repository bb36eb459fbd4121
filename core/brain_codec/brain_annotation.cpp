/*
 * Reads and writes lab-notebook annotations as JSON objects. Reading goes through one ObjectIndex
 * of the entry: missing or null keys give defaults, while a present value of the wrong kind throws
 * a type error naming the key. The thumbnail travels as Base64 text through thumbnailFromBase64
 * and thumbnailToBase64. listFromJson tolerates a missing or non-list "annotations" key;
 * listToJson and to_json both write through toJson.
 */
#include "core/brain_codec/brain_annotation.h"

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"

namespace lv {

using namespace brainjson;

namespace {

// JSON null counts the same as an absent key, so callers only ever see values that carry
// something.
const Json* present(const ObjectIndex& index, std::string_view key) {
    const Json* value = index.find(key);
    return value && !value->is_null() ? value : nullptr;
}

QString textOr(const ObjectIndex& index, std::string_view key) {
    const Json* value = present(index, key);
    if (!value) return {};
    if (!value->is_string())
        throw BrainDocumentException::type("annotation \"" + std::string(key) + "\" is not a text");
    return QString::fromStdString(value->get_ref<const std::string&>());
}

// A single element that is not text rejects the whole list.
QStringList textsOr(const ObjectIndex& index, std::string_view key) {
    const Json* value = present(index, key);
    if (!value) return {};
    if (!value->is_array())
        throw BrainDocumentException::type("annotation \"" + std::string(key) + "\" is not a list");
    QStringList out;
    for (const auto& element : *value) {
        if (!element.is_string())
            throw BrainDocumentException::type("annotation \"" + std::string(key) + "\" holds a value that is not a text");
        out << QString::fromStdString(element.get_ref<const std::string&>());
    }
    return out;
}

Json textsToJson(const QStringList& texts) {
    Json out = Json::array();
    for (const auto& text : texts) out.push_back(text.toStdString());
    return out;
}

}  // namespace

BrainAnnotation BrainAnnotation::fromJson(const Json& entry) {
    if (!entry.is_object()) throw BrainDocumentException::type("annotation is not an object");
    const ObjectIndex index(entry);
    BrainAnnotation annotation;
    annotation.id = textOr(index, "id");
    annotation.neuronKeys = textsOr(index, "neuronKeys");
    annotation.edgeStrings = textsOr(index, "edgeStrings");
    annotation.description = textOr(index, "description");
    // The thumbnail is checked to be text before decoding; decoding errors come from
    // thumbnailFromBase64.
    if (const Json* thumbnail = present(index, "thumbnail")) {
        if (!thumbnail->is_string()) throw BrainDocumentException::type("annotation \"thumbnail\" is not a text");
        annotation.thumbnail = thumbnailFromBase64(thumbnail->get_ref<const std::string&>());
    }
    return annotation;
}

Json BrainAnnotation::toJson() const {
    Json out = Json::object();
    // Every field is written, even when empty, so an annotation without a thumbnail still gets a
    // "thumbnail" entry made from an empty array.
    appendNew(out, "id", id.toStdString());
    appendNew(out, "neuronKeys", textsToJson(neuronKeys));
    appendNew(out, "edgeStrings", textsToJson(edgeStrings));
    appendNew(out, "description", description.toStdString());
    appendNew(out, "thumbnail", thumbnailToBase64(thumbnail));
    return out;
}

QList<BrainAnnotation> BrainAnnotation::listFromJson(const Json& document) {
    QList<BrainAnnotation> out;
    const Json* annotations = findKey(document, "annotations");
    if (!annotations || !annotations->is_array()) return out;
    // Elements that are not objects are skipped silently, but an object with a malformed field
    // still throws from fromJson and ends the whole read.
    for (const auto& element : *annotations)
        if (element.is_object()) out << fromJson(element);
    return out;
}

Json BrainAnnotation::listToJson(const QList<BrainAnnotation>& annotations) {
    Json out = Json::array();
    for (const auto& annotation : annotations) out.push_back(annotation.toJson());
    return out;
}

void to_json(Json& json, const BrainAnnotation& annotation) { json = annotation.toJson(); }

}  // namespace lv
