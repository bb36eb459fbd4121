/*
 * Tests EngineBuffers, which allocates its kBlockCount blocks once through MemoryAllocator and
 * then, on each initNativeC(N, ...), binds a Nativec. It hands the blocks to the engine, writes
 * defaults and narrows the views to N cells, or N×N for matrices. The order is
 * initMemoryAllocation first, then initNativeC, then runNativeC, with release freeing everything.
 * EngineBuffersTest uses the engine library in this process. EngineBuffersHandOverTest builds each
 * Nativec over a FakeEngineResolver, so FakeEngine::state() shows what was handed over and named
 * symbols can be left missing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "native/engine_buffers.h"
#include "native/memory_allocator.h"
#include "tests/native/fake_engine.h"
#include "tests/support/fake_clock.h"

using lv::EngineBuffers;
using lv::MemoryAllocator;
using lvtest::FakeEngine;
using lvtest::FakeEngineResolver;

namespace {

// Compares each of count elements with a value-initialised T, so it works for the double and
// integer blocks alike.
template <class T>
bool allZero(const T* block, int count) {
    return std::all_of(block, block + count, [](T v) { return v == T{}; });
}

// Buffers bound to the real engine library in this process.
class EngineBuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Records the blocks already live, so the checks count only the blocks this fixture
        // allocates.
        baseline = MemoryAllocator::utilities().liveBlocks();
        // Only the third hook is set here, to count attaches; a later test sets the first hook to
        // count upgrades.
        buffers.setHooks({{}, {}, [this] { ++attaches; }});
        buffers.initMemoryAllocation(13);
    }

    int baseline = 0;
    int attaches = 0;
    EngineBuffers buffers;
};

// Buffers bound to the recording stand-in, to see what is handed over and to
// make the binding fail.
class EngineBuffersHandOverTest : public ::testing::Test {
protected:
    // FakeEngine::state() is shared across tests, so it is reset or records from an earlier test
    // would leak into the expectations.
    void SetUp() override { engine.reset(); }

    std::unique_ptr<EngineBuffers> make(std::set<std::string> missing = {}) {
        // The factory's resolver lacks the symbols named in missing, while the second resolver is
        // always complete, so a test can make only the binding fail.
        auto made = std::make_unique<EngineBuffers>(
            [this, missing] { return std::make_unique<lv::Nativec>(FakeEngineResolver::make(missing), clock, clock); },
            FakeEngineResolver::make());
        made->initMemoryAllocation(13);
        return made;
    }

    FakeEngine& engine = FakeEngine::state();
    lvtest::FakeClock clock;
};

TEST_F(EngineBuffersTest, AllocatesEveryBlockOnceZeroFilled) {
    // A second initMemoryAllocation throws logic_error instead of allocating the blocks again.
    EXPECT_EQ(MemoryAllocator::utilities().liveBlocks() - baseline, EngineBuffers::kBlockCount);
    const auto& x = buffers.blocks();
    EXPECT_TRUE(allZero(x.connectomeBuf, EngineBuffers::kCellCapacity));
    EXPECT_TRUE(allZero(x.microphoneTypeBuf, EngineBuffers::kCellCapacity));
    EXPECT_TRUE(allZero(x.aBuf, EngineBuffers::kCapacity));
    EXPECT_TRUE(allZero(x.motorCommandMessageBuf, 300));
    EXPECT_THROW(buffers.initMemoryAllocation(13), std::logic_error);

    // Before the first binding every view is empty and the microphone mode has none.
    EXPECT_TRUE(buffers.aBufView().isEmpty());
    EXPECT_TRUE(buffers.connectomeBufView().isEmpty());
    // Before binding, the per-neuron and matrix views are empty but the microphone mode view is
    // null, and the counts report 1, 1 and 100.
    EXPECT_TRUE(buffers.microphoneTypeBufView().isNull());
    EXPECT_EQ(buffers.positionsBufCount(), 1);
    EXPECT_EQ(buffers.sensorBufCount(), 1);
    EXPECT_EQ(buffers.limitBufCount(), 100);
}

TEST_F(EngineBuffersTest, ViewsSpanTheCurrentNeuronCount) {
    struct Case {
        const char* name;
        std::function<int()> length;
        int n13, n20;
    };
    const auto& b = buffers;
    // Per-neuron views have length N and matrices N² (13 gives 169, 20 gives 400). Visual input is
    // (N + 2)·80, so 13 gives 15·80 and 20 gives 22·80. The visual preference values and the motor
    // command keep a fixed 160 and 12.
    const Case cases[] = {
        {"a", [&] { return b.aBufView().length(); }, 13, 20},
        {"d", [&] { return b.dBufView().length(); }, 13, 20},
        {"i", [&] { return b.iBufView().length(); }, 13, 20},
        {"positions", [&] { return b.positionsBufView().length(); }, 13, 20},
        {"distance", [&] { return b.distanceBufView().length(); }, 13, 20},
        {"distance max", [&] { return b.distanceMaxLimitBufView().length(); }, 13, 20},
        {"microphone mode", [&] { return b.microphoneTypeBufView().length(); }, 13, 20},
        {"connectome", [&] { return b.connectomeBufView().length(); }, 169, 400},
        {"contacts", [&] { return b.neuronContactsBufView().length(); }, 169, 400},
        {"LED position", [&] { return b.neuronLedPositionBufView().length(); }, 169, 400},
        {"delay map", [&] { return b.mapDelayNeuronBufView().length(); }, 13, 20},
        {"visual input", [&] { return b.visualInputBufView().length(); }, 15 * 80, 22 * 80},
        {"visual preference values", [&] { return b.visPrefsValsBufView().length(); }, 160, 160},
        {"motor command", [&] { return b.motorCommandBufView().length(); }, 12, 12},
    };
    buffers.initNativeC(13, true);
    for (const auto& c : cases) EXPECT_EQ(c.length(), c.n13) << c.name;
    buffers.initNativeC(20, false);
    for (const auto& c : cases) EXPECT_EQ(c.length(), c.n20) << c.name;
    // After a binding the limit count follows N, here 20, instead of the 100 it reported before.
    EXPECT_EQ(buffers.limitBufCount(), 20);
}

// cellIndex(source, target, N) is source·N + target: (3, 5, 13) gives 3·13 + 5 = 44, and with 14
// neurons the same pair moves to 47.
TEST_F(EngineBuffersTest, ConnectionCellIsSourceTimesCurrentCountPlusTarget) {
    buffers.initNativeC(13, true);
    buffers.connectomeBufView().set(EngineBuffers::cellIndex(3, 5, 13), 25.0);
    EXPECT_EQ(buffers.blocks().connectomeBuf[44], 25.0);

    buffers.initNativeC(14, false);
    // Rebinding clears the connection matrix, so the value at 44 from the 13-neuron layout does
    // not survive into the 14-neuron one.
    EXPECT_EQ(buffers.blocks().connectomeBuf[44], 0.0) << "the upload starts from a cleared matrix";
    buffers.connectomeBufView().set(EngineBuffers::cellIndex(3, 5, 14), -3.0);
    EXPECT_EQ(buffers.blocks().connectomeBuf[47], -3.0);
    // 14·14 = 196 is one past the last cell of the narrowed view.
    EXPECT_THROW(buffers.connectomeBufView().set(14 * 14, 1.0), std::out_of_range);
}

TEST_F(EngineBuffersTest, InitNativeCWritesTheDefaults) {
    buffers.initNativeC(13, true);
    const auto& b = buffers;
    struct Case {
        const char* name;
        double value;
        double expected;
    };
    // Integer views are cast so every case compares as double; -1 is the default of the maps,
    // links and visual preferences.
    const Case cases[] = {
        {"a", b.aBufView()[12], 0.02},
        {"b", b.bBufView()[0], 0.18},
        {"c", double(b.cBufView()[5]), -65},
        {"d", double(b.dBufView()[5]), 2},
        {"i", b.iBufView()[7], 5.0},
        {"w", b.wBufView()[7], 2.0},
        {"distance min", double(b.distanceMinLimitBufView()[12]), 1},
        {"distance max", double(b.distanceMaxLimitBufView()[12]), 8},
        {"microphone min", double(b.microphoneMinLimitBufView()[0]), 1},
        {"microphone max", double(b.microphoneMaxLimitBufView()[0]), 100},
        {"visual preference", double(b.visPrefsBufView()[168]), -1},
        {"microphone link", double(b.neuronMicrophoneBufView()[100]), -1},
        {"type map", double(b.mapNeuronTypeBufView()[3]), -1},
        {"delay map", double(b.mapDelayNeuronBufView()[3]), -1},
        {"counting map", double(b.mapCountingNeuronBufView()[12]), -1},
        {"wave head", double(b.positionsBufView()[0]), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    // One binding gives exactly one attach.
    EXPECT_EQ(attaches, 1);
    // Cells past N are untouched.
    EXPECT_EQ(buffers.blocks().aBuf[13], 0.0);
}

TEST_F(EngineBuffersTest, ALoadKeepsTheNeuronParametersAndResetsTheRest) {
    buffers.initNativeC(13, true);
    buffers.aBufView().set(2, 0.5);
    buffers.dBufView().set(2, 8);
    buffers.iBufView().set(2, 15.0);
    buffers.wBufView().set(2, 3.0);
    buffers.connectomeBufView().set(30, 25.0);
    buffers.neuronContactsBufView().set(30, 80.0);
    buffers.distanceMaxLimitBufView().set(2, 30);
    buffers.microphoneBufView().set(0, 440.0);
    buffers.mapNeuronTypeBufView().set(2, 1003);

    // With preserveParams, a, d, i and w keep their values while the connection and contact
    // matrices, limits, microphone and type map go back to their defaults.
    buffers.initNativeC(13, true, /*preserveParams=*/true);
    EXPECT_EQ(buffers.aBufView()[2], 0.5);
    EXPECT_EQ(buffers.dBufView()[2], 8);
    EXPECT_EQ(buffers.iBufView()[2], 15.0);
    EXPECT_EQ(buffers.wBufView()[2], 3.0);
    EXPECT_EQ(buffers.connectomeBufView()[30], 0.0);
    EXPECT_EQ(buffers.neuronContactsBufView()[30], 0.0);
    EXPECT_EQ(buffers.distanceMaxLimitBufView()[2], 8);
    EXPECT_EQ(buffers.microphoneBufView()[0], 0.0);
    EXPECT_EQ(buffers.mapNeuronTypeBufView()[2], -1);

    buffers.initNativeC(13, true);
    EXPECT_EQ(buffers.aBufView()[2], 0.02) << "without preserving, the defaults return";
}

TEST_F(EngineBuffersTest, OnlyPositiveDelaysAreCopied) {
    // Delays go by neuron index: -1 and 0 leave the cell at -1, 1200 is copied, and 40000 is
    // clamped to 32767.
    const std::vector<int> delays{-1, 1200, 0, 40000};
    buffers.initNativeC(13, true, false, delays);
    EXPECT_EQ(buffers.mapDelayNeuronBufView()[0], -1);
    EXPECT_EQ(buffers.mapDelayNeuronBufView()[1], 1200);
    EXPECT_EQ(buffers.mapDelayNeuronBufView()[2], -1);
    EXPECT_EQ(buffers.mapDelayNeuronBufView()[3], 32767) << "the longest delay the cell holds";
}

TEST_F(EngineBuffersTest, RecreatedViewsSpanTheCapacityAndResizeNarrowsTheParameters) {
    buffers.initNativeC(20, true);
    const int attachedBefore = attaches;
    // recreateBufferViews(20) widens the per-neuron views to 220 and the matrices to 220² = 48400,
    // and it attaches once. The LED position and visual preference views keep their 400 from the
    // binding.
    buffers.recreateBufferViews(20);
    EXPECT_EQ(buffers.aBufView().length(), 220);
    EXPECT_EQ(buffers.iBufView().length(), 220);
    EXPECT_EQ(buffers.connectomeBufView().length(), 48400);
    EXPECT_EQ(buffers.neuronLedBufView().length(), 48400);
    EXPECT_EQ(buffers.neuronLedPositionBufView().length(), 400) << "left as it was";
    EXPECT_EQ(buffers.visPrefsBufView().length(), 400) << "left as it was";
    EXPECT_EQ(attaches, attachedBefore + 1);

    // Narrows only the a, b, c, d parameter views to the count; i stays at the capacity of 220.
    buffers.resizeIzhikevichParameters(20);
    EXPECT_EQ(buffers.aBufView().length(), 20);
    EXPECT_EQ(buffers.dBufView().length(), 20);
    EXPECT_EQ(buffers.iBufView().length(), 220);

    // 221 is above the capacity of 220, so the call returns without narrowing anything or
    // attaching.
    buffers.recreateBufferViews(221);
    EXPECT_EQ(buffers.aBufView().length(), 20) << "a count above the capacity changes nothing";
    EXPECT_EQ(attaches, attachedBefore + 1);
}

TEST_F(EngineBuffersTest, ANetworkBeyondTheCapacityIsRefusedBeforeAnythingIsHandedOver) {
    // 219 is the largest count accepted, one less than the 220 cells per neuron view.
    EXPECT_TRUE(EngineBuffers::fitsCapacity(219));
    EXPECT_FALSE(EngineBuffers::fitsCapacity(220));
    int upgrades = 0;
    buffers.setHooks({[&] { ++upgrades; }, {}, [this] { ++attaches; }});
    buffers.initNativeC(13, true);
    lv::Nativec* binding = buffers.nativec();
    try {
        // The count is refused before the upgrade hook or the factory runs, so the binding, the
        // 169-cell matrix and the limit count of 13 from the last binding all remain.
        buffers.initNativeC(220, false);
        ADD_FAILURE() << "220 neurons accepted";
    } catch (const lv::NeuronCapacityError& error) {
        EXPECT_STREQ(error.what(), "A brain holds at most 219 neurons; this one has 220.");
    }
    EXPECT_EQ(upgrades, 0);
    EXPECT_EQ(buffers.nativec(), binding);
    EXPECT_EQ(buffers.connectomeBufView().length(), 169);
    EXPECT_EQ(buffers.limitBufCount(), 13);
    EXPECT_THROW(buffers.runNativeC(220), lv::NeuronCapacityError);

    buffers.initNativeC(219, false);
    // The upgrade hook ran for the call with false as its second argument, but not for the earlier
    // call with true.
    EXPECT_EQ(upgrades, 1) << "an edit that is not a load upgrades a suspended run first";
    EXPECT_EQ(buffers.connectomeBufView().length(), 219 * 219);
}

TEST_F(EngineBuffersTest, MotorDumpListsOnlyRowsWithAContact) {
    buffers.initNativeC(15, true);
    auto key = [](int position) { return position < 17 ? QStringLiteral("k%1").arg(position) : QString(); };
    // With no contact set, the dump is just the header (N and N²) and empty key and value lists.
    EXPECT_EQ(buffers.dumpMotorBufferColumns("X", 15, key, {}),
              (QStringList{"MOTOR_DUMP[X]: neuronSize=15, bufLen=225", "MOTOR_DUMP[X]: mapContactsNeuron keys: []",
                           "MOTOR_DUMP[X]: mapContactsNeuron values: []"}));

    // Only a row with a nonzero contact gets a line. It shows columns 3 to 6 of that row, labelled
    // by key of position + 2 (row 14 as k16, column 3 as k5), with one decimal.
    buffers.neuronContactsBufView().set(EngineBuffers::cellIndex(14, 4, 15), 80.0);
    const QStringList lines = buffers.dumpMotorBufferColumns("X", 15, key, {{"a_b", 80.0}, {"c_d", -2.5}});
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "MOTOR_DUMP[X]: mapContactsNeuron keys: [a_b, c_d]");
    EXPECT_EQ(lines[2], "MOTOR_DUMP[X]: mapContactsNeuron values: [80.0, -2.5]");
    EXPECT_EQ(lines[3], "MOTOR_DUMP[X]: Row 14 (k16): col3(k5)=0.0, col4(k6)=80.0, col5(k7)=0.0, col6(k8)=0.0");

    // A size of 0 yields only the single "empty" line.
    EXPECT_EQ(buffers.dumpMotorBufferColumns("Y", 0, key, {}),
              QStringList{"MOTOR_DUMP[Y]: Buffer empty or neuronSize=0"});
}

TEST_F(EngineBuffersHandOverTest, HandsEveryBlockToTheEngineAndTheColourFinderInOrder) {
    auto buffers = make();
    buffers->initNativeC(13, true);
    const auto& x = buffers->blocks();
    // The engine receives 7 input blocks, then 16 pointers starting with the two canvas buffers,
    // and the colour finder receives 4. The test checks each list in its exact order and expects a
    // single payload registration.
    EXPECT_EQ(engine.inputs, (std::vector<void*>{x.distanceBuf, x.distanceMinLimitBuf, x.distanceMaxLimitBuf,
                                                 x.microphoneBuf, x.microphoneMinLimitBuf, x.microphoneMaxLimitBuf,
                                                 x.microphoneTypeBuf}));
    EXPECT_EQ(engine.pointers,
              (std::vector<void*>{lv::Nativec::canvasBufferPointer1(), lv::Nativec::canvasBufferPointer2(),
                                  x.positionsBuf, x.neuronCircleBuf, x.npsBuf, x.stateBuf, x.visPrefsBuf,
                                  x.visPrefsValsBuf, x.motorCommandMessageBuf, x.neuronContactsBuf,
                                  x.neuronDistanceBuf, x.neuronSpeakerBuf, x.neuronMicrophoneBuf, x.neuronLedBuf,
                                  x.neuronLedPositionBuf, x.visualInputBuf}));
    EXPECT_EQ(engine.colourBuffers,
              (std::vector<void*>{x.stateBuf, x.visPrefsValsBuf, x.visPrefsBuf, x.neuronContactsBuf}));
    EXPECT_EQ(engine.registrations, 1) << "the payload channel opened";

    // runNativeC passes the count to the engine as its start size and sets it playing.
    buffers->runNativeC(13);
    EXPECT_EQ(engine.startNeuronCount, 13u);
    EXPECT_EQ(engine.playing, 1);
}

TEST_F(EngineBuffersHandOverTest, AFailedBindingLeavesThePreviousViews) {
    int made = 0;
    EngineBuffers buffers(
        [&]() -> std::unique_ptr<lv::Nativec> {
            // The first call to the factory builds a working binding; every later call throws, as
            // a missing symbol would.
            if (++made > 1) throw lv::NativeSymbolError("Failed to lookup symbol 'passInput_opencv'");
            return std::make_unique<lv::Nativec>(FakeEngineResolver::make(), clock, clock);
        },
        FakeEngineResolver::make());
    buffers.initMemoryAllocation(13);
    buffers.initNativeC(13, true);
    lv::Nativec* binding = buffers.nativec();
    // The failed rebinding keeps the previous Nativec and its 13-neuron views, instead of
    // narrowing to 14.
    EXPECT_THROW(buffers.initNativeC(14, false), lv::NativeSymbolError);
    EXPECT_EQ(buffers.nativec(), binding);
    EXPECT_EQ(buffers.aBufView().length(), 13);
    EXPECT_EQ(buffers.connectomeBufView().length(), 169);
}

TEST_F(EngineBuffersHandOverTest, WithoutThePayloadSymbolsTheViewsExistButNothingIsAttachedOrDefaulted) {
    // Without the payload-freeing symbol, initNativeC throws NativeStateError after narrowing the
    // views to 13 but before writing defaults or attaching.
    auto buffers = make({"nativeFreeSimulationCallbackPayload"});
    int attaches = 0;
    buffers->setHooks({{}, {}, [&] { ++attaches; }});
    EXPECT_THROW(buffers->initNativeC(13, true), lv::NativeStateError);
    EXPECT_EQ(buffers->aBufView().length(), 13);
    EXPECT_EQ(buffers->aBufView()[0], 0.0) << "no default written";
    EXPECT_EQ(attaches, 0);
}

TEST_F(EngineBuffersHandOverTest, ReleaseDetachesTheNativeSideAndFreesEveryBlock) {
    const int before = MemoryAllocator::utilities().liveBlocks();
    auto buffers = make();
    buffers->initNativeC(13, true);
    ASSERT_EQ(MemoryAllocator::utilities().liveBlocks(), before + EngineBuffers::kBlockCount);
    // Besides the utility blocks, the binding holds two native blocks, which the release below
    // also frees.
    ASSERT_EQ(MemoryAllocator::nativeBindings().liveBlocks(), 2);

    // Release frees every block, sets each pointer handed to the engine and the colour finder back
    // to null, clears the canvas buffer and marks the buffers unallocated.
    buffers->release();
    EXPECT_EQ(MemoryAllocator::utilities().liveBlocks(), before);
    EXPECT_EQ(MemoryAllocator::nativeBindings().liveBlocks(), 0) << "the wave pair too";
    EXPECT_EQ(engine.colourBuffers, std::vector<void*>(4, nullptr));
    EXPECT_EQ(engine.pointers, std::vector<void*>(16, nullptr));
    EXPECT_EQ(engine.inputs, std::vector<void*>(7, nullptr));
    EXPECT_GE(engine.colourInitializations, 2);
    EXPECT_FALSE(buffers->isAllocated());
    EXPECT_TRUE(buffers->connectomeBufView().isEmpty());
    EXPECT_TRUE(lv::Nativec::canvasBufferBytes1().isEmpty());
    buffers->release();  // once released, again is harmless
}

}  // namespace
