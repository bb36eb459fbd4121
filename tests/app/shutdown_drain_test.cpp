#include <gtest/gtest.h>

#include "app/state/state_error.h"
#include "app/state/captured_shutdown_drain.h"
#include "tests/support/log_capture.h"

using namespace lv;

TEST(ShutdownDrain, AFailingStepIsRecordedAndTheNextOneRuns) {
    CapturedShutdownDrainBuilder builder;
    QStringList ran;
    EXPECT_FALSE(builder.step("debouncer_tooltip", [&] {
        ran << "tooltip";
        throw std::runtime_error("cancel failed");
    }));
    EXPECT_TRUE(builder.step("debouncer_save", [&] { ran << "save"; }));
    EXPECT_EQ(ran, (QStringList{"tooltip", "save"}));
    ASSERT_EQ(builder.failures().size(), 1u);
    EXPECT_EQ(builder.failures()[0].stage, "debouncer_tooltip");
    EXPECT_EQ(builder.failures()[0].errorClass(), "std::runtime_error");
}

TEST(ShutdownDrain, ABuiltBuilderRefusesEveryFurtherCall) {
    CapturedShutdownDrainBuilder builder;
    builder.build();
    const std::function<void()> calls[] = {
        [&] { builder.capture("late", [] { return readyFuture(); }); },
        [&] { builder.recordFailure("late", nullptr); },
        [&] { builder.build(); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const StateError& error) {
            EXPECT_STREQ(error.what(), "shutdown drain was already built");
        }
    }
}

TEST(ShutdownDrain, StartsEveryOperationOnceCollectsFailuresAndLogsThem) {
    lvtest::LogCapture log;
    CapturedShutdownDrainBuilder builder;
    builder.recordFailure("retire_simulation", std::make_exception_ptr(StateError("native run did not retire")));
    UiPromise<void> slow;
    QStringList started;
    builder.capture("capture_service", [&] {
        started << "capture_service";
        return slow.future();
    });
    builder.capture("robot_session", [&]() -> UiFuture<void> {
        started << "robot_session";
        throw std::runtime_error("dispose threw");
    });
    builder.capture("restore_window_size", [&] {
        started << "restore_window_size";
        return readyFuture();
    });
    auto drain = builder.build();
    const int running = CapturedShutdownDrain::inFlightCount();
    auto first = drain->drain();
    EXPECT_EQ(started, (QStringList{"capture_service", "robot_session", "restore_window_size"}))
        << "operations start without waiting for each other";
    EXPECT_FALSE(first.isFinished());
    EXPECT_EQ(CapturedShutdownDrain::inFlightCount(), running + 1);
    EXPECT_TRUE(drain->drain() == first);
    slow.setError(std::make_exception_ptr(std::runtime_error("journal not closed")));
    EXPECT_TRUE(first.hasValue()) << "the drain never fails";
    EXPECT_EQ(CapturedShutdownDrain::inFlightCount(), running);
    EXPECT_EQ(started.size(), 3) << "operations ran once";

    std::vector<QString> stages;
    for (const auto& f : drain->failures()) stages.push_back(f.stage);
    EXPECT_EQ(stages, (std::vector<QString>{"retire_simulation", "robot_session", "capture_service"}));
    EXPECT_TRUE(log.contains("Shutdown cleanup failed stage=retire_simulation error_class=StateError"));
    EXPECT_TRUE(log.contains("Shutdown cleanup failed stage=capture_service error_class=std::runtime_error"));
    EXPECT_TRUE(log.contains("journal not closed"));
}

TEST(ShutdownDrain, AFailureReporterReplacesTheLogAndItsOwnErrorsAreIgnored) {
    lvtest::LogCapture log;
    QStringList reported;
    CapturedShutdownDrainBuilder builder([&](const WindowsShutdownFailure& f) {
        reported << f.stage;
        throw std::runtime_error("reporter broke");
    });
    builder.recordFailure("wifi_timer", std::make_exception_ptr(std::runtime_error("x")));
    builder.capture("frame_work", [] { return failedFuture(std::make_exception_ptr(std::runtime_error("y"))); });
    auto done = builder.build()->drain();
    EXPECT_TRUE(done.hasValue());
    EXPECT_EQ(reported, (QStringList{"wifi_timer", "frame_work"}));
    EXPECT_FALSE(log.contains("Shutdown cleanup failed"));
}
