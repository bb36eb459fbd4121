#pragma once

#include <QList>
#include <string>
#include <string_view>

#include "core/brain_codec/brain_annotation.h"
#include "core/brain_codec/brain_json.h"

namespace lv {

// Deeper documents are refused before they are built: real ones nest about
// six levels, and deep nesting would only exhaust the stack of the code that
// copies or prints values.
inline constexpr int kBrainDocumentMaxDepth = 64;

// Parses the bytes of a brain file: UTF-8 text holding one JSON object. Keys
// keep their order (a repeated key keeps its first place and its last
// value) and integer tokens stay apart from real ones. Throws
// BrainDocumentException (format) for text that is not UTF-8, not JSON, nested
// too deeply, or not an object.
Json parseBrainDocumentText(std::string_view bytes);

// The compact JSON text that is written to a brain file.
std::string encodeBrainDocument(const Json& document);

struct BrainDocumentRead {
    Json document;  // what the rebuild reads: the version-1 form, normalised for version 2
    bool isVersion2 = false;
    QList<BrainAnnotation> annotations;
};

// Everything a load does to a document before it touches the page: the
// version-2 checks, recovery and normalisation (a version-2 document that
// fails them is refused), the codec's version-1 form for other documents
// (kept as read when the codec refuses them), the required arrays, the
// engine's limits and the annotations. Throws BrainDocumentException or
// BrainCodecException; no partial result.
BrainDocumentRead prepareBrainDocument(Json document, double windowWidth, double windowHeight);
BrainDocumentRead readBrainDocument(std::string_view bytes, double windowWidth, double windowHeight);

}  // namespace lv
