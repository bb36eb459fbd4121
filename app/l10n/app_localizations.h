/*
 * Declares the catalogue of parameterised messages as an abstract interface with one English
 * implementation, plus a process-wide slot that holds the installed catalogue. The application's
 * start loads a catalogue through the delegate with an English locale and installs it; readers go
 * through localizedStrings(), which falls back to a built-in English instance when nothing is
 * installed. Any other language makes the lookup throw UnsupportedLocaleError.
 */
#pragma once

#include <QLocale>
#include <QString>
#include <memory>
#include <stdexcept>

namespace lv {

// The English messages that take parameters. Labels without parameters are
// spelled by the components that show them.
class AppLocalizations {
public:
    // Virtual so that destroying a catalogue through a base pointer also runs the derived
    // destructor.
    virtual ~AppLocalizations() = default;

    // Each message takes its parts already formatted as strings and splices them in as given; only
    // captureStatus formats numbers itself.
    virtual QString robotSettingsFirmwareBadge(const QString& appVersion, const QString& firmwareVersion) const = 0;
    virtual QString robotSettingsNeuronExcitatory(const QString& howOften) const = 0;
    virtual QString robotSettingsNeuronInhibitory(const QString& howOften) const = 0;
    virtual QString robotSettingsMotorMoveExcitatory(const QString& wheel, const QString& direction,
                                                     const QString& speed) const = 0;
    virtual QString robotSettingsMotorMoveExcitatoryZero(const QString& wheel) const = 0;
    virtual QString robotSettingsMotorStopInhibitory(const QString& wheel, const QString& likelihood,
                                                     const QString& action) const = 0;
    virtual QString robotSettingsMotorStopInhibitoryZero(const QString& wheel, const QString& action) const = 0;
    virtual QString robotSettingsCameraInfoAny(const QString& target) const = 0;
    virtual QString robotSettingsCameraInfoCustom(const QString& target) const = 0;
    virtual QString robotSettingsCameraInfoLeft(const QString& target) const = 0;
    virtual QString robotSettingsCameraInfoRight(const QString& target) const = 0;
    virtual QString captureStatus(int seconds, int frames, const QString& size) const = 0;

    // The catalogue installed for the application, or nullptr when none is.
    static const AppLocalizations* of();
    // Replaces the installed catalogue. Passing nullptr makes of() return nullptr and sends
    // localizedStrings() to its English fallback.
    static void install(std::shared_ptr<const AppLocalizations> catalogue);
};

// Final: the only concrete catalogue, and the one both the lookup and the fallback produce.
class AppLocalizationsEn final : public AppLocalizations {
public:
    QString robotSettingsFirmwareBadge(const QString& appVersion, const QString& firmwareVersion) const override;
    QString robotSettingsNeuronExcitatory(const QString& howOften) const override;
    QString robotSettingsNeuronInhibitory(const QString& howOften) const override;
    QString robotSettingsMotorMoveExcitatory(const QString& wheel, const QString& direction,
                                             const QString& speed) const override;
    QString robotSettingsMotorMoveExcitatoryZero(const QString& wheel) const override;
    QString robotSettingsMotorStopInhibitory(const QString& wheel, const QString& likelihood,
                                             const QString& action) const override;
    QString robotSettingsMotorStopInhibitoryZero(const QString& wheel, const QString& action) const override;
    QString robotSettingsCameraInfoAny(const QString& target) const override;
    QString robotSettingsCameraInfoCustom(const QString& target) const override;
    QString robotSettingsCameraInfoLeft(const QString& target) const override;
    QString robotSettingsCameraInfoRight(const QString& target) const override;
    QString captureStatus(int seconds, int frames, const QString& size) const override;
};

// Inherits runtime_error's constructors, so what() returns the message that lookupAppLocalizations
// builds.
class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// English for "en"; any other language raises UnsupportedLocaleError naming it.
std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const QLocale& locale);

// Bundles the support test, the loader and the reload policy for one locale check; it holds no
// state of its own.
class AppLocalizationsDelegate {
public:
    // True only for locales whose own language code is "en".
    bool isSupported(const QLocale& locale) const;
    // Throws UnsupportedLocaleError for every locale that isSupported rejects.
    std::shared_ptr<const AppLocalizations> load(const QLocale& locale) const { return lookupAppLocalizations(locale); }
    // Always false: a loaded catalogue never needs loading again.
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

// What the robot settings cards read: the installed catalogue, else English.
const AppLocalizations& localizedStrings();

}  // namespace lv
