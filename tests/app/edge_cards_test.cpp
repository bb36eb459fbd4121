// The edge cards on the real page over the real engine: which card an edge
// opens with which values, the commits of card edits into the maps and the
// engine's cells, and the staged weight of the selected edge.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/controllers/edge_menus.h"
#include "app/features/robot_settings/robot_settings_handlers.h"
#include "tests/app/brain_edit_fixture.h"

using namespace lv;
using lvtest::EditingPage;

namespace {

// Editing page with two excitatory neurons, a and b, and an inhibitory one. The members are built
// in declaration order, before the constructor settles the page.
struct EdgeCardPage : EditingPage {
    NodePtr a = neuron();
    NodePtr b = neuron();
    // neuron(1) makes the inhibitory neuron. The sign checks below show that the default makes
    // excitatory ones.
    NodePtr inhibitory = neuron(1);
    const DesignBrainFixedNodes& f = page.fixedNodes;
    // These refer to maps held by the shared page statics, not the page document. Their entries
    // therefore outlive one page, and each test erases or overwrites the keys it reads.
    AnyMap& sensory = *DesignBrainPageStatics::instance().mapSensoryNeuron;
    AnyMap& area = *DesignBrainPageStatics::instance().mapAreaSize;

    EdgeCardPage() { settle(); }
    // Opens the card of a fresh edge from `from` to `to`.
    EdgePtr open(const NodePtr& from, const NodePtr& to) {
        // Links the two nodes, selects the new edge and runs selectEdgeMenuType, which sets the
        // card flags.
        const EdgePtr edge = link(from, to);
        selectEdge(edge);
        page.selectEdgeMenuType();
        return edge;
    }
    void reopen(const EdgePtr& edge) {
        // Runs the card opening again for an existing edge, so it rereads maps the test has just
        // changed.
        selectEdge(edge);
        page.selectEdgeMenuType();
    }
    // The flags come in a fixed order: camera, distance, motor, speaker, microphone, LED, synapse.
    // `only` and each case's card number index into this order.
    std::vector<bool> flags() const {
        const auto& c = page.cards;
        return {c.isCameraMenu, c.isDistanceMenu, c.isMotorMenu, c.isSpeakerMenu,
                c.isMicrophoneMenu, c.isLedMenu, c.isSynapseMenu};
    }
};

// Builds the expected flags with just `card` set; a negative card leaves all seven false, meaning
// no card is open.
std::vector<bool> only(int card) {
    std::vector<bool> flags(7, false);
    if (card >= 0) flags[static_cast<std::size_t>(card)] = true;
    return flags;
}

}  // namespace

TEST(EdgeMenus, EachEdgeOpensTheOneCardThatFitsItsEnds) {
    EdgeCardPage p;
    const auto& f = p.f;
    struct Case {
        const char* name;
        NodePtr from, to;
        int card;  // in the order of EdgeCardPage::flags
    };
    const Case cases[] = {
        {"left eye", DesignBrainPageStatics::instance().nodeLeftEyeSensor(), p.a, 0},
        {"distance sensor", f.nodeDistanceSensor, p.a, 1},
        {"motor", p.a, f.nodeRightMotorBackward, 2},
        {"speaker", p.a, f.nodeSpeaker, 3},
        {"microphone", f.nodeMicrophoneSensor, p.a, 4},
        {"lights", p.a, f.nodeLed, 5},
        {"synapse", p.a, p.b, 6},
    };
    for (const auto& c : cases) {
        p.open(c.from, c.to);
        // Each case opens a freshly linked edge and expects exactly one flag to be set.
        EXPECT_EQ(p.flags(), only(c.card)) << c.name;
    }

    // An edge whose source has left the canvas opens nothing and clears the selection.
    const auto stray = std::make_shared<InfiniteCanvasEdge>(NodeKey::create(), p.a->key);
    p.canvas->edges.push_back(stray);
    // b is selected first so the test can see the reopen clear the selection.
    p.canvas->setSelection({p.b->key});
    p.reopen(stray);
    EXPECT_EQ(p.flags(), only(-1));
    EXPECT_FALSE(p.canvas->hasSelection());
    EXPECT_FALSE(p.canvas->selectedEdge);
}

TEST(EdgeMenus, TheCameraCardShowsTheStoredTargetAndArea) {
    EdgeCardPage p;
    const NodePtr eye = DesignBrainPageStatics::instance().nodeLeftEyeSensor();
    const EdgePtr edge = p.link(eye, p.a);
    const QString key = edge->connectionKey();
    // The engine slot of neuron a, where its area cells are read.
    const int slot = p.slot(p.a);
    auto& cards = p.page.cards;
    struct Case {
        const char* name;
        QVariant target;  // invalid: no entry
        QVariant area;
        QString icon, label, idx, visualTarget;
        QString side, min, max;
    };
    // Area strings take the form side_@_min_@_max. With nothing stored, the card shows option idx
    // 0, side Any and 1 to 320, and leaves the selected target at "previous". Target 99 shows the
    // unavailable option with an empty target. The unreadable max "x" falls back to 320, and
    // out-of-range numbers clamp to -32768 and 32767.
    const Case cases[] = {
        {"nothing stored", {}, {}, "Blue", "Color Blue", "0", "previous", "Any", "1", "320"},
        {"a colour", 2, "Left_@_1_@_160", "Green", "Color Green", "2", "Green", "Left", "1", "160"},
        {"movement", 6, "Right_@_161_@_320", "\U0001F3C3", "Movement", "6", "Movement", "Right", "161", "320"},
        {"no such target", 99, "Custom_@_40_@_x", "?", "Visual target unavailable", "99", "", "Custom", "40", "320"},
        {"out of range area", 4, "Custom_@_-70000_@_99999", "Red", "Color Red", "4", "Red", "Custom", "-32768",
         "32767"},
    };
    for (const auto& c : cases) {
        // The visual target and both stored entries are reset before each case, so a case shows
        // only what opening the card writes.
        cards.selectedVisualTarget = "previous";
        p.sensory.erase(key);
        p.area.erase(key);
        if (c.target.isValid()) p.sensory.insert_or_assign(key, c.target);
        if (c.area.isValid()) p.area.insert_or_assign(key, c.area);
        p.reopen(edge);
        ASSERT_TRUE(cards.isCameraMenu) << c.name;
        EXPECT_EQ(cards.selectedVisualOption.value("icon").toString(), c.icon) << c.name;
        EXPECT_EQ(cards.selectedVisualOption.value("label").toString(), c.label) << c.name;
        EXPECT_EQ(cards.selectedVisualOption.value("idx").toString(), c.idx) << c.name;
        EXPECT_EQ(cards.selectedVisualTarget, c.visualTarget) << c.name;
        EXPECT_EQ(cards.cameraSide, c.side) << c.name;
        EXPECT_EQ(p.page.textFields.tecAreaSizeMin.text(), c.min) << c.name;
        EXPECT_EQ(p.page.textFields.tecAreaSizeMax.text(), c.max) << c.name;
        // The engine's area cells receive the same numbers as the text fields.
        EXPECT_EQ(QString::number(p.page.engine.areaSizeMin[slot]), c.min) << c.name;
        EXPECT_EQ(QString::number(p.page.engine.areaSizeMax[slot]), c.max) << c.name;
    }
}

TEST(EdgeMenus, TheDistanceAndMicrophoneCardsShowUsableLimitsAndWriteThemToTheEngine) {
    EdgeCardPage p;
    auto& d = p.page.document;
    auto& cards = p.page.cards;
    auto& text = p.page.textFields;
    const EdgePtr distance = p.link(p.f.nodeDistanceSensor, p.a);
    const QString dk = distance->connectionKey();
    const int slot = p.slot(p.a);
    struct DistanceCase {
        const char* name;
        QVariant preset, limits;
        QString shownPreset;
        int presetIndex;
        QString min, max;
        int cellMin, cellMax;  // -1: not written
    };
    const DistanceCase distances[] = {
        {"nothing stored", {}, {}, "Long", 0, "1", "8", -1, -1},
        {"medium", 1, "2_@_6", "Medium", 1, "2", "6", 2, 6},
        {"broken parts", 3, "a_@_6.5", "Custom", 3, "1", "8", 1, 8},
        {"preset outside the list", 9, "3_@_4", "Long", 2, "3", "4", 3, 4},
    };
    for (const auto& c : distances) {
        d.mapDistanceNeuron.erase(dk);
        d.mapDistanceLimitNeuron.erase(dk);
        if (c.preset.isValid()) d.mapDistanceNeuron.insert_or_assign(dk, c.preset);
        if (c.limits.isValid()) d.mapDistanceLimitNeuron.insert_or_assign(dk, c.limits);
        // The preset is reset and both cells set to -1, so a case that writes a cell is told apart
        // from one that does not.
        cards.selectedDistancePreset = "Long";
        cards.distancePresetIndex = 2;
        p.buffers().distanceMinLimitBufView().set(slot, -1);
        p.buffers().distanceMaxLimitBufView().set(slot, -1);
        p.reopen(distance);
        EXPECT_EQ(cards.selectedDistancePreset, c.shownPreset) << c.name;
        EXPECT_EQ(cards.distancePresetIndex, c.presetIndex) << c.name;
        EXPECT_EQ(text.tecDistanceMin.text(), c.min) << c.name;
        EXPECT_EQ(text.tecDistanceMax.text(), c.max) << c.name;
        EXPECT_EQ(p.buffers().distanceMinLimitBufView()[slot], c.cellMin) << c.name;
        EXPECT_EQ(p.buffers().distanceMaxLimitBufView()[slot], c.cellMax) << c.name;
    }

    // The microphone card's selection step works by the edge's stored type:
    // its defaults and bounds, and the engine's type and limit cells.
    const EdgePtr heard = p.link(p.f.nodeMicrophoneSensor, p.b);
    const QString mk = heard->connectionKey();
    const int micSlot = p.slot(p.b);
    struct MicCase {
        const char* name;
        QVariant type, stored;
        int engineMin, engineMax;
        int min, max;              // shown
        int typeCell, cellMin, cellMax;  // after the selection
    };
    // With no stored type, the card writes type 2 and shows 0 to 0. For type 0, a cell minimum of
    // 50 is shown and written as 400. Cells of 500 to 700 are used as they are. A stored string
    // wins over the cells, even below 400. In the broken "x_@_600" case, the card shows 800 to
    // 2000 but leaves the cells at 200 to 900.
    const MicCase mics[] = {
        {"nothing stored hears a tone", {}, {}, 0, 0, 0, 0, 2, 0, 0},
        {"frequency below the floor", 0, {}, 50, 800, 400, 800, 0, 400, 800},
        {"frequency from usable cells", 0, {}, 500, 700, 500, 700, 0, 500, 700},
        {"frequency stored", 0, "300_@_2000", 0, 0, 300, 2000, 0, 300, 2000},
        {"volume stored below the frequency floor", 1, "20_@_90", 0, 0, 20, 90, 1, 20, 90},
        {"a broken part keeps the cells", 1, "x_@_600", 200, 900, 800, 2000, 1, 200, 900},
    };
    for (const auto& c : mics) {
        SCOPED_TRACE(c.name);
        d.mapMicrophoneTypeNeuron.erase(mk);
        d.mapMicrophoneLimitNeuron.erase(mk);
        if (c.type.isValid()) d.mapMicrophoneTypeNeuron.insert_or_assign(mk, c.type);
        if (c.stored.isValid()) d.mapMicrophoneLimitNeuron.insert_or_assign(mk, c.stored);
        // The type cell is set to 42, so any type the selection step writes is visible.
        p.buffers().microphoneTypeBufView().set(micSlot, 42);
        p.buffers().microphoneMinLimitBufView().set(micSlot, static_cast<std::int16_t>(c.engineMin));
        p.buffers().microphoneMaxLimitBufView().set(micSlot, static_cast<std::int16_t>(c.engineMax));
        p.reopen(heard);
        ASSERT_TRUE(cards.isMicrophoneMenu);
        EXPECT_EQ(text.tecMicrophoneMin.text(), QString::number(c.min));
        EXPECT_EQ(text.tecMicrophoneMax.text(), QString::number(c.max));
        EXPECT_EQ(p.buffers().microphoneTypeBufView()[micSlot], c.typeCell);
        EXPECT_EQ(p.buffers().microphoneMinLimitBufView()[micSlot], c.cellMin);
        EXPECT_EQ(p.buffers().microphoneMaxLimitBufView()[micSlot], c.cellMax);
    }
    // The broken stored string survives the last case: the values shown come from a fallback and
    // are not written back.
    EXPECT_EQ(d.mapMicrophoneLimitNeuron.at(mk), QVariant("x_@_600")) << "the fallback is not stored";
}

// Limits shown and stored without the engine's cells would reach nothing.
TEST(EdgeMenus, AMicrophoneEdgeOpensNoCardWhileTheEngineHasNoMicrophoneCells) {
    EditingPage p(false);
    const NodePtr heard = p.neuron();
    p.selectEdge(p.link(p.page.fixedNodes.nodeMicrophoneSensor, heard));
    // The spy counts `changed` emissions from the selection step onward, and none is expected.
    QSignalSpy rebuilds(&p.page, &DesignBrainPageState::changed);
    p.page.selectEdgeMenuType();
    const auto& c = p.page.cards;
    EXPECT_FALSE(c.isMicrophoneMenu);
    EXPECT_FALSE(c.isCameraMenu || c.isDistanceMenu || c.isMotorMenu || c.isSpeakerMenu || c.isLedMenu ||
                 c.isSynapseMenu);
    EXPECT_EQ(rebuilds.count(), 0) << "no rebuild is asked for";
    // Nothing is stored for the microphone edge either.
    EXPECT_TRUE(p.page.document.mapMicrophoneLimitNeuron.empty());
}

TEST(EdgeMenus, TheLedCardDerivesItsColourAndBrightnessFromTheChannelShares) {
    EdgeCardPage p;
    auto& d = p.page.document;
    auto& cards = p.page.cards;
    const EdgePtr edge = p.link(p.a, p.f.nodeLed);
    const QString key = edge->connectionKey();
    // Each colour channel's share is keyed by the source neuron's id, "_" and that LED node's id.
    const auto channel = [&](const NodePtr& led) { return p.a->id() + "_" + led->id(); };
    const QString red = channel(p.f.nodeRedLed), green = channel(p.f.nodeGreenLed), blue = channel(p.f.nodeBlueLed);
    struct Case {
        const char* name;
        double r, g, b;
        QVariant mask;  // invalid: no entry
        QString storedHex;  // empty: no entry
        QString tecHex, hex, brightness;
        QStringList digits;
        QString ledMask;
    };
    // A mask is read from the red channel's key only. "1" is padded to digits "1000", and no mask
    // gives digits of all "0" with ledMask "1111". Without a stored hex, the brightness is
    // derived: 0.50 for a largest share of 50 and 1.00 for 100, and the all-dark case also gives
    // 0.50. A stored hex keeps both the colour and the pre-stored 0.75.
    const Case cases[] = {
        {"derived", 50, 25, 0, {}, "", "7f3f00", "FF7F00", "0.50", {"0", "0", "0", "0"}, "1111"},
        {"all dark", 0, 0, 0, "1011", "", "000000", "FFFFFF", "0.50", {"1", "0", "1", "1"}, "1011"},
        {"full red, short mask", 100, 0, 49.6, "1", "", "ff007f", "FF007F", "1.00", {"1", "0", "0", "0"}, "1000"},
        {"stored colour", 10, 10, 10, "0110", "ABCDEF", "191919", "ABCDEF", "0.75", {"0", "1", "1", "0"}, "0110"},
    };
    for (const auto& c : cases) {
        d.mapLedNeuron.insert_or_assign(red, c.r);
        d.mapLedNeuron.insert_or_assign(green, c.g);
        d.mapLedNeuron.insert_or_assign(blue, c.b);
        d.mapLedNeuronPosition.erase(red);
        if (c.mask.isValid()) d.mapLedNeuronPosition.insert_or_assign(red, c.mask);
        d.mapLedHex.erase(key);
        // Brightness "0.75" is stored before each case, so a derived brightness visibly overwrites
        // it.
        d.mapLedBrightness.insert_or_assign(key, "0.75");
        if (!c.storedHex.isEmpty()) d.mapLedHex.insert_or_assign(key, c.storedHex);
        p.reopen(edge);
        ASSERT_TRUE(cards.isLedMenu) << c.name;
        EXPECT_EQ(p.page.textFields.tecLedHex.text(), c.tecHex) << c.name;
        EXPECT_EQ(cards.ledHex, c.hex) << c.name;
        EXPECT_EQ(cards.ledBrightness, c.brightness) << c.name;
        EXPECT_EQ(cards.ledPositionDigits, c.digits) << c.name;
        EXPECT_EQ(cards.ledMask, c.ledMask) << c.name;
        // Opening the card writes the colour and brightness it shows back into the document maps.
        EXPECT_EQ(d.mapLedHex.at(key), c.hex) << c.name << ": opening the card stores the colour";
        EXPECT_EQ(d.mapLedBrightness.at(key), c.brightness) << c.name;
    }
    // Both fields hold 10, the equal channel shares of the last case.
    EXPECT_EQ(p.page.textFields.tecSynapticWeightB.text(), "10");
    EXPECT_EQ(cards.sldSynapticWeightR, 10);
}

TEST(EdgeMenus, WeightCardsRewriteTheMapAndCellFromTheEdgeAndTheSpeakerShowsItsFrequency) {
    EdgeCardPage p;
    auto& d = p.page.document;
    const EdgePtr motor = p.link(p.inhibitory, p.f.nodeLeftMotorForward);
    const EdgePtr synapse = p.link(p.a, p.b);
    const EdgePtr speaker = p.link(p.a, p.f.nodeSpeaker);
    p.settle();

    // Opening the motor card replaces the stored 10 with the edge's 30.4 and shows "30". The
    // contact cell gets -31 because the source is inhibitory.
    motor->connectionStrength = 30.4;
    d.mapContactsNeuron.insert_or_assign(motor->connectionKey(), 10.0);
    p.reopen(motor);
    EXPECT_EQ(p.page.cards.sldSynapticWeight, 30.4);
    EXPECT_EQ(p.page.textFields.tecSynapticWeight.text(), "30");
    EXPECT_EQ(d.mapContactsNeuron.at(motor->connectionKey()), QVariant(30.4));
    EXPECT_EQ(p.buffers().neuronContactsBufView()[p.cell(p.inhibitory, p.f.nodeLeftMotorForward)], -31.0);

    synapse->connectionStrength = 12.5;
    p.reopen(synapse);
    // A strength of 12.5 is shown as 13 but stored as 12.5, and the connectome cell gets 12.
    EXPECT_EQ(p.page.textFields.tecSynapticWeight.text(), "13") << "halves round away from zero";
    EXPECT_EQ(d.mapConnectome.at(synapse->connectionKey()), QVariant(12.5));
    EXPECT_EQ(p.buffers().connectomeBufView()[p.cell(p.a, p.b)], 12.0);

    // A stored 440.5 is shown as 441 in both the card field and the text field.
    d.mapSpeakerNeuron.insert_or_assign(speaker->connectionKey(), 440.5);
    p.reopen(speaker);
    EXPECT_EQ(p.page.cards.speakerFrequency, 441);
    EXPECT_EQ(p.page.textFields.tecFrequencyWeight.text(), "441");
    EXPECT_FALSE(p.unsaved()) << "opening a card is no edit";
}

TEST(CardCommits, TheSynapticWeightIsClampedAndAnUnreadableOneChangesNothing) {
    EdgeCardPage p;
    auto& d = p.page.document;
    const EdgePtr excit = p.link(p.a, p.b);
    const EdgePtr inhib = p.link(p.inhibitory, p.b);
    struct Case {
        const char* name;
        EdgePtr edge;
        QString text;
        double strength;  // the edge, the map and the cell's source value
        QString shown, label;
        double cell;
    };
    // Cases run in order on the same edges, with weights clamped to 0 to 100. 25.6 is shown as 26,
    // while the label and the excitatory cell take 25 and the inhibitory cell takes -26. The
    // letters and blank cases must keep everything the fraction cases set.
    const Case cases[] = {
        {"above the range", excit, "150", 100, "100", "100", 100},
        {"below the range", excit, "-5", 0, "0", "0", 0},
        {"fraction, excitatory", excit, "25.6", 25.6, "26", "25", 25},
        {"fraction, inhibitory", inhib, "25.6", 25.6, "26", "25", -26},
        {"letters", excit, "abc", 25.6, "26", "25", 25},
        {"blank", excit, "  ", 25.6, "26", "25", 25},
    };
    for (const auto& c : cases) {
        p.reopen(c.edge);
        ASSERT_TRUE(p.page.cards.isSynapseMenu) << c.name;
        p.page.submitSynapticConnection(c.text);
        // The edge's source node is needed to find its cell in the connectome.
        const NodePtr from = p.canvas->getNode(c.edge->from);
        EXPECT_EQ(c.edge->connectionStrength, c.strength) << c.name;
        EXPECT_EQ(c.edge->label, c.label) << c.name;
        EXPECT_EQ(d.mapConnectome.at(c.edge->connectionKey()), QVariant(c.strength)) << c.name;
        EXPECT_EQ(p.page.textFields.tecSynapticWeight.text(), c.shown) << c.name;
        EXPECT_EQ(p.buffers().connectomeBufView()[p.cell(from, p.b)], c.cell) << c.name;
    }
    // Committed weights leave the page with an unsaved edit.
    EXPECT_TRUE(p.unsaved());

    // On a motor card the contact map and cell take it.
    const EdgePtr motor = p.link(p.a, p.f.nodeRightMotorForward);
    p.reopen(motor);
    // On a motor card, 77.7 goes to the contact map as it is and into the contact cell as 77.
    p.page.submitSynapticConnection("77.7");
    EXPECT_EQ(d.mapContactsNeuron.at(motor->connectionKey()), QVariant(77.7));
    EXPECT_EQ(p.buffers().neuronContactsBufView()[p.cell(p.a, p.f.nodeRightMotorForward)], 77.0);
}

TEST(CardCommits, NeuronParametersAreClampedRoundedAndReachTheEngine) {
    EdgeCardPage p;
    auto& page = p.page;
    const int slot = p.slot(p.a);
    using Submit = void (DesignBrainPageState::*)(const QString&);
    struct Case {
        const char* name;
        Submit submit;
        QString text;
        double value;
        QString shown;
    };
    // a is capped at 0.15 and a blank a becomes 0.0. b is capped at 0.5. c stays within -80 to
    // -30, with halves rounding away from zero (-65.5 gives -66). d is capped at 10, and 2.5 gives
    // 3. The letters case leaves d at 10, the previous case's value.
    const Case cases[] = {
        {"a above", &DesignBrainPageState::submitWeightA, "0.2", 0.15, "0.15"},
        {"a blank", &DesignBrainPageState::submitWeightA, "", 0.0, "0.0"},
        {"b above", &DesignBrainPageState::submitWeightB, "0.7", 0.5, "0.5"},
        {"b inside", &DesignBrainPageState::submitWeightB, "0.25", 0.25, "0.25"},
        {"c below", &DesignBrainPageState::submitWeightC, "-100", -80, "-80"},
        {"c above", &DesignBrainPageState::submitWeightC, "-20", -30, "-30"},
        {"c rounded", &DesignBrainPageState::submitWeightC, "-65.4", -65, "-65"},
        {"c half", &DesignBrainPageState::submitWeightC, "-65.5", -66, "-66"},
        {"d half", &DesignBrainPageState::submitWeightD, "2.5", 3, "3"},
        {"d above", &DesignBrainPageState::submitWeightD, "12", 10, "10"},
        {"d letters", &DesignBrainPageState::submitWeightD, "x", 10, "10"},
    };
    for (const auto& c : cases) {
        // Each case commits on a's card, with the page settled just before the commit.
        page.cards.neuronCardKey = p.a->key;
        p.settle();
        (page.*c.submit)(c.text);
        const bool letters = c.text == "x";
        // The case name's first letter selects the parameter, so every name must start with a, b,
        // c or d.
        const char which = QString(c.name).at(0).toLatin1();
        const double number = which == 'a' ? page.cards.sldAWeight
                              : which == 'b' ? page.cards.sldBWeight
                              : which == 'c' ? page.cards.sldCWeight
                                             : page.cards.sldDWeight;
        const auto& text = which == 'a' ? page.textFields.tecAWeight
                           : which == 'b' ? page.textFields.tecBWeight
                           : which == 'c' ? page.textFields.tecCWeight
                                          : page.textFields.tecDWeight;
        const auto& map = which == 'a' ? page.document.aDesignArray
                          : which == 'b' ? page.document.bDesignArray
                          : which == 'c' ? page.document.cDesignArray
                                         : page.document.dDesignArray;
        const double cell = which == 'a'   ? p.buffers().aBufView()[slot]
                            : which == 'b' ? p.buffers().bBufView()[slot]
                            : which == 'c' ? p.buffers().cBufView()[slot]
                                           : p.buffers().dBufView()[slot];
        // The slider, the document array keyed by a's id and the engine cell all hold the same
        // clamped value.
        EXPECT_EQ(number, c.value) << c.name;
        EXPECT_EQ(text.text(), c.shown) << c.name;
        EXPECT_EQ(map.at(p.a->id()).toDouble(), c.value) << c.name;
        EXPECT_EQ(cell, c.value) << c.name;
        // Unreadable text is not treated as an edit.
        EXPECT_EQ(p.unsaved(), !letters) << c.name;
    }
}

TEST(CardCommits, DelayAndFrequencyCommits) {
    EdgeCardPage p;
    auto& page = p.page;
    const int slot = p.slot(p.a);
    // Delays are kept within 100 to 2500: 149 gives 100, 1250 gives 1200, 2600 gives 2500, and
    // both 50 and blank give 100.
    for (const auto& [text, delay] : std::vector<std::pair<QString, int>>{
             {"149", 100}, {"1250", 1200}, {"2600", 2500}, {"50", 100}, {"", 100}}) {
        // The node is selected anew each round, so the check that the commit clears the selection
        // applies to every commit.
        p.canvas->selectedNode = p.a;
        page.cards.neuronCardKey = p.a->key;
        page.submitDelayConnection(text);
        EXPECT_EQ(page.cards.sldTimeValue, delay) << text.toStdString();
        EXPECT_EQ(page.textFields.tecTimeValue.text(), QString::number(delay)) << text.toStdString();
        EXPECT_EQ(page.engine.mapDelayNeuronList[slot], delay) << text.toStdString();
        EXPECT_EQ(p.buffers().mapDelayNeuronBufView()[slot], delay) << text.toStdString();
        EXPECT_FALSE(p.canvas->selectedNode) << text.toStdString();
    }

    const EdgePtr speaker = p.link(p.a, p.f.nodeSpeaker);
    const EdgePtr heard = p.link(p.f.nodeMicrophoneSensor, p.b);
    struct Case {
        EdgePtr edge;
        QString text;
        double value;
    };
    // Speaker values stay within 3 to 4978 and 440.5 rounds to 441; microphone values stay within
    // 0 to 5000.
    const Case cases[] = {{speaker, "1", 3}, {speaker, "6000", 4978}, {speaker, "440.5", 441},
                          {heard, "1", 0},   {heard, "6000", 5000}};
    for (const auto& c : cases) {
        p.reopen(c.edge);
        p.settle();
        page.submitFrequencyConnection(c.text);
        EXPECT_EQ(page.cards.speakerFrequency, c.value) << c.text.toStdString();
        EXPECT_EQ(page.textFields.tecFrequencyWeight.text(), QString::number(c.value)) << c.text.toStdString();
        EXPECT_TRUE(p.unsaved());
    }
    // The speaker map and cell keep the last speaker commit's 441; the microphone commits do not
    // touch them.
    EXPECT_EQ(page.document.mapSpeakerNeuron.at(speaker->connectionKey()).toDouble(), 441.0);
    EXPECT_EQ(p.buffers().neuronSpeakerBufView()[p.cell(p.a, p.f.nodeSpeaker)], 441);
}

TEST(CardCommits, TheLiveCellWriterSignsByStyleAndSkipsNodesOffTheEngine) {
    EdgeCardPage p;
    auto& page = p.page;
    const NodePtr motor = p.f.nodeLeftMotorBackward;
    // The contact cell's sign follows the source neuron's style, not the sign of the value passed
    // in.
    page.updateLiveConnectionBuffer(p.inhibitory, motor, "motor", 25);
    EXPECT_EQ(p.buffers().neuronContactsBufView()[p.cell(p.inhibitory, motor)], -25.0);
    page.updateLiveConnectionBuffer(p.a, motor, "motor", -30);
    EXPECT_EQ(p.buffers().neuronContactsBufView()[p.cell(p.a, motor)], 30.0);
    // A speaker frequency of 440.4 is written to its cell as 440.
    page.updateLiveConnectionBuffer(p.inhibitory, p.f.nodeSpeaker, "speaker", 440.4);
    EXPECT_EQ(p.buffers().neuronSpeakerBufView()[p.cell(p.inhibitory, p.f.nodeSpeaker)], 440);
    // The whole connectome is copied so that both writes below can be shown to change nothing.
    const auto before = p.buffers().connectomeBufView().toVector();
    // Neither the tail node as a source nor a node never put on the canvas gets a connectome
    // write.
    page.updateLiveConnectionBuffer(page.tailNode(), p.a, "connectome", 50);
    page.updateLiveConnectionBuffer(p.a, std::make_shared<InfiniteCanvasNode>(nullptr, NodeKey::create(), QPointF(),
                                                                              QSizeF()), "connectome", 50);
    EXPECT_EQ(p.buffers().connectomeBufView().toVector(), before);
}

TEST(CardCommits, ASlidersStagedWeightLandsWhenAnotherEdgeIsSelected) {
    EdgeCardPage p;
    auto& page = p.page;
    auto& d = page.document;
    const EdgePtr e = p.link(p.a, p.b);
    const EdgePtr f = p.link(p.inhibitory, p.b);
    p.reopen(e);
    // The slider's 39.6 is staged as 40 of kind neuron, and nothing is committed yet.
    page._settingsCardHandlers().onWeightChanged(false, 39.6);
    ASSERT_TRUE(page.canvas._pendingConnectionEdit);
    EXPECT_EQ(page.canvas._pendingConnectionEdit->weight, 40);
    EXPECT_EQ(toString(page.canvas._pendingConnectionEdit->kind), "_PendingConnectionEditKind.neuron");

    // Still on the staged edge: nothing lands yet.
    d.mapConnectome.insert_or_assign(e->connectionKey(), 5.0);
    // Flushing while e is still selected keeps the staged edit and leaves the 5.0 in the map.
    page._flushPendingConnectionEditIfSelectionChanged();
    EXPECT_TRUE(page.canvas._pendingConnectionEdit);
    EXPECT_EQ(d.mapConnectome.at(e->connectionKey()), QVariant(5.0));

    // Selecting f and running the controller interaction lands e's staged 40 in the map, the edge
    // strength, the label and the cell.
    p.reopen(f);
    page._controllerInteraction();
    EXPECT_FALSE(page.canvas._pendingConnectionEdit);
    EXPECT_EQ(d.mapConnectome.at(e->connectionKey()), QVariant(40.0));
    EXPECT_EQ(e->connectionStrength, 40);
    EXPECT_EQ(e->label, "40");
    EXPECT_EQ(p.buffers().connectomeBufView()[p.cell(p.a, p.b)], 40.0);

    // A motor edge's weight also refreshes the canvas's copy of the contacts.
    const EdgePtr m = p.link(p.a, p.f.nodeLeftMotorForward);
    p.reopen(m);
    // The true flag stages the 60 as a motor weight for m.
    page._settingsCardHandlers().onWeightChanged(true, 60);
    d.mapContactsNeuron.insert_or_assign(m->connectionKey(), 1.0);
    // The map is set to 1 and the canvas's contacts copy is replaced with an empty map, so the
    // flush must write both.
    p.canvas->setMapContactsNeuron(std::make_shared<CanvasValueMap>());
    p.reopen(e);
    page._flushPendingConnectionEditIfSelectionChanged();
    // The flush puts 60 into the canvas's contacts copy as well as the contact cell.
    EXPECT_EQ(p.canvas->mapContactsNeuron()->at(m->connectionKey()), QVariant(60.0));
    EXPECT_EQ(p.buffers().neuronContactsBufView()[p.cell(p.a, p.f.nodeLeftMotorForward)], 60.0);
}

TEST(CardCommits, AStagedWeightIsDroppedOrRefusedWhenItsEdgeIsNoLongerThere) {
    struct Case {
        const char* name;
        std::function<void(EdgeCardPage&, const EdgePtr&)> change;
    };
    const Case cases[] = {
        {"the edge was deleted", [](EdgeCardPage& p, const EdgePtr& e) { std::erase(p.canvas->edges, e); }},
        {"its target was removed", [](EdgeCardPage& p, const EdgePtr& e) { p.canvas->nodes.eraseFirst(e->to); }},
        {"a brain is loading", [](EdgeCardPage& p, const EdgePtr&) { p.page.document.isLoadingBrain = true; }},
        {"the page is unmounted", [](EdgeCardPage& p, const EdgePtr&) { p.page.unmount(); }},
    };
    for (const auto& c : cases) {
        EdgeCardPage fresh;
        const EdgePtr e = fresh.link(fresh.a, fresh.b);
        fresh.reopen(e);
        // 70 is staged for e while e is the selected edge.
        fresh.page._stagePendingConnectionEdit(e, fresh.a, PendingConnectionEditKind::neuron, fresh.b, 70);
        ASSERT_TRUE(fresh.page.canvas._pendingConnectionEdit) << c.name;
        c.change(fresh, e);
        // Clearing the selected edge makes the flush act, and each change must make it discard the
        // staged weight.
        fresh.canvas->selectedEdge.reset();
        fresh.page._flushPendingConnectionEditIfSelectionChanged();
        EXPECT_FALSE(fresh.page.canvas._pendingConnectionEdit) << c.name;
        // The map keeps 25.0, never the staged 70.
        EXPECT_EQ(fresh.page.document.mapConnectome.at(e->connectionKey()), QVariant(25.0)) << c.name;
        fresh.page.document.isLoadingBrain = false;
    }

    // Not staged for an edge that is not the selected one, or while a brain settles.
    EdgeCardPage p;
    auto& page = p.page;
    auto& d = page.document;
    const EdgePtr e = p.link(p.a, p.b);
    const EdgePtr other = p.link(p.b, p.a);
    p.reopen(other);
    // Staging for e is refused while another edge is selected.
    page._stagePendingConnectionEdit(e, p.a, PendingConnectionEditKind::neuron, p.b, 70);
    EXPECT_FALSE(page.canvas._pendingConnectionEdit);
    p.reopen(e);
    // Staging is also refused while the page is settling after a load.
    d.isSettlingAfterLoad = true;
    page._stagePendingConnectionEdit(e, p.a, PendingConnectionEditKind::neuron, p.b, 70);
    EXPECT_FALSE(page.canvas._pendingConnectionEdit);
    d.isSettlingAfterLoad = false;
}

TEST(CardCommits, ClosingTheCardsCommitsTheOpenCard) {
    EdgeCardPage p;
    auto& page = p.page;
    // A custom neuron's card commits all four parameters.
    page.cards.neuronCardKey = p.a->key;
    // The card state is set by hand as if a Custom neuron card were open. clearUIMenu then commits
    // all four text fields to a's parameter arrays.
    page.cards.isNeuronMenu = true;
    page.cards.neuronMenuType = "Custom";
    page.textFields.tecAWeight.setText("0.05");
    page.textFields.tecBWeight.setText("0.3");
    page.textFields.tecCWeight.setText("-50");
    page.textFields.tecDWeight.setText("6");
    page.clearUIMenu();
    EXPECT_EQ(page.document.aDesignArray.at(p.a->id()), QVariant(0.05));
    EXPECT_EQ(page.document.bDesignArray.at(p.a->id()), QVariant(0.3));
    EXPECT_EQ(page.document.cDesignArray.at(p.a->id()), QVariant(-50.0));
    EXPECT_EQ(page.document.dDesignArray.at(p.a->id()), QVariant(6.0));

    // The LED card recolours its edge from the stored colour and brightness.
    const EdgePtr lights = p.link(p.a, p.f.nodeLed);
    p.reopen(lights);
    page.document.mapLedHex.insert_or_assign(lights->connectionKey(), "10A0FF");
    page.document.mapLedBrightness.insert_or_assign(lights->connectionKey(), "0.004");
    // Leaving the card sets the edge's colour from the stored hex and its alpha near the 0.004
    // brightness. The edge strength is raised to at least 1.
    page.setDataOnLeave();
    EXPECT_EQ(lights->color->rgb(), QColor(0x10, 0xA0, 0xFF).rgb());
    EXPECT_NEAR(lights->color->alphaF(), 0.004, 0.004);
    EXPECT_EQ(lights->connectionStrength, 1.0) << "at least 1";
    page.document.mapLedHex.insert_or_assign(lights->connectionKey(), "nothex");
    page.document.mapLedBrightness.insert_or_assign(lights->connectionKey(), "0.9");
    page.setDataOnLeave();
    // The unreadable colour leaves the strength at the 1.0 set by the previous leave.
    EXPECT_EQ(lights->connectionStrength, 1.0) << "an unreadable colour leaves the edge as it was";
}
