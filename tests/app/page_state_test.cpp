/*
 * Checks a DesignBrainPageState as its constructor leaves it, before any start. That covers closed
 * cards, unset indices and flags, no service calls, and the fixed robot nodes with their values,
 * sizes and keys. A second page shows which nodes are shared through DesignBrainPageStatics (the
 * left eye and the viewport key) and which are made anew. A death test checks that Late and Once
 * fields stop the process with a message naming the field when one is read before being set or set
 * twice.
 */
#include <gtest/gtest.h>

#include "tests/app/page_fakes.h"

using namespace lv;

TEST(PageState, AFreshPageHasEveryCardClosedAndNothingStarted) {
    lvtest::PageHarness h;
    // Constructed directly from the harness services without start, so only the constructor's work
    // is visible.
    DesignBrainPageState page(h.services());
    const auto& c = page.cards;
    for (bool open : {c.isDeleteMenu, c.isNeuronMenu, c.isSynapseMenu, c.isCameraMenu, c.isDistanceMenu, c.isMotorMenu,
                      c.isMicrophoneMenu, c.isSpeakerMenu, c.isLedMenu, c.isColorMenuOpen})
        EXPECT_FALSE(open);
    EXPECT_EQ(page.canvas.menuIdx, 0);
    // The menu index starts at 0, while the mode index and both plot neuron indices start at -1.
    EXPECT_EQ(page.canvas.modeIdx, -1);
    EXPECT_EQ(page.play.plotNeuronIndex1, -1);
    EXPECT_EQ(page.play.plotNeuronIndex2, -1);
    EXPECT_EQ(page.document.selectedFileName, "-");
    EXPECT_TRUE(page.document.brainStatusMap->empty()) << "the status entries appear only when the page starts";
    EXPECT_EQ(page.robotLink.lastRobotTickMs, 0);
    EXPECT_FALSE(page.geometry.isPortrait.has_value());
    EXPECT_FALSE(page.services._simulationController.isSet());
    EXPECT_TRUE(h.log->calls.isEmpty()) << "the constructor touches no service";
    EXPECT_EQ(page.cards.cameraTargetLabels[2], "Green") << "the default eye target";
    // Every engine slot has its camera area limits.
    EXPECT_GE(page.engine.areaSizeMin.size(), size_t(EngineFields::kEngineNeurons));
}

TEST(PageState, FixedNodesSitInTheirListPositionsWithTheirValuesAndSizes) {
    lvtest::PageHarness h;
    DesignBrainPageState page(h.services());
    auto& statics = DesignBrainPageStatics::instance();
    // The viewport comes first, then the robot nodes in list order, so nodes has one more entry
    // than that list.
    std::vector<NodePtr> nodes{page.fixedNodes.nodeViewport};
    for (const auto& node : page.fixedNodes.robotNodesInListOrder(statics.nodeLeftEyeSensor())) nodes.push_back(node);
    struct Expected {
        std::optional<int> value;
        const char* name;
        double side;
    };
    // Each row gives a node's value, trace name and square side; the viewport has no value, and it
    // and the right eye have zero size.
    const Expected expected[] = {
        {std::nullopt, "viewport", 0}, {0, "Distance Sensor", 20},   {1, "Eye Sensor", 20},
        {2, "Right Eye", 0},           {5, "Left Motor (Forward)", 20}, {6, "Right Motor (Forward)", 20},
        {7, "Left Motor (Backward)", 20}, {8, "Right Motor (Backward)", 20}, {3, "Microphone", 20},
        {4, "Speaker", 20},            {9, "Lights", 20},            {10, "Red Led", 20},
        {11, "Green Led", 20},         {12, "Blue Led", 20},
    };
    ASSERT_EQ(nodes.size(), std::size(expected));
    EXPECT_FALSE(page.fixedNodes.tailNode) << "the canvas set-up builds the tail handle";
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(nodes[i]->value, expected[i].value) << "list position " << i + 1;
        EXPECT_EQ(nodes[i]->size, QSizeF(expected[i].side, expected[i].side));
        // Only the viewport, at index 0, has isSensory 0.
        EXPECT_EQ(nodes[i]->isSensory, i == 0 ? 0 : 1);
        EXPECT_EQ(nodes[i]->isExcitatory, 1);
        EXPECT_FALSE(nodes[i]->allowMove);
        EXPECT_FALSE(nodes[i]->label.has_value());
        // Index 2 is the left eye, shared through the statics, so its key, offset and drawn neuron
        // may already be set.
        if (i != 2) {  // the left eye is the process's, laid out and keyed by an earlier page
            EXPECT_TRUE(nodes[i]->valKey.isEmpty());
            EXPECT_EQ(nodes[i]->offset, QPointF(0, 0));
            EXPECT_FALSE(nodes[i]->syntheticNeuron) << "no drawn neuron before the canvas set-up";
        }
        const auto box = std::dynamic_pointer_cast<TransparentBox>(nodes[i]->child);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->box, i == 0 ? QSizeF(0, 0) : QSizeF(15, 15));
        EXPECT_TRUE(nodes[i]->key.text().startsWith("[#") && nodes[i]->key.text().endsWith("]"));
    }
    EXPECT_EQ(std::dynamic_pointer_cast<TransparentBox>(page.fixedNodes.nodeLed->child)->elementKey,
              "initial-graph-led-paint");
    EXPECT_EQ(page.fixedNodes.nodeViewport->key, statics.viewportKey());

    // The left eye and the viewport key are the process's; every other node is new per page.
    DesignBrainPageState second(h.services());
    const auto again = second.fixedNodes.robotNodesInListOrder(statics.nodeLeftEyeSensor());
    // again lacks the viewport, so again[i] pairs with nodes[i + 1]; again[1] is the same left-eye
    // pointer as nodes[2].
    EXPECT_EQ(again[1], nodes[2]);
    EXPECT_EQ(second.fixedNodes.nodeViewport->key, nodes[0]->key);
    // The distance sensor, right eye, left forward motor and blue LED get new keys on the second
    // page.
    for (size_t i : {0u, 2u, 3u, 12u}) EXPECT_NE(again[i]->key.text(), nodes[i + 1]->key.text());
}

TEST(PageStateDeathTest, ReadingALateFieldEarlyOrSettingAOnceFieldTwiceStops) {
    // The threadsafe style re-runs the test binary for each death statement, so the child starts
    // without the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Reading a Late field before any assignment must stop with a message naming the field.
    EXPECT_DEATH(
        {
            Late<int> field("processor");
            (void)field.get();
        },
        "late field read before it was set: processor");
    // A Once field accepts its first assignment, and a second one must stop with a message naming
    // the field.
    EXPECT_DEATH(
        {
            Once<int> field("_robotSession");
            field = 1;
            field = 2;
        },
        "once field set a second time: _robotSession");
}
