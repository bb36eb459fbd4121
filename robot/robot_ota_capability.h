#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace lv {

// A receiver answer that is not what the update protocol says.
class RobotOtaFormatException : public std::runtime_error {
public:
    explicit RobotOtaFormatException(const QString& message)
        : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

// What the robot's update receiver advertises, with its install receipt.
struct RobotOtaCapability {
    bool ota = false;
    QString version;
    qint64 protocol = 0;
    qint64 maxSize = 0;
    std::optional<QString> build;  // 8 hex digits, lower case
    std::optional<QString> imageSha256;
    std::optional<qint64> receiptSchema;
    std::optional<qint64> installGeneration;
    std::optional<QString> lastInstallSha256;
    std::optional<QString> lastInstallBuild;

    // Throws RobotOtaFormatException("Malformed robot OTA capability response")
    // when a required member is missing or mistyped; a bad optional member is absent.
    static RobotOtaCapability fromJson(const nlohmann::json& map);
    bool operator==(const RobotOtaCapability&) const = default;
};

// The JSON number as a whole integer, or none (a fraction, a string or a bool is none).
std::optional<qint64> jsonInteger(const nlohmann::json& value);

}  // namespace lv
