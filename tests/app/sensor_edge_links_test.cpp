/*
 * Tests how the edge-linking service writes an edge setting into four places: the document's page
 * maps, the canvas's copies of those maps, the edge's label, strength or colour, and the engine
 * buffer cells. The speaker, motor and LED-colour calls act on the canvas's selected edge, while
 * the microphone call goes over every microphone edge. upload().populateMatrix() rebuilds the
 * cells from the maps, and the tests check that the result matches what the direct write produced.
 * Input that is not a number or not a valid colour must throw and leave every map, the log and the
 * edge unchanged.
 */
#include <gtest/gtest.h>

#include "tests/app/upload_fixture.h"

// Settings of sensor and actuator edges: the page maps, the canvas copies, the
// edge's label and strength, and the engine cells written at once.

using namespace lv;

namespace {

using SensorEdgeLinksTest = lvtest::UploadFixture;

// These are two neuron indices used as sources and targets; 15 is added only where a third neuron
// is needed.
constexpr int kUser = 13;
constexpr int kOther = 14;

}  // namespace

// Speaker values are clamped to 31..4978, and the map keeps the fraction, so " 440.7 " is trimmed
// and stored as 440.7. The label is truncated to "440" and the cell is rounded to 441. Strength is
// stored / 4978 * 100, so "6000" gives 100.
TEST_F(SensorEdgeLinksTest, SpeakerFrequenciesStayWithinTheRobotsRange) {
    struct Case {
        const char* text;
        double stored;
        const char* label;
        double strength;
        std::int16_t cell;
    };
    const Case cases[] = {
        {"20", 31, "31", 31 / 4978.0 * 100, 31},
        {"6000", 4978, "4978", 100, 4978},
        {" 440.7 ", 440.7, "440", 440.7 / 4978.0 * 100, 441},
    };
    neuron(kUser, "Quiet", "Inhibitory");  // the speaker cell ignores the style
    // The speaker and motor calls act on the selected edge, so the new link is selected first.
    const EdgePtr edge = select(link(kUser, EngineIndex::speaker));
    for (const auto& c : cases) {
        edges().linkSpeakerConnection(c.text);
        EXPECT_EQ(document.mapSpeakerNeuron.at(edge->connectionKey()).toDouble(), c.stored) << c.text;
        EXPECT_EQ(canvas->mapSpeakerNeuron()->at(edge->connectionKey()).toDouble(), c.stored) << c.text;
        EXPECT_EQ(edge->label, c.label);
        EXPECT_DOUBLE_EQ(edge->connectionStrength, c.strength);
        EXPECT_EQ(buffers.neuronSpeakerBufView()[cell(kUser, EngineIndex::speaker)], c.cell) << c.text;
    }
    // The log puts the newest entry first, so it begins with the last case's value, 440.7.
    EXPECT_TRUE(cards.uiDebugLog.startsWith("Spk: " + edge->connectionKey() + " -> 440.7\n")) << "newest first";
}

TEST_F(SensorEdgeLinksTest, MotorWeightsAreCappedAtAHundredAndTheUploadUsesTheirSize) {
    struct Case {
        const char* text;
        double stored;
        const char* label;
        double cell;
    };
    // Motor weights are capped at 100, but negatives are kept in the map. The cell stores the
    // magnitude, so -20 becomes 20, and "33.9" gets the label "33" while the map keeps 33.9.
    const Case cases[] = {{"150", 100, "100", 100}, {"-20", -20, "-20", 20}, {"33.9", 33.9, "33", 33}};
    neuron(kUser, "Quiet");
    const EdgePtr edge = select(link(kUser, 4));
    for (const auto& c : cases) {
        edges().linkMotorConnection(c.text);
        EXPECT_EQ(document.mapContactsNeuron.at(edge->connectionKey()).toDouble(), c.stored) << c.text;
        EXPECT_EQ(canvas->mapContactsNeuron()->at(edge->connectionKey()).toDouble(), c.stored);
        EXPECT_EQ(edge->label, c.label);
        EXPECT_EQ(edge->connectionStrength, c.stored);
        EXPECT_EQ(buffers.neuronContactsBufView()[cell(kUser, 4)], c.cell) << c.text << ": live cell";
        // Rebuilding from the maps must give the same cell value as the direct write.
        upload().populateMatrix();
        EXPECT_EQ(buffers.neuronContactsBufView()[cell(kUser, 4)], c.cell) << c.text << ": uploaded";
    }
    EXPECT_TRUE(cards.uiDebugLog.startsWith("Mot: " + edge->connectionKey() + " -> 33.9\n"));
}

TEST_F(SensorEdgeLinksTest, TypedTextThatIsNotANumberChangesNothing) {
    neuron(kUser, "Quiet");
    const EdgePtr edge = select(link(kUser, 4));
    // A text of only spaces returns without an edit and without an exception.
    edges().linkMotorConnection("   ");
    EXPECT_TRUE(document.mapContactsNeuron.empty()) << "an empty text is no edit";
    // "nan" and "inf" are rejected along with other text that is not a number, so no non-finite
    // value reaches a map.
    for (const char* text : {"fast", "12abc", "nan", "inf"}) {
        EXPECT_THROW(edges().linkMotorConnection(text), FormatError) << text;
        EXPECT_THROW(edges().linkSpeakerConnection(text), FormatError) << text;
    }
    EXPECT_TRUE(document.mapContactsNeuron.empty());
    EXPECT_TRUE(document.mapSpeakerNeuron.empty());
    EXPECT_TRUE(cards.uiDebugLog.isEmpty());
    EXPECT_FALSE(edge->label);

    // With no selected edge, the call throws logic_error instead of FormatError and writes
    // nothing.
    canvas->selectedEdge = nullptr;
    EXPECT_THROW(edges().linkMotorConnection("10"), std::logic_error) << "a selected edge is required";
    EXPECT_TRUE(document.mapContactsNeuron.empty());
}

TEST_F(SensorEdgeLinksTest, DistanceOptionsAreStoredByPositionWithTheTargetsLimits) {
    struct Case {
        const char* option;
        int index;
        std::int16_t low, high;
    };
    // The option's position in the list is stored, not its text: "Custom" is 3, and an unknown
    // option such as "Far away" is stored as -1. The option text becomes the label in every case.
    const Case cases[] = {{"Short", 0, 1, 8}, {"Medium", 1, 8, 30}, {"Custom", 3, 35, 65}, {"Far away", -1, 2, 3}};
    neuron(kUser, "Quiet");
    const EdgePtr edge = link(EngineIndex::distanceSensor, kUser);
    for (const auto& c : cases) {
        // The distance card writes the target's limit cells before it calls in.
        buffers.distanceMinLimitBufView().set(kUser, c.low);
        buffers.distanceMaxLimitBufView().set(kUser, c.high);
        edges().linkDistanceConnection(c.option, node(0), node(kUser), edge);
        EXPECT_EQ(edge->label, c.option);
        EXPECT_EQ(document.mapDistanceNeuron.at(edge->connectionKey()).toInt(), c.index) << c.option;
        EXPECT_EQ(canvas->mapDistanceNeuron()->at(edge->connectionKey()).toInt(), c.index);
        // The limits are copied from the target's cells and joined with "_@_", for example
        // "8_@_30".
        EXPECT_EQ(document.mapDistanceLimitNeuron.at(edge->connectionKey()).toString(),
                  QStringLiteral("%1_@_%2").arg(c.low).arg(c.high));
    }
}

TEST_F(SensorEdgeLinksTest, MicrophoneEdgesTakeTheirModeLimitsAndLabel) {
    struct Case {
        const char* name;
        std::optional<QVariant> mode;
        std::optional<QString> limits;
        std::int16_t cellMode, low, high;
        const char* label;
        const char* storedLimits;  // in the page map afterwards
    };
    // Limits that cannot be read keep the cell's old value (666 or 777), while the page map keeps
    // the text as written. Volume defaults to 800..2000 and frequency to 400..800; with nothing
    // set, the mode is 2 and the limits are 0..0.
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, 2, 0, 0, "C", "0_@_0"},
        {"tone at 14", 2, "14_@_20", 2, 14, 20, "B", "14_@_20"},
        {"tone at 4", 2, "4.9_@_5", 2, 4, 5, "E", "4.9_@_5"},
        {"volume", 1, std::nullopt, 1, 800, 2000, "Volume", "800_@_2000"},
        {"frequency", 0, std::nullopt, 0, 400, 800, "Frequency", "400_@_800"},
        {"frequency, upper unreadable", 0, "500_@_loud", 0, 500, 777, "Frequency", "500_@_loud"},
        {"frequency, lower unreadable", 0, "?_@_900", 0, 666, 777, "Frequency", "?_@_900"},
    };
    neuron(kUser, "Quiet");
    neuron(kOther, "Quiet");
    const EdgePtr edge = link(EngineIndex::microphone, kUser);
    link(kOther, kUser);  // not a microphone edge
    for (const auto& c : cases) {
        const QString key = edge->connectionKey();
        // Both maps are reset for each case, so no earlier case's mode or limits carry over.
        document.mapMicrophoneTypeNeuron.erase(key);
        document.mapMicrophoneLimitNeuron.erase(key);
        if (c.mode) document.mapMicrophoneTypeNeuron.insert_or_assign(key, *c.mode);
        if (c.limits) document.mapMicrophoneLimitNeuron.insert_or_assign(key, *c.limits);
        // These preset cells show which limit half is kept when its text cannot be read. kOther's
        // cell is set to 9 to check that the call clears it.
        buffers.microphoneMinLimitBufView().set(kUser, 666);
        buffers.microphoneMaxLimitBufView().set(kUser, 777);
        buffers.neuronMicrophoneBufView().set(kOther, 9);

        // Each call relinks every microphone edge from the maps; it does not depend on the
        // selected edge.
        edges().linkMicrophoneConnection();
        EXPECT_EQ(buffers.neuronMicrophoneBufView()[kUser], 50) << c.name;
        EXPECT_EQ(buffers.neuronMicrophoneBufView()[kOther], -1) << c.name << ": cells without an edge are cleared";
        EXPECT_EQ(buffers.microphoneTypeBufView()[kUser], c.cellMode) << c.name;
        EXPECT_EQ(buffers.microphoneMinLimitBufView()[kUser], c.low) << c.name;
        EXPECT_EQ(buffers.microphoneMaxLimitBufView()[kUser], c.high) << c.name;
        EXPECT_EQ(edge->label, c.label) << c.name;
        EXPECT_EQ(document.mapMicrophoneLimitNeuron.at(key).toString(), c.storedLimits) << c.name;
        EXPECT_EQ(canvas->mapMicrophoneTypeNeuron()->at(key).toInt(), c.cellMode);
        // The canvas copy gets the limits as written to the cells, not the raw text kept in the
        // page map.
        EXPECT_EQ(canvas->mapMicrophoneLimitNeuron()->at(key).toString(), QStringLiteral("%1_@_%2").arg(c.low).arg(c.high));
        EXPECT_EQ(canvas->mapMicrophoneNeuron()->at(key).toInt(), 50);
    }
}

TEST_F(SensorEdgeLinksTest, AMicrophoneEdgeThatFailsLeavesTheOthersLinked) {
    neuron(kUser, "Quiet");
    neuron(kOther, "Quiet");
    neuron(15, "Quiet");
    // The views cover one neuron fewer than exist, so writing the mode for neuron 15 fails.
    buffers.initNativeC(n() - 1, false);  // views for one neuron fewer: the last one has no mode cell
    const EdgePtr broken = link(EngineIndex::microphone, 15);
    const EdgePtr fine = link(EngineIndex::microphone, kOther);
    // The edge's target key is new and not on the canvas. Inserting it first means that edge is
    // processed before the others.
    auto gone = std::make_shared<InfiniteCanvasEdge>(node(EngineIndex::microphone)->key, NodeKey::create());
    canvas->edges.insert(canvas->edges.begin(), gone);  // its target left the canvas
    document.mapMicrophoneTypeNeuron.insert_or_assign(fine->connectionKey(), 1);
    // An out-of-range mode is given to the edge that will fail, while the good edge gets mode 1
    // (Volume).
    document.mapMicrophoneTypeNeuron.insert_or_assign(broken->connectionKey(), 1e12);

    edges().linkMicrophoneConnection();
    EXPECT_EQ(buffers.microphoneTypeBufView()[kOther], 1);
    EXPECT_EQ(fine->label, "Volume");
    EXPECT_FALSE(broken->label);
    EXPECT_FALSE(gone->label);
}

TEST_F(SensorEdgeLinksTest, LedColourSharesFollowTheChannelsAndTheBrightness) {
    struct Case {
        const char* hex;
        const char* brightness;
        double red, green, blue;
        double strength, opacity;
    };
    // Each share is channel / 255 * brightness * 100, so "0.5" gives red 50 and green 128/255 *
    // 50. Unreadable text counts as 1, and brightness is clamped to 0.01..1. Opacity follows the
    // clamped brightness but does not drop below 0.1.
    const Case cases[] = {
        {"FF8000", "0.5", 50, 128 / 255.0 * 50, 0, 50, 0.5},
        {"ff8000", "dim", 100, 128 / 255.0 * 100, 0, 100, 1.0},
        {"0000FF", "0", 0, 0, 0.01 * 100, 1, 0.1},
        {"0000FF", "7", 0, 0, 100, 100, 1.0},
    };
    neuron(kUser, "Quiet");
    const EdgePtr edge = select(link(kUser, EngineIndex::lights));
    // Share keys are the source key, an underscore, and the LED channel's key.
    const QString share = key(kUser) + "_";
    for (const auto& c : cases) {
        edges()._updateLedColor(c.hex, c.brightness);
        EXPECT_DOUBLE_EQ(document.mapLedNeuron.at(share + key(EngineIndex::redLed)).toDouble(), c.red) << c.hex;
        EXPECT_DOUBLE_EQ(document.mapLedNeuron.at(share + key(EngineIndex::greenLed)).toDouble(), c.green) << c.hex;
        EXPECT_DOUBLE_EQ(document.mapLedNeuron.at(share + key(EngineIndex::blueLed)).toDouble(), c.blue) << c.hex;
        EXPECT_EQ(document.mapLedHex.at(edge->connectionKey()), c.hex);
        // The brightness is stored exactly as typed, even when it cannot be read or is clamped.
        EXPECT_EQ(document.mapLedBrightness.at(edge->connectionKey()), c.brightness) << "as typed";
        EXPECT_DOUBLE_EQ(edge->connectionStrength, c.strength) << c.brightness;
        ASSERT_TRUE(edge->color);
        EXPECT_NEAR(edge->color->alphaF(), c.opacity, 1e-3);
        // The edge's colour must carry the same RGB as the hex; lowercase hex is accepted and
        // stored as given.
        EXPECT_EQ(edge->color->rgb() & 0xFFFFFF, QString(c.hex).toUInt(nullptr, 16));
        EXPECT_TRUE(edge->isLedEdge);
        EXPECT_EQ(cards.ledHex, c.hex);
    }
    // The shares land in the source's cells toward the three LEDs.
    upload().populateMatrix();
    EXPECT_EQ(buffers.neuronLedBufView()[cell(kUser, EngineIndex::blueLed)], 100);
    EXPECT_EQ(buffers.neuronLedBufView()[cell(kUser, EngineIndex::redLed)], 0);
}

TEST_F(SensorEdgeLinksTest, AColourThatIsNotSixHexDigitsChangesNothing) {
    neuron(kUser, "Quiet");
    const EdgePtr edge = select(link(kUser, EngineIndex::redLed));
    // A colour must be exactly six hex digits with no "#"; this covers bad digits, a leading "#",
    // and lengths of 4 and 8.
    for (const char* hex : {"GG8000", "FF80", "#FF8000", "FF800012"}) {
        EXPECT_THROW(edges()._updateLedColor(hex, "0.5"), FormatError) << hex;
    }
    EXPECT_TRUE(document.mapLedNeuron.empty());
    EXPECT_TRUE(document.mapLedHex.empty());
    // The cards keep their earlier colour, and no rebuild happens.
    EXPECT_EQ(cards.ledHex, "FD8164");
    EXPECT_FALSE(edge->isLedEdge);
    EXPECT_EQ(rebuilds, 0);
}

// A link between two neurons still stores the channel shares, but gets no hex entry, no colour and
// no LED flag.
TEST_F(SensorEdgeLinksTest, AnEdgeBetweenNeuronsGetsSharesButKeepsItsLook) {
    neuron(kUser, "Quiet");
    neuron(kOther, "Quiet");
    const EdgePtr edge = select(link(kUser, kOther));
    edges()._updateLedColor("FF0000", "1");
    EXPECT_EQ(document.mapLedNeuron.at(key(kUser) + "_" + key(EngineIndex::redLed)).toDouble(), 100.0);
    EXPECT_TRUE(document.mapLedHex.empty());
    EXPECT_FALSE(edge->isLedEdge);
    EXPECT_FALSE(edge->color);
}

TEST_F(SensorEdgeLinksTest, TheLedMaskIsStoredForAllThreeChannelsAndReachesTheSourceRow) {
    neuron(kUser, "Quiet");
    select(link(kUser, EngineIndex::greenLed));
    cards.ledMask = "1010";
    // Each call rebuilds the page once, whether or not an edge is selected.
    edges()._updateLedAddress();
    EXPECT_EQ(rebuilds, 1);
    for (int led : {EngineIndex::redLed, EngineIndex::greenLed, EngineIndex::blueLed}) {
        // The mask is stored under all three channel keys, even though only the green link is
        // selected.
        EXPECT_EQ(document.mapLedNeuronPosition.at(key(kUser) + "_" + key(led)).toString(), "1010");
    }
    upload().populateMatrix();
    // After the rebuild, every cell in kUser's row holds 10.
    for (int target = 0; target < n(); ++target) EXPECT_EQ(buffers.neuronLedPositionBufView()[cell(kUser, target)], 10);

    // Without a selected edge, no map entry changes, but the page is still rebuilt.
    canvas->isEdgeSelected = false;
    cards.ledMask = "0001";
    edges()._updateLedAddress();
    EXPECT_EQ(document.mapLedNeuronPosition.at(key(kUser) + "_" + key(EngineIndex::redLed)).toString(), "1010")
        << "without a selected edge only the page is rebuilt";
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(SensorEdgeLinksTest, TheDrawnSynapsesOfAnLedLinkShowHalfItsStrength) {
    neuron(kUser, "Quiet");
    // Each call appends a drawn neuron tied to a node, so the order of calls sets its position in
    // the drawn list, which the synapses refer to.
    auto drawn = [&](int engineIndex) {
        auto neuron = std::make_shared<SyntheticNeuron>(1.0, SyntheticNeuron::seededRandom(engineIndex));
        neuron->setNode(node(engineIndex));
        canvas->syntheticNeurons->push_back(neuron);
        return neuron;
    };
    drawn(kOther);
    drawn(kUser);  // position 1 in the drawn list
    auto led = drawn(EngineIndex::lights);
    led->dendrites.resize(2);
    // The synapses name their source by position in the drawn list: 1 is kUser and 0 is kOther.
    led->dendrites[0].sinapseFirstLevel = {{1, 5.0}, {0, 5.0}};
    led->dendrites[1].sinapseSecondLevel = {{1, 5.0}};
    select(link(kUser, EngineIndex::lights));

    // Brightness 0.6 gives strength 60, so each kUser synapse, first or second level, is set to
    // half of that, 30.
    edges()._updateLedColor("FFFFFF", "0.6");
    EXPECT_EQ(led->dendrites[0].sinapseFirstLevel[0].weight, 30.0);
    EXPECT_EQ(led->dendrites[0].sinapseFirstLevel[1].weight, 5.0) << "another source's synapse";
    EXPECT_EQ(led->dendrites[1].sinapseSecondLevel[0].weight, 30.0);
}
