// Play and Pause pressed with the mouse on the page's real window: the X
// server moves the pointer and presses the button, and the page's window
// receives the events the way it receives a person's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>
#include <QThread>
#include <QWindow>

#include "app/pages/designbrain_page.h"
#include "tests/app/page_fakes.h"
#include "x_pointer.h"

using namespace lv;

namespace {

// Lets the events of the X server reach the page until `done` holds.
bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer wall;
    wall.start();
    while (!done()) {
        if (wall.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace

TEST(MainScreenX11, PlayAndPauseByTheMouseOnTheRealWindow) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test wants a real X server";
    lvtest::XPointer pointer;
    ASSERT_TRUE(pointer.isOpen());
    ASSERT_TRUE(pointer.hasXTest());

    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness{{.realEngine = true}};
    DesignBrainPage page(harness.services());
    page.resize(1200, 800);
    page.move(20, 20);
    page.show();
    ASSERT_TRUE(pumpUntil([&] { return page.isVisible() && page.windowHandle() && page.windowHandle()->isExposed(); }));
    harness.frames.pump();
    auto& state = page.state();
    auto& controller = **state.services._simulationController;
    ASSERT_FALSE(controller.isPlaying());

    const auto click = [&](FloatingButton* button) {
        const QPoint centre = button->gestureArea()->mapToGlobal(button->gestureArea()->rect().center());
        pointer.moveTo(centre);
        pumpUntil([] { return false; }, 60);
        pointer.button(true);
        pumpUntil([] { return false; }, 60);
        pointer.button(false);
    };

    ASSERT_NE(page.playButton(), nullptr);
    EXPECT_EQ(page.playButton()->iconView()->objectName(), "design-play-artwork");
    click(page.playButton());
    ASSERT_TRUE(pumpUntil([&] { return controller.isPlaying(); })) << "the click started the brain";
    EXPECT_TRUE(state.play.pauseButtonShown);
    EXPECT_TRUE(harness.capture->robot.filter("safety_stop").isEmpty()) << "starting play records no stop";
    // The page's control stays blocked until the start settles; a second of page time.
    harness.clock.advance(1100);
    harness.frames.pump();
    ASSERT_FALSE(state._playControlBlocked());
    ASSERT_TRUE(pumpUntil([&] { return page.playButton()->iconView()->objectName() == "design-pause-artwork"; }));

    ASSERT_TRUE(controller.isPlaying()) << "the run started";
    // A person's second click comes after the start has settled, a second later; one within
    // the double-click interval would reach the button as a double click.
    pumpUntil([] { return false; }, QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    click(page.playButton());
    ASSERT_TRUE(pumpUntil([&] { return !controller.isPlaying(); })) << "the second click paused it";
    EXPECT_FALSE(state.play.pauseButtonShown);
    EXPECT_EQ(harness.capture->robot.filter("safety_stop"), QStringList{"safety_stop emergency_pause"});
    ASSERT_TRUE(pumpUntil([&] { return page.playButton()->iconView()->objectName() == "design-play-artwork"; }));
}
