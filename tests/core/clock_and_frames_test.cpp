#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "core/foundation/frame_scheduler.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait_for.h"

using namespace lv;

TEST(FakeClock, FiresDueTimersInOrderAndHonoursCancellation) {
    lvtest::FakeClock clock;
    std::vector<std::string> fired;
    auto a = clock.singleShot(30, [&] { fired.push_back("a@" + std::to_string(clock.nowMs())); });
    auto b = clock.singleShot(10, [&] { fired.push_back("b@" + std::to_string(clock.nowMs())); });
    auto c = clock.singleShot(10, [&] { fired.push_back("c"); });
    auto tick = clock.periodic(16, [&] { fired.push_back("t@" + std::to_string(clock.nowMs())); });
    c->cancel();
    clock.advance(35);
    EXPECT_EQ(fired, (std::vector<std::string>{"b@10", "t@16", "a@30", "t@32"}));
    tick.reset();  // destroying the handle stops the timer
    clock.advance(100);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(FakeClock, ATimerMayScheduleAndCancelOthersWhileFiring) {
    lvtest::FakeClock clock;
    std::unique_ptr<TimerHandle> follow;
    int followed = 0;
    auto first = clock.singleShot(5, [&] { follow = clock.singleShot(5, [&] { ++followed; }); });
    clock.advance(9);
    EXPECT_EQ(followed, 0);
    clock.advance(1);
    EXPECT_EQ(followed, 1);
}

TEST(ManualFrameScheduler, CallbacksPostedDuringAFrameWaitForTheNext) {
    ManualFrameScheduler frames;
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        frames.postFrame(again);
    };
    frames.postFrame(again);
    EXPECT_EQ(frames.pump(), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(frames.pending(), 1);
}

TEST(SystemTimers, SingleShotFiresAndCancelledOneDoesNot) {
    bool fired = false, cancelledFired = false;
    auto handle = TimerFactory::system().singleShot(1, [&] { fired = true; });
    auto cancelled = TimerFactory::system().singleShot(1, [&] { cancelledFired = true; });
    cancelled->cancel();
    EXPECT_TRUE(lvtest::waitFor([&] { return fired; }));
    EXPECT_FALSE(cancelledFired);
    EXPECT_FALSE(handle->isActive());
}

#include "core/foundation/assets.h"

TEST(Assets, ResolvesShippedDrawingsAndRefusesEscapes) {
    const auto svg = readAsset("assets/bg/BrainDrawings/BrainFullBlack.svg");
    ASSERT_TRUE(svg.has_value());
    EXPECT_TRUE(svg->startsWith("<svg"));
    EXPECT_FALSE(readAsset("assets/bg/BrainDrawings/Nothing.svg").has_value());
    EXPECT_TRUE(assetPath("../etc/passwd").isEmpty());
    EXPECT_TRUE(assetPath("/etc/passwd").isEmpty());
}
