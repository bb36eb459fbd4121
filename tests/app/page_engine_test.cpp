#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "app/state/robot_output_composer.h"
#include "engine/color_finder.h"
#include "engine/engine_runtime.h"
#include "tests/app/page_fakes.h"
#include "tests/support/wait_for.h"

// The page's engine block and its release over the real engine library.

using namespace lv;

namespace {

engine::EngineRuntime& runtime() { return engine::EngineRuntime::instance(); }

}  // namespace

TEST(PageEngine, StartHandsThePageBuffersToTheEngineAndTheColourFinderWithoutStartingARun) {
    lvtest::EngineBufferCount live;
    const int revisionBefore = runtime().lastRevision();
    lvtest::PageHarness h({.realEngine = true});
    auto& page = h.start();

    EngineBuffers* buffers = lvtest::realEngineBuffers(page);
    ASSERT_NE(buffers, nullptr);
    EXPECT_EQ(live(), EngineBuffers::kBlockCount);
    EXPECT_EQ(buffers->aBufView().length(), 13) << "views for the thirteen fixed neurons";
    EXPECT_EQ(h.log->count("nativec.new"), 2) << "one binding at start-up, one for the engine initialisation";
    auto* nativec = dynamic_cast<NativecEngine*>(page.services.nativec->get());
    ASSERT_NE(nativec, nullptr);
    EXPECT_EQ(nativec->binding().get(), buffers->nativec()) << "the page holds the binding its buffers went to";
    EXPECT_TRUE(nativec->binding()->simulationCallbacksEnabled()) << "the engine is retired, so the channel opens";

    EXPECT_TRUE(runtime().holdsHandedOverBuffers());
    const auto held = engine::ColorFinder::instance().attached();
    const auto& blocks = buffers->blocks();
    EXPECT_EQ(held.state, blocks.stateBuf);
    EXPECT_EQ(held.visPrefsVals, blocks.visPrefsValsBuf);
    EXPECT_EQ(held.visPrefs, blocks.visPrefsBuf);
    EXPECT_EQ(held.neuronContacts, blocks.neuronContactsBuf);

    EXPECT_TRUE(runtime().isRetired()) << "start-up uploads no network and starts no run";
    EXPECT_EQ(runtime().lastRevision(), revisionBefore);
    EXPECT_FALSE(page._refusePlayWithoutEngine());
}

TEST(PageEngine, TheEngineInputWriterWritesIntoThePageBuffersAndJournalsVisualInput) {
    lvtest::PageHarness h({.realEngine = true});
    auto& page = h.start();
    EngineBuffers* buffers = lvtest::realEngineBuffers(page);
    ASSERT_NE(buffers, nullptr);
    auto inputs = DesignBrainPageStatics::instance().engineInputs();

    inputs->setCurrent(12, 50.0);
    inputs->setDistance(6.0);
    inputs->setMicrophone(440.0, 0.7);
    inputs->setVisual(1045, 50.0);
    EXPECT_EQ(buffers->iBufView()[12], 50.0);
    EXPECT_EQ(buffers->distanceBufView()[0], 6.0);
    EXPECT_EQ(buffers->microphoneBufView()[0], 440.0);
    EXPECT_EQ(buffers->microphoneBufView()[1], 0.7);
    EXPECT_EQ(buffers->visualInputBufView()[1045], 50.0);
    EXPECT_EQ(h.capture->visuals, (std::vector<std::pair<int, double>>{{1045, 50.0}}));
    EXPECT_THROW(inputs->setCurrent(13, 1.0), std::out_of_range) << "thirteen neurons, nothing beyond";
}

TEST(PageEngine, TeardownTakesEveryBufferBackFromTheNativeSideBeforeFreeingIt) {
    lvtest::EngineBufferCount live;
    const int wavesBefore = MemoryAllocator::nativeBindings().liveBlocks();
    lvtest::PageHarness h({.realEngine = true});
    auto& page = h.start();
    EXPECT_EQ(MemoryAllocator::nativeBindings().liveBlocks() - wavesBefore, 2) << "the wave pair";
    auto inputs = DesignBrainPageStatics::instance().engineInputs();

    h.processor->quiesced.setValue();
    page._quiesceAndCapture()->drain();

    const auto& atFree = *h.engineAtFree;
    ASSERT_TRUE(atFree.released);
    EXPECT_TRUE(atFree.engineRetired);
    EXPECT_FALSE(atFree.engineHoldsBuffers);
    EXPECT_FALSE(atFree.colourFinderHoldsBuffers);
    EXPECT_EQ(atFree.liveBlocks - live.baseline, EngineBuffers::kBlockCount) << "nothing was freed earlier";
    EXPECT_EQ(live(), 0) << "every engine buffer is freed";
    EXPECT_EQ(MemoryAllocator::nativeBindings().liveBlocks(), wavesBefore) << "and the wave pair";
    EXPECT_THROW(inputs->setCurrent(0, 1.0), NullViewError) << "a late sensor write reaches no freed memory";
}

TEST(PageEngine, PlayingOnTheRealEngineQueuesItsPayloadsForEachTickAndPublishesFrames) {
    lvtest::PageHarness h({.realEngine = true});
    auto& page = h.start();
    auto& controller = **page.services._simulationController;
    auto session = *page.services._robotSession;
    // The left motor forward's trace goes into the first wave buffer.
    page.play.livePinNeurons = {{3, 10}};
    const std::int64_t simulatedBefore = runtime().simulatedMs();

    page._layOutCanvas(QSizeF(870, 600));
    h.frames.pump();
    page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
    h.clock.advance(1100);  // the run starts once the canvas is home
    ASSERT_EQ(controller.state(), SimulationEngineState::playing);
    ASSERT_FALSE(runtime().isRetired()) << "a run is going";

    // Ticks on the hand-driven clock, each once the engine, running on wall
    // time, has posted a payload that is still fresh at the tick: one the
    // window takes later than the grace drives nothing, as it should.
    const auto freshPayloadQueued = [&] {
        const std::int64_t tickAt = h.clock.nowMs() + 16;
        return std::any_of(session->commandList.begin(), session->commandList.end(), [&](const auto& payload) {
            return RobotOutputComposer::drivesAt(page.robotLink, payload.madeAtMs, tickAt);
        });
    };
    for (int tick = 0; tick < 10; ++tick) {
        ASSERT_TRUE(lvtest::waitUntil(freshPayloadQueued)) << "the engine posts payloads, tick " << tick;
        const int composed = page.robotLink.motorCommandCount;
        h.clock.advance(16);
        EXPECT_EQ(page.robotLink.motorCommandCount, composed + 1) << "the tick composes a frame from them";
        EXPECT_TRUE(session->commandList.empty()) << "each tick empties the queue";
    }
    EXPECT_GT(runtime().simulatedMs(), simulatedBefore);
    EXPECT_TRUE(page.robotLink.tickOutput.malformedItems.isEmpty()) << "the engine writes what the reduction reads";

    const SimFrame& frame = page.services._simFramePublisher->frame().value();
    EXPECT_GT(frame.tick(), 0);
    EXPECT_EQ(frame.pin1(), 3);
    EXPECT_EQ(frame.wave1().size(), 10000u);
    EXPECT_EQ(frame.wave2().size(), 10000u);
    EXPECT_TRUE(std::any_of(frame.wave1().begin(), frame.wave1().end(), [](double v) { return v != 0.0; }))
        << "the pinned neuron's trace";

    // The pause asks the engine to park at once; it answers on its own thread,
    // and the page's clock then runs the ramp down to its end.
    page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
    ASSERT_TRUE(lvtest::waitUntil([] { return runtime().isParked(); })) << "the engine parks";
    for (int tick = 0; tick < 100 && controller.state() == SimulationEngineState::suspending; ++tick)
        h.clock.advance(16);
    EXPECT_EQ(controller.state(), SimulationEngineState::suspended) << "the pause completes";

    // Payloads posted before the run stopped wait in the event loop; delivering them frees them.
    page.dispose();
    QCoreApplication::processEvents();
}
