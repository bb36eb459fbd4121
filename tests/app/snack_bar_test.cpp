// A notice along the bottom of a real widget, on the application's own timers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "app/components/snack_bar.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"

using namespace lv;

TEST(SnackBar, AMessageStaysLongEnoughToReadAndNeverLessThanFourSeconds) {
    const QString shortText = QStringLiteral("Developer options enabled");
    const QString longText = QStringLiteral(
        "The file \"big.brain\" cannot be opened: it is a brain too large for the robot: it has 317 neurons, and "
        "the robot runs at most 219.");
    EXPECT_EQ(SnackBar::readingMs(shortText), 4000);
    EXPECT_EQ(SnackBar::readingMs(longText), 60 * longText.size());

    QWidget page;
    page.resize(600, 400);
    page.show();
    QElapsedTimer shown;
    shown.start();
    QPointer<SnackBar> bar = SnackBar::show(&page, longText, QColor(0xFFFFE0D6));
    ASSERT_TRUE(bar);
    EXPECT_GE(bar->height(), 2 * bar->fontMetrics().height()) << "two lines at least";
    lvtest::saveScreenshot(page, "snack-bar-two-lines");
    // A coarse timer may fire a little early; a loaded machine only makes it later.
    ASSERT_TRUE(lvtest::waitFor([&] { return bar.isNull(); }, 30000)) << "it goes by itself";
    EXPECT_GE(shown.elapsed(), SnackBar::readingMs(longText) * 9 / 10);
}

// A click on the bar is the bar's: it goes away, and the button it lies over
// hears nothing, as a person clicking on the window finds it.
TEST(SnackBar, AClickOnTheBarDismissesItAndNeverReachesAButtonBeneath) {
    QWidget page;
    page.resize(600, 400);
    auto* button = new QPushButton(QStringLiteral("No"), &page);
    button->setGeometry(20, 340, 200, 50);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
    QPointer<SnackBar> bar = SnackBar::show(&page, QStringLiteral("The brain was not opened"), QColor(0xFFFFE0D6));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->geometry().contains(button->geometry().center())) << "the bar lies over the button";
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    EXPECT_TRUE(bar.isNull() || !bar->isVisible()) << "the bar goes at a click";
    EXPECT_EQ(clicked, 0) << "the click went through the bar to the button beneath";
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    EXPECT_EQ(clicked, 1) << "with the bar gone the button answers";
}
