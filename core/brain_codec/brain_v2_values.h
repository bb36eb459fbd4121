#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/brain_codec/brain_json.h"

namespace lv {

// Throws the format error "Brain graph has malformed " + path.
[[noreturn]] void invalidV2RebuildField(const std::string& path);

// A number other than NaN or an infinity, as a real.
double v2FiniteDouble(const Json* value, const std::string& path);
// A finite number equal to its rounding (3 and 3.0 pass, 3.5 fails).
std::int64_t v2Integer(const Json* value, const std::string& path);
// Null or missing gives an empty object; another non-object is refused
// under `name`. Object keys are texts by construction.
const Json& v2StringKeyMap(const Json* value, const std::string& name);

// Decimal integer text, optionally signed, surrounding white space allowed.
std::optional<std::int64_t> parseIntegerText(std::string_view text);
// Decimal number text ("0.50", "-3", "1e3", ".5"); may give NaN or an
// infinity for "NaN" or "Infinity", which callers refuse as they need.
std::optional<double> parseDecimalText(std::string_view text);

// The checks a map value goes through: each refuses it under `path` or turns
// it, in place, into the form the rebuild reads.
enum class V2ValueKind { numeric, integer, text, limit, areaSize, ledColour, brightness };
void normaliseV2Value(V2ValueKind kind, Json& value, const std::string& path);

}  // namespace lv
