/*
 * Checks the pure functions that turn the page's vision values into the live camera overlay and
 * the eye-area bars. cameraOverlay takes a VisionInputs, whose recognitions and icon map it
 * reaches through pointers, together with a frame size. It answers markers for recognised objects,
 * colour dots for blobs and one shared legend. eyeAreaBars pairs each sensory target with the area
 * text stored under the same key. Positions are checked by scaling from a 320 by 240 source to the
 * frame each test asks for.
 */
#include <gtest/gtest.h>

#include "app/features/live_panel/live_panel_content.h"
#include "app/state/designbrain_page_fields.h"

// Markers, colour dots, the legend and the eye-area bars, from the page's vision values.

using namespace lv;
using namespace lv::live_panel_content;

namespace {

// Only the label and the box are set; every other field of Recognition keeps its default.
Recognition seen(const QString& label, QRectF location) {
    Recognition r;
    r.label = label;
    r.location = location;
    return r;
}

// inputs points at this object's own recognitions and icons, so a copied or moved Vision would
// still point into the old one; each test keeps its Vision in place and edits those members
// directly.
struct Vision {
    std::vector<Recognition> recognitions;
    // Only cup and Movement have icons; dog is a camera target without one.
    OrderedMap<QString, QString> icons{{"cup", "\u2615"}, {"Movement", "\U0001F3C3"}};
    VisionInputs inputs;
    Vision() {
        inputs.recognitions = &recognitions;
        // Adds cup and dog to the built-in targets; bike stays out, which is why the first test's
        // bike recognition gives no marker.
        inputs.cameraTargetLabels = CardFields::builtInCameraTargets() + QStringList{"cup", "dog"};
        inputs.cameraTargetIcons = &icons;
    }
    // One channel's five blobs: (column, row, area) each.
    void blobs(int channel, std::initializer_list<std::array<int, 3>> list) {
        // Each call starts again from 75 zeros (3 channels of 5 blobs of 5 values), so only one
        // channel holds blobs at a time, and only the first three values of a blob are written.
        inputs.centroids = QList<int>(75, 0);
        int j = 0;
        for (const auto& b : list) {
            // Channel 2's second blob, for example, starts at 2 * 25 + 1 * 5 = 55.
            const int i = channel * 25 + j++ * 5;
            inputs.centroids[i] = b[0];
            inputs.centroids[i + 1] = b[1];
            inputs.centroids[i + 2] = b[2];
        }
    }
};

TEST(LivePanelContent, ObjectMarkersSitOnTheObjectsCentreScaledToTheBox) {
    Vision v;
    // Slots 7 and 8 switch the displays of cup and dog; turning 8 off later drops exactly one
    // marker from two cups and one dog, so 8 is dog's.
    v.inputs.objectLabelsShown[7] = v.inputs.objectLabelsShown[8] = true;
    v.recognitions = {seen("cup", QRectF(140, 100, 40, 40)), seen("bike", QRectF(0, 0, 10, 10)),
                      seen("dog", QRectF(0, 0, 20, 20)), seen("cup", QRectF(300, 220, 20, 20))};
    // At 640 by 480 every source coordinate doubles: the first cup's centre (160, 120) lands at
    // (320, 240), and the 25 wide marker's corner sits 12.5 up and left of it.
    const auto overlay = cameraOverlay(v.inputs, QSizeF(640, 480));
    ASSERT_EQ(overlay.markers.size(), 3u) << "a label that is no camera target gives no marker";
    EXPECT_EQ(overlay.markers[0].topLeft, QPointF(320 - 12.5, 240 - 12.5)) << "the frame's centre is the box's";
    EXPECT_EQ(overlay.markers[0].glyph, "\u2615");
    // The second marker is dog's, which has no entry in the icon map.
    EXPECT_EQ(overlay.markers[1].glyph, "?") << "a label without an icon";
    // The second cup's centre (310, 230) doubled: two recognitions of one label give two markers.
    EXPECT_EQ(overlay.markers[2].topLeft, QPointF(620 - 12.5, 460 - 12.5));
    ASSERT_EQ(overlay.legend.size(), 2u) << "each label once, in recognition order";
    // Object entries carry no colour, only the icon.
    EXPECT_EQ(overlay.legend[0], (LegendEntry{"cup", std::nullopt, "\u2615"}));
    EXPECT_EQ(overlay.legend[1].name, "dog");

    // At 320 by 240 the scale is one; only the dog's marker goes.
    v.inputs.objectLabelsShown[8] = false;
    EXPECT_EQ(cameraOverlay(v.inputs, QSizeF(320, 240)).markers.size(), 2u) << "a label whose display is off";
}

TEST(LivePanelContent, ColourDotsNeedTheirChannelShownAskedForAndABlobAboveEleven) {
    struct Case {
        const char* name;
        bool shown;
        int activeColours;
        std::initializer_list<std::array<int, 3>> blobs;
        std::size_t dots;
    };
    // The area rule is strictly above eleven: 12 makes a dot, 11 does not. activeColours is a bit
    // set in which 4 asks for channel 2, named Red, and 1 | 2 leaves it out.
    const Case cases[] = {
        {"two blobs, one too small", true, 4, {{160, 120, 30}, {10, 10, 11}, {20, 20, 12}}, 2},
        {"every blob 11 or less", true, 4, {{160, 120, 11}, {10, 10, 3}}, 0},
        {"red not asked for", true, 1 | 2, {{160, 120, 30}}, 0},
        {"red not shown", false, 4, {{160, 120, 30}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vision v;
        v.inputs.colorChannelsShown[2] = c.shown;
        v.inputs.lastActiveColors = c.activeColours;
        v.blobs(2, c.blobs);
        // At 213 wide, 320 maps by 0.665625, so the blob at (160, 120) lands at (106.5, 80) and
        // the dot's corner is 5 up and left of it.
        const auto overlay = cameraOverlay(v.inputs, QSizeF(213, 160));
        EXPECT_EQ(overlay.dots.size(), c.dots);
        // The channel's legend entry appears once however many of its blobs qualify, and not at
        // all without a dot.
        EXPECT_EQ(overlay.legend.size(), c.dots ? 1u : 0u);
        if (c.dots) {
            EXPECT_EQ(overlay.legend[0], (LegendEntry{"Red", 0xFFFF4444, {}}));
            EXPECT_EQ(overlay.dots[0], (ColourDot{QPointF(106.5 - 5, 80 - 5), 0xFFFF4444}));
        }
    }
}

TEST(LivePanelContent, AShortCentroidListEndsAChannelEarlyAndObjectsComeFirstInTheLegend) {
    Vision v;
    v.inputs.colorChannelsShown = {true, true, true};
    // 7 asks for all three channels.
    v.inputs.lastActiveColors = 7;
    v.inputs.objectLabelsShown[7] = true;
    v.recognitions = {seen("cup", QRectF(0, 0, 10, 10))};
    // Blue's first blob whole, its second cut short.
    v.inputs.centroids = {50, 60, 40, 9, 0, 70, 80, 40};
    const auto overlay = cameraOverlay(v.inputs, QSizeF(320, 240));
    ASSERT_EQ(overlay.dots.size(), 1u);
    EXPECT_EQ(overlay.dots[0].topLeft, QPointF(45, 55));
    ASSERT_EQ(overlay.legend.size(), 2u);
    // The object entry comes before the colour entry.
    EXPECT_EQ(overlay.legend[0].name, "cup");
    EXPECT_EQ(overlay.legend[1].name, "Blue");
    // With no recognitions and no channel shown the legend is empty.
    EXPECT_TRUE(cameraOverlay(Vision().inputs, QSizeF(320, 240)).legend.empty());
}

TEST(LivePanelContent, EyeAreaBars) {
    struct Case {
        const char* name;
        QVariant target;
        std::optional<QString> area;
        std::optional<EyeAreaBar> bar;
    };
    // Area text is side, lower and upper bound joined by _@_, on a 1 to 320 scale laid onto the
    // 640 track, so each unit is 2: Left 1 to 160 gives offset 2 and width (160 - 1) * 2 = 318,
    // and Custom 200 and 40 gives offset 80 and width 320 whichever bound comes first. Any fills
    // the whole track, a bound written 40.0 still parses, and the colour goes with the target
    // value.
    const Case cases[] = {
        {"any: the whole track", 4, "Any_@_1_@_320", EyeAreaBar{640, 0, 640, 0xFFF44336}},
        {"left half", 0, "Left_@_1_@_160", EyeAreaBar{640, 2, 318, 0xFF2196F3}},
        {"right", 2, "Right_@_161_@_320", EyeAreaBar{640, 322, 318, 0xFF4CAF50}},
        {"custom bounds either way round", 7, "Custom_@_200_@_40", EyeAreaBar{640, 80, 320, 0xFFFD8164}},
        {"a bound from an older file", 6, "Custom_@_40.0_@_200", EyeAreaBar{640, 80, 320, 0xFFFD8164}},
        {"no area text", 4, std::nullopt, std::nullopt},
        {"too few parts", 4, "Left", std::nullopt},
        {"an unknown side", 4, "Middle_@_1_@_160", std::nullopt},
        {"a bound that is no number", 4, "Left_@_x_@_160", std::nullopt},
        {"an invalid target", 99, "Any_@_1_@_320", std::nullopt},
        {"a target that is no number", "Red", "Any_@_1_@_320", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target and its area are matched through the shared key a_b.
        OrderedMap<QString, QVariant> sensory{{"a_b", c.target}};
        OrderedMap<QString, QVariant> areas;
        if (c.area) areas.insert({"a_b", *c.area});
        const auto bars = eyeAreaBars(sensory, areas, 9, 640);
        // Every failing case expects no bar at all rather than a bar with default values.
        ASSERT_EQ(bars.size(), c.bar ? 1u : 0u);
        if (c.bar) {
            EXPECT_EQ(bars[0], *c.bar);
        }
    }
}

TEST(LivePanelContent, EyeAreaBarsKeepTheMapsOrder) {
    OrderedMap<QString, QVariant> sensory{{"z", 4}, {"a", 0}};
    // The areas map lists a before z, yet the bars follow the sensory map's order: z with target 4
    // first, then a with target 0.
    OrderedMap<QString, QVariant> areas{{"a", "Any_@_1_@_320"}, {"z", "Left_@_1_@_160"}};
    const auto bars = eyeAreaBars(sensory, areas, 7, 213);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].colour, 0xFFF44336u);
    EXPECT_EQ(bars[1].colour, 0xFF2196F3u);
    // segmentWidth is the track width passed in, here 213.
    EXPECT_DOUBLE_EQ(bars[1].segmentWidth, 213);
}

}  // namespace
