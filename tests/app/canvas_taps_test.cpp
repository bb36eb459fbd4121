/*
 * Tests how the design canvas reacts to taps and looks up nodes, on the canvas and document of the
 * upload fixture. An edge tap selects or clears the selected edge according to hover, live play
 * and a caller's test. The step after a tap sets the delete-menu flag, opens a card and asks for a
 * rebuild. Further tests cover which pressed node counts as a non-neuron selection, when the robot
 * drawing pair changes, and the neuron look-ups, which either return null or throw when nothing
 * matches.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/controllers/canvas_taps.h"
#include "tests/app/upload_fixture.h"

// Taps on the design canvas, the selection tests the interaction relies on,
// and the node look-ups.

using namespace lv;

namespace {

// Positions passed to the fixture's node helper; kUser gets a behaviour entry in the selection
// test and kOther does not.
constexpr int kUser = 13;
constexpr int kOther = 14;

using CanvasTapsTest = lvtest::UploadFixture;

// The rows fit selected = hovered && (!playingInputLive || (liveTuneFilter && testAccepts)). For
// example, hovered while live input plays with the filter on but the test refusing gives false.
TEST_F(CanvasTapsTest, EdgeTapTruthTable) {
    struct Case {
        bool hovered, playingInputLive, liveTuneFilter, testAccepts, selected;
    };
    const Case cases[] = {
        {false, false, false, true, false}, {false, true, true, true, false},  {true, false, false, false, true},
        {true, false, true, false, true},   {true, true, true, true, true},    {true, true, true, false, false},
        {true, true, false, true, false},
    };
    const EdgePtr edge = link(kUser, kOther);
    const EdgePtr previous = link(kOther, kUser);
    for (const auto& c : cases) {
        canvas->hoveredEdge = c.hovered ? edge : nullptr;
        canvas->isEdgeHovered = c.hovered;
        canvas->selectedEdge = previous;
        // Starts each row with the opposite flag, so the expectation only passes if the handler
        // writes isEdgeSelected itself; on a refusal selectedEdge is left at the earlier edge.
        canvas->isEdgeSelected = !c.selected;
        const auto changes = canvas->changeCount();
        int afterTaps = 0;
        handleOrdinaryDesignBrainEdgeTap(
            *canvas, [&c](const EdgePtr&) { return c.testAccepts; }, c.playingInputLive, c.liveTuneFilter,
            [&afterTaps] { ++afterTaps; });
        const auto trace = ::testing::Message() << c.hovered << c.playingInputLive << c.liveTuneFilter << c.testAccepts;
        EXPECT_EQ(canvas->isEdgeSelected, c.selected) << trace;
        EXPECT_EQ(canvas->selectedEdge, c.selected ? edge : previous) << trace;
        EXPECT_EQ(afterTaps, 1) << trace;
        // The handler changes fields without notifying listeners, which leaves the change count as
        // it was.
        EXPECT_EQ(canvas->changeCount(), changes) << "no notification";
    }
}

TEST_F(CanvasTapsTest, AfterATapTheDeleteMenuFollowsTheSelectionAndTheCardOpens) {
    struct Case {
        bool playing, selected, cardFails;
        bool deleteMenu;
        int cards, rebuilds;
    };
    // The delete menu shows only for a selected edge while not playing. The card opens and the
    // rebuild runs once whenever an edge is selected, even when the card throws.
    const Case cases[] = {
        {false, true, false, true, 1, 1},
        {false, false, false, false, 0, 0},
        {true, true, false, false, 1, 1},
        {false, true, true, true, 1, 1},
    };
    for (const auto& c : cases) {
        canvas->isEdgeSelected = c.selected;
        // Starts opposite to the expected value, so each row proves designBrainAfterTap assigns
        // the flag.
        bool deleteMenu = !c.deleteMenu;
        int cards = 0, rebuilt = 0;
        designBrainAfterTap(
            *canvas, c.playing, deleteMenu,
            [&] {
                ++cards;
                if (c.cardFails) throw std::runtime_error("no card for this edge");
            },
            [&] { ++rebuilt; });
        EXPECT_EQ(deleteMenu, c.deleteMenu) << c.playing << c.selected << c.cardFails;
        EXPECT_EQ(cards, c.cards);
        EXPECT_EQ(rebuilt, c.rebuilds);
    }
}

// Fixed nodes never count. The tail counts only with nothing selected before it, the viewport
// counts even after a user neuron, and a user node counts only when it has no behaviour entry.
TEST_F(CanvasTapsTest, WhatCountsAsANonNeuronSelection) {
    std::vector<NodePtr> fixed;
    for (int index = 0; index < EngineIndex::fixedCount; ++index) fixed.push_back(node(index));
    const NodePtr tail = canvas->nodes[0];
    const NodePtr viewport = canvas->nodes[1];
    const auto test = [&](const NodePtr& pressed, const NodePtr& previous) {
        return isNonNeuronCanvasSelection(fixed, *document.neuronTypes, previous, pressed, tail, viewport);
    };
    document.neuronTypes->clear();  // fixed nodes are neurons by their place, not their behaviour
    neuron(kUser, "Quiet");
    for (const NodePtr& fixedNode : fixed) EXPECT_FALSE(test(fixedNode, nullptr)) << fixedNode->id().toStdString();
    EXPECT_TRUE(test(viewport, node(kUser)));
    EXPECT_TRUE(test(tail, nullptr));
    EXPECT_FALSE(test(tail, node(kUser)));
    EXPECT_FALSE(test(node(kUser), nullptr));
    EXPECT_TRUE(test(node(kOther), nullptr)) << "no behaviour entry";
}

// onChange fires only when the requested pair differs from the stored one, and the new component
// is then stored under activeComponent.
TEST_F(CanvasTapsTest, TheRobotDrawingChangesOnlyForANewPair) {
    StringMap drawings{{"activeBg", "bg.svg"}, {"activeComponent", "none.svg"}};
    int changes = 0;
    const auto onChange = [&changes] { ++changes; };
    updateDesignAxonOverlay(drawings, "bg.svg", "none.svg", onChange);
    EXPECT_EQ(changes, 0);
    updateDesignAxonOverlay(drawings, "bg.svg", "camera.svg", onChange);
    updateDesignAxonOverlay(drawings, "bg.svg", "camera.svg", onChange);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(drawings.at("activeComponent"), "camera.svg");
}

// The value-key and value look-ups return the first match in node order. findNeuronByKeySafe
// returns null for an unknown key, while the other look-ups throw std::out_of_range.
TEST_F(CanvasTapsTest, LookUpsFindTheFirstMatchOrSayWhatIsMissing) {
    node(kUser)->valKey = "[#loaded]";
    node(kOther)->valKey = "[#loaded]";
    node(kUser)->value = 42;
    EXPECT_EQ(findNeuronById(*canvas, key(kOther)), node(kOther));
    EXPECT_EQ(findNeuronByValueKey(*canvas, "[#loaded]"), node(kUser)) << "the first in node order";
    EXPECT_EQ(findNeuronByValue(*canvas, 42), node(kUser));

    const NodeKey stranger = NodeKey::create();
    EXPECT_EQ(findNeuronByKeySafe(*canvas, stranger), nullptr);
    try {
        findNeuronByKey(*canvas, stranger);
        ADD_FAILURE() << "a missing key must raise";
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(QString(error.what()), "Neuron not found: " + stranger.text());
    }
    EXPECT_THROW(findNeuronById(*canvas, "[#nowhere]"), std::out_of_range);
    EXPECT_THROW(findNeuronByValueKey(*canvas, "[#nowhere]"), std::out_of_range);
    EXPECT_THROW(findNeuronByValue(*canvas, 4242), std::out_of_range);
}

}  // namespace
