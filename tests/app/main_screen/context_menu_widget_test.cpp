// The Clone/Delete pill and the picker's search field: what they show for the
// selection and info mode, where the pointer's tip sits, and what a tap reports.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

#include "app/components/context_menu_widget.h"
#include "app/components/search_text_field.h"
#include "tests/app/robot_settings/card_test_support.h"
#include "tests/support/screenshot.h"

using namespace lv;

namespace {

// Records each callback's name in the order it fires. The lambdas capture this, so a Taps has to
// outlive the menu built from its config, which every test ensures by declaring it first.
struct Taps {
    QStringList calls;
    ContextMenuWidget::Config config(bool showClone, bool showLabels) {
        ContextMenuWidget::Config c;
        c.onClone = [this] { calls << "clone"; };
        c.onDelete = [this] { calls << "delete"; };
        c.onPressSound = [this] { calls << "press"; };
        c.showClone = showClone;
        c.showLabels = showLabels;
        return c;
    }
};

}  // namespace

TEST(ContextMenuWidget, ShowsCloneOnlyForNodesAndWordsOnlyInInfoMode) {
    struct Case {
        const char* picture;
        bool showClone, showLabels;
    };
    // Covers the four mixes of clone shown or hidden and labels on or off. Each name labels both
    // the trace and the rendered picture.
    const Case cases[] = {
        {"context-menu-clone-delete-labelled", true, true},
        {"context-menu-clone-delete-icons", true, false},
        {"context-menu-delete-labelled", false, true},
        {"context-menu-delete-icons", false, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.picture);
        Taps taps;
        ContextMenuWidget menu(taps.config(tc.showClone, tc.showLabels));
        const QImage image = cardtest::render(menu, tc.picture);

        // A 52-pixel button with 4 pixels above and below gives 52 + 4 + 4 = 60.
        EXPECT_EQ(menu.pillRect().height(), 60) << "52 buttons with 4 around them";
        EXPECT_EQ(menu.cloneArea().isEmpty(), !tc.showClone);
        // The delete area is wider than one button circle only when its word is drawn beside it.
        EXPECT_EQ(menu.deleteArea().width() > ContextMenuWidget::kButtonDiameter, tc.showLabels);
        // The right inset grows to 16 beside the words.
        EXPECT_EQ(menu.pillRect().right() - menu.deleteArea().right(), tc.showLabels ? 16 : 4);
        EXPECT_EQ(menu.tipPosition().x(), menu.pillRect().center().x());
        // The tip lies 14 pixels below the pill, the same height as the 14-pixel pointer shape
        // tested further down.
        EXPECT_EQ(menu.tipPosition().y(), menu.pillRect().bottom() + 14);

        const QRectF del = menu.deleteArea();
        // The sample is 6 pixels inside the delete area's left edge and 26 down, half the 52-pixel
        // button height, so it falls inside the red circle.
        const QPoint redSpot(static_cast<int>(del.left() + 6), static_cast<int>(del.top() + 26));
        EXPECT_EQ(image.pixelColor(redSpot), QColor::fromRgba(ContextMenuWidget::kDeleteColor)) << "soft red delete";
        // A pixel 4 pixels below the pill on its centre line lies inside the white pointer.
        EXPECT_EQ(image.pixelColor(menu.pillRect().center().toPoint().x(),
                                   static_cast<int>(menu.pillRect().bottom()) + 4),
                  QColor(Qt::white))
            << "the pointer below the pill";
        // The words are black ink to the right of the circle.
        int ink = 0;
        // Scans a band from 58 to 118 pixels right of the delete area's left edge, which starts
        // past the 52-pixel circle. More than 20 opaque dark pixels there counts as words.
        for (int y = static_cast<int>(del.top()); y < del.bottom(); ++y)
            for (int x = static_cast<int>(del.left()) + 58; x < del.left() + 118 && x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > 200 && c.lightness() < 80) ++ink;
        EXPECT_EQ(ink > 20, tc.showLabels);
        if (tc.showClone) {
            // The sample is 0.8 pixels inside the clone area's left edge at mid height, on the
            // ring. Lightness under 250 means it is not plain white.
            const QPointF ring(menu.cloneArea().left() + 0.8, menu.cloneArea().top() + 26);
            EXPECT_LT(image.pixelColor(ring.toPoint()).lightness(), 250) << "the clone circle's grey ring";
        }
    }
}

TEST(ContextMenuWidget, ATapReportsItsButtonAfterThePressSound) {
    struct Case {
        const char* name;
        bool showClone;
        QPointF (*press)(const ContextMenuWidget&);
        QPointF (*release)(const ContextMenuWidget&);
        QStringList calls;
    };
    // The unary plus turns each captureless lambda into the plain function pointer the Case fields
    // expect.
    const auto cloneCentre = +[](const ContextMenuWidget& m) { return m.cloneArea().center(); };
    const auto deleteCentre = +[](const ContextMenuWidget& m) { return m.deleteArea().center(); };
    const auto deleteWord = +[](const ContextMenuWidget& m) {
        return QPointF(m.deleteArea().right() - 3, m.deleteArea().top() + 3);  // clear space of the label
    };
    // Five pixels below the tip, which is below the pointer and off the menu.
    const auto outside = +[](const ContextMenuWidget& m) { return QPointF(m.tipPosition().x(), m.tipPosition().y() + 5); };
    // The cases show the rules. The press sound plays only when the press lands on a button. A
    // button's callback follows only when the release is on the same button that was pressed. The
    // delete word counts as part of the delete button.
    const Case cases[] = {
        {"clone", true, cloneCentre, cloneCentre, {"press", "clone"}},
        {"delete", true, deleteCentre, deleteCentre, {"press", "delete"}},
        {"delete by its word", true, deleteWord, deleteWord, {"press", "delete"}},
        {"slid from clone to delete", true, cloneCentre, deleteCentre, {"press"}},
        {"released off the menu", true, deleteCentre, outside, {"press"}},
        {"pressed beside the buttons", true, outside, outside, {}},
        {"delete alone", false, deleteCentre, deleteCentre, {"press", "delete"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Taps taps;
        ContextMenuWidget menu(taps.config(tc.showClone, true));
        menu.show();
        QTest::mousePress(&menu, Qt::LeftButton, {}, tc.press(menu).toPoint());
        QTest::mouseRelease(&menu, Qt::LeftButton, {}, tc.release(menu).toPoint());
        EXPECT_EQ(taps.calls, tc.calls);
    }
}

TEST(ContextMenuWidget, ThePointerTipTouchesTheAnchor) {
    QWidget canvas;
    canvas.resize(600, 400);
    Taps taps;
    // Parented to the canvas, so mapToParent gives canvas coordinates that can be compared with
    // the anchor.
    auto* menu = new ContextMenuWidget(taps.config(true, true), &canvas);
    menu->placeAbove(QPointF(300, 250));
    EXPECT_EQ(menu->mapToParent(menu->tipPosition().toPoint()), QPoint(300, 250));
    EXPECT_LT(menu->geometry().top() + menu->pillRect().bottom(), 250) << "wholly above the anchor";

    // A pointer 40 wide and 14 high fills exactly that box. A point on the middle line near the
    // bottom is inside it, while (6, 7) falls outside because the sides curve inward.
    const QPainterPath pointer = ContextMenuWidget::pointerPath(40, 14);
    EXPECT_TRUE(pointer.contains(QPointF(20, 11))) << "down the middle";
    EXPECT_FALSE(pointer.contains(QPointF(6, 7))) << "the sides curve in";
    EXPECT_EQ(pointer.boundingRect(), QRectF(0, 0, 40, 14));
}

TEST(SearchTextField, ReportsTypingAndItsIconDoesNothing) {
    QStringList changes;
    // The constructor's text "ca" is set without reaching the change callback.
    SearchTextField field(QStringLiteral("ca"), [&](const QString& text) { changes << text; });
    field.resize(300, 40);
    EXPECT_EQ(field.placeholderText(), "Search");
    EXPECT_EQ(field.text(), "ca");
    EXPECT_TRUE(changes.isEmpty()) << "the first text is not a change";
    field.show();
    QTest::keyClicks(&field, "t");
    EXPECT_EQ(changes, QStringList{"cat"});
    // Triggering the search icon's action changes neither the text nor the list of reports.
    field.searchAction()->trigger();
    EXPECT_EQ(field.text(), "cat");
    EXPECT_EQ(changes, QStringList{"cat"});
    field.clear();
    lvtest::saveScreenshot(field, "search-field-empty");
}
