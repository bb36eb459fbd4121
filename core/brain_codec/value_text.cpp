/*
 * Turns JSON values into display text, recursively. Strings are left unquoted and integers are
 * written in decimal. Arrays read "[a, b]" and objects "{key: value}". Reals go through realText:
 * it takes the shortest round-trip digits from std::to_chars and lays them out with JavaScript's
 * number-to-text switch points, so a whole real keeps a ".0".
 */
#include "core/brain_codec/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lv {

std::string realText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);

    // "d.ddde±xx": collect the significant digits and the decimal exponent.
    std::string sign;
    std::string digits;
    std::size_t pos = 0;
    if (scientific[0] == '-') {
        sign = "-";
        pos = 1;
    }
    const std::size_t ePos = scientific.find('e');
    for (std::size_t i = pos; i < ePos; ++i)
        if (scientific[i] != '.') digits += scientific[i];
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first digit group

    std::string out;
    // 100.0 gives digits "1", k 1, n 3, hence "100.0", and 1234.5 gives digits "12345", n 4, hence
    // "1234.5". 0.001 has n -2, giving "0.001". 1e21 (n 22) and 1e-7 (n -6) fall through to
    // "1e+21" and "1e-7".
    if (k <= n && n <= 21) {
        out = digits + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        const int e = n - 1;
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += "e";
        out += e < 0 ? "-" : "+";
        out += std::to_string(std::abs(e));
    }
    return sign + out;
}

std::string valueText(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::string:
        return value.get_ref<const std::string&>();
    case Json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return realText(value.get<double>());
    case Json::value_t::array: {
        std::string out = "[";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            out += valueText(element);
        }
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += key + ": " + valueText(element);
        }
        return out + "}";
    }
    // These kinds give an empty text.
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return {};
}

}  // namespace lv
