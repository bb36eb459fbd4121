/*
 * Builds the English texts for the robot settings cards and the capture status, and keeps the one
 * catalogue installed for the process. The catalogue sits in a function-local shared pointer:
 * install() replaces it and of() reads it. lookupAppLocalizations and the delegate accept a locale
 * only when its own language code is "en". localizedStrings() returns the installed catalogue, or
 * a static English one when none is installed.
 */
#include "app/l10n/app_localizations.h"

namespace lv {
namespace {

// A function-local static, so it is built on first use and not at load time. It holds shared
// ownership of the installed catalogue.
std::shared_ptr<const AppLocalizations>& installed() {
    static std::shared_ptr<const AppLocalizations> catalogue;
    return catalogue;
}

QString languageCode(const QLocale& locale) {
    // QLocale canonicalises deprecated codes, so the language's own code is read here.
    return QLocale::languageToCode(locale.language());
}

}  // namespace

// The raw pointer stays valid only while the shared pointer above still owns the catalogue; a
// later install() can release it.
const AppLocalizations* AppLocalizations::of() { return installed().get(); }

void AppLocalizations::install(std::shared_ptr<const AppLocalizations> catalogue) {
    installed() = std::move(catalogue);
}

QString AppLocalizationsEn::robotSettingsFirmwareBadge(const QString& appVersion,
                                                       const QString& firmwareVersion) const {
    // Puts "v" before the app version, then a space and CR LF before the firmware version: "1.2.0"
    // and "3.4" give "v1.2.0 \r\n3.4".
    return QStringLiteral("v") + appVersion + QStringLiteral(" \r\n") + firmwareVersion;
}

QString AppLocalizationsEn::robotSettingsNeuronExcitatory(const QString& howOften) const {
    // howOften is appended after the trailing space exactly as given, so "often" gives "...NEURON
    // SPIKE often".
    return QStringLiteral("The parent NEURON will make the next NEURON SPIKE ") + howOften;
}

QString AppLocalizationsEn::robotSettingsNeuronInhibitory(const QString& howOften) const {
    return QStringLiteral("The parent NEURON will make the next NEURON stop SPIKING ") + howOften;
}

QString AppLocalizationsEn::robotSettingsMotorMoveExcitatory(const QString& wheel, const QString& direction,
                                                             const QString& speed) const {
    // direction and speed are joined with nothing between them, so any spacing must already be
    // inside the strings the caller passes.
    return wheel + QStringLiteral(" wheel will move ") + direction + speed + QStringLiteral(" when it gets a SPIKE.");
}

QString AppLocalizationsEn::robotSettingsMotorMoveExcitatoryZero(const QString& wheel) const {
    return wheel + QStringLiteral(" wheel will not move when it gets a SPIKE.");
}

QString AppLocalizationsEn::robotSettingsMotorStopInhibitory(const QString& wheel, const QString& likelihood,
                                                             const QString& action) const {
    // likelihood is the word group between " wheel " and " stop moving ", so "Left" and "may" give
    // "Left wheel may stop moving ...".
    return wheel + QStringLiteral(" wheel ") + likelihood + QStringLiteral(" stop moving ") + action +
           QStringLiteral(" when it gets a SPIKE.");
}

QString AppLocalizationsEn::robotSettingsMotorStopInhibitoryZero(const QString& wheel, const QString& action) const {
    return wheel + QStringLiteral(" wheel will not stop moving ") + action + QStringLiteral(" when it gets a SPIKE.");
}

QString AppLocalizationsEn::robotSettingsCameraInfoAny(const QString& target) const {
    return QStringLiteral("NEURON will SPIKE whenever Lumenvole sees ") + target + QStringLiteral(".");
}

QString AppLocalizationsEn::robotSettingsCameraInfoCustom(const QString& target) const {
    return QStringLiteral("NEURON will SPIKE whenever Lumenvole sees ") + target +
           QStringLiteral(" in the area of its field of view.");
}

QString AppLocalizationsEn::robotSettingsCameraInfoLeft(const QString& target) const {
    return QStringLiteral("NEURON will SPIKE when ") + target +
           QStringLiteral(" is in the left half of the Lumenvole's vision.");
}

QString AppLocalizationsEn::robotSettingsCameraInfoRight(const QString& target) const {
    return QStringLiteral("NEURON will SPIKE when ") + target +
           QStringLiteral(" is in the right half of the Lumenvole's vision.");
}

QString AppLocalizationsEn::captureStatus(int seconds, int frames, const QString& size) const {
    // Both numbers are written in decimal with no grouping: 12, 300 and "4 MB" give "Recording:
    // 12s · 300 frames · 4 MB".
    return QStringLiteral("Recording: ") + QString::number(seconds) + QStringLiteral("s · ") +
           QString::number(frames) + QStringLiteral(" frames · ") + size;
}

std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const QLocale& locale) {
    // Each accepted call makes a new English catalogue. For any other language, the message quotes
    // locale.name(), such as "fr_FR".
    if (languageCode(locale) == QStringLiteral("en")) return std::make_shared<AppLocalizationsEn>();
    throw UnsupportedLocaleError(
        ("Unsupported locale \"" + locale.name() + "\": only English (en) is available.").toStdString());
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const {
    // Uses the same test as lookupAppLocalizations, so a locale is supported exactly when load()
    // would return a catalogue instead of throwing.
    return languageCode(locale) == QStringLiteral("en");
}

const AppLocalizations& localizedStrings() {
    // The installed catalogue is returned by reference and is valid only while it stays installed.
    // The fallback is a static built on the first call that needs it, so its reference lasts for
    // the rest of the program.
    if (const auto* catalogue = AppLocalizations::of()) return *catalogue;
    static const AppLocalizationsEn english;
    return english;
}

}  // namespace lv
