// The window on a small screen: the real page laid out on a surface larger
// than the window and drawn scaled down, with the windows it opens drawn on
// the same surface, rendered offscreen.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/pages/designbrain_page.h"
#include "app/shell/app_shell.h"
#include "app/shell/first_frame_watcher.h"
#include "tests/app/page_fakes.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"

using namespace lv;
using lvtest::waitFor;

namespace {

// A click where `widget` is drawn in the view, as a pointer on the screen would make it.
void clickThroughView(QGraphicsView& view, QWidget* widget) {
    QWidget* window = widget->window();
    ASSERT_TRUE(window->graphicsProxyWidget());
    const QPointF onScene = window->graphicsProxyWidget()->mapToScene(widget->mapTo(window, widget->rect().center()));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.mapFromScene(onScene));
}

}  // namespace

TEST(SmallScreen, TheWindowIsLaidOutLargerAndDrawnScaledDown) {
    QTemporaryDir dir;
    StartupTrace trace;
    trace.phase("run_app");
    MyApp app([&] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); }, {},
              screenScalingFor(540));
    ASSERT_TRUE(app.scaledSurface());
    // The window's sizes are the surface's, drawn 1.33 times smaller.
    EXPECT_EQ(app.minimumSize(), QSize(655, 452));
    new FirstFrameWatcher(app.home()->window(), trace);
    app.showCentred();
    // 1200 by 800 on the surface, but no larger than the screen.
    EXPECT_EQ(app.size(), QSize(903, 602).boundedTo(app.screen()->availableGeometry().size()));
    // The page is built in one long step of the event loop, many seconds on a
    // loaded machine: its first frame has a wait of its own.
    ASSERT_TRUE(waitFor([&] { return app.home()->page() != nullptr; })) << "the page shows on the surface";
    ASSERT_TRUE(waitFor([&] { return trace.isSealed(); })) << "and its first frame is seen there";
    QWidget* surface = app.scaledSurface()->surface();
    EXPECT_EQ(app.home()->window(), surface);
    app.resize(903, 602);
    waitFor([&] { return surface->width() >= 1200 && app.home()->page()->size() == surface->size(); });
    EXPECT_GE(surface->width(), 1200);
    EXPECT_GE(surface->height(), 800);
    EXPECT_LE(surface->width(), 1202);
    EXPECT_EQ(app.home()->page()->size(), surface->size()) << "the page is laid out at the surface's size";
    const QImage drawn = app.grab().toImage();
    EXPECT_EQ(drawn.size(), QSize(903, 602));
    lvtest::saveScreenshot(drawn, "small_screen_page");

    // The surface follows the window.
    app.resize(1000, 700);
    waitFor([&] { return surface->width() >= 1329 && app.home()->page()->size() == surface->size(); });
    EXPECT_NEAR(surface->width(), 1330, 1);
    EXPECT_NEAR(surface->height(), 931, 1);
    EXPECT_EQ(app.home()->page()->size(), surface->size());
}

TEST(SmallScreen, ThePageTakesClicksWhereItIsDrawn) {
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness{{.realEngine = true}};
    auto* page = new DesignBrainPage(harness.services());
    ScaledSurface view(page, 1.33);
    view.resize(903, 602);
    view.show();
    ASSERT_TRUE(waitFor([&] { return page->isVisible(); }));
    harness.frames.pump();
    auto& controller = **page->state().services._simulationController;
    ASSERT_FALSE(controller.isPlaying());
    ASSERT_NE(page->playButton(), nullptr);
    const auto press = [&](bool down) {
        QWidget* area = page->playButton()->gestureArea();
        const QPointF onScene =
            view.surface()->graphicsProxyWidget()->mapToScene(area->mapTo(view.surface(), area->rect().center()));
        const QPoint at = view.mapFromScene(onScene);
        if (down)
            QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
        else
            QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
        waitFor([] { return false; }, 20);
    };
    press(true);
    press(false);
    ASSERT_TRUE(waitFor([&] { return controller.isPlaying(); })) << "a click where the play button is drawn starts the brain";
    lvtest::saveScreenshot(view, "small_screen_playing");
    ASSERT_TRUE(waitFor([&] { return !page->state()._playControlBlocked(); }));
    press(true);
    press(false);
    EXPECT_TRUE(waitFor([&] { return !controller.isPlaying(); })) << "and the next one pauses it";
}

TEST(SmallScreen, AScreenOf600OrMoreKeepsTheWindowAsItIs) {
    QTemporaryDir dir;
    MyApp app([&] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); }, {},
              screenScalingFor(600));
    EXPECT_FALSE(app.scaledSurface());
    EXPECT_EQ(app.home()->parentWidget(), &app);
    EXPECT_EQ(app.minimumSize(), QSize(870, 600));
    EXPECT_EQ(screenScalingOf(nullptr).scaled(), false);
    // The offscreen screen of the tests is 800 by 800: not small.
    EXPECT_FALSE(screenScalingOf(QGuiApplication::primaryScreen()).scaled());
}

TEST(SmallScreen, DialogsOpenOnTheSurfaceScaledAndAModalOneBlocksWhatIsUnderIt) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* behind = new QPushButton("Behind", content);
    column->addWidget(behind);
    column->addStretch(1);
    int behindClicks = 0;
    QObject::connect(behind, &QPushButton::clicked, [&] { ++behindClicks; });
    ScaledSurface view(content, 1.33);
    view.resize(600, 400);
    view.show();
    waitFor([&] { return behind->isVisible() && !behind->geometry().isEmpty(); });
    clickThroughView(view, behind);
    EXPECT_EQ(behindClicks, 1) << "the content takes clicks through the view";

    auto* dialog = new QDialog(content);
    dialog->setModal(true);
    auto* ok = new QPushButton("OK", dialog);
    (new QVBoxLayout(dialog))->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    ASSERT_TRUE(dialog->graphicsProxyWidget()) << "drawn on the surface, not as a window of its own";
    EXPECT_NEAR(dialog->graphicsProxyWidget()->sceneTransform().m11(), 1 / 1.33, 1e-6) << "scaled with the surface";
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.mapFromScene(view.surface()->graphicsProxyWidget()->mapToScene(
                          behind->mapTo(view.surface(), behind->rect().center()))));
    EXPECT_EQ(behindClicks, 1) << "the modal dialog blocks what lies under it";
    QPointer<QDialog> watched(dialog);
    clickThroughView(view, ok);
    EXPECT_TRUE(waitFor([&] { return !watched || !watched->isVisible(); })) << "the dialog takes its clicks";
}

TEST(SmallScreen, TextGrowsByTheTextFactor) {
    const QFont before = QApplication::font();
    applyTextScaling(*qApp, screenScalingFor(1024));
    EXPECT_EQ(QApplication::font(), before) << "nothing changes at 600 or more";
    applyTextScaling(*qApp, screenScalingFor(480));
    EXPECT_NEAR(QApplication::font().pointSizeF(), before.pointSizeF() * 1.15, 1e-6);
    QLabel label("text");
    EXPECT_NEAR(label.font().pointSizeF(), before.pointSizeF() * 1.15, 1e-6);
    QApplication::setFont(before);
}
