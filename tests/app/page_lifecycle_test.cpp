/*
 * Tests how the page answers a quit request and lifecycle and window changes, driven by the
 * harness's fake clock, its processor and its native-run flag, plus the window manager and
 * lifecycle hub that pass platform events on to listeners. A quit waits for the processor to
 * quiesce, for at most three seconds of the fake clock, and the answer is a future that the tests
 * read through answerOf. The exit is cancelled while the native run does not stop in time, and a
 * later request exits once it does, without running the stored drain again. Window events rebuild
 * or relay out the page but never tear it down.
 */
#include <gtest/gtest.h>

#include "app/shell/app_lifecycle.h"
#include "app/shell/window_manager.h"
#include "tests/app/page_fakes.h"
#include "tests/support/log_capture.h"

using namespace lv;

namespace {

// Returns the answer only once the future holds one, so an unfinished quit reads as nullopt and
// compares unequal to both exit and cancel.
std::optional<AppExitResponse> answerOf(const UiFuture<AppExitResponse>& f) {
    return f.hasValue() ? std::optional(f.value()) : std::nullopt;
}

}  // namespace

TEST(PageLifecycle, AQuitRequestDrainsAndExitsQuietly) {
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    auto& page = h.start();
    // The processor is marked quiesced before the request, so the drain completes at once and the
    // answer is ready without advancing the clock.
    h.processor->quiesced.setValue();
    auto answer = page.didRequestAppExit();
    EXPECT_EQ(answerOf(answer), AppExitResponse::exit);
    EXPECT_TRUE(page.lifecycle._isQuiesced);
    // The robot link is disposed exactly once as part of the drain.
    EXPECT_EQ(h.log->count("robot.link.dispose"), 1);
    EXPECT_FALSE(log.contains("macOS quit cleanup"));
    EXPECT_FALSE(log.contains("quarantined"));
}

TEST(PageLifecycle, TheQuitWaitsAtMostThreeSecondsForTheDrain) {
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    auto& page = h.start();  // the frame work never finishes
    auto answer = page.didRequestAppExit();
    // At 2999 ms of the fake clock the answer is still open; one more millisecond reaches the 3000
    // ms limit and the quit goes ahead with exit.
    h.clock.advance(2999);
    EXPECT_FALSE(answer.isFinished());
    h.clock.advance(1);
    EXPECT_EQ(answerOf(answer), AppExitResponse::exit);
    int timeouts = 0;
    // Exactly one timeout line is expected, so the limit fires once and not on every tick.
    for (const auto& e : log.entries()) timeouts += e.text.contains("macOS quit cleanup timed out");
    EXPECT_EQ(timeouts, 1);
    h.processor->quiesced.setValue();  // the drain goes on and finishes later
    // Memory is still cleared once the late drain finishes, although the app was already told to
    // exit.
    EXPECT_EQ(h.log->count("processor.clearMemory"), 1);
}

TEST(PageLifecycle, TheExitIsCancelledOnlyWhileTheNativeRunIsQuarantined) {
    // Counts live engine buffers, so the test can see that the stuck run still holds its blocks
    // and that they are freed on the exit.
    lvtest::EngineBufferCount live;
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    auto& page = h.start();
    h.processor->quiesced.setValue();
    *h.nativeStopsInTime = false;
    // With the native run not stopping in time, the quit is cancelled, the quarantine is logged
    // and the run's buffers stay alive at kBlocks.
    EXPECT_EQ(answerOf(page.didRequestAppExit()), AppExitResponse::cancel);
    EXPECT_TRUE(log.contains("macos_quit_native_retirement_quarantined"));
    EXPECT_EQ(live(), lvtest::EngineBufferCount::kBlocks);

    // Still stuck: the retry fails, the error is logged and the app stays open.
    log.clear();
    EXPECT_EQ(answerOf(page.didRequestAppExit()), AppExitResponse::cancel);
    EXPECT_TRUE(log.contains("macOS quit cleanup error"));

    *h.nativeStopsInTime = true;
    log.clear();
    // Once the native run stops in time, the same request exits and every engine buffer is freed.
    EXPECT_EQ(answerOf(page.didRequestAppExit()), AppExitResponse::exit);
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(h.log->count("nativec.closeSimulationCallbackWhenDrained"), 1);
    EXPECT_EQ(h.log->count("robot.link.dispose"), 1) << "the stored drain does not run again";
    EXPECT_FALSE(log.contains("quarantined"));
}

TEST(PageLifecycle, LifecycleStatesResumeStopCaptureOrTearDown) {
    lvtest::PageHarness h;
    auto& page = h.start();
    int rebuilds = 0;
    // Each change signal is counted as one rebuild of the page.
    QObject::connect(&page, &DesignBrainPageState::changed, [&] { ++rebuilds; });
    page.didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_EQ(page.play._resumeCount, 1);
    EXPECT_EQ(rebuilds, 1);
    // Losing the focus to another window leaves a capture recording; being
    // hidden or suspended stops it, as quitting does.
    const std::pair<AppLifecycleState, int> stops[] = {
        {AppLifecycleState::inactive, 0}, {AppLifecycleState::hidden, 1}, {AppLifecycleState::paused, 2}};
    // The totals are cumulative: inactive stops nothing, hidden brings the count to 1, paused to
    // 2.
    for (const auto& [state, total] : stops) {
        page.didChangeAppLifecycleState(state);
        EXPECT_EQ(h.log->count("capture.stop endedClean=0"), total) << int(state);
    }

    // Detached captures a shutdown drain and starts it; the page is then quiesced, so the next
    // resumed still counts a resume but triggers no rebuild.
    page.didChangeAppLifecycleState(AppLifecycleState::detached);
    EXPECT_TRUE(page.lifecycle._capturedShutdownDrain);
    EXPECT_TRUE(page.lifecycle._capturedShutdownDrain->isDraining());
    page.didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_EQ(page.play._resumeCount, 2);
    EXPECT_EQ(rebuilds, 1) << "a quiesced page is not rebuilt";
}

TEST(PageLifecycle, WindowEventsKeepTheLayoutInStep) {
    struct Case {
        const char* event;
        std::function<void(DesignBrainPageState&)> fire;
        bool rebuilds, relayout;
    };
    // Each case gives whether the event rebuilds the page and whether it forces a relayout, seen
    // as isInitialized dropping and isResizingFlag rising.
    const Case cases[] = {
        {"maximise", [](auto& p) { p.onWindowMaximize(); }, true, false},
        {"unmaximise", [](auto& p) { p.onWindowUnmaximize(); }, true, false},
        {"enter full screen", [](auto& p) { p.onWindowEnterFullScreen(); }, true, true},
        {"leave full screen", [](auto& p) { p.onWindowLeaveFullScreen(); }, false, true},
        {"close", [](auto& p) { p.onWindowClose(); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // A fresh harness per case, so no event's effects carry into the next case.
        lvtest::PageHarness h;
        auto& page = h.start();
        page.geometry.isInitialized = true;
        page.geometry.isPortrait = true;
        int rebuilds = 0;
        QObject::connect(&page, &DesignBrainPageState::changed, [&] { ++rebuilds; });
        c.fire(page);
        EXPECT_EQ(rebuilds, c.rebuilds ? 1 : 0);
        EXPECT_EQ(page.geometry.isInitialized, !c.relayout);
        EXPECT_EQ(page.geometry.isResizingFlag, c.relayout);
        // Portrait starts true; unmaximise is the only event that leaves it false, every other
        // must keep it true.
        EXPECT_EQ(*page.geometry.isPortrait, std::string(c.event) != "unmaximise");
        EXPECT_FALSE(page.lifecycle._isQuiesced) << "no window event tears the page down";
    }
}

TEST(WindowManager, TurnsWindowStateChangesIntoListenerEvents) {
    struct Recorder : WindowListener {
        QStringList events;
        void onWindowMaximize() override { events << "maximise"; }
        void onWindowUnmaximize() override { events << "unmaximise"; }
        void onWindowEnterFullScreen() override { events << "enter"; }
        void onWindowLeaveFullScreen() override { events << "leave"; }
        void onWindowClose() override { events << "close"; }
    } recorder;
    auto& manager = WindowManager::instance();
    manager.addListener(&recorder);
    // No state to maximised and back yields maximise, then unmaximise.
    manager.windowStateChanged(Qt::WindowNoState, Qt::WindowMaximized);
    manager.windowStateChanged(Qt::WindowMaximized, Qt::WindowNoState);
    manager.windowStateChanged(Qt::WindowNoState, Qt::WindowFullScreen);
    // Full screen to maximised yields two events for one change: leave, then maximise.
    manager.windowStateChanged(Qt::WindowFullScreen, Qt::WindowMaximized);
    // Minimised to normal yields no event at all.
    manager.windowStateChanged(Qt::WindowMinimized, Qt::WindowNoState);
    manager.windowClosing();
    manager.removeListener(&recorder);
    // After removal the second close reaches no listener, so close appears once.
    manager.windowClosing();
    EXPECT_EQ(recorder.events, (QStringList{"maximise", "unmaximise", "enter", "leave", "maximise", "close"}));
}

TEST(AppLifecycleHub, MapsQtStatesAndCancelsTheQuitWhenAnyObserverDoes) {
    EXPECT_EQ(AppLifecycleHub::fromQt(Qt::ApplicationActive), AppLifecycleState::resumed);
    EXPECT_EQ(AppLifecycleHub::fromQt(Qt::ApplicationInactive), AppLifecycleState::inactive);
    EXPECT_EQ(AppLifecycleHub::fromQt(Qt::ApplicationHidden), AppLifecycleState::hidden);
    EXPECT_EQ(AppLifecycleHub::fromQt(Qt::ApplicationSuspended), AppLifecycleState::paused);
    struct Observer : AppLifecycleObserver {
        explicit Observer(AppExitResponse r) : response(r) {}
        void didChangeAppLifecycleState(AppLifecycleState) override {}
        UiFuture<AppExitResponse> didRequestAppExit() override { return promise.future(); }
        AppExitResponse response;
        UiPromise<AppExitResponse> promise;
    } staying(AppExitResponse::cancel), leaving(AppExitResponse::exit);
    auto& hub = AppLifecycleHub::instance();
    hub.addObserver(&leaving);
    hub.addObserver(&staying);
    // The hub waits for every observer's future; a cancel from any one of them wins over another's
    // exit.
    auto answer = hub.requestAppExit();
    leaving.promise.setValue(AppExitResponse::exit);
    EXPECT_FALSE(answer.isFinished()) << "every observer is waited for";
    staying.promise.setValue(AppExitResponse::cancel);
    EXPECT_EQ(answerOf(answer), AppExitResponse::cancel);
    hub.removeObserver(&leaving);
    hub.removeObserver(&staying);
    // With no observers left, the request answers exit at once.
    EXPECT_EQ(answerOf(hub.requestAppExit()), AppExitResponse::exit);
}

TEST(PageLifecycle, AnotherWindowTakingTheFocusKeepsCaptureRecording) {
    // Through the application's own lifecycle hub, from Qt's application
    // states: inactive (another window, such as the file manager that "Show in
    // folder" opens, has the focus) leaves the session recording; hidden stops it.
    lvtest::PageHarness h;
    auto& page = h.start();
    auto& hub = AppLifecycleHub::instance();
    // The page joins the process-wide hub and is removed at the end, so later tests send it no
    // notifications.
    hub.addObserver(&page);
    hub.notify(AppLifecycleHub::fromQt(Qt::ApplicationInactive));
    EXPECT_EQ(h.log->count("capture.stop endedClean=0"), 0);
    hub.notify(AppLifecycleHub::fromQt(Qt::ApplicationHidden));
    EXPECT_EQ(h.log->count("capture.stop endedClean=0"), 1);
    hub.removeObserver(&page);
}
