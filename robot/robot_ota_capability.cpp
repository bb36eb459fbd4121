/*
 * Reads the update receiver's advertisement from parsed JSON into a RobotOtaCapability. It also
 * supplies the whole-number reading that the firmware and update code use for JSON integers.
 * Required members throw when wrong; optional ones are dropped to none by the helpers.
 */
#include "robot/robot_ota_capability.h"

#include <QRegularExpression>
#include <cmath>

namespace lv {
namespace {

// Requires the exact digit count and hex only, and returns the text lower-cased. "ABCD1234"
// becomes "abcd1234", while 7 or 9 digits give none.
std::optional<QString> hexOf(const nlohmann::json& map, const char* name, int digits) {
    const auto it = map.find(name);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    const QString text = QString::fromStdString(it->get<std::string>());
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    if (text.size() != digits || !hex.match(text).hasMatch()) return std::nullopt;
    return text.toLower();
}

// An absent member, a non-integer or a value below atLeast all give none.
std::optional<qint64> integerOf(const nlohmann::json& map, const char* name, qint64 atLeast) {
    const auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    const auto value = jsonInteger(*it);
    if (!value || *value < atLeast) return std::nullopt;
    return value;
}

}  // namespace

std::optional<qint64> jsonInteger(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // A large unsigned value such as 2^64-1 does not fit qint64, so it is none.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    // A whole number written with a fraction ("25.0") still counts.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 25.0 gives 25, while 25.5 or infinity give none. The bound keeps the cast inside qint64.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15) return static_cast<qint64>(d);
    }
    return std::nullopt;
}

RobotOtaCapability RobotOtaCapability::fromJson(const nlohmann::json& map) {
    const auto fail = [] { return RobotOtaFormatException(QStringLiteral("Malformed robot OTA capability response")); };
    if (!map.is_object()) throw fail();
    RobotOtaCapability c;
    const auto ota = map.find("ota");
    const auto version = map.find("version");
    if (ota == map.end() || !ota->is_boolean() || version == map.end() || !version->is_string()) throw fail();
    const auto protocol = map.contains("protocol") ? jsonInteger(map.at("protocol")) : std::nullopt;
    const auto maxSize = map.contains("max_size") ? jsonInteger(map.at("max_size")) : std::nullopt;
    // max_size must be positive: 0 or a negative value fails the whole advertisement.
    if (!protocol || !maxSize || *maxSize <= 0) throw fail();
    c.ota = ota->get<bool>();
    c.version = QString::fromStdString(version->get<std::string>());
    c.protocol = *protocol;
    c.maxSize = *maxSize;
    c.build = hexOf(map, "build", 8);
    c.imageSha256 = hexOf(map, "image_sha256", 64);
    // receipt_schema counts from 1 and install_generation from 0; a lower value leaves the member
    // absent.
    c.receiptSchema = integerOf(map, "receipt_schema", 1);
    c.installGeneration = integerOf(map, "install_generation", 0);
    c.lastInstallSha256 = hexOf(map, "last_install_sha256", 64);
    c.lastInstallBuild = hexOf(map, "last_install_build", 8);
    return c;
}

}  // namespace lv
