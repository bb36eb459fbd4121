/*
 * Runs the engine library through EngineBuffers and its Nativec binding and checks four things:
 * payload delivery, suspend and resume, and edits made while a run plays. The fixture sets up 15
 * neurons, makes neurons 13 and 14 highly active, gives neuron 13 one contact, and registers a
 * hook that records each payload and notes if it ever runs off the UI thread. Each test starts a
 * run with runNativeC and then pumps the UI event loop until enough payloads have arrived.
 * Teardown shuts down in a fixed order: suppress callbacks, stop the engine thread, drain and
 * close the channel, then release the buffers.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <functional>

#include "engine/engine_abi.h"
#include "native/engine_buffers.h"

// The real engine library, reached only through the bindings, as the
// application reaches it.

using lv::EngineBuffers;

namespace {

// Runs the UI thread's event loop until `condition` holds; real time passes
// while the engine paces itself, so the wait is bounded.
bool pumpUntil(const std::function<bool()>& condition, int boundMs = 3000) {
    // The bound is checked before each pass, so a condition that never holds returns false after
    // roughly boundMs. Each pass delivers queued events for up to 5 ms, then sleeps 1 ms so the
    // engine thread can run.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

class RealEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The middle slot receives each payload text. It sets offThread if it ever runs outside
        // the application's main thread, and PayloadsArriveOnTheUiThread requires that flag to
        // stay false.
        buffers.setHooks({{}, [this](const QString& text, std::int64_t) {
                              payloads << text;
                              if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
                          },
                          {}});
        buffers.initMemoryAllocation(kNeurons);
        buffers.initNativeC(kNeurons, true);
        // What the upload would write for two highly active user neurons.
        for (int m : {13, 14}) {
            buffers.bBufView().set(m, 0.24);
            buffers.iBufView().set(m, 15.0);
            buffers.mapNeuronTypeBufView().set(m, 2);
        }
        // This contact on neuron 13 is what PayloadsArriveOnTheUiThread expects to push the
        // left-forward field above 5.
        buffers.neuronContactsBufView().set(EngineBuffers::cellIndex(13, 3, kNeurons), 60.0);
    }

    void TearDown() override {
        lv::Nativec* binding = buffers.nativec();
        // Callbacks are suppressed first so no payload reaches the hook during shutdown. The drain
        // future only finishes while the UI loop is pumped. Once it has, no listener may remain
        // and the engine must report no outstanding payload.
        binding->suppressSimulationCallbacks();
        EXPECT_TRUE(binding->stopThreadProcessBounded());
        QFuture<void> drained = binding->closeSimulationCallbackWhenDrained();
        EXPECT_TRUE(pumpUntil([&] { return drained.isFinished(); }));
        EXPECT_FALSE(binding->hasSimulationCallbackListener()) << "every payload was freed";
        EXPECT_EQ(nativeSimulationCallbackOutstanding(), 0);
        buffers.release();
    }

    static constexpr int kNeurons = 15;
    EngineBuffers buffers;
    QStringList payloads;
    bool offThread = false;
};

TEST_F(RealEngineTest, PayloadsArriveOnTheUiThread) {
    lv::Nativec* binding = buffers.nativec();
    binding->changeIdxSelected(13);
    // The revision is returned as a double. It must be positive and equal to the integer that
    // nativeRunRevision reports.
    const double revision = buffers.runNativeC(kNeurons);
    EXPECT_GT(revision, 0);
    EXPECT_EQ(lv::Nativec::nativeRunRevision(), static_cast<int>(revision));
    ASSERT_TRUE(pumpUntil([&] { return payloads.size() >= 20; }));
    EXPECT_FALSE(offThread);

    // Every payload must match this whole pattern: a numeric lf, zeros for lb, rf, rb and s, and
    // two 0 or 1 flags after n.
    const QRegularExpression grammar(
        QRegularExpression::anchoredPattern(R"(lf:(\d+);lb:0;rf:0;rb:0;s:0;n:([01])\|([01]);)"));
    bool driven = false;
    for (const QString& text : payloads) {
        const auto match = grammar.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        // One payload with lf above 5 anywhere in the run is enough to count as driven.
        driven |= match.captured(1).toInt() > 5;
    }
    EXPECT_TRUE(driven) << "neuron 13 drives the left motor forward";
    EXPECT_GT(buffers.positionsBufView()[0], 0) << "the wave head moves";
    const auto wave = lv::Nativec::canvasBufferBytes1();
    // Only neuron 13 is pinned, so the first wave buffer must hold a trace while the second stays
    // zero.
    EXPECT_NE(wave[0], 0.0) << "the pinned neuron is traced";
    EXPECT_EQ(lv::Nativec::canvasBufferBytes2()[0], 0.0);
}

TEST_F(RealEngineTest, ParkedRunResumesAndAnEditDuringPlayKeepsThePayloadsComing) {
    lv::Nativec* first = buffers.nativec();
    ASSERT_GT(buffers.runNativeC(kNeurons), 0);
    ASSERT_TRUE(pumpUntil([&] { return payloads.size() >= 3; }));

    // Suspend is only a request, so the test waits until the engine reports parked before
    // resuming. It then expects more than three new payloads.
    first->requestEngineSuspend();
    ASSERT_TRUE(pumpUntil([&] { return first->isEngineParked(); }));
    first->resumeEngine();
    const auto resumedAt = payloads.size();
    ASSERT_TRUE(pumpUntil([&] { return payloads.size() > resumedAt + 3; }));

    // A structural edit while playing re-binds and re-uploads without
    // restarting the run; the run keeps posting to the listener it has.
    buffers.initNativeC(kNeurons + 1, false);
    // Re-initialising with a different neuron count builds a new binding. That binding's channel
    // stays disarmed while the old run is alive, so payloads keep flowing through the old
    // listener.
    EXPECT_NE(buffers.nativec(), first);
    EXPECT_FALSE(buffers.nativec()->simulationCallbacksEnabled()) << "arming until the engine retires";
    const auto editedAt = payloads.size();
    ASSERT_TRUE(pumpUntil([&] { return payloads.size() > editedAt + 3; }));
}

TEST_F(RealEngineTest, AConnectomeEditDuringPlayLandsOnceItIsMarkedWritten) {
    const int source = 13, follower = 14;
    // The follower is quiet: only the source's weight could make it fire.
    buffers.bBufView().set(follower, 0.1);
    buffers.iBufView().set(follower, 0.0);
    // With zero input and type 0, only the weight added later can make the follower fire. Its
    // firing shows as the second n flag being 1.
    buffers.mapNeuronTypeBufView().set(follower, 0);
    ASSERT_GT(buffers.runNativeC(kNeurons), 0);
    const QRegularExpression followerFired(R"(;n:[01]\|1;)");
    auto firedSince = [&](qsizetype from) {
        for (qsizetype k = from; k < payloads.size(); ++k) {
            if (followerFired.match(payloads[k]).hasMatch()) return true;
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil([&] { return payloads.size() >= 30; }));
    EXPECT_FALSE(firedSince(0));

    buffers.connectomeBufView().set(EngineBuffers::cellIndex(source, follower, kNeurons), 60.0);
    // Writing the connectome view alone is not relied on here; connectomeWritten marks the edit so
    // that a later step picks it up.
    buffers.connectomeWritten();
    const auto editedAt = payloads.size();
    EXPECT_TRUE(pumpUntil([&] { return firedSince(editedAt); })) << "the weight lands at a later step";
}

TEST_F(RealEngineTest, ASettingWrittenThroughItsViewDuringPlayLandsWithoutMore) {
    // The run keeps its own copy of the contacts; the view tells it of the
    // write, so no writer has to.
    const int source = 13;
    ASSERT_GT(buffers.runNativeC(kNeurons), 0);
    ASSERT_TRUE(pumpUntil([&] { return payloads.size() >= 5; }));
    auto speakerSince = [&](qsizetype from) {
        for (qsizetype k = from; k < payloads.size(); ++k) {
            if (payloads[k].contains(";s:440;")) return true;
        }
        return false;
    };
    EXPECT_FALSE(speakerSince(0));

    // Unlike the connectome, no extra call follows this write; the speaker view itself must bring
    // 440 into a later payload's s field.
    buffers.neuronSpeakerBufView().set(EngineBuffers::cellIndex(source, 8, kNeurons), 440);
    const auto editedAt = payloads.size();
    EXPECT_TRUE(pumpUntil([&] { return speakerSince(editedAt); })) << "the speaker code lands at a later step";
}

}  // namespace
