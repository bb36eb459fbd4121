/*
 * Tests EngineInputs against real EngineBuffers sized for 14 neurons. Setters write single cells
 * and fills write each buffer's default. Indices past a view throw std::out_of_range, and the
 * tests check that nothing is written first. An EngineInputs that was never attached throws
 * NullViewError. Only visual input writes reach the journal callback. SetUp installs a hook that
 * re-attaches the inputs to the buffers' views, so after recreateBufferViews the same inputs reach
 * the larger views without being attached again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/state/engine_inputs.h"
#include "native/engine_buffers.h"

using lv::EngineInputs;

namespace {

// One call of the journal callback; the defaulted == lets whole journals be compared as vectors.
struct Journaled {
    int index;
    double value;
    bool operator==(const Journaled&) const = default;
};

// The page's real buffers, bound to the engine library, with the inputs
// attached the way the page attaches them after every view set-up.
class EngineInputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the third hook is given; it runs the attach whenever the buffers set up their
        // views, as the page does.
        buffers.setHooks({{}, {}, [this] {
                              inputs.attach(buffers.iBufView(), buffers.distanceBufView(),
                                            buffers.microphoneBufView(), buffers.visualInputBufView(),
                                            buffers.visPrefsValsBufView());
                          }});
        // Memory for 14 neurons is allocated before the native side is set up over it.
        buffers.initMemoryAllocation(14);
        buffers.initNativeC(14, true);
    }

    std::vector<Journaled> journal;
    // Every journal call is recorded in order, so the test can check both which writes were
    // journaled and in what order.
    EngineInputs inputs{[this](int index, double value) { journal.push_back({index, value}); }};
    lv::EngineBuffers buffers;
};

TEST_F(EngineInputsTest, WritesReachTheEngineBuffers) {
    const auto& x = buffers.blocks();
    inputs.setCurrent(13, 50.0);
    inputs.setDistance(23.5);
    inputs.setMicrophone(440.0, 0.7);
    inputs.setVisual(1045, 50.0);
    inputs.setVisualPreferenceValue(3, 4.5);
    EXPECT_EQ(x.iBuf[13], 50.0);
    EXPECT_EQ(x.distanceBuf[0], 23.5);
    EXPECT_EQ(x.microphoneBuf[0], 440.0);
    EXPECT_EQ(x.microphoneBuf[1], 0.7);
    EXPECT_EQ(x.visualInputBuf[1045], 50.0);
    EXPECT_EQ(x.visPrefsValsBuf[3], 4.5);

    inputs.clearVisual(1045);
    inputs.clearVisualPreferenceValue(3);
    EXPECT_EQ(x.visualInputBuf[1045], 0.0);
    EXPECT_EQ(x.visPrefsValsBuf[3], 0.0);
    // setVisual and clearVisual are journaled, the clear as 0.0; currents, distance, microphone
    // and preference values are not.
    EXPECT_EQ(journal, (std::vector<Journaled>{{1045, 50.0}, {1045, 0.0}})) << "only visual inputs are journaled";
}

TEST_F(EngineInputsTest, FillsWriteTheirDefaultsWithoutJournaling) {
    const auto& x = buffers.blocks();
    // Every current is first set to 1.0, so the fill's default of 5.0 shows that the fill
    // overwrote it.
    for (int k = 0; k < 14; ++k) inputs.setCurrent(k, 1.0);
    inputs.setDistance(9.0);
    inputs.setMicrophone(300.0, 2.0);
    // 14 × 80 − 1 = 1119 is the last cell that fillVisual(14 * 80) covers.
    for (int k : {0, 14 * 80 - 1}) x.visualInputBuf[k] = 9.0;
    x.visPrefsValsBuf[159] = 9.0;

    inputs.fillCurrents(14);
    inputs.fillDistance();
    inputs.fillMicrophone(2);
    inputs.fillVisual(14 * 80);
    inputs.fillVisualPreferenceValues(160);
    EXPECT_EQ(x.iBuf[0], 5.0);
    EXPECT_EQ(x.iBuf[13], 5.0);
    EXPECT_EQ(x.distanceBuf[0], 0.0);
    EXPECT_EQ(x.microphoneBuf[1], 0.0);
    EXPECT_EQ(x.visualInputBuf[0], 0.0);
    EXPECT_EQ(x.visualInputBuf[14 * 80 - 1], 0.0);
    EXPECT_EQ(x.visPrefsValsBuf[159], 0.0);
    EXPECT_TRUE(journal.empty());
}

TEST_F(EngineInputsTest, OutOfRangeWritesNothing) {
    const auto& x = buffers.blocks();
    inputs.setCurrent(0, 1.0);
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    // The visual view holds (14 + 2) × 80 = 1280 cells, so index 1280 and a fill of 1281 fall just
    // past it. The preference view holds 160 cells.
    const Case cases[] = {
        {"current past N", [&] { inputs.setCurrent(14, 1.0); }},
        {"negative current", [&] { inputs.setCurrent(-1, 1.0); }},
        {"visual past (N + 2) x 80", [&] { inputs.setVisual(16 * 80, 1.0); }},
        {"preference past 160", [&] { inputs.setVisualPreferenceValue(160, 1.0); }},
        {"fill past N", [&] { inputs.fillCurrents(15); }},
        {"fill visual past the view", [&] { inputs.fillVisual(16 * 80 + 1); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.write(), std::out_of_range) << c.name;
    // The backing memory reaches past the 14-cell view, so a refused setCurrent(14) would have
    // been visible here had it written.
    EXPECT_EQ(x.iBuf[14], 0.0);
    // fillCurrents(15) threw before writing anything; a fill that wrote first would have left
    // iBuf[0] at 5.0.
    EXPECT_EQ(x.iBuf[0], 1.0) << "a failed fill leaves the first cells too";
    EXPECT_TRUE(journal.empty());

    // With a one-element microphone view neither reading is written.
    inputs.attach(buffers.iBufView(), buffers.distanceBufView(),
                  lv::BufView<double>::over(x.microphoneBuf, 220, 1), buffers.visualInputBufView(),
                  buffers.visPrefsValsBufView());
    // setMicrophone needs two cells; the check comes before the first write, so cell 0 stays 0.0.
    EXPECT_THROW(inputs.setMicrophone(440.0, 0.7), std::out_of_range);
    EXPECT_EQ(x.microphoneBuf[0], 0.0);
}

TEST_F(EngineInputsTest, AFailingJournalLeavesTheVisualValueWritten) {
    EngineInputs failing([](int, double) { throw std::runtime_error("journal full"); });
    failing.attach(buffers.iBufView(), buffers.distanceBufView(), buffers.microphoneBufView(),
                   buffers.visualInputBufView(), buffers.visPrefsValsBufView());
    // The journal is called after the value is written, so its exception leaves index 81 holding
    // 25.0.
    EXPECT_THROW(failing.setVisual(81, 25.0), std::runtime_error);
    EXPECT_EQ(buffers.blocks().visualInputBuf[81], 25.0);
}

TEST_F(EngineInputsTest, BeforeAttachEveryOperationIsANullError) {
    // The null journal is never reached, because each listed operation fails on the missing views
    // first.
    EngineInputs detached(nullptr);
    const std::function<void()> operations[] = {
        [&] { detached.setCurrent(0, 1.0); },  [&] { detached.setDistance(1.0); },
        [&] { detached.setMicrophone(1, 1); }, [&] { detached.setVisual(0, 1.0); },
        [&] { detached.clearVisual(0); },      [&] { detached.setVisualPreferenceValue(0, 1.0); },
        [&] { detached.fillCurrents(0); },     [&] { detached.fillMicrophone(0); },
    };
    for (const auto& operation : operations) EXPECT_THROW(operation(), lv::NullViewError);
}

TEST_F(EngineInputsTest, AfterRecreatingTheViewsWritesReachTheWholeCapacityOfTheSameMemory) {
    // The 14-neuron view rejects index 150. Recreating the views makes the hook re-attach the
    // inputs to views that span the whole allocation, so the same call then lands in
    // blocks().iBuf.
    EXPECT_THROW(inputs.setCurrent(150, 50.0), std::out_of_range);
    buffers.recreateBufferViews(14);
    inputs.setCurrent(150, 50.0);
    EXPECT_EQ(buffers.blocks().iBuf[150], 50.0);
    EXPECT_EQ(buffers.iBufView()[150], 50.0);
}

}  // namespace
