/*
 * Turns brain file bytes into a document ready for rebuild. parseBrainDocumentText checks and
 * parses the text. prepareBrainDocument then brings it to the version-1 form and checks the
 * required arrays, the engine limits and the annotations.
 */
#include "core/brain_codec/brain_document_reader.h"

#include <algorithm>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_engine_limits.h"
#include "core/brain_codec/brain_json_text.h"
#include "core/brain_codec/brain_v2_normalizer.h"
#include "core/brain_codec/brain_v2_validation.h"

namespace lv {

using namespace brainjson;

Json parseBrainDocumentText(std::string_view bytes) {
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    // The byte-order mark is dropped only for the blank check. That check runs first, so a file
    // that is empty or holds only spaces, tabs and line breaks gets the empty message. The UTF-8
    // check and the parser see the full bytes.
    const std::string_view content = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
    if (std::all_of(content.begin(), content.end(), blank)) throw BrainDocumentException::empty();
    if (!isUtf8Text(bytes)) throw BrainDocumentException::format("Brain file is not valid UTF-8 text");
    Json root = parseOrderedJsonText(bytes, kBrainDocumentMaxDepth);
    if (!root.is_object()) throw BrainDocumentException::format("Brain file does not hold a JSON object");
    return root;
}

std::string encodeBrainDocument(const Json& document) { return document.dump(); }

BrainDocumentRead prepareBrainDocument(Json document, double windowWidth, double windowHeight) {
    BrainDocumentRead read;
    read.isVersion2 = isVersion2Document(document);
    if (read.isVersion2) {
        // The version-2 checks run once before the missing current is recovered and again after
        // it, so the recovered document is checked too.
        validateV2GraphAndParameters(document, true);
        document = recoverMissingV2Current(std::move(document));
        validateV2GraphAndParameters(document);
        document = normalizeV2RebuildInputs(BrainCodec::toLegacyMap(std::move(document)), windowWidth, windowHeight);
    } else {
        document = recoverMissingV2Current(std::move(document));
        try {
            // A refusal leaves the document as it was.
            document = BrainCodec::toLegacyMap(std::move(document));
        } catch (const BrainCodecException&) {
            // Older and unknown versions are read as they stand.
        }
    }

    // Both paths meet here, so these checks see the version-1 form whether it came from the codec
    // or was kept as read.
    const ObjectIndex top(document);
    for (const char* key : {"nodes", "a", "b", "c", "d", "i", "w"}) {
        const Json* value = top.find(key);
        if (!value || !value->is_array()) throw BrainDocumentException::format("Brain graph is missing required arrays");
    }
    checkBrainEngineLimits(document);
    read.annotations = BrainAnnotation::listFromJson(document);
    read.document = std::move(document);
    return read;
}

BrainDocumentRead readBrainDocument(std::string_view bytes, double windowWidth, double windowHeight) {
    return prepareBrainDocument(parseBrainDocumentText(bytes), windowWidth, windowHeight);
}

}  // namespace lv
