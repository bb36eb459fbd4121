#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/brain_codec/brain_json.h"

namespace lv {

// The place of a value in a document, "mapConnectome[a_b]" or
// "rawSyntheticNeuron[2].dendrites[1].angle", written out only when a value
// is refused: most values pass, and a maximal brain has tens of thousands.
// Each segment refers to its parent, so a path lives no longer than the segments it
// was made from (build it inside the call that uses it).
class V2Path {
public:
    V2Path(const char* name) : text_(name) {}
    V2Path(const std::string& name) : text_(name) {}

    V2Path operator[](std::size_t position) const { return V2Path(this, Segment::position, {}, position); }
    V2Path operator[](std::string_view key) const { return V2Path(this, Segment::key, key, 0); }
    V2Path field(std::string_view name) const { return V2Path(this, Segment::field, name, 0); }
    std::string text() const;

private:
    enum class Segment { name, position, key, field };
    V2Path(const V2Path* parent, Segment segment, std::string_view text, std::size_t position)
        : parent_(parent), segment_(segment), text_(text), position_(position) {}

    const V2Path* parent_ = nullptr;
    Segment segment_ = Segment::name;
    std::string_view text_;
    std::size_t position_ = 0;
};

// Throws the format error "Brain graph has malformed " + path.
[[noreturn]] void invalidV2RebuildField(const V2Path& path);

// A number other than NaN or an infinity, as a real.
double v2FiniteDouble(const Json* value, const V2Path& path);
// A finite number equal to its rounding (3 and 3.0 pass, 3.5 fails).
// Saturates at the ends of the 64-bit range.
std::int64_t v2Integer(const Json* value, const V2Path& path);
// The same check, for a value that goes on to the engine's range check: a
// whole number past the 64-bit range stays the real it was, so that check
// shows the document's own value instead of a saturated one.
Json v2IntegerValue(const Json* value, const V2Path& path);
// Null or missing gives an empty object; another non-object is refused
// under `name`. Object keys are texts by construction.
const Json& v2StringKeyMap(const Json* value, const V2Path& name);

// Decimal integer text, optionally signed, surrounding white space allowed.
std::optional<std::int64_t> parseIntegerText(std::string_view text);
// Decimal number text ("0.50", "-3", "1e3", ".5"); may give NaN or an
// infinity for "NaN" or "Infinity", which callers refuse as they need.
std::optional<double> parseDecimalText(std::string_view text);

// The checks a map value goes through: each refuses it under `path` or turns
// it, in place, into the form the rebuild reads.
enum class V2ValueKind { numeric, integer, text, limit, areaSize, ledColour, brightness };
void normaliseV2Value(V2ValueKind kind, Json& value, const V2Path& path);

}  // namespace lv
