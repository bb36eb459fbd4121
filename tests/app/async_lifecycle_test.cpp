/*
 * Tests of DesignBrainAsyncLifecycle: work is admitted as a future with a live callback, its
 * failures are recorded by kind, and quiesce switches later results to the retired callbacks and
 * produces one drain describing failed and unsettled work. A FakeClock and a ManualFrameScheduler
 * stand in for time and frames, so delayed and post-frame steps run only when a test advances the
 * clock or pumps frames. Every result is delivered synchronously by setValue or setError, so each
 * check can follow directly without waiting.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "app/state/captured_shutdown_drain.h"
#include "app/state/designbrain_async_lifecycle.h"
#include "tests/support/fake_clock.h"

using namespace lv;

namespace {

// A fresh lifecycle per test, built on its own clock and frame scheduler; clock and frames are
// declared before guard so they are constructed first and already exist when guard's initializer
// uses them.
struct Guard {
    lvtest::FakeClock clock;
    ManualFrameScheduler frames;
    std::shared_ptr<DesignBrainAsyncLifecycle> guard = std::make_shared<DesignBrainAsyncLifecycle>(clock, frames);
};

// The default text is enough where only the error class matters; the drain test passes its own
// text to mark the thumbnail failure.
std::exception_ptr boom(const char* text = "boom") { return std::make_exception_ptr(std::runtime_error(text)); }

// Reduces failures to their kinds so the cases can compare a whole ordered list with one equality.
std::vector<DesignBrainAsyncFailureKind> kindsOf(const DesignBrainAsyncFailureList& failures) {
    std::vector<DesignBrainAsyncFailureKind> kinds;
    for (const auto& f : failures) kinds.push_back(f.kind);
    return kinds;
}

}  // namespace

// -1 tells apart "continuation never ran" from "ran and saw zero pending"; seeing 0 proves the
// bookkeeping settled before the caller's continuation.
TEST(AsyncGuard, DeliversTheValueAndSettlesItsBookkeepingBeforeTheCallersContinuation) {
    Guard g;
    UiPromise<int> work;
    int delivered = 0;
    int pendingSeenByCaller = -1;
    auto done = g.guard->admit<int>(work.future(), [&](const int& v) { delivered = v; }, "package_info_callback");
    done.onSettled([&] { pendingSeenByCaller = g.guard->pendingAdmissionCount(); });
    EXPECT_EQ(g.guard->pendingAdmissionCount(), 1);
    EXPECT_EQ(g.guard->retireableCount(), 1);
    // Delivery happens inside setValue, so the value and counts can be checked at once.
    work.setValue(42);
    EXPECT_EQ(delivered, 42);
    EXPECT_EQ(pendingSeenByCaller, 0);
    EXPECT_EQ(g.guard->retireableCount(), 0);
    EXPECT_EQ(g.guard->failedAdmissionCount(), 0);
}

TEST(AsyncGuard, RecordsEachKindOfFailureAndNeverFailsTheCaller) {
    using K = DesignBrainAsyncFailureKind;
    // Each row gives how the work ends and how the callback and handler behave, then the failure
    // kinds the drain must hold; an empty list means no admission is recorded at all.
    struct Case {
        const char* name;
        bool fail, callbackThrows, withHandler, handlerThrows, ignored;
        std::vector<K> kinds;
        bool handlerCalled;
    };
    const Case cases[] = {
        {"value callback throws", false, true, false, false, false, {K::delivery}, false},
        {"work fails, no handler", true, false, false, false, false, {K::originalFuture}, false},
        {"work fails, handler runs", true, false, true, false, false, {K::originalFuture}, true},
        {"work fails, handler throws", true, false, true, true, false, {K::originalFuture, K::errorHandler}, true},
        {"ignored error", true, false, true, false, true, {}, false},
    };
    for (const auto& c : cases) {
        // A new lifecycle per case keeps one case's recorded failures out of the next case's
        // drain.
        Guard g;
        UiPromise<int> work;
        bool handlerCalled = false;
        DesignBrainAdmitOptions<int> options;
        if (c.withHandler)
            options.onError = [&](std::exception_ptr, const QString&) {
                handlerCalled = true;
                if (c.handlerThrows) throw std::logic_error("handler broke");
            };
        // In the "ignored error" row the handler is set but expected not to run, so an ignored
        // error skips both the handler and the failure record.
        if (c.ignored) options.ignoreError = [](std::exception_ptr) { return true; };
        auto done = g.guard->admit<int>(
            work.future(),
            [&](const int&) {
                if (c.callbackThrows) throw std::runtime_error("callback broke");
            },
            "label", options);
        c.fail ? work.setError(boom()) : work.setValue(1);
        // Whatever fails, the caller's future still settles with a value.
        EXPECT_TRUE(done.hasValue()) << c.name;
        EXPECT_EQ(handlerCalled, c.handlerCalled) << c.name;
        auto drain = g.guard->quiesce();
        // The work has settled, so only an admission with recorded failures is listed in the
        // drain.
        ASSERT_EQ(drain->admissions.size(), c.kinds.empty() ? 0u : 1u) << c.name;
        if (!c.kinds.empty()) {
            EXPECT_EQ(kindsOf(drain->admissions[0]->future.value()), c.kinds) << c.name;
        }
    }
    EXPECT_EQ(toString(DesignBrainAsyncFailureKind::originalFuture), "_DesignBrainAsyncFailureKind.originalFuture");
}

TEST(AsyncGuard, AfterQuiesceOnlyTheRetiredVariantsRun) {
    Guard g;
    UiPromise<int> early;
    UiPromise<void> retiredWork;
    QStringList calls;
    DesignBrainAdmitOptions<int> options;
    options.retiredCallback = [&](const int&) { calls << "retiredCallback"; };
    // Both retired variants are set; only the future-returning one is expected to run.
    options.retiredFutureCallback = [&](const int& v) {
        calls << QStringLiteral("retiredFutureCallback %1").arg(v);
        return retiredWork.future();
    };
    auto earlyDone = g.guard->admit<int>(early.future(), [&](const int&) { calls << "live"; }, "early", options);
    g.guard->quiesce();
    early.setValue(5);
    EXPECT_EQ(calls, QStringList{"retiredFutureCallback 5"});
    // The admission stays unfinished until the future returned by retiredFutureCallback settles.
    EXPECT_FALSE(earlyDone.isFinished()) << "the retired future callback is awaited";
    retiredWork.setValue();
    EXPECT_TRUE(earlyDone.isFinished());

    // Admitted after quiesce: straight to the retired variants, value and error alike.
    calls.clear();
    // Admitted after quiesce, a ready value goes to retiredCallback and a failure goes to
    // retiredOnError, never to the live callback or onError.
    DesignBrainAdmitOptions<int> late;
    late.retiredCallback = [&](const int& v) { calls << QStringLiteral("retired %1").arg(v); };
    late.onError = [&](std::exception_ptr, const QString&) { calls << "onError"; };
    late.retiredOnError = [&](std::exception_ptr, const QString&) { calls << "retiredOnError"; };
    g.guard->admit<int>(readyFuture(7), [&](const int&) { calls << "live"; }, "late", late);
    g.guard->admit<int>(failedFuture<int>(boom()), [&](const int&) { calls << "live"; }, "late", late);
    EXPECT_EQ(calls, (QStringList{"retired 7", "retiredOnError"}));
    EXPECT_EQ(g.guard->failedAdmissionCount(), 0) << "failures after quiesce are not kept";
}

TEST(AsyncGuard, QuiesceCancelsDelayedStepsAndEmptiesPostFrameSteps) {
    Guard g;
    int delayed = 0, framed = 0;
    // A 1000 ms delay, half elapsed before quiesce, shows quiesce cancels a timer still running.
    g.guard->scheduleDelayed(1000, [&] { ++delayed; });
    g.guard->schedulePostFrame([&] { ++framed; });
    g.clock.advance(500);
    EXPECT_EQ(g.guard->ownedTimerCount(), 1);
    auto first = g.guard->quiesce();
    EXPECT_EQ(g.clock.activeTimers(), 0);
    g.clock.advance(1000);
    // The frame callback still fires once when pumped, but the step inside it does not run.
    EXPECT_EQ(g.frames.pump(), 1) << "a frame callback cannot be withdrawn";
    EXPECT_EQ(delayed, 0);
    EXPECT_EQ(framed, 0);
    // A second quiesce returns the same drain object.
    EXPECT_EQ(g.guard->quiesce(), first);

    // Registered after quiesce: nothing at all.
    g.guard->scheduleDelayed(10, [&] { ++delayed; });
    g.guard->schedulePostFrame([&] { ++framed; });
    EXPECT_EQ(g.clock.activeTimers(), 0);
    EXPECT_EQ(g.frames.pending(), 0);
}

// The delayed step fires only when the clock reaches exactly 1000 ms; the later advance and second
// pump show neither step repeats, and the owned counts return to zero.
TEST(AsyncGuard, DelayedAndPostFrameStepsRunOnceWhileActive) {
    Guard g;
    int delayed = 0, framed = 0;
    g.guard->scheduleDelayed(1000, [&] { ++delayed; });
    g.guard->schedulePostFrame([&] { ++framed; });
    g.clock.advance(999);
    EXPECT_EQ(delayed, 0);
    g.clock.advance(1);
    g.frames.pump();
    g.clock.advance(5000);
    g.frames.pump();
    EXPECT_EQ(delayed, 1);
    EXPECT_EQ(framed, 1);
    EXPECT_EQ(g.guard->ownedTimerCount(), 0);
    EXPECT_EQ(g.guard->ownerCallbackCount(), 0);
}

TEST(AsyncGuard, TheDrainListsFailedThenPendingWorkAndItsBarrierWaitsForAll) {
    Guard g;
    UiPromise<void> tracked, pending;
    g.guard->admit<void>(failedFuture(boom()), [](const std::monostate&) {}, "failed_first");
    g.guard->track(tracked.future(), "tracked", {}, {});
    g.guard->admit<void>(pending.future(), [](const std::monostate&) {}, "still_pending");
    // The drain lists admissions in order: the failed one, then tracked work, then the admission
    // still pending.
    auto drain = g.guard->quiesce();
    ASSERT_EQ(drain->admissions.size(), 3u);
    EXPECT_EQ(drain->admissions[0]->label, "failed_first");
    EXPECT_EQ(drain->admissions[1]->label, "tracked");
    EXPECT_EQ(drain->admissions[2]->label, "still_pending");
    EXPECT_EQ(drain->futures.size(), 1u);
    // The barrier waits for both unsettled futures and finishes with a value although tracked work
    // failed.
    auto barrier = drain->barrier();
    tracked.setError(boom());
    EXPECT_FALSE(barrier.isFinished());
    pending.setValue();
    EXPECT_TRUE(barrier.hasValue()) << "failures are reported by the admissions, not by the barrier";
}

TEST(AsyncGuard, TrackAfterQuiesceNeitherObservesNorLogs) {
    Guard g;
    g.guard->quiesce();
    int logged = 0;
    UiPromise<void> work;
    // Both handlers would count into logged; after quiesce neither runs and nothing is tracked or
    // pending.
    g.guard->track(work.future(), "late", [&](auto, auto&) { ++logged; }, [&](auto, auto&) { ++logged; });
    work.setError(boom());
    EXPECT_EQ(logged, 0);
    EXPECT_EQ(g.guard->trackedFutureCount(), 0);
    EXPECT_EQ(g.guard->pendingAdmissionCount(), 0);
}

TEST(AsyncGuard, CapturedFailuresAreRaisedAgainUnderTheirLabelsByTheDrain) {
    Guard g;
    DesignBrainAdmitOptions<int> options;
    options.onError = [](std::exception_ptr, const QString&) { throw std::logic_error("handler broke"); };
    g.guard->admit<int>(failedFuture<int>(boom("asset missing")), [](const int&) {}, "thumbnail_callback", options);
    g.guard->admit<int>(readyFuture(1), [](const int&) { throw std::runtime_error("bad bytes"); }, "audio_play_callback");
    // The builder's own failure callback does nothing, so only the drain's failures list is
    // checked.
    CapturedShutdownDrainBuilder builder([](const WindowsShutdownFailure&) {});
    g.guard->quiesce()->captureFailures(builder);
    auto drain = builder.build();
    // Each admission contributes three stages, its label and that label with _future and
    // _error_handler appended, kept in admission order.
    EXPECT_EQ(drain->labels(), (std::vector<QString>{"thumbnail_callback", "thumbnail_callback_future",
                                                      "thumbnail_callback_error_handler", "audio_play_callback",
                                                      "audio_play_callback_future",
                                                      "audio_play_callback_error_handler"}));
    drain->drain();
    std::vector<QString> failed;
    for (const auto& f : drain->failures()) failed.push_back(f.stage + " " + f.errorClass());
    // Thumbnail's work failed and its handler then threw; audio's work succeeded but its value
    // callback threw, which is reported under the plain label.
    EXPECT_EQ(failed, (std::vector<QString>{"thumbnail_callback_future std::runtime_error",
                                            "thumbnail_callback_error_handler std::logic_error",
                                            "audio_play_callback std::runtime_error"}));
}
