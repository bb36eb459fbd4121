/*
 * Covers the microphone card's pure mappings and its widget. Volume and percent convert both ways
 * along a piecewise line. The report functions turn slider positions into the ranges sent on, and
 * the emoji and wave helpers choose pictures for a range. The widget tests move one card between
 * tone, volume and frequency with setConfig and check which controls show. They then tap modes,
 * keys and the info row while isEdgeStillSelected decides whether the changes reach the page.
 */
#include <gtest/gtest.h>

#include "app/features/robot_settings/microphone_card.h"
#include "tests/app/robot_settings/card_test_support.h"
#include "ui/arc_slider/arc_slider_widget.h"

namespace lv {
namespace {

TEST(MicrophoneCard, VolumeArcIsPiecewiseLinearBothWays) {
    struct Case {
        double volume;
        int percent;
    };
    // Between 500 and 5000 the percent runs linearly from 25 to 75. So 800 gives 25 + 300 / 4500 *
    // 50 = 28.3, shown as 28, and 2000 gives 41.7, shown as 42. Inputs past either end clamp to 0
    // or 100.
    const Case shown[] = {{0, 0}, {500, 25}, {800, 28}, {2000, 42}, {5000, 75}, {32767, 100}, {40000, 100}, {-5, 0}};
    for (const Case& c : shown) EXPECT_EQ(microphoneVolumeToPercent(c.volume), c.percent) << c.volume;

    struct Back {
        double percent;
        int volume;
    };
    // Going back, 50 % lands halfway between 500 and 5000, at 2750. 87.5 % lands halfway between
    // 5000 and 32767, at 18883.5, which is reported as 18884. 12.5 % is halfway to 500, at 250.
    const Back reported[] = {{0, 0}, {25, 500}, {50, 2750}, {75, 5000}, {100, 32767}, {12.5, 250}, {87.5, 18884}};
    for (const Back& c : reported) EXPECT_EQ(_percentToVol(c.percent), c.volume) << c.percent;
}

// When both knobs meet, the lower bound is moved one below the upper, except at 0, where it cannot
// go lower. So 50..50 reports 2749..2750, and 100..100 reports 32766..32767.
TEST(MicrophoneCard, SliderReportsKeepTheLowerBoundBelowTheUpper) {
    struct Case {
        double lower, upper;
        MicrophoneRange volume;
    };
    const Case cases[] = {
        {25, 75, {500, 5000}},
        {50, 50, {2749, 2750}},  // knobs together: one apart
        {0, 0, {0, 0}},          // nothing below 0: the lower stays at the floor
        {100, 100, {32766, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << ".." << c.upper);
        EXPECT_EQ(microphoneVolumeReport(c.lower, c.upper), c.volume);
    }
    struct Freq {
        double lower, upper;
        MicrophoneRange range;
    };
    // Frequencies are rounded to tens and clamped to 100..5000. Knobs that meet after rounding are
    // pulled ten apart: 3004 and 3001 both become 3000, so the lower drops to 2990. At the 100
    // floor both stay 100.
    const Freq freqs[] = {
        {1234, 2345, {1230, 2350}}, {2000, 2000, {1990, 2000}}, {50, 9000, {100, 5000}},
        {100, 100, {100, 100}},  // nothing below 100: the lower stays at the floor
        {3004, 3001, {2990, 3000}},
    };
    for (const Freq& f : freqs) {
        SCOPED_TRACE(testing::Message() << f.lower << ".." << f.upper);
        EXPECT_EQ(microphoneFrequencyReport(f.lower, f.upper), f.range);
    }
    // The shown frequency uses the same rounding to tens as the report: 1234 becomes 1230 and 2345
    // becomes 2350.
    EXPECT_EQ(microphoneFrequencyShown(1234), 1230);
    EXPECT_EQ(microphoneFrequencyShown(2345), 2350);
}

// A volume range picks between one and three pictures by the span it covers. The full range gives
// all three. Each wave flag marks whether the range reaches one of three frequency bands:
// 300..3000 touches only the middle band, 4100..5000 only the high band and 100..240 only the low
// band.
TEST(MicrophoneCard, PicturesFollowTheRange) {
    using L = QStringList;
    EXPECT_EQ(microphoneVolumeEmoji(400, 1200), (L{"\U0001F92B", "\U0001F5E3"}));
    EXPECT_EQ(microphoneVolumeEmoji(1600, 2000), (L{"\U0001F4E3"}));
    EXPECT_EQ(microphoneVolumeEmoji(0, 32767).size(), 3);
    struct Case {
        double lo, hi;
        MicWaveFlags flags;
    };
    const Case cases[] = {{100, 5000, {true, true, true}}, {300, 3000, {false, true, false}},
                          {4100, 5000, {false, false, true}}, {100, 240, {true, false, false}}};
    for (const Case& c : cases) EXPECT_EQ(microphoneWaveFlags(c.lo, c.hi), c.flags) << c.lo << ".." << c.hi;
}

// The test expects white keys (360 - 2) / 7 wide. Row 140 hits the white keys below the black
// ones, and row 20 hits the row where black keys lie between white ones, so the same x can give a
// white or a black note.
TEST(MicrophoneCard, KeyboardFindsWhiteAndBlackKeys) {
    MicrophoneToneKeyboard keyboard;
    const double x = (360 - 2) / 7.0;
    EXPECT_EQ(keyboard.noteAt({x * 0.3, 140}), 0);          // C below the black keys
    EXPECT_EQ(keyboard.noteAt({x * 1.0, 20}), 1);           // C# over C and D
    EXPECT_EQ(keyboard.noteAt({x * 3.5, 140}), 5);          // F
    EXPECT_EQ(keyboard.noteAt({x * 6.5, 20}), 11);          // B has no black key to its right
    EXPECT_EQ(keyboard.noteAt({x * 5.0, 20}), 8);           // G#
    // A note the keyboard cannot show falls back to 0 instead of being kept.
    keyboard.setSelectedNote(140);
    EXPECT_EQ(keyboard.selectedNote(), 0);
}

// Unlike the distance helper, this leaves infoText and all callbacks empty. lo and hi are in the
// mode's own units: a note, a volume or a frequency.
RobotMicrophoneSettingsConfig configFor(int mode, double lo, double hi, int infoMode = 1) {
    RobotMicrophoneSettingsConfig config;
    config.mode = mode;
    config.minValue = lo;
    config.maxValue = hi;
    config.infoMode = infoMode;
    return config;
}

TEST(MicrophoneCard, EachModeShowsItsControlsAndPicture) {
    // In tone mode the range value is the note, so 4..4 shows note 4, E, as selected.
    RobotMicrophoneSettingsCard card(configFor(MicrophoneMode::tone, 4, 4));
    const QImage tone = cardtest::render(card, "microphone_card_tone");
    EXPECT_TRUE(card.keyboard()->isVisible());
    EXPECT_FALSE(card.volumeSlider()->isVisible());
    EXPECT_FALSE(card.visualization()->isVisible());
    EXPECT_TRUE(card.modeTile(MicrophoneMode::tone)->isSelected());
    EXPECT_EQ(card.keyboard()->selectedNote(), 4);
    // E, the third white key, is lit.
    const QImage keys = card.keyboard()->grab().toImage();
    const double x = (360 - 2) / 7.0;
    // Column 2.5 x is the middle of the third white key, and row 130 is below the black keys, so
    // this pixel shows only the lit key's colour. The left part of the first key stays white.
    EXPECT_EQ(keys.pixelColor(static_cast<int>(2.5 * x), 130), QColor(0xFD, 0x81, 0x64));
    EXPECT_EQ(keys.pixelColor(static_cast<int>(0.3 * x), 130), QColor(Qt::white));
    EXPECT_GT(tone.height(), 300);

    card.setConfig(configFor(MicrophoneMode::volume, 800, 2000));
    cardtest::render(card, "microphone_card_volume");
    EXPECT_TRUE(card.volumeSlider()->isVisible());
    EXPECT_FALSE(card.keyboard()->isVisible());
    // A stored volume of 800..2000 appears on the slider as 28..42 %, the mapping checked above.
    EXPECT_DOUBLE_EQ(card.volumeSlider()->lowerValue(), 28);
    EXPECT_DOUBLE_EQ(card.volumeSlider()->upperValue(), 42);
    // 800..2000 overlaps both earlier volume cases. It shows the second picture of the 400..1200
    // pair and the single picture of 1600..2000.
    EXPECT_EQ(card.visualization()->shownEmoji(), (QStringList{"\U0001F5E3", "\U0001F4E3"}));

    card.setConfig(configFor(MicrophoneMode::frequency, 100, 5000, 0));
    cardtest::render(card, "microphone_card_frequency_no_info");
    EXPECT_TRUE(card.frequencySlider()->isVisible());
    EXPECT_FALSE(card.infoRow()->isVisible());
    EXPECT_EQ(card.visualization()->waves()->flags(), (MicWaveFlags{true, true, true}));
    EXPECT_DOUBLE_EQ(card.frequencySlider()->lowerValue(), 100);
    EXPECT_DOUBLE_EQ(card.frequencySlider()->upperValue(), 5000);
    const QImage waves = card.visualization()->waves()->grab().toImage();
    // The wave drawing must hold more than 300 pixels within 40 of black on each channel.
    EXPECT_GT(cardtest::countNear(waves, waves.rect(), Qt::black, 40), 300);
}

// The recorded order shows that the mode tile plays press and release before it reports mode 1,
// while the keyboard and the info row report without sounds. The tap at 4.5 key widths and row 140
// lands on the fifth white key, note 7.
TEST(MicrophoneCard, TapsReachThePageOnlyWhileTheEdgeIsSelected) {
    std::vector<QString> calls;
    bool selected = true;
    auto config = configFor(MicrophoneMode::tone, 0, 0);
    config.onModeSelected = [&](int m) { calls.push_back(QStringLiteral("mode %1").arg(m)); };
    config.onNoteSelected = [&](int n) { calls.push_back(QStringLiteral("note %1").arg(n)); };
    config.onInfoTap = [&] { calls.push_back("info"); };
    config.onVolumeRangeChanged = [&](int a, int b) { calls.push_back(QStringLiteral("vol %1 %2").arg(a).arg(b)); };
    config.callbacks.onPressSound = [&] { calls.push_back("press"); };
    config.callbacks.onReleaseSound = [&] { calls.push_back("release"); };
    config.callbacks.isEdgeStillSelected = [&] { return selected; };
    RobotMicrophoneSettingsCard card(config);
    cardtest::render(card, "microphone_card_taps");

    cardtest::tap(*card.modeTile(MicrophoneMode::volume));
    cardtest::tap(*card.keyboard(), {(360 - 2) / 7.0 * 4.5, 140});
    cardtest::tap(*card.infoRow());
    EXPECT_EQ(calls, (std::vector<QString>{"press", "release", "mode 1", "press", "release", "note 7", "info"}));

    // The selection moved between pointer down and up: the mode stays.
    calls.clear();
    auto* tile = card.modeTile(MicrophoneMode::frequency);
    QTest::mousePress(tile, Qt::LeftButton, {}, tile->rect().center());
    selected = false;
    QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
    EXPECT_EQ(calls, (std::vector<QString>{"press", "release"}));

    calls.clear();
    // The lambda copies config so the recording callbacks stay in place, and only the mode and the
    // range change.
    card.setConfig([&] {
        auto c = config;
        c.mode = MicrophoneMode::volume;
        c.minValue = 800;
        c.maxValue = 2000;
        return c;
    }());
    // Committing 50 % on the upper knob reports 2750, the midpoint of 500..5000. The lower bound
    // is taken from the slider's current values instead of a fixed number.
    emit card.volumeSlider()->upperField()->committed("50");
    ASSERT_FALSE(calls.empty());
    const MicrophoneRange sent =
        microphoneVolumeReport(card.volumeSlider()->lowerValue(), card.volumeSlider()->upperValue());
    EXPECT_EQ(sent.upper, 2750);
    EXPECT_EQ(calls.back(), QStringLiteral("vol %1 %2").arg(sent.lower).arg(sent.upper));
}

}  // namespace
}  // namespace lv
