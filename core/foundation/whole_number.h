#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace lv {

// The value truncated toward zero, or none when it is not a number or lies
// outside the 64-bit range, where converting it to an integer is undefined.
std::optional<std::int64_t> toInt64(double value);

// Text for a whole number held as a double (already rounded or truncated):
// its digits when it fits a 64-bit integer, else the number's shortest text
// ("1e+300"), so a huge stored value is shown as it is, not as a wrapped one.
QString wholeNumberText(double value);

}  // namespace lv
