#pragma once

#include <string_view>

#include "core/brain_codec/brain_json.h"

namespace lv {

// Reads JSON text (RFC 8259) into an ordered_json in one pass. Object keys
// keep their order; a repeated key keeps its first place and takes its last
// value. Integer tokens that fit 64 bits stay integers, larger ones become
// reals; a real too large for a double is refused. Containers nested deeper
// than `maxDepth` are refused, so no caller can be driven into deep recursion.
// The text must already be valid UTF-8. Throws BrainDocumentException (format).
Json parseOrderedJsonText(std::string_view text, int maxDepth);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8Text(std::string_view bytes);

}  // namespace lv
