#include <gtest/gtest.h>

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
