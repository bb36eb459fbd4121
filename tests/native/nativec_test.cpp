/*
 * Tests the Nativec binding against FakeEngine, resolved through FakeEngineResolver. A FakeClock
 * drives its timers, so polls and timeouts only advance when a test calls advance. Each test
 * resets the shared engine state, binds, and checks how the binding behaves in turn: when symbols
 * are missing, which arguments it fixes, how its static wave buffers behave, and how the
 * simulation callback channel lives. The channel arms only once the engine is retired with nothing
 * outstanding, hands texts to the UI thread, frees every payload, and closes after a bounded
 * drain. Payloads posted from any thread reach handlers only when deliverQueued pumps the event
 * loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

#include "native/nativec.h"
#include "tests/native/fake_engine.h"
#include "tests/support/fake_clock.h"

using lv::Nativec;
using lvtest::FakeEngine;
using lvtest::FakeEngineResolver;

namespace {

// Delivers the payloads the hub has queued for the UI thread.
void deliverQueued() {
    // Several passes are made, so delivery does not rest on one pass handling everything queued.
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
}

class NativecTest : public ::testing::Test {
protected:
    void SetUp() override { engine.reset(); }

    std::unique_ptr<Nativec> bind(std::set<std::string> missing = {}) {
        // The same FakeClock fills both clock parameters, so one advance moves all the binding's
        // timed work; activeTimers reads its pending timers.
        return std::make_unique<Nativec>(FakeEngineResolver::make(std::move(missing)), clock, clock);
    }

    // Opens the channel and returns the texts its handler receives.
    std::shared_ptr<std::vector<QString>> open(Nativec& binding) {
        // The vector is shared with the handler, so its texts stay readable after the binding is
        // reset or closed.
        auto seen = std::make_shared<std::vector<QString>>();
        binding.simulationCallback([seen](const QString& text, std::int64_t) { seen->push_back(text); });
        return seen;
    }

    FakeEngine& engine = FakeEngine::state();
    lvtest::FakeClock clock;
};

TEST_F(NativecTest, EveryRequiredSymbolMustBePresent) {
    for (const std::string& name : lvtest::requiredEngineSymbols()) {
        try {
            // Each required name is withheld in turn. Construction must throw NativeSymbolError,
            // and the message must contain that name.
            bind({name});
            ADD_FAILURE() << "constructed without " << name;
        } catch (const lv::NativeSymbolError& error) {
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
}

TEST_F(NativecTest, WithoutThePayloadSymbolsTheBindingWorksButTheChannelCannotOpen) {
    // Without either payload symbol the binding still constructs and forwards calls. Opening the
    // channel throws, registers nothing, leaves the generation at 1, and a drained close finishes
    // at once.
    for (const char* missing : {"nativeFreeSimulationCallbackPayload", "nativeSimulationCallbackOutstanding"}) {
        engine.reset();
        auto binding = bind({missing});
        EXPECT_FALSE(binding->payloadAbiAvailable()) << missing;
        EXPECT_EQ(binding->changeIsPlayingProcess(1), 0);
        try {
            binding->simulationCallback([](const QString&, std::int64_t) {});
            ADD_FAILURE() << "opened without " << missing;
        } catch (const lv::NativeStateError& error) {
            EXPECT_STREQ(error.what(), "native simulation callback payload ABI unavailable");
        }
        EXPECT_FALSE(binding->simulationCallbacksEnabled());
        EXPECT_EQ(binding->simulationCallbackGeneration(), 1);
        EXPECT_EQ(engine.registrations, 0);
        EXPECT_TRUE(binding->closeSimulationCallbackWhenDrained().isFinished()) << "nothing to drain";
    }
}

TEST_F(NativecTest, CallsReachTheEngineWithTheirFixedArguments) {
    auto binding = bind();
    double wave1 = 0;
    std::int16_t positions = 0;
    // The caller passes 15 pointers and the engine receives 16. The second wave buffer goes in at
    // position 1, so the caller's second pointer arrives third.
    binding->passPointers(&wave1, &positions, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(engine.pointers.size(), 16u);
    EXPECT_EQ(engine.pointers[0], &wave1);
    EXPECT_EQ(engine.pointers[1], Nativec::canvasBufferPointer2()) << "the second wave buffer is inserted";
    EXPECT_EQ(engine.pointers[2], &positions);

    // 2.9 comes back unchanged, while nativeRunRevision truncates it to 2. The neuron count 17 is
    // forwarded next to the constants 1, 200, 2000 and 1.
    engine.startResult = 2.9;
    EXPECT_DOUBLE_EQ(binding->changeNeuronSimulatorProcess(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, 17, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr),
                     2.9);
    EXPECT_EQ(Nativec::nativeRunRevision(), 2) << "truncated toward zero";
    EXPECT_EQ(engine.startNeuronCount, 17u);
    EXPECT_EQ(engine.startConstants, (std::vector<long>{1, 200, 2000, 1}));

    binding->changeIdxSelected(-1);
    binding->changeIdxSelected(13);
    EXPECT_EQ(engine.pins1, (std::vector<std::int16_t>{-1, 13}));

    struct Stop {
        std::int16_t result;
        bool stopped;
    };
    // Stop result 0 or 3 counts as stopped, while -1 does not.
    for (const Stop& s : {Stop{0, true}, Stop{-1, false}, Stop{3, true}}) {
        engine.stopResult = s.result;
        EXPECT_EQ(binding->stopThreadProcessBounded(), s.stopped) << s.result;
    }
    for (int parked : {0, 1, 2}) {
        // Only exactly 1 counts as parked; 2 does not.
        engine.parked = parked;
        EXPECT_EQ(binding->isEngineParked(), parked == 1) << parked;
    }
}

TEST_F(NativecTest, WaveBuffersAreAllocatedOnceAndZeroedForEveryBinding) {
    auto first = bind();
    auto view = Nativec::canvasBufferBytes1();
    ASSERT_EQ(view.length(), Nativec::kWaveSamples);
    ASSERT_EQ(Nativec::canvasBufferBytes2().length(), Nativec::kWaveSamples);
    double* pointer1 = Nativec::canvasBufferPointer1();
    double* pointer2 = Nativec::canvasBufferPointer2();
    // The values written here must be gone after the next bind. The pointers stay the same, which
    // shows the storage is reused and only cleared.
    view.set(9999, 12.5);
    Nativec::canvasBufferBytes2().set(0, -3.0);

    auto second = bind();
    EXPECT_EQ(Nativec::canvasBufferPointer1(), pointer1);
    EXPECT_EQ(Nativec::canvasBufferPointer2(), pointer2);
    EXPECT_EQ(Nativec::canvasBufferBytes1().get(9999), 0.0);
    EXPECT_EQ(Nativec::canvasBufferBytes2().get(0), 0.0);
}

TEST_F(NativecTest, ChannelRegistersOnlyOnceTheEngineIsRetiredAndDrained) {
    // Ready at once: registered before simulationCallback returns, since the
    // caller starts the engine thread right after.
    {
        auto binding = bind();
        open(*binding);
        EXPECT_EQ(engine.registrations, 1);
        EXPECT_TRUE(binding->simulationCallbacksEnabled());
    }
    engine.reset();
    engine.retired = 0;
    engine.outstanding = 1;
    auto binding = bind();
    open(*binding);
    EXPECT_EQ(engine.registrations, 0);
    // Registration waits for both conditions. After 50 ms only retired is missing, and after the
    // next 50 ms only the outstanding count is. Once both hold, one more kChannelPollMs registers,
    // and later advances register nothing more.
    clock.advance(50);
    EXPECT_EQ(engine.registrations, 0) << "engine thread still running";
    engine.retired = 1;
    clock.advance(50);
    EXPECT_EQ(engine.registrations, 0) << "a payload is still outstanding";
    EXPECT_FALSE(binding->simulationCallbacksEnabled());
    engine.outstanding = 0;
    clock.advance(Nativec::kChannelPollMs);
    EXPECT_EQ(engine.registrations, 1);
    EXPECT_TRUE(binding->simulationCallbacksEnabled());
    clock.advance(100);
    EXPECT_EQ(engine.registrations, 1) << "polling ends once registered";
}

TEST_F(NativecTest, ChannelWithoutTheRetiredProbeNeverRegisters) {
    // The retired probe is optional at construction, but without it arming never finishes and the
    // poll timer stays live.
    auto binding = bind({"isEngineRetired_opencv"});
    open(*binding);
    clock.advance(500);
    EXPECT_EQ(engine.registrations, 0);
    EXPECT_GE(clock.activeTimers(), 1) << "still polling";
}

TEST_F(NativecTest, ALaterOpenOrACloseEndsAPendingArming) {
    engine.retired = 0;
    auto binding = bind();
    // The second open supersedes the first, so only its handler sees the payload posted after
    // arming.
    auto firstSeen = open(*binding);
    auto secondSeen = open(*binding);
    engine.retired = 1;
    clock.advance(100);
    EXPECT_EQ(engine.registrations, 1) << "only the second open registers";
    engine.post("lf:1;");
    deliverQueued();
    EXPECT_TRUE(firstSeen->empty());
    EXPECT_EQ(*secondSeen, std::vector<QString>{"lf:1;"});

    engine.reset();
    engine.retired = 0;
    auto closing = bind();
    open(*closing);
    // Closing before the engine retires cancels the pending arming, so no registration follows and
    // no listener is left.
    closing->closeSimulationCallback();
    engine.retired = 1;
    clock.advance(100);
    EXPECT_EQ(engine.registrations, 0);
    EXPECT_FALSE(closing->hasSimulationCallbackListener());
}

TEST_F(NativecTest, PayloadsAreDecodedOnTheUiThreadAndAlwaysFreed) {
    auto binding = bind();
    QThread* handlerThread = nullptr;
    std::vector<QString> seen;
    binding->simulationCallback([&](const QString& text, std::int64_t) {
        handlerThread = QThread::currentThread();
        seen.push_back(text);
        // A handler that throws must not stop later payloads or their freeing.
        if (text == "fail") throw std::runtime_error("handler failed");
    });
    // Payloads are posted from a separate thread, yet the handler runs on the application's
    // thread. All four are freed, but the non-UTF-8 one is never handed over, which leaves three
    // seen.
    std::thread engineThread([&] {
        engine.post("lf:40;lb:0;rf:35;rb:0;s:0;n:0|1|0;");
        engine.post(std::string("\xC3\x28 bad", 6));  // not UTF-8
        engine.post("fail");
        engine.post("s:7;");
    });
    engineThread.join();
    deliverQueued();
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(seen, (std::vector<QString>{"lf:40;lb:0;rf:35;rb:0;s:0;n:0|1|0;", "fail", "s:7;"}));
    EXPECT_EQ(engine.outstanding, 0);
    EXPECT_EQ(engine.freed.size(), 4u);

    binding->suppressSimulationCallbacks();
    engine.post("after suppression");
    deliverQueued();
    EXPECT_EQ(seen.size(), 3u) << "suppressed payloads are not handed over";
    EXPECT_EQ(engine.outstanding, 0) << "but still freed";
}

TEST_F(NativecTest, PayloadsForAReplacedOrClosedBindingAreFreedUnread) {
    auto binding = bind();
    auto seen = open(*binding);
    engine.post("one");
    // Destroying the binding with a payload queued drops it unread, though it is still freed.
    binding.reset();
    deliverQueued();
    EXPECT_TRUE(seen->empty());
    EXPECT_EQ(engine.outstanding, 0);
    EXPECT_EQ(engine.freed, std::vector<std::string>{"one"});

    auto closed = bind();
    auto closedSeen = open(*closed);
    closed->closeSimulationCallback();
    engine.post("two");
    deliverQueued();
    EXPECT_TRUE(closedSeen->empty());
    EXPECT_EQ(engine.outstanding, 0);
}

TEST_F(NativecTest, DrainedCloseWaitsForOutstandingPayloadsAtMostOneSecond) {
    auto binding = bind();
    open(*binding);
    // Three payloads stay out and are never freed. The drained close gives up by about one second
    // (still pending at 990 ms, done by 1010) and leaves the listener open with the generation
    // unchanged.
    engine.outstanding = 3;  // posted, never freed
    QFuture<void> stuck = binding->closeSimulationCallbackWhenDrained();
    clock.advance(990);
    EXPECT_FALSE(stuck.isFinished());
    clock.advance(20);
    EXPECT_TRUE(stuck.isFinished());
    EXPECT_TRUE(binding->hasSimulationCallbackListener()) << "left open while payloads are out";
    EXPECT_EQ(binding->simulationCallbackGeneration(), 1);

    // The second close finishes on the first poll after the count reaches zero, and only then
    // removes the listener and disables callbacks.
    QFuture<void> drained = binding->closeSimulationCallbackWhenDrained();
    clock.advance(30);
    EXPECT_FALSE(drained.isFinished());
    engine.outstanding = 0;
    clock.advance(Nativec::kChannelPollMs);
    EXPECT_TRUE(drained.isFinished());
    EXPECT_FALSE(binding->hasSimulationCallbackListener());
    EXPECT_FALSE(binding->simulationCallbacksEnabled());
}

}  // namespace
