#pragma once

#include <string>

#include "core/brain_codec/brain_json.h"

namespace lv {

// The text form that codec messages show for a value: texts without quotes,
// reals always with a fraction or exponent (2.0, 1e+21, 1e-7), lists as
// "[a, b]" and objects as "{key: value, ...}".
std::string valueText(const Json& value);

// The shortest text that reads back to the same double, in that same form.
std::string realText(double value);

}  // namespace lv
