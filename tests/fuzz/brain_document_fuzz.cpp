#include "tests/fuzz/brain_document_fuzz.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "core/brain_codec/brain_json_text.h"

namespace lvfuzz {

using namespace lv;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The codec must settle after one pass: a second pass changes nothing.
void checkCodecSettles(const Json& document) {
    try {
        const Json v2 = BrainCodec::decode(document).toV2Map();
        require(encodeBrainDocument(BrainCodec::decode(v2).toV2Map()) == encodeBrainDocument(v2));
        const Json v1 = BrainCodec::toLegacyMap(v2);
        require(encodeBrainDocument(BrainCodec::toLegacyMap(v1)) == encodeBrainDocument(v1));
    } catch (const BrainCodecException&) {
    }
}

// Integers past the signed 64-bit range are reals to the brain reader.
void asBrainReaderSees(Json& value) {
    if (value.is_number_unsigned() && !brainjson::isInteger(value)) {
        value = static_cast<double>(value.get<std::uint64_t>());
    } else if (value.is_structured()) {
        for (auto& element : value) asBrainReaderSees(element);
    }
}

// The brain reader must agree with the library's own parser on every text
// within its nesting limit: the same verdict and the same value.
void checkAgreesWithLibraryParser(std::string_view bytes) {
    if (!isUtf8Text(bytes)) return;
    std::optional<Json> ours;
    try {
        ours = parseOrderedJsonText(bytes, kBrainDocumentMaxDepth);
    } catch (const BrainDocumentException& e) {
        if (std::string_view(e.what()) == "Brain file is nested too deeply") return;
    }
    // The library parser stops at a NUL byte as if the text ended there; a
    // NUL is never valid in JSON text, so ours must refuse it.
    if (bytes.find('\0') != std::string_view::npos) {
        require(!ours);
        return;
    }
    Json reference = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    require(ours.has_value() == !reference.is_discarded());
    if (!ours) return;
    asBrainReaderSees(reference);
    require(*ours == reference);
}

// What is written must read back to the same text.
void checkWritesBackStably(const Json& document) {
    const std::string text = encodeBrainDocument(document);
    require(encodeBrainDocument(parseBrainDocumentText(text)) == text);
}

}  // namespace

Outcome readBrainDocumentBytes(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkAgreesWithLibraryParser(bytes);
    Json parsed;
    try {
        parsed = parseBrainDocumentText(bytes);
    } catch (const BrainDocumentException&) {
        return Outcome::refused;
    }
    checkWritesBackStably(parsed);
    checkCodecSettles(parsed);
    try {
        const BrainDocumentRead read = prepareBrainDocument(parsed, 1200.0, 800.0);
        checkWritesBackStably(read.document);
        require(BrainAnnotation::listFromJson(Json{{"annotations", BrainAnnotation::listToJson(read.annotations)}}) ==
                read.annotations);
        return Outcome::accepted;
    } catch (const BrainDocumentException&) {
        return Outcome::refused;
    } catch (const BrainCodecException&) {
        return Outcome::refused;
    }
}

}  // namespace lvfuzz
