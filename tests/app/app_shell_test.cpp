#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/pages/designbrain_page.h"
#include "app/services/heap_engine_memory.h"
#include "app/shell/app_shell.h"
#include "app/shell/qt_host_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/screenshot.h"

using namespace lv;

namespace {
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
}  // namespace

TEST(AppShell, WindowOpensAtItsSizeAndShowsThePageOnceTheStoreIsReady) {
    QTemporaryDir dir;
    MyApp app([&] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); });
    EXPECT_EQ(app.windowTitle(), "LumenVole");
    EXPECT_EQ(app.minimumSize(), QSize(870, 600));
    EXPECT_EQ(app.home()->loadStep(), 0);
    app.showCentred();
    EXPECT_EQ(app.size(), QSize(1200, 800));
    ASSERT_TRUE(waitFor([&] { return app.home()->loadStep() == 2; }));
    ASSERT_NE(app.home()->page(), nullptr);
    EXPECT_TRUE(app.home()->page()->isVisible());
    lvtest::saveScreenshot(app, "app-window-1200x800");

    app.resize(400, 300);  // the minimum holds
    EXPECT_GE(app.width(), 870);
    EXPECT_GE(app.height(), 600);
}

TEST(AppShell, AnUnreadableStoreStillShowsThePageWithAWarning) {
    lvtest::LogCapture log;
    QTemporaryDir dir;
    const QString bad = dir.filePath("prefs.ini");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[General]\n\"unterminated=\x01\x02\n");
    f.close();
    MyHomePage home([&]() -> std::unique_ptr<QSettings> { throw std::runtime_error("store unavailable"); });
    ASSERT_TRUE(waitFor([&] { return home.loadStep() == 2; }));
    EXPECT_NE(home.page(), nullptr);
    EXPECT_NE(home.prefs(), nullptr);
    EXPECT_TRUE(log.contains("Preferences store could not be opened"));
    EXPECT_TRUE(log.contains("store unavailable"));
}

TEST(AppShell, UncaughtErrorInAnEventHandlerIsLoggedAndTheAppGoesOn) {
    lvtest::LogCapture log;
    EXPECT_FALSE(deliverGuarded([]() -> bool { throw std::runtime_error("boom in handler"); }));
    EXPECT_TRUE(log.contains("[SEVERE] lumenvole: Uncaught asynchronous error\nboom in handler"));
    EXPECT_TRUE(deliverGuarded([] { return true; }));
}

TEST(AppShell, SmallScreensAreLaidOutLargerAndScaledDown) {
    struct Case {
        double side;
        bool scaled;
    };
    for (const auto& c : std::vector<Case>{{599.9, true}, {320, true}, {600, false}, {1080, false}, {NAN, false}}) {
        const auto s = screenScalingFor(c.side);
        EXPECT_EQ(s.scaled(), c.scaled) << c.side;
        if (c.scaled) {
            EXPECT_DOUBLE_EQ(s.layoutFactor, 1.33);
            EXPECT_DOUBLE_EQ(s.textFactor, 1.15);
        }
    }
    EXPECT_DOUBLE_EQ(screenScalingFor(500, 2.0).textFactor, 2.3);
}

TEST(AppShell, PressOutsideAFocusedFieldTakesItsFocusButStillArrives) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* button = new QPushButton("go");
    layout->addWidget(field);
    layout->addWidget(button);
    TapUnfocusFilter filter;
    qApp->installEventFilter(&filter);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    qApp->removeEventFilter(&filter);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(clicked.count(), 1);
}

// The real window with the services the application runs with; only the
// documents folder is a temporary one.
TEST(AppClose, TheWindowShowsThePageAndClosingItTearsThePageDownAndFreesItsMemory) {
    lvtest::LogCapture log;
    const int before = HeapEngineMemory::liveAllocations();
    QTemporaryDir dir;
    auto app = std::make_unique<MyApp>(
        [&] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); },
        [&](QSettings* prefs) {
            return defaultDesignBrainServices(prefs, std::make_shared<QtHostPlatform>(dir.filePath("Documents")));
        });
    app->showCentred();
    ASSERT_TRUE(waitFor([&] { return app->home()->page() != nullptr; }));
    DesignBrainPage* page = app->home()->page();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(HeapEngineMemory::liveAllocations() - before, HeapEngineMemory::kBufferCount);
    EXPECT_TRUE(QFile::exists(dir.filePath("Documents/lumenvole/version/currentVersion.txt")));
    EXPECT_TRUE(waitFor([&] { return page->state().services._packageInfo.has_value(); }));
    EXPECT_TRUE(page->state().document._brainThumbnailBackground.has_value()) << "the thumbnail background asset loads";

    QSignalSpy answered(app.get(), &MyApp::exitRequestAnswered);
    app->close();
    ASSERT_TRUE(waitFor([&] { return !app->isVisible(); }));
    ASSERT_EQ(answered.count(), 1);
    EXPECT_TRUE(answered.at(0).at(0).toBool());
    EXPECT_TRUE(page->state().lifecycle._isQuiesced);
    EXPECT_TRUE(page->state().lifecycle._capturedShutdownDrain);
    // The release waits for the page's asynchronous work, which settles on the event loop.
    EXPECT_TRUE(waitFor([&] { return HeapEngineMemory::liveAllocations() == before; }))
        << "the page-owned engine memory is freed";
    EXPECT_FALSE(log.contains("quarantined"));
    EXPECT_FALSE(log.contains("macOS quit cleanup"));
    app.reset();
}
