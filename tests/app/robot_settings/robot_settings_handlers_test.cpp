/*
 * Exercises RobotSettingsHandlers against the fixture's real document, card state, text fields,
 * engine, canvas and buffers. Each test creates neurons and links, selects an edge and captures it
 * with CapturedEdge::of. It then calls handlers and checks the buffer cells, the document maps,
 * the edge's label, strength and colour, and the card and text fields. The hooks count rebuilds
 * and unsaved marks. Some forward to the fixture's real edge and upload operations and others only
 * log to linked. A captured edge is tied to the selected edge object itself, so a change made
 * after the selection has moved is dropped.
 */
#include <gtest/gtest.h>

#include "app/features/robot_settings/robot_settings_handlers.h"
#include "app/controllers/connection_kinds.h"
#include "tests/app/upload_fixture.h"

// The page's handlers of the settings cards against the real field groups,
// canvas controller and engine buffers.

namespace lv {
namespace {

// These are ids for the neurons made with neuron(). kOther gives a second node for the selection
// and synapse tests.
constexpr int kUser = 13;
constexpr int kOther = 14;

class SettingsHandlersTest : public lvtest::UploadFixture {
protected:
    // A new RobotSettingsHandlers is built on every call. Effects that later calls read back must
    // therefore land in the fixture objects it is given.
    RobotSettingsHandlers handlers() {
        RobotSettingsHandlers::Hooks hooks;
        hooks.rebuild = [this] { ++rebuilds; };
        hooks.markUnsaved = [this] { ++dirtied; };
        // The distance, microphone, motor and LED hooks forward to the real edge operations, so
        // their effects can be checked. The area, sensory and neuron hooks only record a line in
        // linked.
        hooks.linkDistance = [this](const QString& option, const NodePtr& s, const NodePtr& t, const EdgePtr& e) {
            edges().linkDistanceConnection(option, s, t, e);
        };
        hooks.linkMicrophone = [this] { edges().linkMicrophoneConnection(); };
        hooks.linkAreaSize = [this](const NodePtr&, const NodePtr&, const QString& side) {
            linked.push_back("area " + side);
        };
        hooks.linkSensory = [this](const QString& label, const NodePtr&, const NodePtr&, const EdgePtr&) {
            linked.push_back("sensory " + label);
        };
        hooks.linkNeuron = [this](const QString& text) { linked.push_back("neuron " + text); };
        hooks.linkMotor = [this](const QString& text) { edges().linkMotorConnection(text); };
        hooks.liveCell = [this](const NodePtr& s, const NodePtr& t, const QString& kind, double v) {
            upload().updateLiveConnectionBuffer(s, t, kind, v);
        };
        // The speaker hook both records and forwards, so a test can check the text passed and the
        // stored result.
        hooks.linkSpeaker = [this](const QString& text) {
            linked.push_back("speaker " + text);
            edges().linkSpeakerConnection(text);
        };
        hooks.updateLedColor = [this](const QString& hex, const QString& b) { edges()._updateLedColor(hex, b); };
        hooks.updateLedAddress = [this] { edges()._updateLedAddress(); };
        return RobotSettingsHandlers(document, cards, text, engine, play, *canvas, &buffers, std::move(hooks));
    }

    // Holds infoMode, which onInfoTap changes.
    PlayFields play;
    // Counts the markUnsaved calls. rebuilds is counted by the fixture.
    int dirtied = 0;
    std::vector<QString> linked;
};

// Each preset writes its bounds into the edge's distance cells, labels the edge with the stored
// name and saves "lower_@_upper" under the edge's key. The text fields end at 35 and 65 from the
// last case, Custom, which replaces the 50 set before the loop.
TEST_F(SettingsHandlersTest, DistancePresetsWriteTheCellsAndLabelTheEdge) {
    struct Case {
        int type;
        int lower, upper;
        const char* label;
    };
    const Case cases[] = {{2, 30, 100, "Long"}, {0, 1, 8, "Short"}, {1, 8, 30, "Medium"}, {3, 35, 65, "Custom"}};
    neuron(kUser, "Quiet");
    const EdgePtr edge = select(link(EngineIndex::distanceSensor, kUser));
    const CapturedEdge captured = CapturedEdge::of(*canvas, *document.neuronTypes);
    ASSERT_TRUE(captured.complete);
    text.tecDistanceMin.setText("50");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        handlers().onDistancePreset(captured, c.type);
        EXPECT_EQ(buffers.distanceMinLimitBufView()[captured.index], c.lower);
        EXPECT_EQ(buffers.distanceMaxLimitBufView()[captured.index], c.upper);
        EXPECT_EQ(edge->label, c.label);
        EXPECT_EQ(cards.distancePresetIndex, c.type);
        EXPECT_EQ(document.mapDistanceLimitNeuron.at(edge->connectionKey()).toString(),
                  QStringLiteral("%1_@_%2").arg(c.lower).arg(c.upper));
    }
    EXPECT_EQ(text.tecDistanceMin.text(), "35");
    EXPECT_EQ(text.tecDistanceMax.text(), "65");
    // Each preset call marks the document once, so four cases make four marks.
    EXPECT_EQ(dirtied, 4);

    // A free range is truncated (12.7 becomes 12 and 64.2 becomes 64) and switches the selection
    // to Custom. distanceConfig then shows the truncated values.
    handlers().onDistanceRange(captured, 12.7, 64.2);
    EXPECT_EQ(buffers.distanceMinLimitBufView()[captured.index], 12);
    EXPECT_EQ(buffers.distanceMaxLimitBufView()[captured.index], 64);
    EXPECT_EQ(cards.selectedDistancePreset, "Custom");
    EXPECT_EQ(text.tecDistanceMin.text(), "35") << "the range leaves the text fields";
    const RobotDistanceSettingsConfig shown = handlers().distanceConfig(captured);
    EXPECT_EQ(shown.rangeStart, 12);
    EXPECT_EQ(shown.rangeEnd, 64);
}

TEST_F(SettingsHandlersTest, ChangesForAnEdgeThatIsNoLongerSelectedAreDropped) {
    neuron(kUser, "Quiet");
    neuron(kOther, "Quiet");
    select(link(EngineIndex::distanceSensor, kUser));
    const CapturedEdge distance = CapturedEdge::of(*canvas, *document.neuronTypes);
    select(link(EngineIndex::leftEye, kOther));
    const CapturedEdge eye = CapturedEdge::of(*canvas, *document.neuronTypes);
    const std::int16_t before = buffers.distanceMinLimitBufView()[distance.index];
    // The eye edge was selected after the distance edge was captured, so both distance calls are
    // dropped. The cell keeps its old value and the preset index stays 0.
    handlers().onDistancePreset(distance, 2);
    handlers().onDistanceRange(distance, 40, 50);
    EXPECT_EQ(buffers.distanceMinLimitBufView()[distance.index], before);
    EXPECT_EQ(cards.distancePresetIndex, 0);

    // The camera handlers ask the page's guard, which compares the very edge object.
    const auto guard = [&] { return eye.isStillSelected(*canvas); };
    // Selecting a further eye edge makes the guard false. Neither camera call then links, rebuilds
    // or marks the document, and the camera side stays Left.
    select(link(EngineIndex::leftEye, kUser));
    handlers().onCameraAreaRange(eye, guard, 12.9, 200.7);
    handlers().onCameraPosition(eye, guard, "Right");
    EXPECT_TRUE(linked.empty());
    EXPECT_EQ(cards.cameraSide, "Left");
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(dirtied, 0);

    // A fresh edge object between the same two nodes is another edge.
    canvas->selectedEdge = std::make_shared<InfiniteCanvasEdge>(eye.edge->from, eye.edge->to);
    EXPECT_FALSE(eye.isStillSelected(*canvas));
    canvas->selectedEdge = eye.edge;
    EXPECT_TRUE(eye.isStillSelected(*canvas));
    // With the captured object selected again, the area range goes through: 12.9 and 200.7 are
    // truncated to 12 and 200 in the engine's limits, and the link hook runs once with the
    // camera's side.
    handlers().onCameraAreaRange(eye, guard, 12.9, 200.7);
    EXPECT_EQ(engine.areaSizeMin[static_cast<size_t>(eye.index)], 12);
    EXPECT_EQ(engine.areaSizeMax[static_cast<size_t>(eye.index)], 200);
    EXPECT_EQ(linked, (std::vector<QString>{"area Left"}));
}

TEST_F(SettingsHandlersTest, CameraTargetChoiceFlipsThePickerAndStoresTheTarget) {
    neuron(kUser, "Quiet");
    select(link(EngineIndex::leftEye, kUser));
    const CapturedEdge eye = CapturedEdge::of(*canvas, *document.neuronTypes);
    const auto guard = [&] { return eye.isStillSelected(*canvas); };
    // Picking the Red (side) colour opens the colour menu and stores the label and its idx as
    // text. Picking the movement target, idx 6, closes the menu again. Each pick calls the sensory
    // link hook once with its label.
    EXPECT_EQ(handlers().currentCameraTarget(), (RobotCameraTargetOption{"Green", "Color Green", 2}));
    handlers().onCameraTarget(eye, guard, {"Red (side)", "Color Red (side)", 5});
    EXPECT_TRUE(cards.isColorMenuOpen);
    EXPECT_EQ(cards.selectedVisualTarget, "Red (side)");
    EXPECT_EQ(cards.selectedVisualOption.value("idx").toString(), "5");
    EXPECT_EQ(handlers().currentCameraTarget(), (RobotCameraTargetOption{"Red (side)", "Color Red (side)", 5}));
    handlers().onCameraTarget(eye, guard, {"\U0001F3C3", "Movement", 6});
    EXPECT_FALSE(cards.isColorMenuOpen);
    EXPECT_EQ(linked, (std::vector<QString>{"sensory Red (side)", "sensory Movement"}));

    const CameraSelectionSnapshot snapshot = handlers().cameraSelectionSnapshot(eye);
    QStringList keys;
    // The snapshot's pairs come in a fixed order. The values of the two identity keys are masked
    // with "*", so only the other values and the key order are compared.
    for (const auto& [key, value] : snapshot) keys << key + "=" + (key.endsWith("identity") ? "*" : value);
    EXPECT_EQ(keys.join(' '), "current_edge_identity=* captured_edge_identity=* current_edge_semantic_id=" +
                                  eye.edge->connectionKey() + " captured_edge_semantic_id=" +
                                  eye.edge->connectionKey() +
                                  " edge_present=true from_node_present=true to_node_present=true "
                                  "camera_index_valid=true identity_matches=true can_complete_camera_selection=true");
}

TEST_F(SettingsHandlersTest, MicrophoneModesResetTheirRangeAndNotesLabelTheEdge) {
    neuron(kUser, "Quiet");
    const EdgePtr edge = select(link(EngineIndex::microphone, kUser));
    auto build = handlers().prepareMicrophone();
    EXPECT_EQ(build.mode, MicrophoneMode::tone);  // a new connection hears C
    EXPECT_EQ(build.range, (MicrophoneRange{0, 0}));
    const int index = build.captured.index;

    // Choosing volume stores its default of 800..2000, sets the type cell and labels the edge
    // Volume.
    handlers().onMicrophoneMode(build, MicrophoneMode::volume);
    EXPECT_EQ(document.mapMicrophoneLimitNeuron.at(edge->connectionKey()).toString(), "800_@_2000");
    EXPECT_EQ(buffers.microphoneTypeBufView()[index], MicrophoneMode::volume);
    EXPECT_EQ(edge->label, "Volume");
    // A range set within a mode is kept by the next prepareMicrophone and shown in the max text
    // field.
    handlers().onMicrophoneRange(build, 100, 900);
    build = handlers().prepareMicrophone();
    EXPECT_EQ(build.range, (MicrophoneRange{100, 900}));
    EXPECT_EQ(text.tecMicrophoneMax.text(), "900");
    handlers().onMicrophoneMode(build, MicrophoneMode::volume);  // the same mode again: back to its default
    EXPECT_EQ(handlers().prepareMicrophone().range, (MicrophoneRange{800, 2000}));
    // The canvas's limits map shows the reset value as well.
    EXPECT_EQ(canvas->mapMicrophoneLimitNeuron()->at(edge->connectionKey()).toString(), "800_@_2000");

    // Frequency defaults to 400..800. In tone mode note 9 goes into both limit cells, and the edge
    // is labelled with the note name.
    handlers().onMicrophoneMode(build, MicrophoneMode::frequency);
    EXPECT_EQ(handlers().prepareMicrophone().range, (MicrophoneRange{400, 800}));
    EXPECT_EQ(edge->label, "Frequency");
    handlers().onMicrophoneMode(build, MicrophoneMode::tone);
    handlers().onMicrophoneNote(build, 9);
    EXPECT_EQ(edge->label, "A");
    EXPECT_EQ(buffers.microphoneMinLimitBufView()[index], 9);
    EXPECT_EQ(buffers.microphoneMaxLimitBufView()[index], 9);

    // Loading a brain does not count as an edit.
    const int before = dirtied;
    document.isLoadingBrain = true;
    handlers().onMicrophoneNote(build, 2);
    EXPECT_EQ(dirtied, before);

    // A target the page does not know: nothing happens.
    RobotSettingsHandlers::MicrophoneBuild unknown;
    handlers().onMicrophoneMode(unknown, MicrophoneMode::volume);
    handlers().onMicrophoneNote(unknown, 4);
    EXPECT_EQ(buffers.microphoneMinLimitBufView()[index], 2);

    // After the tap, infoMode is 0, the value the cards use to hide their info row.
    handlers().onInfoTap();
    EXPECT_EQ(play.infoMode, 0);
}

TEST_F(SettingsHandlersTest, WeightsOfOneEdgeRoundAndOfManyEdgesKeepTheirFraction) {
    neuron(kUser, "Quiet");
    neuron(kOther, "Quiet");
    const EdgePtr a = link(kUser, kOther);
    const EdgePtr b = link(kOther, kUser);
    const EdgePtr motor = link(kUser, 4);
    a->connectionStrength = 20;
    b->connectionStrength = 30;
    canvas->selectedEdges = {a, b};
    canvas->selectedEdge = a;
    // Two selected synapses of 20 and 30 show as a mixed card at 50, as commonEdgeWeight gives.
    RobotMotorEdgeWeightConfig shown = handlers().weightConfig();
    EXPECT_EQ(shown.title, "Set Many Synaptic Weights");
    EXPECT_TRUE(shown.isMixed);
    EXPECT_EQ(shown.weight, 50);

    // The exact 42.6 is stored for both edges, while the label and the text field show it rounded
    // to 43, and the card stops being mixed.
    handlers().onWeightChanged(false, 42.6);
    EXPECT_EQ(document.mapConnectome.at(a->connectionKey()).toDouble(), 42.6);
    EXPECT_EQ(document.mapConnectome.at(b->connectionKey()).toDouble(), 42.6);
    EXPECT_EQ(a->label, "43");
    EXPECT_EQ(text.tecSynapticWeight.text(), "43");
    EXPECT_FALSE(handlers().weightConfig().isMixed);

    // While the LED card is open a synapse change does nothing.
    cards.isLedMenu = true;
    handlers().onWeightChanged(false, 10);
    EXPECT_EQ(document.mapConnectome.at(a->connectionKey()).toDouble(), 42.6);
    cards.isLedMenu = false;

    // With one synapse and the synapse menu open, the neuron hook gets the rounded weight as text
    // with one decimal, "43.0", and the slider field holds 43.
    canvas->selectedEdges = {a};
    cards.isSynapseMenu = true;
    handlers().onWeightChanged(false, 42.6);
    EXPECT_EQ(linked.back(), "neuron 43.0");
    EXPECT_EQ(cards.sldSynapticWeight, 43);

    cards.isSynapseMenu = false;
    cards.isMotorMenu = true;
    select(motor);
    canvas->selectedEdges = {motor};
    // With node 4 + 2 set to 6, weightConfig describes the motor edge as the right wheel's forward
    // speed. A motor change then stores the rounded 43 in mapContactsNeuron, not the exact value
    // kept for synapses.
    canvas->nodes[4 + 2]->value = 6;
    shown = handlers().weightConfig();
    EXPECT_TRUE(shown.isMotor);
    EXPECT_EQ(shown.title, "Right Wheel Forward Speed");
    handlers().onWeightChanged(true, 42.6);
    EXPECT_EQ(document.mapContactsNeuron.at(motor->connectionKey()).toDouble(), 43);
    EXPECT_EQ(motor->label, "43");
}

TEST_F(SettingsHandlersTest, ASpeakerCodeIsStoredLabelledAndWeighted) {
    struct Case {
        double code;
        const char* passed;  // what the link operation gets
        const char* shown;   // the speaker text field
        const char* label;
    };
    const Case cases[] = {
        {35, "35.0", "35", "35"},
        {233, "233.0", "233", "233"},
        {451, "451.0", "451", "451"},
        {40.5, "40.5", "41", "40"},  // the text rounds halves away from zero; the label is the whole part
    };
    neuron(kUser, "Quiet");
    const EdgePtr edge = select(link(kUser, EngineIndex::speaker));
    const CapturedEdge captured = CapturedEdge::of(*canvas, *document.neuronTypes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        linked.clear();
        // The link hook gets the code with one decimal. The text field rounds, the label
        // truncates, and the stored value stays a double.
        handlers().onSpeakerChanged(captured, c.code);
        EXPECT_EQ(linked, (std::vector<QString>{QStringLiteral("speaker ") + c.passed}));
        EXPECT_EQ(cards.speakerFrequency, c.code);
        EXPECT_EQ(text.tecFrequencyWeight.text(), c.shown);
        const QVariant stored = document.mapSpeakerNeuron.at(edge->connectionKey());
        EXPECT_EQ(stored.typeId(), QMetaType::Double) << "stored as a real number";
        EXPECT_EQ(stored.toDouble(), c.code);
        EXPECT_EQ(edge->label, c.label);
        // Strength scales linearly with the code: 233 gives 233 / 4978 × 100 ≈ 4.68.
        EXPECT_DOUBLE_EQ(edge->connectionStrength, c.code / 4978.0 * 100.0);
    }
    EXPECT_EQ(handlers().speakerConfig().speakerCode, 40.5);
    // Each of the four changes marks the document and rebuilds once.
    EXPECT_EQ(dirtied, 4);
    EXPECT_EQ(rebuilds, 4);

    // While a brain loads the choice is stored but the document stays clean.
    document.isSettlingAfterLoad = true;
    handlers().onSpeakerChanged(captured, 36);
    EXPECT_EQ(document.mapSpeakerNeuron.at(edge->connectionKey()).toDouble(), 36.0);
    EXPECT_EQ(dirtied, 4);
}

TEST_F(SettingsHandlersTest, SpeakerAndLedChangesForAnotherEdgeAreDropped) {
    neuron(kUser, "Quiet");
    const EdgePtr speaker = select(link(kUser, EngineIndex::speaker));
    const CapturedEdge speakerCard = CapturedEdge::of(*canvas, *document.neuronTypes);
    const EdgePtr led = select(link(kUser, EngineIndex::lights));
    const CapturedEdge ledCard = CapturedEdge::of(*canvas, *document.neuronTypes);

    // The speaker edge was captured and then the LED edge was selected. So nothing is stored, the
    // card keeps its 40 and the LED edge gets no label.
    handlers().onSpeakerChanged(speakerCard, 35);  // the LED edge is selected now
    EXPECT_TRUE(document.mapSpeakerNeuron.empty());
    EXPECT_EQ(cards.speakerFrequency, 40.0);
    EXPECT_FALSE(led->label);

    // With the speaker edge selected again, the captured LED card's toggle and colour calls are
    // dropped. Its mask and hex stay at their starting values and nothing is counted.
    select(speaker);
    handlers().onLedToggled(ledCard, 0);
    handlers().onLedColorChanged(ledCard, "00FF00", "0.5");
    EXPECT_EQ(cards.ledMask, "1111");
    EXPECT_EQ(cards.ledHex, "FD8164");
    EXPECT_TRUE(document.mapLedNeuron.empty());
    EXPECT_FALSE(speaker->isLedEdge);
    EXPECT_EQ(dirtied, 0);
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(SettingsHandlersTest, TogglingAnLedFlipsItsMaskCharacterForAllThreeChannels) {
    neuron(kUser, "Quiet");
    select(link(kUser, EngineIndex::greenLed));
    const CapturedEdge captured = CapturedEdge::of(*canvas, *document.neuronTypes);
    const auto stored = [&](int led) {
        return document.mapLedNeuronPosition.at(key(kUser) + "_" + key(led)).toString();
    };
    // Index 2 flips the third mask character. The same mask is written under the red, green and
    // blue LED keys, so a change made from the green edge reaches all three channels.
    handlers().onLedToggled(captured, 2);  // LED 3
    EXPECT_EQ(cards.ledMask, "1101");
    for (int led : {EngineIndex::redLed, EngineIndex::greenLed, EngineIndex::blueLed}) EXPECT_EQ(stored(led), "1101");
    handlers().onLedToggled(captured, 2);
    EXPECT_EQ(cards.ledMask, "1111");
    EXPECT_EQ(stored(EngineIndex::blueLed), "1111");
    EXPECT_EQ(dirtied, 2);
    // Toggling twice returns to "1111", and each toggle marks the document and rebuilds once.
    EXPECT_EQ(rebuilds, 2) << "the mask operation rebuilds the page";
    EXPECT_EQ(handlers().ledConfig().ledMask, "1111");

    // Indices beyond the four LEDs change nothing; a short mask counts its missing LEDs as unused.
    handlers().onLedToggled(captured, 4);
    handlers().onLedToggled(captured, -1);
    EXPECT_EQ(cards.ledMask, "1111");
    // The short "1" acts as "1000", so flipping index 3 gives "1001".
    cards.ledMask = "1";
    handlers().onLedToggled(captured, 3);
    EXPECT_EQ(cards.ledMask, "1001");
}

TEST_F(SettingsHandlersTest, AnLedColourGivesTheLightEdgeItsBrightnessAsStrengthAndOpacity) {
    struct Case {
        int target;
        const char* brightness;
        double strength, opacity;
    };
    // The brightness text becomes strength = brightness × 100 and alpha = brightness, held between
    // 0.01 and 1. The brightness string itself is stored as given.
    const Case cases[] = {
        {EngineIndex::lights, "0.05", 5, 0.05},   // below the colour link's own floor of 0.1
        {EngineIndex::redLed, "0.5", 50, 0.5},
        {EngineIndex::greenLed, "1.0", 100, 1.0},
        {EngineIndex::blueLed, "0", 1, 0.01},     // held at the LED's least brightness
        {EngineIndex::lights, "7", 100, 1.0},     // and at its full brightness
        {EngineIndex::lights, "bright", 100, 1.0},  // no number counts as full
    };
    neuron(kUser, "Quiet");
    int notified = 0;
    // The canvas listener counts notifications, so each colour change can be shown to reach it.
    canvas->addListener([&] { ++notified; });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " " + c.brightness);
        const EdgePtr edge = select(link(kUser, c.target));
        const CapturedEdge captured = CapturedEdge::of(*canvas, *document.neuronTypes);
        const int before = notified;
        handlers().onLedColorChanged(captured, "33CC99", c.brightness);
        EXPECT_DOUBLE_EQ(edge->connectionStrength, c.strength);
        ASSERT_TRUE(edge->color);
        EXPECT_NEAR(edge->color->alphaF(), c.opacity, 1e-3);
        // Only the RGB bits are compared, because alpha carries the brightness.
        EXPECT_EQ(edge->color->rgb() & 0xFFFFFF, 0x33CC99u);
        EXPECT_TRUE(edge->isLedEdge);
        EXPECT_EQ(document.mapLedBrightness.at(edge->connectionKey()), c.brightness);
        EXPECT_EQ(cards.ledHex, "33CC99");
        EXPECT_GT(notified, before) << "the canvas repaints";
    }
}

TEST_F(SettingsHandlersTest, AnLedColourOnAnEdgeThatIsNoLightKeepsItsLook) {
    neuron(kUser, "Quiet");
    neuron(kOther, "Quiet");
    const EdgePtr edge = select(link(kUser, kOther));
    edge->connectionStrength = 42;
    const CapturedEdge captured = CapturedEdge::of(*canvas, *document.neuronTypes);
    // On a plain synapse the colour still stores the red LED's brightness, 5.0, under the
    // user-to-red-LED key and sets the card's brightness. The edge's own strength, colour and LED
    // flag are left alone, and the document is marked once.
    handlers().onLedColorChanged(captured, "FF0000", "0.05");
    EXPECT_DOUBLE_EQ(document.mapLedNeuron.at(key(kUser) + "_" + key(EngineIndex::redLed)).toDouble(), 5.0);
    EXPECT_EQ(cards.ledBrightness, "0.05");
    EXPECT_EQ(edge->connectionStrength, 42);
    EXPECT_FALSE(edge->color);
    EXPECT_FALSE(edge->isLedEdge);
    EXPECT_EQ(dirtied, 1);

    // Digits that are no colour change nothing and reach no edge.
    const EdgePtr light = select(link(kUser, EngineIndex::lights));
    const CapturedEdge lightCard = CapturedEdge::of(*canvas, *document.neuronTypes);
    // "GG0000" is rejected: the card hex stays at the previous FF0000, and the light edge gets
    // neither a colour nor the LED flag.
    handlers().onLedColorChanged(lightCard, "GG0000", "0.5");
    EXPECT_EQ(cards.ledHex, "FF0000");
    EXPECT_FALSE(light->color);
    EXPECT_FALSE(light->isLedEdge);
}

}  // namespace
}  // namespace lv

namespace lv {
namespace {

// Each case clears the stored type and limits, then fills the cells with the marker type 42 and
// the case's bounds. It calls prepareMicrophone twice. Without an argument the call only reads and
// shows values clamped to the mode's bounds: 50..60 shows 90..100, 300..200 shows 199..200, and
// 40000..50000 shows 32757..32767. With true it writes the type cell, and it writes the stored
// limits as they are, or the default when the cells are empty. Garbled limits or a lone part leave
// the cells unchanged.
TEST_F(SettingsHandlersTest, TheMicrophoneCardsValuesComeFromTheStoredLimitsOrTheCellsWithinTheTypesBounds) {
    struct Case {
        const char* name;
        std::optional<int> storedType;
        std::optional<QString> storedLimits;
        int cellLower, cellUpper;
        int type;
        MicrophoneRange shown;
        // The cells after the selection step.
        int typeCell, lowerCell, upperCell;
    };
    const Case cases[] = {
        {"nothing stored hears a tone", {}, {}, 0, 0, 2, {0, 0}, 2, 0, 0},
        {"frequency below its bounds", 0, "50_@_60", 7, 7, 0, {90, 100}, 0, 50, 60},
        {"frequency upside down", 0, "300_@_200", 7, 7, 0, {199, 200}, 0, 300, 200},
        {"frequency from empty cells", 0, {}, 0, 0, 0, {400, 800}, 0, 400, 800},
        {"frequency from good cells", 0, {}, 450, 900, 0, {450, 900}, 0, 450, 900},
        {"volume stored", 1, "100_@_900", 0, 0, 1, {100, 900}, 1, 100, 900},
        {"volume above its bounds", 1, "40000_@_50000", 0, 0, 1, {32757, 32767}, 1, 32767, 32767},
        {"garbled limits fall back and write nothing", 1, "abc", 5, 6, 1, {800, 2000}, 1, 5, 6},
        {"one part is not enough", 1, "300", 5, 6, 1, {800, 2000}, 1, 5, 6},
        {"a tone holds one note", 2, "9_@_9", 0, 0, 2, {9, 9}, 2, 9, 9},
    };
    neuron(kUser, "Quiet");
    const EdgePtr edge = select(link(EngineIndex::microphone, kUser));
    const int index = CapturedEdge::of(*canvas, *document.neuronTypes).index;
    ASSERT_NE(index, -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document.mapMicrophoneTypeNeuron.clear();
        document.mapMicrophoneLimitNeuron.clear();
        if (c.storedType) document.mapMicrophoneTypeNeuron.insert_or_assign(edge->connectionKey(), *c.storedType);
        if (c.storedLimits) document.mapMicrophoneLimitNeuron.insert_or_assign(edge->connectionKey(), *c.storedLimits);
        // 42 is a marker that must survive the read-only call.
        buffers.microphoneTypeBufView().set(index, 42);
        buffers.microphoneMinLimitBufView().set(index, static_cast<std::int16_t>(c.cellLower));
        buffers.microphoneMaxLimitBufView().set(index, static_cast<std::int16_t>(c.cellUpper));

        // A rebuild only reads.
        auto shown = handlers().prepareMicrophone();
        EXPECT_EQ(shown.mode, c.type);
        EXPECT_EQ(shown.range, c.shown);
        EXPECT_EQ(text.tecMicrophoneMin.text(), QString::number(c.shown.lower));
        EXPECT_EQ(text.tecMicrophoneMax.text(), QString::number(c.shown.upper));
        EXPECT_EQ(buffers.microphoneTypeBufView()[index], 42);
        EXPECT_EQ(buffers.microphoneMinLimitBufView()[index], c.cellLower);

        // The edge's selection writes the cells.
        shown = handlers().prepareMicrophone(true);
        EXPECT_EQ(shown.range, c.shown);
        EXPECT_EQ(buffers.microphoneTypeBufView()[index], c.typeCell);
        EXPECT_EQ(buffers.microphoneMinLimitBufView()[index], c.lowerCell);
        EXPECT_EQ(buffers.microphoneMaxLimitBufView()[index], c.upperCell);
    }
}

TEST_F(SettingsHandlersTest, AMicrophoneEdgeWhoseNeuronIsUnknownShowsATone) {
    select(link(EngineIndex::microphone, kUser));
    document.neuronTypes->erase(key(kUser));  // no longer one of the brain's neurons
    // The capture finds no index (−1), so the card falls back to a tone at 0..0 even with writing
    // requested.
    const auto shown = handlers().prepareMicrophone(true);
    EXPECT_EQ(shown.captured.index, -1);
    EXPECT_EQ(shown.mode, MicrophoneMode::tone);
    EXPECT_EQ(shown.range, (MicrophoneRange{0, 0}));
}

}  // namespace
}  // namespace lv
