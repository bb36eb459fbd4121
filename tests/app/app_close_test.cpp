/*
 * Checks that the real window, built with the application's own services and a temporary documents
 * folder, shows its page and that closing it quiesces the page and frees its engine memory. Each
 * step waits by turning the event loop through waitFor, because the page, the package info and the
 * release all settle asynchronously.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/services/heap_engine_memory.h"
#include "app/shell/app_shell.h"
#include "app/shell/qt_host_platform.h"
#include "tests/support/log_capture.h"

using namespace lv;

namespace {
// Turns the event loop in 10 ms slices until done holds or ms runs out, then asks done once more,
// so a condition met right at the deadline still passes.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
}  // namespace

// The real window with the services the application runs with; only the
// documents folder is a temporary one.
TEST(AppClose, TheWindowShowsThePageAndClosingItTearsThePageDownAndFreesItsMemory) {
    lvtest::LogCapture log;
    // Counted before the window exists, so the page's buffers show as exactly kBufferCount above
    // this baseline.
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

    QSignalSpy answered(app.get(), &MyApp::exitRequestAnswered);
    app->close();
    ASSERT_TRUE(waitFor([&] { return !app->isVisible(); }));
    ASSERT_EQ(answered.count(), 1);
    // The signal's first argument is true only when the exit was allowed.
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
