/*
 * Drives StartupTrace with a fake clock to fix how phases are labelled and how toContext behaves
 * around seal. Each label reads "name +Nms", where N is counted from the first recorded phase, not
 * from the clock's origin. Before seal, toContext is rebuilt on every call. After seal it stays
 * frozen, while phase keeps appending.
 */
#include <gtest/gtest.h>

#include "core/foundation/startup_trace.h"
#include "tests/support/fake_clock.h"

using namespace lv;

TEST(StartupTrace, PhasesAreStampedFromTheFirstOne) {
    lvtest::FakeClock clock;
    clock.advance(5000);  // the clock's origin must not leak into the stamps
    StartupTrace trace(clock);
    trace.phase("main_enter");
    clock.advance(12);
    trace.phase("binding_ready");
    clock.advance(3);
    trace.phase("file_open_handler");

    ASSERT_EQ(trace.phases().size(), 3u);
    EXPECT_EQ(trace.phases()[0].label(), "main_enter +0ms");
    EXPECT_EQ(trace.phases()[1].label(), "binding_ready +12ms");
    // toString gives the same text as label; 12 + 3 = 15 ms since main_enter.
    EXPECT_EQ(trace.phases()[2].toString(), "file_open_handler +15ms");
}

TEST(StartupTrace, ContextBeforeSealIsFreshAndSealFreezesIt) {
    lvtest::FakeClock clock;
    StartupTrace trace(clock);
    trace.phase("main_enter");
    clock.advance(7);
    trace.phase("run_app");

    const auto early = trace.toContext();
    EXPECT_EQ(early["phase_count"], 2);
    trace.phase("nativec_ctor_start");
    EXPECT_EQ(trace.toContext()["phase_count"], 3) << "an unsealed context is rebuilt each time";

    clock.advance(10);
    trace.phase("first_frame");
    trace.seal();
    const auto sealed = trace.toContext();
    // total_ms is the last phase's offset when seal ran: 7 + 10 = 17.
    EXPECT_EQ(sealed.dump(),
              R"({"phases":["main_enter +0ms","run_app +7ms","nativec_ctor_start +7ms","first_frame +17ms"],)"
              R"("phase_count":4,"total_ms":17})");

    clock.advance(100);
    trace.phase("late");
    trace.seal();  // idempotent
    // The late phase is still appended after seal, making five phases.
    EXPECT_EQ(trace.phases().size(), 5u);
    // The context still equals the sealed snapshot, so the late phase does not appear in it.
    EXPECT_EQ(trace.toContext(), sealed);
}
