#pragma once

#include <QMetaType>
#include <QString>
#include <cstddef>
#include <optional>

namespace lv {

enum class RobotFirmwareProbeStatus { matched, mismatched, timedOut };

QString robotFirmwareProbeStatusName(RobotFirmwareProbeStatus status);

// What the robot said when asked for its firmware version once per opening.
struct RobotFirmwareProbeResult {
    RobotFirmwareProbeStatus status = RobotFirmwareProbeStatus::timedOut;
    QString expected;               // always the known-good list text
    std::optional<QString> actual;  // absent after a time-out

    bool operator==(const RobotFirmwareProbeResult&) const = default;
    QString toString() const;
};

}  // namespace lv

template <>
struct std::hash<lv::RobotFirmwareProbeResult> {
    std::size_t operator()(const lv::RobotFirmwareProbeResult& result) const noexcept;
};

Q_DECLARE_METATYPE(lv::RobotFirmwareProbeResult)
