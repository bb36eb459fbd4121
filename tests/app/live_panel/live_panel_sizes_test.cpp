/*
 * Checks LivePanelSizes::derive against a table of landscape, large portrait and phone windows,
 * each expanded and collapsed. derive turns a window size and the expanded flag into layout flags,
 * box sizes and widths. A second test reads the eye bar track and legend widths from the same
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/features/live_panel/live_panel_sizes.h"

// The live panel's sizes for the windows the application runs in.

using namespace lv;

namespace {

// One expected result per row; a zero panelHeight leaves the height unchecked, and expandedWidth
// is checked only for expanded rows.
struct SizesCase {
    const char* name;
    QSizeF window;
    bool expanded;
    bool landscape, large, phoneExpanded;
    double cameraW, cameraH;  // the camera box as displayed
    double waveW, waveH;      // the wave plot box; with its margins never wider than the content
    double expandedWidth, collapsedWidth, panelHeight;
};

TEST(LivePanelSizes, TableOfWindows) {
    // Expanded camera boxes keep 4:3, and every collapsed camera is 213 by 160. In every expanded
    // row the wave plot is 20 narrower than the expanded width. In the three non-phone expanded
    // rows it is 0.6 of the camera's height, for example 406.25 * 0.6 = 243.75.
    const SizesCase cases[] = {
        // Landscape 1200 x 800: 840 - 140 = 700 wide, 525 high, capped to fit 85 % of the height.
        {"desktop expanded", {1200, 800}, true, true, true, false, 541.6667, 406.25, 669.6667, 243.75, 689.6667, 359,
         696},
        {"desktop collapsed", {1200, 800}, false, true, true, false, 213, 160, 337, 160, 0,
         359, 0},
        // The smallest window: 609 - 140 = 469 wide, capped to 300 high.
        {"smallest expanded", {870, 600}, true, true, true, false, 400, 300, 528, 180, 548, 359, 526},
        {"smallest collapsed", {870, 600}, false, true, true, false, 213, 160, 337, 160, 0, 359, 0},
        // A large portrait window: 870 x 0.9 - 140 = 643, then x 0.9.
        {"large portrait expanded", {870, 1000}, true, false, true, false, 578.7, 434.025, 706.7, 260.415, 726.7, 750,
         0},
        {"large portrait collapsed", {870, 1000}, false, false, true, false, 213, 160, 337, 160, 0, 750, 0},
        // A phone held upright.
        {"phone expanded", {400, 700}, true, false, false, true, 380, 285, 376, 150, 396, 392, 0},
        {"phone collapsed", {400, 700}, false, false, false, false, 213, 160, 372, 160, 0, 392, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = LivePanelSizes::derive(c.window, c.expanded);
        EXPECT_EQ(s.isLandscape, c.landscape);
        EXPECT_EQ(s.isLargeScreen, c.large);
        EXPECT_EQ(s.isPhonePortraitExpanded, c.phoneExpanded);
        EXPECT_NEAR(s.cameraBox().width(), c.cameraW, 0.01);
        EXPECT_NEAR(s.cameraBox().height(), c.cameraH, 0.01);
        EXPECT_NEAR(s.wavePlotBox().width(), c.waveW, 0.01);
        EXPECT_NEAR(s.wavePlotBox().height(), c.waveH, 0.01);
        EXPECT_NEAR(s.collapsedWidth, c.collapsedWidth, 0.01);
        if (c.expanded) {
            EXPECT_NEAR(s.expandedWidth, c.expandedWidth, 0.01);
        }
        if (c.panelHeight > 0) {
            EXPECT_NEAR(s.panelHeight, c.panelHeight, 0.01);
        }
    }
}

TEST(LivePanelSizes, EyeBarsAndLegendFollowTheCase) {
    const auto expanded = LivePanelSizes::derive({1200, 800}, true);
    // The eye bar track takes the camera's width in both cases: 541.67 expanded, 213 collapsed.
    EXPECT_NEAR(expanded.eyeBarTrackWidth(), 541.6667, 0.01);
    EXPECT_EQ(expanded.legendWidth(), 120);
    const auto collapsed = LivePanelSizes::derive({1200, 800}, false);
    EXPECT_EQ(collapsed.eyeBarTrackWidth(), 213);
    EXPECT_EQ(collapsed.legendWidth(), 124);
    // The content width is the collapsed width less 14: 359 - 14 = 345.
    EXPECT_NEAR(collapsed.contentWidth(), 345, 1e-9);
    // A collapsed phone's legend has no width limit; an expanded one takes the full expanded width
    // of 396.
    EXPECT_TRUE(std::isinf(LivePanelSizes::derive({400, 700}, false).legendWidth())) << "a phone's legend is free";
    EXPECT_EQ(LivePanelSizes::derive({400, 700}, true).legendWidth(), 396);
}

}  // namespace
