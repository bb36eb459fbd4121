/*
 * Turns badge values into display text: the surface enum's qualified name, a debug string for a
 * whole presentation, the sentence explaining why a Wi-Fi update cannot start, and the combined
 * build identity line. The std::hash specialisation folds in every field that the defaulted ==
 * compares, so equal presentations hash alike.
 */
#include "app/features/firmware_badge/robot_firmware_badge_presentation.h"

#include <QHash>

namespace lv {
namespace {

// An absent optional prints as the word null, so the debug string tells an absent text apart from
// a present one.
QString orNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QString toString(RobotFirmwareOtaSurface surface) {
    // Indexed by the enumerator's underlying value, so this array must follow the enum's
    // declaration order; probeRetry is 3 and gives "probeRetry".
    static const char* const names[] = {"none", "statusOnly", "probing", "probeRetry", "controls"};
    return QStringLiteral("RobotFirmwareOtaSurface.") + QLatin1String(names[static_cast<int>(surface)]);
}

QString RobotFirmwareBadgePresentation::toString() const {
    // The first nine placeholders are filled by one arg call and %10 by the following one;
    // progress is printed with 17 significant digits, enough to tell any two doubles apart.
    return QStringLiteral("RobotFirmwareBadgePresentation(appVersion: %1, firmwareVersion: %2, surface: %3, "
                          "updateEnabled: %4, updating: %5, progress: %6, statusText: %7, unavailableText: %8, "
                          "buildIdentityText: %9, usbRepairHintText: %10)")
        .arg(appVersion, firmwareVersion, lv::toString(surface), boolText(updateEnabled), boolText(updating),
             QString::number(progress, 'g', 17), orNull(statusText), orNull(unavailableText), orNull(buildIdentityText))
        .arg(orNull(usbRepairHintText));
}

QString robotFirmwareOtaUnavailableMessage(std::optional<RobotOtaIneligibility> reason, bool usbRepairAvailable) {
    // No reason yields an empty QString, not an absent optional.
    if (!reason) return QString();
    switch (*reason) {
    case RobotOtaIneligibility::batteryTooLow: return QStringLiteral("Charge Lumenvole above 25% before updating.");
    case RobotOtaIneligibility::imageSourceUnavailable: return QStringLiteral("Firmware image source awaits approval.");
    case RobotOtaIneligibility::receiverUnavailable: return QStringLiteral("Firmware update receiver is unavailable.");
    case RobotOtaIneligibility::disconnected: return QStringLiteral("Connect Lumenvole to update.");
    // Only this reason depends on usbRepairAvailable; presentation() in this module always passes
    // true.
    case RobotOtaIneligibility::legacyProtocol:
        return usbRepairAvailable
                   ? QStringLiteral("This robot needs a one-time USB update before Wi-Fi updates work. Plug it in by "
                                    "USB and choose Repair or update over USB.")
                   : QStringLiteral("This robot can't update over Wi-Fi yet. If it has a USB port, open LumenVole on "
                                    "a Mac or Windows computer, plug the robot in, and choose Repair or update over USB.");
    }
    // Reached only for a value outside the listed enumerators.
    return QString();
}

std::optional<QString> robotFirmwareBuildIdentityText(const std::optional<QString>& appImageBuildId,
                                                      const std::optional<QString>& robotBuild) {
    QStringList parts;
    // The robot part comes first: robot "r7" and app "a9" give "Robot build r7 · App carries build
    // a9", while only an app id gives "App carries build a9".
    if (robotBuild) parts << QStringLiteral("Robot build ") + *robotBuild;
    if (appImageBuildId) parts << QStringLiteral("App carries build ") + *appImageBuildId;
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace lv

std::size_t std::hash<lv::RobotFirmwareBadgePresentation>::operator()(
    const lv::RobotFirmwareBadgePresentation& p) const noexcept {
    // Seeded with appVersion's hash, then each field is folded in with an add, shift and xor step,
    // so the order of fields changes the result.
    std::size_t h = qHash(p.appVersion);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(qHash(p.firmwareVersion));
    mix(static_cast<std::size_t>(p.surface));
    mix(p.updateEnabled);
    mix(p.updating);
    mix(std::hash<double>{}(p.progress));
    // An absent text folds in 0 and a present one its hash plus one, so absence differs from a
    // present text whose hash is 0.
    for (const auto* text : {&p.statusText, &p.unavailableText, &p.buildIdentityText, &p.usbRepairHintText})
        mix(*text ? qHash(**text) + 1 : 0);
    return h;
}
