/*
 * Tests the English localizations: the exact text each formatted message produces, that the
 * delegate supports English only, that lookup refuses other locales by throwing
 * UnsupportedLocaleError, and that localizedStrings still yields English when nothing is
 * installed.
 */
#include <gtest/gtest.h>

#include "app/l10n/app_localizations.h"

using namespace lv;

TEST(AppLocalizations, EnglishMessages) {
    // British English is accepted here and American English at the support check, so both regional
    // forms pass.
    const auto en = lookupAppLocalizations(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QString badge = en->robotSettingsFirmwareBadge("1.0.0", "V1.2.0");
    // The first version gets a lowercase "v" and the second follows after a carriage return and
    // line feed. With an empty second version, trimmed() strips the trailing break and leaves
    // "v1.0.0".
    EXPECT_EQ(badge, "v1.0.0 \r\nV1.2.0");
    EXPECT_EQ(en->robotSettingsFirmwareBadge("1.0.0", "").trimmed(), "v1.0.0");
    EXPECT_EQ(en->robotSettingsNeuronExcitatory("most of the time."),
              "The parent NEURON will make the next NEURON SPIKE most of the time.");
    EXPECT_EQ(en->robotSettingsNeuronInhibitory("sometimes."),
              "The parent NEURON will make the next NEURON stop SPIKING sometimes.");
    // The speed argument brings its own leading space, so the message joins it directly after
    // "forward".
    EXPECT_EQ(en->robotSettingsMotorMoveExcitatory("Left", "forward", " fast"),
              "Left wheel will move forward fast when it gets a SPIKE.");
    EXPECT_EQ(en->robotSettingsMotorMoveExcitatoryZero("Right"), "Right wheel will not move when it gets a SPIKE.");
    EXPECT_EQ(en->robotSettingsMotorStopInhibitory("Left", "will likely", "forward"),
              "Left wheel will likely stop moving forward when it gets a SPIKE.");
    EXPECT_EQ(en->robotSettingsMotorStopInhibitoryZero("Left", "backward"),
              "Left wheel will not stop moving backward when it gets a SPIKE.");
    EXPECT_EQ(en->robotSettingsCameraInfoAny("a cup"), "NEURON will SPIKE whenever Lumenvole sees a cup.");
    EXPECT_EQ(en->robotSettingsCameraInfoCustom("a cup"),
              "NEURON will SPIKE whenever Lumenvole sees a cup in the area of its field of view.");
    EXPECT_EQ(en->robotSettingsCameraInfoLeft("red"),
              "NEURON will SPIKE when red is in the left half of the Lumenvole's vision.");
    EXPECT_EQ(en->robotSettingsCameraInfoRight("red"),
              "NEURON will SPIKE when red is in the right half of the Lumenvole's vision.");
    // 12 seconds, 340 frames and "1.2 MB" fill the three slots, joined by middle dots.
    EXPECT_EQ(en->captureStatus(12, 340, "1.2 MB"), "Recording: 12s · 340 frames · 1.2 MB");
}

TEST(AppLocalizations, OnlyEnglishIsSupported) {
    AppLocalizationsDelegate delegate;
    EXPECT_TRUE(delegate.isSupported(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_FALSE(delegate.isSupported(QLocale(QLocale::German)));
    // A delegate compared with itself asks for no reload.
    EXPECT_FALSE(delegate.shouldReload(delegate));
    try {
        // The error text must name the refused locale in its "fr_FR" form.
        lookupAppLocalizations(QLocale(QLocale::French, QLocale::France));
        FAIL() << "French must be refused";
    } catch (const UnsupportedLocaleError& error) {
        EXPECT_NE(std::string(error.what()).find("fr_FR"), std::string::npos) << error.what();
    }
}

TEST(AppLocalizations, FallsBackToEnglishWhenNoneIsInstalled) {
    // Installing null clears the current localizations, yet localizedStrings() still returns the
    // English text.
    AppLocalizations::install(nullptr);
    EXPECT_EQ(AppLocalizations::of(), nullptr);
    EXPECT_EQ(localizedStrings().robotSettingsCameraInfoAny("x"), "NEURON will SPIKE whenever Lumenvole sees x.");
}
