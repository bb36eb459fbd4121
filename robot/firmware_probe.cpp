/*
 * Names the probe statuses and gives probe results a readable text form and a std::hash, so they
 * can be printed and used as hash keys.
 */
#include "robot/firmware_probe.h"

#include <QHashFunctions>
#include <functional>

namespace lv {

QString robotFirmwareProbeStatusName(RobotFirmwareProbeStatus status) {
    switch (status) {
    case RobotFirmwareProbeStatus::matched: return QStringLiteral("matched");
    case RobotFirmwareProbeStatus::mismatched: return QStringLiteral("mismatched");
    case RobotFirmwareProbeStatus::timedOut: return QStringLiteral("timedOut");
    }
    return QString();
}

// An absent actual version prints as "null", for example "...status:
// RobotFirmwareProbeStatus.timedOut, expected: ..., actual: null)".
QString RobotFirmwareProbeResult::toString() const {
    return QStringLiteral("RobotFirmwareProbeResult(status: RobotFirmwareProbeStatus.%1, expected: %2, actual: %3)")
        .arg(robotFirmwareProbeStatusName(status), expected, actual.value_or(QStringLiteral("null")));
}

}  // namespace lv

std::size_t std::hash<lv::RobotFirmwareProbeResult>::operator()(
    const lv::RobotFirmwareProbeResult& result) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(result.status));
    seed = qHash(result.expected, seed);
    // All three fields that operator== compares feed the hash, so equal results hash equally; an
    // absent actual mixes in a fixed constant instead of text.
    return result.actual ? qHash(*result.actual, seed) : seed ^ 0x5bd1e995;
}
