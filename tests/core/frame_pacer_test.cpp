#include <gtest/gtest.h>

#include <vector>

#include "core/foundation/frame_pacer.h"
#include "tests/support/fake_clock.h"

// The pacer on the hand-driven clock: a 16 ms ticker whose ticks take 1 ms,
// and frames of a given cost asked for at given moments of a period.

using namespace lv;

namespace {

constexpr int kPeriod = 16;

struct Rig {
    lvtest::FakeClock clock;
    FramePacer pacer{clock};
    std::vector<std::int64_t> drawnAt;
    const int owner = 0;
    bool ticking = true;

    void tick() {
        pacer.tickStarted(kPeriod);
        clock.advance(1);
        pacer.tickFinished();
    }
    // To `ms` after the start of the current period, ticking on the way.
    void runTo(std::int64_t ms) {
        while (clock.nowMs() < ms) {
            if (ticking && clock.nowMs() % kPeriod == 0) {
                tick();
                continue;
            }
            clock.advance(1);
        }
    }
    void ask(const void* who = nullptr) {
        pacer.requestFrame(who ? who : &owner, [this] { drawnAt.push_back(clock.nowMs()); });
    }
};

}  // namespace

TEST(FramePacer, AFrameIsDrawnAtOnceWhenItEndsBeforeTheNextTickAndElseJustAfterATick) {
    struct Case {
        const char* name;
        bool ticking;
        double cost;
        std::int64_t askedAt;  // within the first period, which starts at 0
        std::int64_t drawnAt;
    };
    const Case cases[] = {
        {"no ticker: at once, whatever it costs", false, 40, 13, 13},
        {"a cheap frame early in the period", true, 4, 3, 3},
        {"ends exactly at the margin before the tick", true, 4, 10, 10},
        {"one millisecond too long: after the tick", true, 4, 11, 17},
        {"late in the period", true, 8, 14, 17},
        {"as long as the room after a tick", true, 13, 2, 17},
        {"too quick to read on the clock: at once, even just before the tick", true, 0, 15, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.ticking = c.ticking;
        rig.pacer.frameDrawn(c.cost);
        if (c.ticking) rig.tick();
        rig.runTo(c.askedAt);
        rig.ask();
        rig.runTo(40);
        EXPECT_EQ(rig.drawnAt, std::vector<std::int64_t>{c.drawnAt});
    }
}

TEST(FramePacer, AFrameTooSlowForAnyGapIsDroppedForAFewSlotsThenDrawnAndMeasuredAgain) {
    Rig rig;
    rig.tick();
    rig.pacer.frameDrawn(20);
    rig.runTo(5);
    rig.ask();
    // Just after the tick that ends the longest run of dropped slots.
    const std::int64_t lastDrop = FramePacer::kMaxDroppedInRow * kPeriod + 1;
    rig.runTo(lastDrop);
    EXPECT_TRUE(rig.drawnAt.empty()) << "no tick is held back by a frame that cannot fit";
    EXPECT_EQ(rig.pacer.droppedFrames(), FramePacer::kMaxDroppedInRow);
    EXPECT_EQ(rig.pacer.waitingFrames(), 1) << "dropped slots keep the request";

    rig.runTo(lastDrop + kPeriod);
    EXPECT_EQ(rig.drawnAt, std::vector<std::int64_t>{lastDrop + kPeriod}) << "the view stays alive";
    EXPECT_EQ(rig.pacer.droppedFrames(), FramePacer::kMaxDroppedInRow);

    // That frame turned out cheap (the costly one followed an edit): frames flow again.
    rig.pacer.frameDrawn(3);
    rig.runTo(lastDrop + kPeriod + 4);
    rig.ask();
    EXPECT_EQ(rig.drawnAt.back(), lastDrop + kPeriod + 4);
}

TEST(FramePacer, RequestsCoalescePerOwnerAndAWithdrawnOneIsNeverDrawn) {
    Rig rig;
    const int other = 0, third = 0;
    rig.pacer.frameDrawn(6);
    rig.tick();
    rig.runTo(12);
    rig.ask();
    rig.ask();
    rig.ask(&other);
    rig.ask(&third);
    EXPECT_EQ(rig.pacer.waitingFrames(), 3);
    rig.pacer.withdraw(&third);  // it painted anyway
    rig.runTo(20);
    EXPECT_EQ(rig.drawnAt, (std::vector<std::int64_t>{17, 17}));
    EXPECT_EQ(rig.pacer.waitingFrames(), 0);
}

TEST(FramePacer, ATickerThatStoppedHoldsNothingBack) {
    {
        SCOPED_TRACE("stopped, and says so: the waiting frame is drawn then");
        Rig rig;
        rig.pacer.frameDrawn(6);
        rig.tick();
        rig.runTo(12);
        rig.ask();
        rig.pacer.ticksStopped();
        EXPECT_EQ(rig.drawnAt, std::vector<std::int64_t>{12});
        rig.ask();
        EXPECT_EQ(rig.drawnAt.size(), 2u);
    }
    {
        SCOPED_TRACE("silent for two periods: no tick is coming to wait for");
        Rig rig;
        rig.pacer.frameDrawn(6);
        rig.tick();
        rig.clock.advance(2 * kPeriod);
        EXPECT_FALSE(rig.pacer.isTicking());
        rig.ask();
        EXPECT_EQ(rig.drawnAt, std::vector<std::int64_t>{2 * kPeriod + 1});
    }
    {
        SCOPED_TRACE("a tick overdue by less than a period is still waited for");
        Rig rig;
        rig.pacer.frameDrawn(1);
        rig.tick();
        rig.clock.advance(kPeriod + 3);
        EXPECT_TRUE(rig.pacer.isTicking());
        rig.ask();
        EXPECT_TRUE(rig.drawnAt.empty());
    }
}
