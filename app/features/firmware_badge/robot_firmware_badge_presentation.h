#pragma once

#include <QString>
#include <cstddef>
#include <optional>

#include "robot/robot_firmware_image.h"

namespace lv {

// What is shown under the firmware badge.
enum class RobotFirmwareOtaSurface { none, statusOnly, probing, probeRetry, controls };

// "RobotFirmwareOtaSurface." and the value's name.
QString toString(RobotFirmwareOtaSurface surface);

// Everything the badge view draws, derived from the update flow's fields.
struct RobotFirmwareBadgePresentation {
    QString appVersion{};
    QString firmwareVersion{};
    RobotFirmwareOtaSurface surface = RobotFirmwareOtaSurface::none;
    bool updateEnabled = false;
    bool updating = false;
    double progress = 0.0;
    std::optional<QString> statusText{};
    std::optional<QString> unavailableText{};
    std::optional<QString> buildIdentityText{};
    std::optional<QString> usbRepairHintText{};

    bool operator==(const RobotFirmwareBadgePresentation&) const = default;
    QString toString() const;
};

inline const QString kUsbRepairHintText =
    QStringLiteral("If the robot won't start or keeps failing, choose Repair or update over USB.");

// Why an update cannot start, as the badge says it; "" for no reason.
QString robotFirmwareOtaUnavailableMessage(std::optional<RobotOtaIneligibility> reason, bool usbRepairAvailable);
// "Robot build <robot> · App carries build <app>", either part alone, or none.
std::optional<QString> robotFirmwareBuildIdentityText(const std::optional<QString>& appImageBuildId,
                                                      const std::optional<QString>& robotBuild);

}  // namespace lv

template <>
struct std::hash<lv::RobotFirmwareBadgePresentation> {
    std::size_t operator()(const lv::RobotFirmwareBadgePresentation& p) const noexcept;
};
