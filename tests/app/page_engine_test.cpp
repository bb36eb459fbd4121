#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <numeric>

#include "engine/color_finder.h"
#include "engine/engine_runtime.h"
#include "tests/app/page_fakes.h"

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

    // Ticks on the hand-driven clock; the engine's payloads arrive through the event loop in between.
    QElapsedTimer wall;
    wall.start();
    auto pumpTicks = [&](int ticks) {
        for (int k = 0; k < ticks; ++k) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            h.clock.advance(16);
        }
    };
    int composed = 0;
    while (wall.elapsed() < 5000) {
        pumpTicks(10);
        composed = page.robotLink.motorCommandCount;
        if (composed >= 10) break;
    }
    EXPECT_GE(composed, 10) << "the ticks compose frames from the engine's payloads";
    EXPECT_TRUE(session->commandList.empty() || session->commandList.size() < 10u) << "each tick empties the queue";
    EXPECT_GT(runtime().simulatedMs(), simulatedBefore);
    EXPECT_TRUE(page.robotLink.tickOutput.malformedItems.isEmpty()) << "the engine writes what the reduction reads";

    const SimFrame& frame = page.services._simFramePublisher->frame().value();
    EXPECT_GT(frame.tick(), 0);
    EXPECT_EQ(frame.pin1(), 3);
    EXPECT_EQ(frame.wave1().size(), 10000u);
    EXPECT_EQ(frame.wave2().size(), 10000u);
    EXPECT_TRUE(std::any_of(frame.wave1().begin(), frame.wave1().end(), [](double v) { return v != 0.0; }))
        << "the pinned neuron's trace";

    page.rightToolbarCallback({{QStringLiteral("menuIdx"), 7}});
    while (controller.state() == SimulationEngineState::suspending && wall.elapsed() < 10000) pumpTicks(1);
    EXPECT_EQ(controller.state(), SimulationEngineState::suspended) << "the engine parked";
    EXPECT_TRUE(runtime().isParked());

    // Payloads posted before the run stopped wait in the event loop; delivering them frees them.
    page.dispose();
    QCoreApplication::processEvents();
}
