#include <gtest/gtest.h>

#include "app/state/designbrain_simulation_seam.h"
#include "app/state/engine_mutations.h"
#include "app/state/sim_frame_publisher.h"
#include "app/state/simulation_controller.h"
#include "app/state/state_error.h"
#include "tests/support/fake_clock.h"

// Run control on the hand-driven clock: the controller's states, its ticker
// and ramp, the seam between the page and the native run, and the frames.

using namespace lv;
using EngineState = SimulationEngineState;

namespace {

struct Rig {
    lvtest::FakeClock clock;
    std::shared_ptr<SimulationController> controller = std::make_shared<SimulationController>(clock, clock);
    int suspendRequests = 0;
    int stops = 0;
    bool parked = false;

    UiFuture<bool> pause(UiFuture<void> rampDown = readyFuture()) {
        return controller->suspendEngine([this] { return parked; }, rampDown, [this] { ++suspendRequests; });
    }
    std::function<void()> stop() {
        return [this] { ++stops; };
    }
    // Playing with run `revision`, then paused and parked.
    void parkRun(int revision = 1) {
        controller->beginEngineRun(revision);
        parked = true;
        auto answer = pause();
        ASSERT_TRUE(answer.isFinished() && answer.value());
    }
};

// Each firing of the ticker by what it ran.
struct TickCounts {
    int robot = 0, refresh = 0, frames = 0;
    bool wanted = true;
    SimulationTickDelegates delegates() {
        return {[this] { ++robot; }, [this] { return wanted; }, [this] { ++refresh; }, [this] { ++frames; }};
    }
};

}  // namespace

TEST(SimulationController, StatesReadAsTheirEnumerationNames) {
    EXPECT_EQ(toString(EngineState::stopped), "SimulationEngineState.stopped");
    EXPECT_EQ(toString(EngineState::suspending), "SimulationEngineState.suspending");
    EXPECT_EQ(toString(EngineState::suspended), "SimulationEngineState.suspended");
    EXPECT_EQ(toString(EngineState::playing), "SimulationEngineState.playing");
}

TEST(SimulationController, SuspendingAnythingButAPlayingRunAnswersFalseAtOnceAndAsksNothing) {
    Rig rig;
    auto fromStopped = rig.pause();
    ASSERT_TRUE(fromStopped.isFinished());
    EXPECT_FALSE(fromStopped.value());
    rig.parkRun();
    auto fromSuspended = rig.pause();
    ASSERT_TRUE(fromSuspended.isFinished());
    EXPECT_FALSE(fromSuspended.value());
    EXPECT_EQ(rig.suspendRequests, 1) << "only the pause of the playing run asked the engine";
}

TEST(SimulationController, AnEngineParkedAtTheFirstPollIsSuspendedOnceTheRampDownEnds) {
    Rig rig;
    rig.controller->beginEngineRun(3);
    rig.parked = true;
    auto ramp = rig.controller->startRampDown([](int) {});
    auto answer = rig.pause(ramp);
    EXPECT_EQ(rig.suspendRequests, 1);
    EXPECT_EQ(rig.controller->state(), EngineState::suspending);
    EXPECT_FALSE(answer.isFinished()) << "parked, but the ramp-down still runs";
    rig.clock.advance(499);
    EXPECT_FALSE(answer.isFinished());
    rig.clock.advance(1);
    ASSERT_TRUE(answer.isFinished());
    EXPECT_TRUE(answer.value());
    EXPECT_EQ(rig.controller->state(), EngineState::suspended);
    EXPECT_EQ(rig.controller->runRevision(), 3);
}

TEST(SimulationController, AnEngineThatNeverParksFailsThePauseAfterTwoSecondsAndStaysSuspending) {
    Rig rig;
    rig.controller->beginEngineRun(1);
    int polls = 0;
    auto answer = rig.controller->suspendEngine([&] { return ++polls, false; }, readyFuture(), [] {});
    rig.clock.advance(2000);
    EXPECT_FALSE(answer.isFinished()) << "the deadline is not yet behind";
    rig.clock.advance(5);
    ASSERT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.value());
    EXPECT_EQ(polls, 402) << "one poll at once, then one every 5 ms past the deadline";
    EXPECT_EQ(rig.controller->state(), EngineState::suspending);

    rig.controller->registerStructuralEdit(rig.stop());
    EXPECT_EQ(rig.stops, 1) << "the caller stops the run that would not park";
    EXPECT_EQ(rig.controller->state(), EngineState::stopped);
    EXPECT_TRUE(rig.controller->structuralEditPending());
}

TEST(SimulationController, AnEditDuringThePollStopsTheRunAndThePauseAnswersFalseAfterTheRamp) {
    Rig rig;
    rig.controller->beginEngineRun(1);
    auto ramp = rig.controller->startRampDown([](int) {});
    auto answer = rig.pause(ramp);
    rig.clock.advance(20);
    rig.controller->registerStructuralEdit(rig.stop());
    EXPECT_EQ(rig.controller->state(), EngineState::stopped) << "at once";
    EXPECT_EQ(rig.stops, 1);
    rig.clock.advance(100);
    EXPECT_FALSE(answer.isFinished()) << "the poll ended, the ramp-down not yet";
    rig.clock.advance(400);
    ASSERT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.value());
    EXPECT_EQ(rig.controller->state(), EngineState::stopped);

    EXPECT_FALSE(rig.controller->resumeSameRun([] { ADD_FAILURE() << "resumed a run the network no longer fits"; }));
}

TEST(SimulationController, ResumeAndStructuralEditsActOnlyInTheirStates) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        bool resumes;
        bool editStops;
    } cases[] = {
        {"stopped", [](Rig&) {}, false, false},
        {"playing", [](Rig& r) { r.controller->beginEngineRun(1); }, false, false},
        {"suspending", [](Rig& r) { r.controller->beginEngineRun(1), r.pause(); }, false, true},
        {"suspended", [](Rig& r) { r.parkRun(); }, true, true},
    };
    for (const auto& c : cases) {
        Rig resume;
        c.arrange(resume);
        int resumed = 0;
        EXPECT_EQ(resume.controller->resumeSameRun([&] { ++resumed; }), c.resumes) << c.what;
        EXPECT_EQ(resumed, c.resumes ? 1 : 0) << c.what;
        if (c.resumes) {
            EXPECT_EQ(resume.controller->state(), EngineState::playing) << c.what;
        }

        Rig edit;
        c.arrange(edit);
        const EngineState before = edit.controller->state();
        edit.controller->registerStructuralEdit(edit.stop());
        EXPECT_EQ(edit.stops, c.editStops ? 1 : 0) << c.what;
        EXPECT_EQ(edit.controller->structuralEditPending(), c.editStops) << c.what;
        EXPECT_EQ(edit.controller->state(), c.editStops ? EngineState::stopped : before) << c.what;
    }
}

TEST(SimulationController, RetiringForAGraphReplacementStopsOnlyARunThatExists) {
    Rig fresh;
    fresh.controller->startTicker(TickCounts().delegates());
    EXPECT_FALSE(fresh.controller->retireForGraphReplacement(fresh.stop()));
    EXPECT_EQ(fresh.stops, 0);
    EXPECT_FALSE(fresh.controller->isTicking()) << "the load starts the ticker again";

    Rig paused;
    paused.controller->setPlaying(true);
    paused.parkRun(4);
    paused.controller->setPlaying(false);
    EXPECT_TRUE(paused.controller->retireForGraphReplacement(paused.stop()));
    EXPECT_EQ(paused.stops, 1) << "the parked run is not stopped";
    EXPECT_EQ(paused.controller->state(), EngineState::stopped);
    EXPECT_EQ(paused.controller->runRevision(), 0);
    EXPECT_FALSE(paused.controller->isPlaying());
}

TEST(SimulationController, ARampDownRunsTenStepsAndANewOneCutsTheOldShort) {
    Rig rig;
    std::vector<int> first, second;
    auto a = rig.controller->startRampDown([&](int step) { first.push_back(step); });
    rig.clock.advance(120);
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    auto b = rig.controller->startRampDown([&](int step) { second.push_back(step); });
    EXPECT_TRUE(a.isFinished()) << "the first completes at once";
    rig.clock.advance(1000);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(b.isFinished());
    EXPECT_FALSE(rig.controller->isRampingDown());

    auto c = rig.controller->startRampDown([](int step) {
        if (step == 3) throw std::runtime_error("the link is down");
    });
    rig.clock.advance(500);
    EXPECT_TRUE(c.isFinished()) << "a failing step does not stop the ramp";
}

TEST(SimulationController, AZeroRevisionIsRefusedAndChangesNothing) {
    Rig rig;
    try {
        rig.controller->beginEngineRun(0);
        FAIL() << "accepted revision 0";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.name(), "revision");
        EXPECT_EQ(error.message(), "must be positive");
    }
    EXPECT_EQ(rig.controller->state(), EngineState::stopped);
    EXPECT_EQ(rig.controller->runRevision(), 0);
}

TEST(SimulationController, DisposeTwiceIsHarmlessAndEveryGuardedOperationThenThrows) {
    Rig rig;
    rig.controller->beginEngineRun(1);
    auto pending = rig.pause();
    rig.controller->dispose();
    rig.controller->dispose();
    ASSERT_TRUE(pending.isFinished()) << "a pause still polling gets its answer";
    EXPECT_FALSE(pending.value());
    EXPECT_EQ(rig.controller->state(), EngineState::stopped);

    const std::function<void()> guarded[] = {
        [&] { rig.controller->setPlaying(true); },
        [&] { rig.controller->startTicker(TickCounts().delegates()); },
        [&] { rig.controller->beginEngineRun(1); },
        [&] { rig.pause(); },
        [&] { rig.controller->resumeSameRun([] {}); },
        [&] { rig.controller->registerStructuralEdit([] {}); },
        [&] { rig.controller->retireForGraphReplacement([] {}); },
        [&] { rig.controller->startRampDown([](int) {}); },
    };
    for (const auto& operation : guarded) {
        try {
            operation();
            ADD_FAILURE() << "an operation ran on a disposed controller";
        } catch (const StateError& error) {
            EXPECT_STREQ(error.what(), "SimulationController has been disposed");
        }
    }
    rig.controller->stopTicker();
    rig.controller->cancelRampDown();
}

TEST(SimulationController, EachTickRunsWhatTheRunStateAllows) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        bool full;
    } cases[] = {
        {"stopped", [](Rig&) {}, true},
        {"playing", [](Rig& r) { r.controller->beginEngineRun(1); }, true},
        {"suspending", [](Rig& r) { r.controller->beginEngineRun(1), r.pause(); }, false},
        {"suspended", [](Rig& r) { r.parkRun(); }, false},
        {"stopped with an edit pending",
         [](Rig& r) {
             r.parkRun();
             r.controller->registerStructuralEdit([] {});
         },
         false},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.arrange(rig);
        TickCounts counts;
        rig.controller->startTicker(counts.delegates());
        EXPECT_EQ(counts.robot, 1) << c.what << ": the start-up drain";
        EXPECT_EQ(counts.frames, 0) << c.what;
        rig.clock.advance(16 * 3);
        EXPECT_EQ(counts.robot, 4) << c.what;
        EXPECT_EQ(counts.refresh, c.full ? 3 : 0) << c.what;
        EXPECT_EQ(counts.frames, c.full ? 3 : 0) << c.what;
    }

    Rig unwanted;
    TickCounts counts;
    counts.wanted = false;
    unwanted.controller->startTicker(counts.delegates());
    unwanted.clock.advance(32);
    EXPECT_EQ(counts.refresh, 0) << "no plot, no refresh";
    EXPECT_EQ(counts.frames, 2) << "the frame is still published";
}

TEST(SimulationController, ATickThatFailsDoesNotStopTheTicker) {
    Rig rig;
    int robot = 0;
    rig.controller->startTicker({[&] {
                                     if (++robot == 2) throw std::runtime_error("a bad tick");
                                 },
                                 [] { return false; }, [] {}, [] {}});
    rig.clock.advance(16 * 4);
    EXPECT_EQ(robot, 5);
}

TEST(EngineMutations, AttachChecksItsArgumentsAndARunNeedsARevision) {
    std::optional<std::int64_t> revision;
    EngineMutations mutations([&] { return revision; });
    std::vector<double> cells(16);
    const auto view = BufView<double>::over(cells.data(), 16, 16);
    struct Case {
        const char* what;
        BufView<double> connectome;
        int neurons;
        const char* name;
    } cases[] = {
        {"a full matrix", view, 4, nullptr},
        {"no neurons", view, 0, "neuronCount"},
        {"a matrix too small", view, 5, "connectome"},
        {"no matrix at all", BufView<double>(), 1, "connectome"},
    };
    for (const auto& c : cases) {
        try {
            mutations.attach(c.connectome, c.neurons);
            EXPECT_EQ(c.name, nullptr) << c.what;
        } catch (const ArgumentError& error) {
            ASSERT_NE(c.name, nullptr) << c.what;
            EXPECT_EQ(error.name(), c.name) << c.what;
        }
    }

    EXPECT_THROW(mutations.beginRun(), StateError);
    revision = 0;
    EXPECT_THROW(mutations.beginRun(), StateError);
    revision = 7;
    EXPECT_EQ(mutations.beginRun(), 7);
    EXPECT_EQ(mutations.currentRevision(), 7);
    mutations.prepareForRun();
    EXPECT_EQ(mutations.currentRevision(), 0);
}

TEST(DesignBrainPlayStartupGate, ATokenHoldsUntilTheNextBegin) {
    DesignBrainPlayStartupGate gate;
    const int token = gate.begin();
    EXPECT_TRUE(gate.holds(token));
    gate.begin();
    EXPECT_FALSE(gate.holds(token));
}

namespace {

struct SeamRig {
    Rig run;
    bool retires = true;
    int stopThreads = 0;
    std::shared_ptr<DesignBrainSimulationSeam> seam = std::make_shared<DesignBrainSimulationSeam>(
        run.controller, [this] { ++stopThreads; }, [this] { return retires; });
};

}  // namespace

TEST(DesignBrainSimulationSeam, AdmitsCallbacksUntilRetirementAndRefusesThemAfter) {
    SeamRig rig;
    int ran = 0;
    auto admitted = rig.seam->admitBufferCallback([&] { return ++ran, readyFuture(); });
    ASSERT_TRUE(admitted.has_value());
    EXPECT_EQ(ran, 1) << "run at once";
    auto failing = rig.seam->admitBufferCallback(
        []() -> UiFuture<void> { throw std::runtime_error("the append failed"); });
    ASSERT_TRUE(failing.has_value());
    EXPECT_TRUE(failing->hasError()) << "the caller's tracker sees the failure";
    EXPECT_EQ(rig.seam->inFlightCallbacks(), 0) << "settled callbacks leave the set";

    rig.seam->retireNativeRun();
    rig.seam->retireNativeRun();
    EXPECT_FALSE(rig.seam->admitBufferCallback([&] { return ++ran, readyFuture(); }).has_value());
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(rig.run.controller->isDisposed());
}

TEST(DesignBrainSimulationSeam, AFailedRetirementIsQuarantinedAndTheRetryReleasesAfterTheCallbacksSettle) {
    SeamRig rig;
    rig.retires = false;
    UiPromise<void> slow;
    ASSERT_TRUE(rig.seam->admitBufferCallback([&] { return slow.future(); }).has_value());
    EXPECT_THROW(rig.seam->retireNativeRun(), StateError);
    EXPECT_TRUE(rig.seam->isRetirementFailed());
    EXPECT_FALSE(rig.run.controller->isDisposed());
    int freed = 0;
    try {
        rig.seam->releaseEngineInputs([&] { ++freed; });
        FAIL() << "released memory a live run may use";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "native run must retire before engine inputs are freed");
    }

    rig.retires = true;
    rig.seam->retryNativeRetirement();
    EXPECT_TRUE(rig.seam->isRetired());
    EXPECT_FALSE(rig.seam->isRetirementFailed());
    auto release = rig.seam->releaseEngineInputs([&] { ++freed; });
    auto again = rig.seam->releaseEngineInputs([&] { freed += 100; });
    EXPECT_TRUE(release == again) << "one release, whatever a later call passes";
    EXPECT_EQ(freed, 0) << "a callback admitted before retirement is still out";
    slow.setValue();
    EXPECT_TRUE(release.isFinished());
    EXPECT_EQ(freed, 1);
}

TEST(DesignBrainSimulationSeam, AStructuralEditStopsOnlyAParkedRun) {
    SeamRig playing;
    playing.run.controller->beginEngineRun(1);
    playing.seam->upgradeForStructuralEdit();
    EXPECT_EQ(playing.stopThreads, 0);
    EXPECT_EQ(playing.run.controller->state(), EngineState::playing);

    SeamRig parked;
    parked.run.parkRun();
    int edits = 0;
    parked.seam->runStructuralEdit([&] { ++edits; });
    EXPECT_EQ(parked.stopThreads, 1);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(parked.run.controller->structuralEditPending());
}

TEST(SimFramePublisher, StampsFramesFromZeroAndTellsItsListenersEveryTime) {
    SimFramePublisher publisher;
    int told = 0;
    publisher.frame().addListener([&] { ++told; });
    const SimFrame frame = SimFramePublisher::buildLiveFrame(-1, -1, {0}, {1.0}, {2.0}, 0);
    EXPECT_EQ(publisher.publish(frame).tick(), 0);
    EXPECT_EQ(publisher.publish(frame).tick(), 1);
    EXPECT_EQ(publisher.frame().value().tick(), 1);
    EXPECT_EQ(told, 2) << "the same contents are told again under a new tick";
}
