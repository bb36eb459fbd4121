#include "core/brain_codec/brain_document_reader.h"

#include <limits>
#include <unordered_map>
#include <vector>

#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_engine_limits.h"
#include "core/brain_codec/brain_v2_normalizer.h"
#include "core/brain_codec/brain_v2_validation.h"

namespace lv {

using namespace brainjson;

namespace {

bool isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
        if (end - p < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int k = 2; k < length; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return false;
        p += length;
    }
    return true;
}

// Builds an ordered_json with hashed key look-ups: the library's own builder
// scans every earlier key of an object for each new one, which is quadratic
// in the size of a connection map.
class OrderedBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;
    std::string error;

    bool null() override { return add(Json()); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override {
        if (value <= static_cast<number_unsigned_t>(std::numeric_limits<number_integer_t>::max()))
            return add(static_cast<number_integer_t>(value));
        return add(static_cast<number_float_t>(value));
    }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return fail("Brain file holds binary data"); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& value) override {
        frames_.back().pendingKey = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return fail(std::string("Brain file is not valid JSON: ") + e.what());
    }

private:
    struct Frame {
        Json* value;
        std::string pendingKey;
        std::unordered_map<std::string, std::size_t> keys;
    };

    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    Json* place(Json value) {
        if (frames_.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& frame = frames_.back();
        if (frame.value->is_array()) {
            auto& array = frame.value->get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        auto& object = frame.value->get_ref<Json::object_t&>();
        const auto [it, inserted] = frame.keys.emplace(frame.pendingKey, object.size());
        if (!inserted) {
            auto& slot = (object.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
            slot = std::move(value);
            return &slot;
        }
        appendNew(*frame.value, std::move(frame.pendingKey), std::move(value));
        return &object.back().second;
    }

    bool add(Json value) {
        place(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (static_cast<int>(frames_.size()) >= kBrainDocumentMaxDepth)
            return fail("Brain file is nested too deeply");
        frames_.push_back(Frame{place(std::move(container)), {}, {}});
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
};

}  // namespace

Json parseBrainDocumentText(std::string_view bytes) {
    if (!isUtf8(bytes)) throw BrainDocumentException::format("Brain file is not valid UTF-8 text");
    OrderedBuilder builder;
    const bool parsed = Json::sax_parse(bytes.begin(), bytes.end(), &builder);
    if (!parsed || !builder.error.empty())
        throw BrainDocumentException::format(builder.error.empty() ? "Brain file is not valid JSON" : builder.error);
    if (!builder.root.is_object()) throw BrainDocumentException::format("Brain file does not hold a JSON object");
    return std::move(builder.root);
}

std::string encodeBrainDocument(const Json& document) { return document.dump(); }

BrainDocumentRead prepareBrainDocument(Json document, double windowWidth, double windowHeight) {
    BrainDocumentRead read;
    read.isVersion2 = isVersion2Document(document);
    if (read.isVersion2) {
        validateV2GraphAndParameters(document, true);
        document = recoverMissingV2Current(std::move(document));
        validateV2GraphAndParameters(document);
        document = normalizeV2RebuildInputs(BrainCodec::toLegacyMap(document), windowWidth, windowHeight);
    } else {
        document = recoverMissingV2Current(std::move(document));
        try {
            document = BrainCodec::toLegacyMap(document);
        } catch (const BrainCodecException&) {
            // Older and unknown versions are read as they stand.
        }
    }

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
