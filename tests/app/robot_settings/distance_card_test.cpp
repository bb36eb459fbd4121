/*
 * Checks the distance settings card in two ways. It checks the pure lookups: the preset table
 * gives each preset type a stored name, cell bounds and a tile label, and the ruler clip fractions
 * are derived from a range. It also checks the widget built from a RobotDistanceSettingsConfig
 * through configFor. The widget tests render the card offscreen, then tap tiles or emit a slider
 * field's committed signal and record which callbacks fire. Flipping the isEdgeStillSelected
 * result mid-test shows that the sounds still play while preset and range changes reach the page
 * only while it returns true.
 */
#include <gtest/gtest.h>

#include "app/features/robot_settings/distance_card.h"
#include "tests/app/robot_settings/card_test_support.h"
#include "ui/arc_slider/arc_slider_widget.h"

namespace lv {
namespace {

// Types 0 to 3 are the only presets. For the outer two the stored name and the tile label differ
// (Short/Near, Long/Far), so both strings are checked. Type 4 yields an empty optional, and an
// unknown type's label is an empty string.
TEST(DistanceCard, PresetsWriteTheirCellsAndStoredNames) {
    struct Case {
        int type;
        const char* stored;
        int lower, upper;
        const char* tileLabel;
    };
    const Case cases[] = {
        {0, "Short", 1, 8, "Near"},
        {1, "Medium", 8, 30, "Medium"},
        {2, "Long", 30, 100, "Far"},
        {3, "Custom", 35, 65, "Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto preset = distancePresetFor(c.type);
        ASSERT_TRUE(preset);
        EXPECT_EQ(preset->storedName, c.stored);
        EXPECT_EQ(preset->lower, c.lower);
        EXPECT_EQ(preset->upper, c.upper);
        // Only the shared opening of the info text is compared, so each preset may word the
        // distance part differently.
        EXPECT_TRUE(preset->infoText.startsWith("NEURON will SPIKE when on object is in front of the robot at"));
        EXPECT_EQ(_distanceOptionLabel(_strings(), c.type), c.tileLabel);
    }
    EXPECT_FALSE(distancePresetFor(4));
    EXPECT_EQ(_distanceOptionLabel(_strings(), 7), "");
}

// Every expected fraction uses one mapping: distance d sits at (d / 130 * 286 + 114) / 400 of the
// ruler width, so 0 lands at 114/400 and 130 at the right edge. For 30 this gives (66 + 114) / 400
// = 0.45, the left edge listed for 30..100. Ends of 130 or more clip to 1.0.
TEST(DistanceCard, RulerClipPlacesZeroAt114Of400) {
    struct Case {
        double start, end, left, right;
    };
    const Case cases[] = {
        {1, 8, 0.0, (8 / 130.0 * 286 + 114) / 400},  // a start of 1 lights from the left edge
        {30, 100, 0.45, (100 / 130.0 * 286 + 114) / 400},
        {35, 130, (35 / 130.0 * 286 + 114) / 400, 1.0},
        {40, 500, (40 / 130.0 * 286 + 114) / 400, 1.0},  // beyond the drawing: still the right edge
        {0.5, 1, 0.0, (1 / 130.0 * 286 + 114) / 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        const ClipFractions clip = distanceRulerClip(c.start, c.end);
        EXPECT_NEAR(clip.left, c.left, 1e-9);
        EXPECT_NEAR(clip.right, c.right, 1e-9);
    }
    // This pins the first case to a plain number: 8 / 130 * 286 = 17.6, and (17.6 + 114) / 400 =
    // 0.329. A slip shared by the table's formula and the code would still show here.
    EXPECT_NEAR(distanceRulerClip(1, 8).right, 0.329, 0.001);
}

// The preset must be one that distancePresetFor knows, because its result is dereferenced for
// infoText. The callbacks stay empty unless the test sets them.
RobotDistanceSettingsConfig configFor(int preset, double start, double end, int infoMode = 1) {
    RobotDistanceSettingsConfig config;
    config.presetIndex = preset;
    config.rangeStart = start;
    config.rangeEnd = end;
    config.infoMode = infoMode;
    config.infoText = distancePresetFor(preset)->infoText;
    return config;
}

// The order matters. Press and release come from the pointer down and up, and only after release
// does the preset callback fire, with the tapped tile's type (2) rather than the configured one
// (0).
TEST(DistanceCard, TileTapPlaysBothSoundsThenAppliesWhileTheEdgeIsSelected) {
    std::vector<QString> calls;
    bool selected = true;
    auto config = configFor(0, 1, 8);
    config.onPreset = [&](int type) { calls.push_back(QStringLiteral("preset %1").arg(type)); };
    config.callbacks.onPressSound = [&] { calls.push_back("press"); };
    config.callbacks.onReleaseSound = [&] { calls.push_back("release"); };
    config.callbacks.isEdgeStillSelected = [&] { return selected; };
    RobotDistanceSettingsCard card(config);
    cardtest::render(card, "distance_card_near");
    cardtest::tap(*card.tile(2));
    EXPECT_EQ(calls, (std::vector<QString>{"press", "release", "preset 2"}));

    // Another edge got selected while the card still showed: nothing applies.
    calls.clear();
    selected = false;
    cardtest::tap(*card.tile(1));
    EXPECT_EQ(calls, (std::vector<QString>{"press", "release"}));
}

// The Custom preset (3) is the case with the slider shown and tile 3 selected. Moving the same
// card to Far through setConfig hides the slider, and infoMode 0 hides the info row, so the second
// render is shorter.
TEST(DistanceCard, SliderShowsOnlyForCustomAndForwardsOnlyWhileSelected) {
    bool selected = true;
    std::vector<std::pair<double, double>> ranges;
    auto config = configFor(3, 35, 65);
    config.onDistanceRange = [&](double a, double b) { ranges.emplace_back(a, b); };
    config.callbacks.isEdgeStillSelected = [&] { return selected; };
    RobotDistanceSettingsCard card(config);
    const QImage custom = cardtest::render(card, "distance_card_custom");
    EXPECT_TRUE(card.slider()->isVisible());
    EXPECT_DOUBLE_EQ(card.slider()->lowerValue(), 35);
    EXPECT_DOUBLE_EQ(card.slider()->upperValue(), 65);
    EXPECT_TRUE(card.tile(3)->isSelected());
    EXPECT_FALSE(card.tile(0)->isSelected());

    // Emitting committed on the lower field drives the slider as though 12 had been entered. The
    // first element of the forwarded pair is the new lower bound.
    emit card.slider()->lowerField()->committed("12");
    ASSERT_FALSE(ranges.empty());
    EXPECT_DOUBLE_EQ(ranges.back().first, 12);
    selected = false;
    // The size is taken before the second commit, so a dropped change shows as an unchanged count
    // rather than as an overwritten last entry.
    const size_t before = ranges.size();
    emit card.slider()->upperField()->committed("70");
    EXPECT_EQ(ranges.size(), before);

    auto far = configFor(2, 30, 100, 0);
    card.setConfig(far);
    const QImage farImage = cardtest::render(card, "distance_card_far_no_info");
    EXPECT_FALSE(card.slider()->isVisible());
    EXPECT_FALSE(card.infoRow()->isVisible());
    EXPECT_LT(farImage.height(), custom.height());
    // Far starts at 30, which maps to 0.45 of the ruler width.
    EXPECT_NEAR(card.ruler()->clip().left, 0.45, 1e-9);

    // The lit part of the ruler is the accent colour from 45 % of its width on, none before.
    const QImage ruler = card.ruler()->grab().toImage();
    const int w = ruler.width();
    // The first strip covers 30 % to 42 % of the width, wholly before the lit start at 45 %. The
    // second covers 50 % to 80 %, inside the lit part, because 100 maps to (220 + 114) / 400 =
    // 0.835.
    const QRect before45(static_cast<int>(0.30 * w), 0, static_cast<int>(0.12 * w), ruler.height());
    const QRect inside(static_cast<int>(0.5 * w), 0, static_cast<int>(0.3 * w), ruler.height());
    EXPECT_EQ(cardtest::countNear(ruler, before45, QColor(0xFD, 0x81, 0x64)), 0);
    EXPECT_GT(cardtest::countNear(ruler, inside, QColor(0xFD, 0x81, 0x64)), 100);
}

}  // namespace
}  // namespace lv
