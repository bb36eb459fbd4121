/*
 * Exercises the engine's C ABI end to end with a real run thread. SetUp hands the fixture's output
 * and input buffers to the engine and registers receive as the simulation callback. Each test then
 * calls start, which reinitialises the engine, turns playing off and on, and loads the brain.
 * TearDown stops any run, clears the callback and frees every payload, then expects nothing to
 * remain outstanding. Payloads arrive on the run thread and are read and freed on the test thread,
 * so every access to received goes through received_mutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/color_finder.h"
#include "engine/engine_abi.h"
#include "engine/engine_runtime.h"
#include "tests/engine/brain_fixture.h"

using lvtest::BrainFixture;
using lvtest::Preset;

namespace {

// Payloads the engine posted, in arrival order, not yet freed.
std::mutex received_mutex;
// Pointers here belong to the engine until freeAll returns them through
// nativeFreeSimulationCallbackPayload.
std::deque<const char*> received;
// Counts every payload ever received, while received is emptied by freeAll. Tests compare it
// before and after an action to tell whether posting went on.
int receivedTotal = 0;

// Runs on the engine's run thread and only queues the pointer, leaving the test thread to decide
// when to free it.
void receive(const char* payload) {
    std::lock_guard lock(received_mutex);
    received.push_back(payload);
    ++receivedTotal;
}

// Read under the lock because receive may be incrementing it at the same moment.
int total() {
    std::lock_guard lock(received_mutex);
    return receivedTotal;
}

void freeAll() {
    std::lock_guard lock(received_mutex);
    // Each payload goes back to the engine exactly once, which is what brings
    // nativeSimulationCallbackOutstanding back down.
    for (const char* payload : received) nativeFreeSimulationCallbackPayload(payload);
    received.clear();
}

// Real time passes here: the engine paces itself to the wall clock. Every
// wait is bounded and ends as soon as its condition holds.
bool waitFor(const std::function<bool()>& condition, int boundMs = 3000) {
    // steady_clock, so changes to the wall clock cannot shorten or stretch the bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Polls every 2 ms. Called with a condition that never holds, waitFor serves as a bounded
        // sleep, and its false return is then ignored.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The left forward drive a payload carries ("lf:40;..." gives 40).
int leftForward(const char* payload) { return std::stoi(std::string(payload).substr(3)); }

// Returns the oldest unfreed payload; the pointer is valid only until the next freeAll.
const char* firstReceived() {
    std::lock_guard lock(received_mutex);
    return received.empty() ? nullptr : received.front();
}

class EngineAbi : public ::testing::Test {
protected:
    void SetUp() override {
        // Every user neuron is highly active, so a run posts activity without any sensor input.
        for (int m = lv::engine::kFirstUserNeuron; m < brain.n; ++m) brain.setPreset(m, Preset::highlyActive);
        // Hands over the per-brain output and settings buffers. The engine keeps these pointers
        // until it is handed nulls, as the detach test below does.
        passPointers_opencv(brain.wave1.data(), brain.wave2.data(), brain.positions.data(), brain.neuronCircle.data(),
                            brain.nps.data(), brain.state.data(), brain.visPrefs.data(), brain.visPrefsVals.data(),
                            brain.motorCommandMessage.data(), brain.neuronContacts.data(),
                            brain.neuronDistance.data(), brain.neuronSpeaker.data(), brain.neuronMicrophone.data(),
                            brain.neuronLed.data(), brain.neuronLedPosition.data(), brain.visualInput.data());
        passInput_opencv(brain.distance.data(), brain.distanceMin.data(), brain.distanceMax.data(),
                         brain.microphone.data(), brain.microphoneMin.data(), brain.microphoneMax.data(),
                         brain.microphoneType.data());
        // Registered here and cleared in TearDown, so each test starts with its own callback and
        // no leftover payloads.
        nativeSimulationCallback(&receive);
    }

    void TearDown() override {
        // Also runs when no run is active, so any non-negative result passes.
        EXPECT_GE(stopThreadProcess_opencv(0), 0);
        nativeSimulationCallback(nullptr);
        freeAll();
        // Every payload posted during the test must have been freed by now.
        EXPECT_EQ(nativeSimulationCallbackOutstanding(), 0);
    }

    double start(std::uint32_t neuronCount) {
        // Reinitialise, turn playing off then on, then load the brain. The result is the new run's
        // revision, or 0 when the start is refused.
        initialize_opencv();
        changeIsPlayingProcess_opencv(0);
        changeIsPlayingProcess_opencv(1);
        return changeNeuronSimulatorProcess_opencv(
            brain.a.data(), brain.b.data(), brain.c.data(), brain.d.data(), brain.i.data(), brain.w.data(),
            brain.connectome.data(), 1, neuronCount, 200, 2000, 1, brain.visPrefs.data(), brain.motorCommand.data(),
            brain.neuronContacts.data(), brain.neuronType.data(), brain.delay.data(), brain.rhythm.data(),
            brain.counting.data());
    }

    // Sixteen neurons, so weight and contact indices use a row stride of 16 while the buffers stay
    // at full capacity.
    BrainFixture brain{16};
};

TEST_F(EngineAbi, StartReturnsIncreasingRevisionsAndRefusesWhatCannotRun) {
    // No run is active at the start of a test, because TearDown always stops the previous one.
    EXPECT_EQ(isEngineRetired_opencv(), 1);
    const double first = start(16);
    EXPECT_GT(first, 0);
    EXPECT_EQ(isEngineRetired_opencv(), 0);
    const double second = start(16);  // stops the first run before starting
    EXPECT_GT(second, first);
    EXPECT_EQ(stopThreadProcess_opencv(0), 0);
    EXPECT_EQ(isEngineRetired_opencv(), 1);

    // Neuron counts of 0 and 221 are refused and return 0 instead of a revision.
    EXPECT_EQ(start(0), 0);
    EXPECT_EQ(start(221), 0);
    // A null parameter array is refused as well.
    EXPECT_EQ(changeNeuronSimulatorProcess_opencv(nullptr, brain.b.data(), brain.c.data(), brain.d.data(),
                                                  brain.i.data(), brain.w.data(), brain.connectome.data(), 1, 16, 200,
                                                  2000, 1, brain.visPrefs.data(), brain.motorCommand.data(),
                                                  brain.neuronContacts.data(), brain.neuronType.data(),
                                                  brain.delay.data(), brain.rhythm.data(), brain.counting.data()),
              0);
    EXPECT_EQ(isEngineRetired_opencv(), 1) << "a refused start runs nothing";
    EXPECT_GT(start(16), second) << "revisions keep rising after refusals";
}

TEST_F(EngineAbi, PayloadsStayOutstandingUntilFreed) {
    ASSERT_GT(start(16), 0);
    // Payloads are never freed during this wait, so all three are still outstanding.
    ASSERT_TRUE(waitFor([] { return total() >= 3; }));
    EXPECT_GE(nativeSimulationCallbackOutstanding(), 3);
    {
        std::lock_guard lock(received_mutex);
        const std::string text = received.front();
        // rfind at position 0 tests a prefix: each payload starts with the left-forward field.
        EXPECT_EQ(text.rfind("lf:", 0), 0u) << text;
        EXPECT_NE(text.find(";n:"), std::string::npos) << text;
    }
    ASSERT_EQ(stopThreadProcess_opencv(0), 0);
    const int posted = total();
    // Once stop has returned, everything posted is still unfreed, so the outstanding count equals
    // the number received.
    EXPECT_EQ(nativeSimulationCallbackOutstanding(), posted);
    freeAll();
    EXPECT_EQ(nativeSimulationCallbackOutstanding(), 0);
    EXPECT_EQ(total(), posted) << "no payload after stop returned";
}

TEST_F(EngineAbi, ParkHoldsTheRunAtAStepBoundaryAndResumeContinuesIt) {
    auto& runtime = lv::engine::EngineRuntime::instance();
    const double revision = start(16);
    ASSERT_TRUE(waitFor([&] { return runtime.simulatedMs() >= 30; }));
    EXPECT_EQ(isEngineParked_opencv(), 0);

    // Returns 1 because there is a run to park. The park itself lands later, at a step boundary,
    // hence the wait.
    EXPECT_EQ(requestEngineSuspend_opencv(), 1);
    ASSERT_TRUE(waitFor([] { return isEngineParked_opencv() == 1; }));
    const auto parkedAt = runtime.simulatedMs();
    // The run parks between steps, so simulated time is a whole multiple of kStepMs.
    EXPECT_EQ(parkedAt % lv::engine::EngineRuntime::kStepMs, 0);
    // positions[0] advances while the run steps, as the pinned-neuron test relies on, so it must
    // hold still while parked.
    const int head = brain.positions[0];
    // A parked run neither steps nor posts; give it several step lengths.
    const int posted = total();
    // A 60 ms bounded sleep: the condition never holds.
    waitFor([] { return false; }, 60);
    EXPECT_EQ(runtime.simulatedMs(), parkedAt);
    EXPECT_EQ(total(), posted);
    EXPECT_EQ(brain.positions[0], head);
    EXPECT_EQ(isEngineRetired_opencv(), 0) << "parked is not retired";

    EXPECT_EQ(resumeEngine_opencv(), 1);
    ASSERT_TRUE(waitFor([&] { return runtime.simulatedMs() > parkedAt; }));
    EXPECT_EQ(isEngineParked_opencv(), 0);
    // The revision from start is unchanged, which shows that resume continued the same run.
    EXPECT_EQ(runtime.lastRevision(), static_cast<int>(revision)) << "the same run continues";

    // Stopping a parked run wakes it and ends it.
    ASSERT_EQ(requestEngineSuspend_opencv(), 1);
    ASSERT_TRUE(waitFor([] { return isEngineParked_opencv() == 1; }));
    // Stopping a parked run wakes it and ends it, leaving the engine retired and no longer parked.
    EXPECT_EQ(stopThreadProcess_opencv(0), 0);
    EXPECT_EQ(isEngineRetired_opencv(), 1);
    EXPECT_EQ(isEngineParked_opencv(), 0);
}

TEST_F(EngineAbi, PlayingGateHoldsSteppingWithoutParking) {
    auto& runtime = lv::engine::EngineRuntime::instance();
    ASSERT_GT(start(16), 0);
    ASSERT_TRUE(waitFor([&] { return runtime.simulatedMs() >= 20; }));
    // Returns the previous playing state, 1 here; reopening the gate below returns 0 for the same
    // reason.
    EXPECT_EQ(changeIsPlayingProcess_opencv(0), 1);
    const auto held = runtime.simulatedMs();
    waitFor([] { return false; }, 40);
    const auto later = runtime.simulatedMs();
    EXPECT_LE(later - held, lv::engine::EngineRuntime::kStepMs) << "at most the step in progress completes";
    EXPECT_EQ(isEngineParked_opencv(), 0);
    EXPECT_EQ(changeIsPlayingProcess_opencv(1), 0);
    // With the gate open again, simulated time moves past the held value.
    ASSERT_TRUE(waitFor([&] { return runtime.simulatedMs() > later; }));
}

TEST_F(EngineAbi, StopWithoutARunAndInitializeWithOneBothLeaveTheEngineRetired) {
    // Stopping with no run active returns 0 as well.
    EXPECT_EQ(stopThreadProcess_opencv(0), 0);
    EXPECT_EQ(requestEngineSuspend_opencv(), 0) << "nothing to park";
    ASSERT_GT(start(16), 0);
    // initialize_opencv during a run returns 0 and leaves the engine retired.
    EXPECT_EQ(initialize_opencv(), 0);
    EXPECT_EQ(isEngineRetired_opencv(), 1);
    // With no run active, a queued mutation is refused with 0.
    EXPECT_EQ(queueEngineMutation_opencv(1, 2, 3, 4, 5.0), 0);
}

TEST_F(EngineAbi, PinnedNeuronsAreTracedIntoTheirWaveBuffers) {
    // Returns the previously selected neuron, -1 here, and pins neuron 13 to wave1.
    EXPECT_EQ(changeIdxSelectedProcess_opencv(13), -1);
    // Nothing is pinned to wave2, so it stays all zeros.
    changeIdxSelected2Process_opencv(-1);
    ASSERT_GT(start(16), 0);
    // loadCell reads the cell the run thread writes. Waiting until positions[0] reaches 20 makes
    // sure wave samples have been written before the check.
    ASSERT_TRUE(waitFor([&] { return lv::engine::loadCell(brain.positions.data(), 0) >= 20; }));
    ASSERT_EQ(stopThreadProcess_opencv(0), 0);
    EXPECT_NE(brain.wave1[0], 0.0);
    EXPECT_EQ(brain.wave2[0], 0.0);
    // Returns 13, the pin set above, and clears it for the tests that follow.
    EXPECT_EQ(changeIdxSelectedProcess_opencv(-1), 13);
}

TEST_F(EngineAbi, MotorDriveStartsFromAStandstillAfterAParkOrAGate) {
    auto& runtime = lv::engine::EngineRuntime::instance();
    struct Case {
        const char* name;
        std::function<void()> pause;
        std::function<bool()> paused;
        std::function<void()> goOn;
    };
    // Gated, the loop shows no flag: it has stopped once simulated time holds still.
    auto holdsStill = [&runtime] {
        // The gate sets no flag to poll, so the run counts as paused once simulated time stays
        // still across a 40 ms sleep.
        const auto before = runtime.simulatedMs();
        waitFor([] { return false; }, 40);
        return runtime.simulatedMs() == before;
    };
    const Case cases[] = {
        {"park", [] { requestEngineSuspend_opencv(); }, [] { return isEngineParked_opencv() == 1; },
         [] { resumeEngine_opencv(); }},
        {"gate", [] { changeIsPlayingProcess_opencv(0); }, holdsStill, [] { changeIsPlayingProcess_opencv(1); }},
    };
    // Index of the contact from the first user neuron to the left-forward motor, with row stride n
    // = 16.
    const int contact = lv::engine::kFirstUserNeuron * brain.n + lv::engine::kLeftForward;
    for (const Case& c : cases) {
        // A plain write, done before start while no run thread reads the buffer.
        brain.neuronContacts[contact] = 60.0;
        ASSERT_GT(start(16), 0) << c.name;
        ASSERT_TRUE(waitFor([] {
            std::lock_guard lock(received_mutex);
            // Waits until the latest payload shows a left drive above 30, so the drive has built
            // up before the pause.
            return !received.empty() && leftForward(received.back()) > 30;
        })) << c.name;
        c.pause();
        ASSERT_TRUE(waitFor(c.paused)) << c.name;
        // Without the contact nothing drives the motor after the pause; the
        // drive before it must not come back either.
        lv::engine::storeCell(brain.neuronContacts.data(), contact, 0.0);
        markSettingsChanged_opencv();
        // Drops everything posted before the pause, so firstReceived gives the first payload
        // posted after goOn.
        freeAll();
        c.goOn();
        ASSERT_TRUE(waitFor([] { return firstReceived() != nullptr; })) << c.name;
        // With the contact cleared, any drive carried over from before the pause would show here
        // as a non-zero value.
        EXPECT_EQ(leftForward(firstReceived()), 0) << c.name;
        // Each case stops its own run, so the next case starts from a retired engine.
        ASSERT_EQ(stopThreadProcess_opencv(0), 0) << c.name;
        freeAll();
    }
}

TEST_F(EngineAbi, CellsWrittenWhileARunStepsReachItFromTheNextStepOnceMarked) {
    // The application writes shared cells on its own thread while the run
    // thread steps, then moves their revision: the step that begins after
    // that reads them. (Under the thread sanitizer, this also checks that
    // the two threads meet only through atomics.)
    using lv::engine::storeCell;
    auto& runtime = lv::engine::EngineRuntime::instance();
    const int n = brain.n;
    // The source fires on its own, while the follower fires only through the connectome link that
    // the first case writes.
    constexpr int kSource = 13, kFollower = 15;
    // The source fires at almost every millisecond: no recovery variable and
    // a current far past the threshold. The others fire only when driven.
    brain.a[kSource] = brain.b[kSource] = 0.0;
    brain.d[kSource] = 0;
    brain.i[kSource] = 1e4;
    // The middle neuron and the follower stay quiet, so only the source fires unless a case adds a
    // link.
    for (int m : {14, kFollower}) brain.setPreset(m, Preset::quiet);
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<bool(const std::string&)> took;
    };
    const Case cases[] = {
        {"connectome",
         [&] {
             // A weight of 5000 lets one source spike drive the follower; the case counts as taken
             // once a payload ends with "|1;".
             storeCell(brain.connectome.data(), kSource * n + kFollower, 5000.0);
             markConnectomeChanged_opencv();
         },
         [](const std::string& payload) { return payload.ends_with("|1;"); }},
        {"speaker code",
         [&] {
             // The speaker code is a pair-indexed int16_t cell, hence the explicit int16_t value.
             storeCell(brain.neuronSpeaker.data(), kSource * n + lv::engine::kSpeaker, std::int16_t{440});
             markSettingsChanged_opencv();
         },
         [](const std::string& payload) { return payload.find(";s:440;") != std::string::npos; }},
        {"motor contact",
         [&] {
             // The same contact the motor test uses, this time written from the source row during
             // the run.
             storeCell(brain.neuronContacts.data(), kSource * n + lv::engine::kLeftForward, 60.0);
             markSettingsChanged_opencv();
         },
         [](const std::string& payload) { return leftForward(payload.c_str()) > 0; }},
    };
    auto payloadAt = [](std::size_t k) {
        std::lock_guard lock(received_mutex);
        return std::string(received.at(k));
    };
    auto payloadCount = [] {
        std::lock_guard lock(received_mutex);
        return received.size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undo the previous case's write with plain stores; that case stopped its run, so no
        // thread reads these buffers now.
        brain.connectome[kSource * n + kFollower] = 0.0;
        brain.neuronSpeaker[kSource * n + lv::engine::kSpeaker] = -1;
        brain.neuronContacts[kSource * n + lv::engine::kLeftForward] = 0.0;
        freeAll();
        // Payload k is the run's step k.
        const std::int64_t runStart = runtime.simulatedMs();
        // Each step is 10 simulated ms and posts one payload, so elapsed time divided by 10 gives
        // the index of the next payload.
        auto stepsDone = [&] { return static_cast<std::size_t>((runtime.simulatedMs() - runStart) / 10); };
        ASSERT_GT(start(16), 0);
        ASSERT_TRUE(waitFor([&] { return payloadCount() >= 3; }));
        // The steps done before the write began before it; the one under
        // way afterwards may have too; the one after it surely did not.
        const std::size_t before = stepsDone();
        c.write();
        const std::size_t next = stepsDone() + 1;
        // Waits until a payload with index next exists, that is until the count exceeds next.
        ASSERT_TRUE(waitFor([&] { return payloadCount() > next; }));
        // Every step that had finished before the write must show no sign of it.
        for (std::size_t k = 0; k < before; ++k) EXPECT_FALSE(c.took(payloadAt(k))) << "step " << k;
        EXPECT_TRUE(c.took(payloadAt(next))) << "step " << next << ": " << payloadAt(next);
        ASSERT_EQ(stopThreadProcess_opencv(0), 0);
    }
}

TEST_F(EngineAbi, PayloadsBeyondTheBoundAreDroppedAndCountedUntilTheApplicationCatchesUp) {
    auto& runtime = lv::engine::EngineRuntime::instance();
    constexpr int kBound = lv::engine::EngineRuntime::kMaxOutstandingPayloads;
    // The dropped count keeps growing across tests, so only the rise from this baseline is
    // checked.
    const auto droppedBefore = runtime.droppedPayloads();
    const int postedBefore = total();
    ASSERT_GT(start(16), 0);
    // Nothing is freed, as when the UI thread stalls.
    ASSERT_TRUE(waitFor([&] { return runtime.droppedPayloads() >= droppedBefore + 5; }, 5000));
    EXPECT_EQ(nativeSimulationCallbackOutstanding(), kBound);
    // total counts only payloads that reached receive, so it grew by exactly the bound: dropped
    // payloads never reach the callback.
    EXPECT_EQ(total() - postedBefore, kBound) << "the newest are dropped, the first hundred kept";

    freeAll();
    // Freeing lowers the outstanding count below the bound, so posting resumes.
    ASSERT_TRUE(waitFor([&] { return total() > postedBefore + kBound; })) << "payloads come again once freed";
    EXPECT_LT(nativeSimulationCallbackOutstanding(), kBound);
}

TEST_F(EngineAbi, TheEngineOwnsUpToHoldingARunsBlocksAndLetsGoOfDetachedOnesAtOnce) {
    auto& runtime = lv::engine::EngineRuntime::instance();
    // Pins neuron 13, so wave1 is being written while the run steps.
    changeIdxSelectedProcess_opencv(13);
    ASSERT_GT(start(16), 0);
    ASSERT_TRUE(waitFor([&] { return runtime.simulatedMs() >= 30 && total() >= 3; }));

    // What the bindings hand over when the page takes its memory back.
    passInput_opencv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    passPointers_opencv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(runtime.holdsHandedOverBuffers()) << "the run still reads its parameters, weights and types";
    // No step under way when the detach returned may still write the pointer set.
    const std::int16_t head = brain.positions[0];
    // Snapshots are taken after the detach has returned.
    const std::vector<double> wave = brain.wave1;
    const auto simulated = runtime.simulatedMs();
    // A further 30 simulated ms must leave the snapshots untouched, which shows that later steps
    // no longer write through the old pointers.
    ASSERT_TRUE(waitFor([&] { return runtime.simulatedMs() >= simulated + 30; }));
    EXPECT_EQ(brain.positions[0], head);
    EXPECT_EQ(brain.wave1, wave);

    ASSERT_EQ(stopThreadProcess_opencv(0), 0);
    EXPECT_FALSE(runtime.holdsHandedOverBuffers()) << "a stopped run holds nothing";
    // Unpins the neuron for the tests that follow.
    changeIdxSelectedProcess_opencv(-1);
}

TEST(ColorFinderAbi, HoldsAndReleasesTheHandedOverBuffersAndRefusesBytesThatAreNoPicture) {
    std::int32_t state[20] = {};
    double values[160] = {};
    std::int16_t prefs[4] = {};
    double contacts[4] = {};
    // Runs without an engine run or a fixture, so only the colour finder's own state is involved.
    EXPECT_EQ(initializeOpenCV(), 0);
    EXPECT_EQ(passPreprocessPointers(state, values, prefs, contacts), 0);
    // attached reports the pointers the colour finder now holds; they are compared by address.
    auto attached = lv::engine::ColorFinder::instance().attached();
    EXPECT_EQ(attached.state, state);
    EXPECT_EQ(attached.neuronContacts, contacts);
    // Passing nulls releases every held pointer and still returns 0.
    EXPECT_EQ(passPreprocessPointers(nullptr, nullptr, nullptr, nullptr), 0);
    attached = lv::engine::ColorFinder::instance().attached();
    EXPECT_EQ(attached.state, nullptr);
    EXPECT_EQ(attached.visPrefs, nullptr);

    std::uint16_t centroids[100];
    // Filled with 77, so the check below can tell that a refused frame zeroes the output.
    std::fill(std::begin(centroids), std::end(centroids), 77);
    std::uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    // Four bytes that hold no picture give -1; the call accepts a null debug buffer and no boxes.
    EXPECT_EQ(findColorInImage_opencv(jpeg, 4, centroids, nullptr, nullptr, 0, 7), -1);
    EXPECT_TRUE(std::all_of(std::begin(centroids), std::end(centroids), [](auto v) { return v == 0; }));
}

}  // namespace
