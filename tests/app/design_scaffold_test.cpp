#include <gtest/gtest.h>

#include <QPushButton>

#include "app/features/scaffold/design_scaffold.h"

using namespace lv;

namespace {

QWidget* circleButton() {
    auto* b = new QPushButton;
    b->setFixedSize(60, 60);
    return b;
}

struct Placed {
    QRect palette, buttons;
};

Placed place(bool landscape, int buttonCount, double insetBottom, double insetRight, double safeLeft,
             double safeTop, bool playMode = false) {
    DesignScaffold scaffold;
    scaffold.resize(1000, 700);
    std::vector<QWidget*> buttons;
    for (int i = 0; i < buttonCount; ++i) buttons.push_back(circleButton());
    auto layers = DesignScaffold::buildOverlayControls(buttons, landscape, playMode, nullptr, "design", "play",
                                                       insetBottom, insetRight, safeLeft, safeTop);
    EXPECT_EQ(layers.size(), 2u);
    scaffold.setLayers({layers[0], layers[1]});
    return {layers[0]->geometry(), layers[1]->geometry()};
}

}  // namespace

TEST(DesignScaffold, LandscapeOverlay) {
    const auto placed = place(true, 3, 20, 10, 30, 40);
    EXPECT_EQ(placed.palette.left(), 0);
    EXPECT_EQ(placed.palette.top(), 55);  // safeTop + 15
    EXPECT_EQ(placed.buttons.left(), 45);  // safeLeft + 15
    EXPECT_EQ(placed.buttons.bottom() + 1, 700 - 35);  // insetBottom + 15 from the bottom
    EXPECT_EQ(placed.buttons.width(), 60);
    EXPECT_EQ(placed.buttons.height(), 3 * 60 + 2 * 15);  // a 15 px gap before every button but the first
}

TEST(DesignScaffold, PortraitOverlay) {
    const auto placed = place(false, 2, 20, 10, 30, 40);
    EXPECT_EQ(placed.palette.left(), 20 + 30 + 15);
    EXPECT_EQ(placed.palette.bottom() + 1, 700);
    EXPECT_EQ(placed.buttons.right() + 1, 1000 - (20 + 10 + 15));
    EXPECT_EQ(placed.buttons.bottom() + 1, 700 - 35);
    EXPECT_EQ(placed.buttons.width(), 2 * 60 + 15);
    EXPECT_EQ(placed.buttons.height(), 60);
}

TEST(DesignScaffold, OverlayFollowsResizeAndHandlesNoButtons) {
    DesignScaffold scaffold;
    scaffold.resize(900, 600);
    scaffold.show();  // hidden widgets get their resize events late
    auto layers = DesignScaffold::buildOverlayControls({}, true, true, nullptr, "design", "play", 0, 0, 0, 0);
    scaffold.setLayers({layers[0], layers[1]});
    EXPECT_NE(qobject_cast<LiveLeftToolbar*>(layers[0]->content()), nullptr);
    EXPECT_EQ(layers[0]->content()->objectName(), "play");
    EXPECT_EQ(layers[1]->sizeHint().height(), 0);
    scaffold.resize(1200, 800);
    EXPECT_EQ(layers[1]->geometry().bottom() + 1, 800 - 15);
}

TEST(DesignScaffold, UnpositionedLayersFillThePage) {
    DesignScaffold scaffold;
    scaffold.resize(900, 600);
    scaffold.show();  // hidden widgets get their resize events late
    auto* canvas = new QWidget;
    scaffold.setLayers({canvas});
    scaffold.resize(1100, 700);
    EXPECT_EQ(canvas->geometry(), QRect(0, 0, 1100, 700));
    EXPECT_EQ(scaffold.palette().color(QPalette::Window), QColor(0x19, 0x96, 0xFC));
}

TEST(DesignScaffold, AFreeSpotIsFoundOffTheEdgesAndTheNoteNeverLeavesThePage) {
    // A note of 6000 square pixels: narrower is taller.
    const auto heightFor = [](int width) { return 6000 / width + 16; };
    const QSize page(400, 300);
    struct Case {
        const char* name;
        std::vector<QRect> taken;
        bool free;
    };
    const Case cases[] = {
        {"both edges taken, a gap in the middle", {QRect(0, 0, 400, 60), QRect(0, 240, 400, 60)}, true},
        {"both edges taken, a narrow gap at the side",
         {QRect(0, 0, 400, 60), QRect(0, 240, 400, 60), QRect(0, 60, 230, 180)},
         true},
        {"nowhere free", {QRect(0, 0, 400, 140), QRect(0, 150, 400, 150)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect spot = freeEdgeSpot(page, c.taken, heightFor, 12, 120, 300);
        ASSERT_FALSE(spot.isEmpty()) << "the note always has a place";
        EXPECT_TRUE(QRect(QPoint(), page).contains(spot));
        EXPECT_GE(spot.width(), 120);
        EXPECT_EQ(spot.height(), heightFor(spot.width())) << "the text is shown whole";
        const bool touches =
            std::any_of(c.taken.begin(), c.taken.end(), [&](const QRect& r) { return r.intersects(spot); });
        EXPECT_EQ(touches, !c.free);
        if (!c.free) EXPECT_EQ(spot.width(), 120) << "covering something, it takes the least room it can";
    }
}
