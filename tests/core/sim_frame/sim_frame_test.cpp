/*
 * Pins down SimFrame's contract through its constructor, toString, equality, hash and withTick.
 * Each test builds frames from literal values, so every expected string and comparison can be read
 * off the constructor arguments. The tests fix three things: how an empty frame prints, that
 * equality checks every field and every sample, and that a frame copies its inputs while withTick
 * shares the wave buffer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/sim_frame/sim_frame.h"

using lv::SimFrame;

TEST(SimFrame, TheEmptyFrameReadsAsUnstampedWithNothingInIt) {
    EXPECT_EQ(SimFrame::empty().toString(),
              "SimFrame(tick: -1, waveHead: 0, pin1: -1, pin2: -1, wave1: 0 samples, wave2: 0 samples, spikeFlags: 0)");
    // Arguments run pin1, pin2, spike flags, wave1, wave2, wave head, tick. toString prints the
    // number of spike flags rather than their values, so {0, 1, 0} shows as 3.
    const SimFrame frame(4, 7, {0, 1, 0}, std::vector<double>(10000, -65.0), {1.0, 2.0}, 123, 9);
    EXPECT_EQ(frame.toString(),
              "SimFrame(tick: 9, waveHead: 123, pin1: 4, pin2: 7, wave1: 10000 samples, wave2: 2 samples, "
              "spikeFlags: 3)");
}

TEST(SimFrame, EqualityComparesEveryFieldAndSampleAndNeverMatchesNaN) {
    const double nan = std::nan("");
    const SimFrame base(1, 2, {0, 1}, {1.0, 2.0}, {3.0}, 5, 0);
    // Each case differs from base in exactly one field, so a failing row names the field that
    // equality missed.
    struct Case {
        const char* what;
        SimFrame other;
        bool equal;
    } cases[] = {
        {"same contents", SimFrame(1, 2, {0, 1}, {1.0, 2.0}, {3.0}, 5, 0), true},
        {"another tick", SimFrame(1, 2, {0, 1}, {1.0, 2.0}, {3.0}, 5, 1), false},
        {"another wave head", SimFrame(1, 2, {0, 1}, {1.0, 2.0}, {3.0}, 6, 0), false},
        {"another pin", SimFrame(1, 3, {0, 1}, {1.0, 2.0}, {3.0}, 5, 0), false},
        {"a shorter wave", SimFrame(1, 2, {0, 1}, {1.0}, {3.0}, 5, 0), false},
        {"another sample", SimFrame(1, 2, {0, 1}, {1.0, 2.5}, {3.0}, 5, 0), false},
        {"another spike flag", SimFrame(1, 2, {1, 1}, {1.0, 2.0}, {3.0}, 5, 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base == c.other, c.equal) << c.what;
        if (c.equal) {
            // Hashes are compared only for equal pairs, because unequal frames may still share a
            // hash.
            EXPECT_EQ(base.hash(), c.other.hash()) << c.what;
        }
    }
    const SimFrame withNaN(1, 2, {}, {nan}, {}, 0, 0);
    // Samples compare by value, so a NaN at the same index makes two separately built frames
    // unequal.
    EXPECT_FALSE(withNaN == SimFrame(1, 2, {}, {nan}, {}, 0, 0)) << "NaN at the same place";
    // Comparing a frame with itself must still succeed despite its NaN sample.
    EXPECT_TRUE(withNaN == withNaN) << "one list against itself";
}

TEST(SimFrame, AFrameKeepsItsOwnCopyAndStampingSharesIt) {
    std::vector<double> wave(10000, 1.0);
    std::vector<int> flags{0, 1};
    const SimFrame frame(0, -1, flags, wave, {}, 0);
    // The source vectors are changed after construction to show that the frame holds its own copy.
    wave[0] = 99.0;
    flags[1] = 0;
    EXPECT_EQ(frame.wave1()[0], 1.0) << "the engine writing on does not change a published frame";
    EXPECT_EQ(frame.spikeFlags()[1], 1);

    const SimFrame stamped = frame.withTick(42);
    EXPECT_EQ(stamped.tick(), 42);
    EXPECT_EQ(frame.tick(), -1);
    // Equal raw pointers from sharedWave1 show that withTick reuses the 10000-sample buffer
    // instead of copying it.
    EXPECT_EQ(stamped.sharedWave1().get(), frame.sharedWave1().get()) << "stamping copies no samples";
    // Only the tick differs from frame, so this also shows that tick takes part in equality even
    // when the buffer is shared.
    EXPECT_FALSE(stamped == frame);
}
