/*
 * Carries out the value checks and conversions the normalizer applies; each refusal throws a
 * format error whose text ends in the value's V2Path. JSON numbers become finite reals or whole
 * numbers. Texts held in maps are checked against the form each V2ValueKind needs. Integer and
 * decimal text is parsed strictly, with no hexadecimal forms and no inf or nan spellings other
 * than the exact words NaN and Infinity.
 */
#include "core/brain_codec/brain_v2_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_format.h"

namespace lv {

using namespace brainjson;

namespace {

// Strips the six ASCII white-space characters from both ends.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Requires exactly six hexadecimal digits in either case, with no leading '#'.
bool isHexColour(const std::string& text) {
    if (text.size() != 6) return false;
    for (char ch : text)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

// For areaSize, partCount 3 and firstChecked 1 leave the first part unchecked and require the
// other two to be integer text; for a limit, both of the two parts are checked.
bool partsParse(const std::string& text, std::size_t partCount, std::size_t firstChecked) {
    const auto parts = splitValueParts(text);
    if (parts.size() != partCount) return false;
    for (std::size_t k = firstChecked; k < parts.size(); ++k)
        if (!parseIntegerText(parts[k])) return false;
    return true;
}

const std::string& requireText(const Json& value, const V2Path& path) {
    if (!value.is_string()) invalidV2RebuildField(path);
    return value.get_ref<const std::string&>();
}

}  // namespace

// Writes the parent's text first, then this segment, so V2Path("nodes")[2].field("color") gives
// "nodes[2].color"; key segments are bracketed but not quoted.
std::string V2Path::text() const {
    std::string out = parent_ ? parent_->text() : std::string();
    switch (segment_) {
    case Segment::name:
        out += text_;
        break;
    case Segment::position:
        out += "[" + std::to_string(position_) + "]";
        break;
    case Segment::key:
        out += "[";
        out += text_;
        out += "]";
        break;
    case Segment::field:
        out += ".";
        out += text_;
        break;
    }
    return out;
}

void invalidV2RebuildField(const V2Path& path) {
    throw BrainDocumentException::format("Brain graph has malformed " + path.text());
}

double v2FiniteDouble(const Json* value, const V2Path& path) {
    if (!value || !isFiniteNumber(*value)) invalidV2RebuildField(path);
    return value->get<double>();
}

std::int64_t v2Integer(const Json* value, const V2Path& path) {
    if (value && isInteger(*value)) return integerValue(*value);
    const double real = v2FiniteDouble(value, path);
    if (real != std::round(real)) invalidV2RebuildField(path);
    return truncateToInt64(real);
}

// v2Integer runs first, so a missing value is refused before *value is read. 7.0 fits and becomes
// the integer 7, whereas 1e30 is whole but does not fit, so the real 1e30 is returned.
Json v2IntegerValue(const Json* value, const V2Path& path) {
    const std::int64_t integer = v2Integer(value, path);
    if (isInteger(*value) || fitsInt64(value->get<double>())) return integer;
    return *value;
}

// A missing or null value yields a reference to one shared static empty object.
const Json& v2StringKeyMap(const Json* value, const V2Path& name) {
    static const Json empty = Json::object();
    if (!value || value->is_null()) return empty;
    if (!value->is_object()) invalidV2RebuildField(name);
    return *value;
}

// Allows one leading '+' after trimming; from_chars takes a '-' itself. A leftover character or an
// out-of-range value gives nullopt, so " +42 " gives 42 while "++42" and "42x" give nothing.
std::optional<std::int64_t> parseIntegerText(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parseDecimalText(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    // These exact spellings are matched before the character filter below, which would reject
    // them.
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    for (char ch : text) {
        // from_chars also reads "inf", "nan" and hexadecimal forms; only
        // plain decimal notation is a number here.
        if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-' && ch != 'e' && ch != 'E' && ch != '+')
            return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    // from_chars reports overflow and underflow alike. A '-' right after the exponent mark is
    // taken as underflow and gives a signed zero; anything else gives a signed infinity. So
    // "1e-400" gives 0.0 and "-1e400" gives -infinity.
    if (error == std::errc::result_out_of_range) {
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        const bool negative = text.front() == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc()) return std::nullopt;
    return value;
}

// numeric and integer replace the value with its converted form. The text kinds only check the
// value and leave it as written, so a brightness of "0.50" stays the text "0.50", while "NaN" is
// refused.
void normaliseV2Value(V2ValueKind kind, Json& value, const V2Path& path) {
    switch (kind) {
    case V2ValueKind::numeric:
        value = v2FiniteDouble(&value, path);
        return;
    case V2ValueKind::integer:
        value = v2IntegerValue(&value, path);
        return;
    case V2ValueKind::text:
        requireText(value, path);
        return;
    case V2ValueKind::limit:
        if (!partsParse(requireText(value, path), 2, 0)) invalidV2RebuildField(path);
        return;
    case V2ValueKind::areaSize:
        if (!partsParse(requireText(value, path), 3, 1)) invalidV2RebuildField(path);
        return;
    case V2ValueKind::ledColour:
        if (!isHexColour(requireText(value, path))) invalidV2RebuildField(path);
        return;
    case V2ValueKind::brightness: {
        const auto number = parseDecimalText(requireText(value, path));
        if (!number || !std::isfinite(*number)) invalidV2RebuildField(path);
        return;
    }
    }
}

}  // namespace lv
