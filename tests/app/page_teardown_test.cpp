/*
 * Checks the design page's teardown from the outside: it quiesces once, keeps going past a failed
 * step, and stops asynchronous callbacks from reaching the page. It also checks the cleanup drain,
 * whose captured operations run later. Each test starts a page through PageHarness, calls
 * _quiesceAndCapture, then reads the harness call log, the drain's labels and failures, or
 * captured log lines. Order matters: quiescing captures the drain, draining runs it, and the
 * engine's memory is released only once the fake processor's quiesced promise is set.
 */
#include <gtest/gtest.h>

#include "tests/app/page_fakes.h"
#include "tests/support/log_capture.h"

using namespace lv;

namespace {

// Keeps only the stage name of each recorded failure, in failures() order, so a test can compare
// against a plain vector; an empty result means no stage failed.
std::vector<QString> failedStages(const CapturedShutdownDrain& drain) {
    std::vector<QString> stages;
    for (const auto& f : drain.failures()) stages.push_back(f.stage);
    return stages;
}

}  // namespace

TEST(PageTeardown, QuiesceTwiceDoesTheWorkOnce) {
    lvtest::PageHarness h;
    auto& page = h.start();
    // The second call must hand back the same drain object, and draining it twice must give equal
    // results, so a repeated quiesce adds no work.
    auto first = page._quiesceAndCapture();
    auto again = page._quiesceAndCapture();
    EXPECT_EQ(first, again);
    auto drained = first->drain();
    EXPECT_TRUE(again->drain() == drained);
    // Detach and dispose arrive after the quiesce; the counts below show neither event repeats a
    // teardown call.
    page.didChangeAppLifecycleState(AppLifecycleState::detached);
    page.dispose();
    // Each listed call must appear exactly once; streaming the name shows which one broke.
    for (const char* once : {"ota.close", "robot.link.dispose", "host.unregisterFileOpenCallback", "window.removeListener",
                             "host.removeLifecycleObserver", "processor.quiesce", "detector.stop"})
        EXPECT_EQ(h.log->count(once), 1) << once;
    EXPECT_TRUE(page.lifecycle._isQuiesced);
    EXPECT_FALSE(page.lifecycle._windowListenerRegistered);
    // The process-wide statics must no longer point at this page or keep its camera repaint hook.
    EXPECT_EQ(DesignBrainPageStatics::instance().activeDesignPage, nullptr);
    EXPECT_FALSE(DesignBrainPageStatics::instance().cameraRepaintHook);
    EXPECT_FALSE(page.robotLink.isRobotLinkOpen);
}

TEST(PageTeardown, AFailingStepIsRecordedAndTheNextStepStillRuns) {
    // With the OTA close set to fail, the next logged call sits exactly one index later, so the
    // failure skipped nothing.
    lvtest::PageHarness h({.failOtaClose = true});
    auto& page = h.start();
    auto drain = page._quiesceAndCapture();
    EXPECT_EQ(h.log->indexOf("ota.close") + 1, h.log->indexOf("host.unregisterFileOpenCallback"));
    ASSERT_EQ(drain->preBuildFailures().size(), 1u);
    // The failure is filed before build under the stage name "robot_ota_client", not under the
    // call name.
    EXPECT_EQ(drain->preBuildFailures()[0].stage, "robot_ota_client");
}

TEST(PageTeardown, AfterQuiesceNothingAsynchronousReachesThePage) {
    lvtest::PageHarness h;
    auto& page = h.start();
    int rebuilds = 0, delayed = 0, framed = 0, tracked = 0;
    QObject::connect(&page, &DesignBrainPageState::changed, [&] { ++rebuilds; });
    // An epoch taken while the page is live stays current only until the quiesce.
    const auto epoch = page._captureContinuationEpoch();
    ASSERT_TRUE(page._isContinuationCurrent(epoch));
    UiPromise<void> work;
    // This tracked future and the first post-frame callback are set up before teardown; the later
    // ones are requested after it.
    page._trackResourceFuture("brain_load", work.future().then([&] { ++tracked; }));
    page._schedulePostFrame([&] { ++framed; });

    page._quiesceAndCapture();
    page.setState();
    page._scheduleDelayed(10, [&] { ++delayed; });
    page._schedulePostFrame([&] { ++framed; });
    // Pumping frames and advancing the fake clock 100 ms past the 10 ms delay gives every
    // scheduled callback its chance to run.
    h.frames.pump();
    h.clock.advance(100);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(delayed, 0);
    EXPECT_EQ(framed, 0);
    EXPECT_FALSE(page._isContinuationCurrent(epoch));
    // After quiesce no fresh epoch can be captured at all.
    EXPECT_FALSE(page._captureContinuationEpoch());
    EXPECT_EQ(h.robotTicks(), 1) << "the ticker stopped with the simulation controller";
    // Tracking only watches the future: resolving it still runs its own continuation once.
    work.setValue();
    EXPECT_EQ(tracked, 1) << "the work itself finishes; only the page is left alone";
}

// A tracked failure is logged with its label and exception class, worded by whether it settled
// before or after the quiesce. A future first tracked after the quiesce is not logged at all, even
// if it has already failed.
TEST(PageTeardown, TrackedFailuresAreLoggedWithTheirLabelBeforeAndAfterTeardown) {
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    auto& page = h.start();
    UiPromise<void> before, after;
    page._trackResourceFuture("brain_save", before.future());
    page._trackResourceFuture("annotation_save", after.future());
    before.setError(std::make_exception_ptr(std::runtime_error("disk full")));
    page._quiesceAndCapture();
    after.setError(std::make_exception_ptr(std::logic_error("late")));
    page._trackResourceFuture("brain_load", failedFuture(std::make_exception_ptr(std::runtime_error("never seen"))));
    EXPECT_TRUE(log.contains("DesignBrain tracked future failed before teardown: brain_save std::runtime_error"));
    EXPECT_TRUE(log.contains("disk full"));
    EXPECT_TRUE(log.contains("DesignBrain tracked future failed after teardown: annotation_save std::logic_error"));
    EXPECT_FALSE(log.contains("brain_load"));
}

TEST(PageTeardown, CapturesTheDrainOperationsInOrder) {
    lvtest::PageHarness h;
    auto& page = h.start();
    // Only slots 2 and 5 are filled, so only "audio_source_2" and "audio_source_5" appear among
    // the labels.
    page.sounds.sources[2] = std::make_shared<AudioSource>(AudioSource{"axon"});
    page.sounds.sources[5] = std::make_shared<AudioSource>(AudioSource{"pop"});
    page.sounds._ownedSoundHandles.insert(41);
    page.sounds._ownedSoundHandles.insert(42);
    // Handle 42 is both owned and the erase handle, yet only three handle labels appear and
    // "audio.stop 42" is logged once: duplicates collapse.
    page.sounds.eraseHandle = 42;
    page.sounds.buttonPopHandle = 43;
    auto drain = page._quiesceAndCapture();
    const std::vector<QString> expected{
        "firmware_probe_subscription", "protocol_version_subscription", "gamepad_subscription",
        "image_detector_subscription", "frame_work",     "admitted_work",    "processor_memory",
        "engine_inputs",               "capture_service", "robot_session",    "live_tuning_flag",
        "audio_handle_0",              "audio_handle_1",  "audio_handle_2",   "audio_source_2",
        "audio_source_5",              "restore_window_size"};
    // The labels follow a fixed order: subscriptions, work and memory, engine and capture, robot,
    // the tuning flag, sound handles, sound sources, and the window size last.
    EXPECT_EQ(drain->labels(), expected);
    // Capturing alone clears the sound fields and the audio service, before anything is drained.
    for (const auto& source : page.sounds.sources) EXPECT_FALSE(source);
    EXPECT_FALSE(page.sounds.eraseHandle);
    EXPECT_FALSE(page.services._audioService);
    // The robot answers while its subscription is paused, so nothing reaches the capture service.
    h.robotLink()->connectAndGreet();  // the robot answers after teardown began
    EXPECT_TRUE(h.capture->protocolVersions.empty()) << "the paused subscription passes nothing on";

    // Changed after capture, yet the restore below still logs 870x600, so this later write does
    // not reach the restored size.
    page.geometry.frameWidth = 1000;
    // Settling the processor's quiesce before draining lets the memory clear run as part of this
    // drain.
    h.processor->quiesced.setValue();
    drain->drain();
    for (const char* call : {"audio.stop 41", "audio.stop 42", "audio.stop 43", "audio.dispose axon", "audio.dispose pop",
                             "capture.stop endedClean=0", "processor.clearMemory", "host.setWindowSize 870x600",
                             "robot.link.dispose"})
        EXPECT_EQ(h.log->count(call), 1) << call;
}

TEST(PageTeardown, WithoutAnAudioServiceNoSoundIsStoppedButTheFieldsAreCleared) {
    // With no audio service no "audio_" label is captured, yet the sound fields below are still
    // cleared.
    lvtest::PageHarness h({.withAudio = false});
    auto& page = h.start();
    page.sounds.sources[0] = std::make_shared<AudioSource>();
    page.sounds.neuronOnTouchHandle = 9;
    auto labels = page._quiesceAndCapture()->labels();
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](const QString& l) { return l.startsWith("audio_"); }), 0);
    EXPECT_FALSE(page.sounds.sources[0]);
    EXPECT_FALSE(page.sounds.neuronOnTouchHandle);
}

// Draining alone does not free the engine blocks while frame work is in flight; they go only once
// the processor's quiesce settles. The log must show suppress, bounded stop, colour detector
// reset, detach, then free, in that order.
TEST(PageTeardown, EngineMemoryIsFreedOnlyAfterTheRunRetiredAndTheColourDetectorLetGo) {
    lvtest::EngineBufferCount live;
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    auto& page = h.start();
    EXPECT_EQ(live(), lvtest::EngineBufferCount::kBlocks);
    auto drain = page._quiesceAndCapture();
    drain->drain();
    EXPECT_EQ(live(), lvtest::EngineBufferCount::kBlocks)
        << "the frame work in flight holds the release back";
    h.processor->quiesced.setValue();
    EXPECT_EQ(live(), 0);
    const int suppressed = h.log->indexOf("nativec.suppressSimulationCallbacks");
    const int stopped = h.log->indexOf("nativec.stopThreadProcessBounded");
    const int nulls = h.log->indexOf("colour.initialize(null)");
    const int detached = h.log->indexOf("nativec.detachBuffers");
    const int freed = h.log->indexOf("engine.free");
    EXPECT_TRUE(suppressed >= 0 && suppressed < stopped && stopped < nulls && nulls < detached && detached < freed)
        << h.log->calls.join(", ").toStdString();
    EXPECT_EQ(h.log->count("nativec.closeSimulationCallbackWhenDrained"), 1);
    EXPECT_TRUE(failedStages(*drain).empty());
#ifndef Q_OS_MACOS
    // Off macOS, no line from the macOS quit path may reach the log.
    EXPECT_FALSE(log.contains("macos_quit_native_retirement")) << "the macOS quit's lines stay off this platform's log";
#endif
}

// If the native run misses its stop deadline, the drain still settles with a value. It records
// "retire_simulation" then "engine_inputs" as failed stages, keeps the engine blocks alive and
// logs the deadline.
TEST(PageTeardown, ARunThatWillNotStopKeepsTheMemoryAndTheDrainStillCompletes) {
    lvtest::EngineBufferCount live;
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    auto& page = h.start();
    *h.nativeStopsInTime = false;
    // The processor is already quiesced, so only the native stop is left to hold the memory back.
    h.processor->quiesced.setValue();
    auto drain = page._quiesceAndCapture();
    auto done = drain->drain();
    EXPECT_TRUE(done.hasValue());
    EXPECT_EQ(failedStages(*drain), (std::vector<QString>{"retire_simulation", "engine_inputs"}));
    EXPECT_EQ(live(), lvtest::EngineBufferCount::kBlocks);
#ifdef Q_OS_MACOS
    EXPECT_TRUE(log.contains("macos_quit_native_retirement_enter"));
#else
    EXPECT_FALSE(log.contains("macos_quit_native_retirement_enter")) << "a macOS line, written on macOS only";
#endif
    // The return line is never written because the run did not retire.
    EXPECT_FALSE(log.contains("macos_quit_native_retirement_return"));
    EXPECT_TRUE(log.contains("native run did not retire before shutdown deadline"));
    // The run stops after all; the quit request frees what was kept.
    *h.nativeStopsInTime = true;
    // Once the run can stop, the app-exit request frees the blocks kept at teardown.
    page.didRequestAppExit();
    EXPECT_EQ(live(), 0);
}

TEST(PageTeardown, AnAdmissionThatFailedBeforeTeardownIsLoggedByTheDrain) {
    lvtest::LogCapture log;
    // Without a thumbnail the admission fails before teardown, and it is the drain that logs that
    // failure with its stage and error class.
    lvtest::PageHarness h({.withThumbnail = false});
    auto& page = h.start();
    h.processor->quiesced.setValue();
    page._quiesceAndCapture()->drain();
    EXPECT_TRUE(log.contains("Shutdown cleanup failed stage=thumbnail_callback_future error_class=std::runtime_error"));
}
