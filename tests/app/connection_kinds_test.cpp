/*
 * Exercises ConnectionKinds by letting canvas->onLink build a fresh ConnectionKinds for every new
 * link and run fillCreatedAxon on it. Each instance shares the fixture's document, cards, engine,
 * dropZones, sensory, areaSize and canvas. Its hooks only bump fixture counters, except liveCell,
 * which forwards to the upload buffer. Tests then read the page maps, the canvas copies, the
 * edge's label and strength, and the engine buffer. The typing calls linkNeuronConnection,
 * linkSensoryConnection and linkAreaSizeConnection are also called directly on an already placed
 * edge.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/controllers/connection_kinds.h"
#include "app/state/designbrain_simulation_seam.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/app/upload_fixture.h"

// Kinds of connection: what a new edge writes into the page's maps, the
// canvas controller's copies, its label and strength, and the engine.

using namespace lv;

namespace {

// Node indices of the two Quiet neurons added in SetUp, used with node() and key().
constexpr int kUser = 13;
constexpr int kOther = 14;

class ConnectionKindsTest : public lvtest::UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        neuron(kUser, "Quiet");
        neuron(kOther, "Quiet");
        // Every link the canvas makes, including ones made inside the seam test, is typed through
        // this hook.
        canvas->onLink = [this](const NodeKey& from, const NodeKey& to) { kinds().fillCreatedAxon(from, to); };
    }

    // A new ConnectionKinds is built on each call. Its hook lambdas capture this, so counts add up
    // on the fixture across calls.
    ConnectionKinds kinds() {
        ConnectionKinds::Hooks hooks;
        hooks.upgradeForStructuralEdit = [this] { ++upgrades; };
        hooks.rebuild = [this] { ++rebuilds; };
        // Forwarding to the upload buffer is what makes the neuron case see weight 25 in the live
        // connectome cell.
        hooks.liveCell = [this](const NodePtr& s, const NodePtr& t, const QString& kind, double v) {
            upload().updateLiveConnectionBuffer(s, t, kind, v);
        };
        hooks.objectPlaced = [this] { ++placedSounds; };
        hooks.markUnsaved = [this] { ++unsavedMarks; };
        return ConnectionKinds(document, cards, engine, dropZones, sensory, areaSize, *canvas, std::move(hooks));
    }
    // Returns null when no edge from → to remains after the link, which is how rejected links show
    // up.
    EdgePtr addLink(int from, int to) {
        canvas->addLink(node(from)->key, node(to)->key);
        for (const auto& edge : canvas->edges) {
            if (edge->from == node(from)->key && edge->to == node(to)->key) return edge;
        }
        return nullptr;
    }
    // LED entries are keyed by the user neuron's key and the colour channel's key joined by "_",
    // not by the lights node.
    QString ledKey(int led) const { return key(kUser) + "_" + key(led); }
    // Sums every map a link can write to, so zero means a rejected or untyped link left nothing
    // behind.
    std::size_t mapEntries() const {
        return document.mapConnectome.size() + document.mapContactsNeuron.size() + document.mapDistanceNeuron.size() +
               document.mapDistanceLimitNeuron.size() + document.mapSpeakerNeuron.size() +
               document.mapMicrophoneNeuron.size() + document.mapLedNeuron.size() +
               document.mapLedNeuronPosition.size() + document.mapLedHex.size() + document.mapLedBrightness.size() +
               sensory.size() + areaSize.size();
    }

    DropZoneFields dropZones;
    AnyMap areaSize;
    int upgrades = 0, placedSounds = 0, unsavedMarks = 0;
};

TEST_F(ConnectionKindsTest, EachKindWritesItsDefaults) {
    struct Case {
        const char* name;
        int from, to;
        std::optional<QString> label;
        double strength;
        bool placedSound;
        std::function<void(const QString& k)> check;
    };
    // Defaults per kind: neuron, motor and microphone-source links get weight 25; an eye targets
    // Green (stored as 2) over the Left area 1 to 160; distance targets Short (0) with limit
    // "1_@_8"; speaker gets 440; microphone target stores 40 with no label; lights store 50/22/13
    // across the channels with mask 1111.
    const Case cases[] = {
        {"neuron", kUser, kOther, "25", 25.0, true,
         [this](const QString& k) {
             EXPECT_EQ(document.mapConnectome.at(k), QVariant(25.0));
             EXPECT_EQ(buffers.connectomeBufView()[cell(kUser, kOther)], 25.0) << "live engine cell";
         }},
        {"eye", EngineIndex::leftEye, kUser, "Green", 0.0, false,
         [this](const QString& k) {
             EXPECT_EQ(sensory.at(k), QVariant(2));
             EXPECT_EQ(canvas->mapSensoryNeuron()->at(k), QVariant(2));
             EXPECT_EQ(areaSize.at(k), QVariant("Left_@_1_@_160"));
         }},
        {"right eye", EngineIndex::rightEye, kUser, "Green", 0.0, false,
         [this](const QString& k) { EXPECT_EQ(sensory.at(k), QVariant(2)); }},
        {"distance", EngineIndex::distanceSensor, kUser, "Short", 0.0, false,
         [this](const QString& k) {
             EXPECT_EQ(document.mapDistanceNeuron.at(k), QVariant(0));
             EXPECT_EQ(document.mapDistanceLimitNeuron.at(k), QVariant("1_@_8"));
             EXPECT_EQ(*canvas->mapDistanceNeuron(), document.mapDistanceNeuron);
         }},
        {"motor", kUser, EngineIndex::firstDriveMotor + 2, "25", 25.0, true,
         [this](const QString& k) { EXPECT_EQ(document.mapContactsNeuron.at(k), QVariant(25.0)); }},
        {"speaker", kUser, EngineIndex::speaker, "440", 0.0, true,
         [this](const QString& k) {
             EXPECT_EQ(document.mapSpeakerNeuron.at(k), QVariant(440.0));
             EXPECT_EQ(canvas->mapSpeakerNeuron()->at(k), QVariant(440.0));
         }},
        {"microphone", kUser, EngineIndex::microphone, std::nullopt, 0.0, true,
         [this](const QString& k) { EXPECT_EQ(document.mapMicrophoneNeuron.at(k), QVariant(40.0)); }},
        {"lights", kUser, EngineIndex::lights, std::nullopt, 50.0, true,
         [this](const QString& k) {
             const struct {
                 int led, share;
             } channels[] = {{EngineIndex::redLed, 50}, {EngineIndex::greenLed, 22}, {EngineIndex::blueLed, 13}};
             for (const auto& c : channels) {
                 EXPECT_EQ(document.mapLedNeuron.at(ledKey(c.led)), QVariant(c.share));
                 EXPECT_EQ(document.mapLedNeuronPosition.at(ledKey(c.led)), QVariant("1111"));
             }
             EXPECT_FALSE(document.mapLedNeuron.contains(k)) << "not keyed by the lights node";
             EXPECT_EQ(document.mapLedHex.at(k), "FD8164");
             EXPECT_EQ(document.mapLedBrightness.at(k), "0.50");
             EXPECT_EQ(cards.ledMask, "1111");
             EXPECT_EQ(cards.ledBrightness, "0.50");
         }},
        {"from the microphone", EngineIndex::microphone, kUser, "25", 25.0, true,
         [this](const QString& k) { EXPECT_EQ(document.mapConnectome.at(k), QVariant(25.0)); }},
        {"into a colour channel", kUser, EngineIndex::redLed, "25", 25.0, true,
         [this](const QString& k) { EXPECT_EQ(document.mapConnectome.at(k), QVariant(25.0)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copyBefore = canvas->mapSensoryNeuron();
        placedSounds = 0;
        // Set before each link because every kind resets the active drawing to No_image.
        dropZones.brainDrawingAssets["activeComponent"] = "assets/bg/BrainDrawings/CameraBlack.svg";
        const EdgePtr edge = addLink(c.from, c.to);
        ASSERT_TRUE(edge);
        c.check(edge->connectionKey());
        EXPECT_EQ(edge->label, c.label);
        EXPECT_EQ(edge->connectionStrength, c.strength);
        EXPECT_EQ(placedSounds, c.placedSound ? 1 : 0);
        EXPECT_EQ(dropZones.brainDrawingAssets.at("activeComponent"), "assets/bg/BrainDrawings/No_image.svg");
        // For the eye case the canvas receives a replacement sensory map object, so a pointer
        // taken before the link still holds the old map.
        if (QString(c.name) == "eye") {
            EXPECT_NE(canvas->mapSensoryNeuron(), copyBefore) << "a new map object";
        }
    }
    // A lights edge is flagged as an LED edge and coloured FD8164, with alpha 0.5 matching the
    // stored brightness "0.50".
    const EdgePtr lights = addLink(kOther, EngineIndex::lights);
    EXPECT_TRUE(lights->isLedEdge);
    EXPECT_EQ(lights->color->rgb(), 0xFFFD8164u);
    EXPECT_NEAR(lights->color->alphaF(), 0.5, 0.01);
}

TEST_F(ConnectionKindsTest, AMotorEdgeKeepsAStoredWeightButNotAZero) {
    struct Case {
        QVariant stored;
        double weight;
        const char* label;
    };
    // A stored weight of 0 counts as absent and gives the default 25. The string "72.9" is read as
    // 72.9. Labels are the floored weight, so 72.9 shows as "72".
    const Case cases[] = {{60, 60.0, "60"}, {0, 25.0, "25"}, {"72.9", 72.9, "72"}, {QVariant(), 25.0, "25"}};
    for (const auto& c : cases) {
        // Edges and the stored weight are cleared so each case links from an empty start.
        canvas->edges.clear();
        const QString k = conn(kUser, EngineIndex::lastDriveMotor);
        document.mapContactsNeuron.erase(k);
        if (c.stored.isValid()) document.mapContactsNeuron[k] = c.stored;
        const EdgePtr edge = addLink(kUser, EngineIndex::lastDriveMotor);
        EXPECT_EQ(edge->connectionStrength, c.weight) << c.label;
        EXPECT_EQ(edge->label, QString(c.label));
    }
}

TEST_F(ConnectionKindsTest, SelfLinksAndLinksBetweenFixedNodesAreTakenBack) {
    // The controller never links a node to itself; a stray callback must still not keep one.
    canvas->edges.push_back(std::make_shared<InfiniteCanvasEdge>(node(kUser)->key, node(kUser)->key));
    kinds().fillCreatedAxon(node(kUser)->key, node(kUser)->key);
    EXPECT_TRUE(canvas->edges.empty());

    const std::pair<int, int> fixedPairs[] = {{EngineIndex::distanceSensor, EngineIndex::firstDriveMotor},
                                              {EngineIndex::leftEye, EngineIndex::speaker},
                                              {EngineIndex::microphone, EngineIndex::redLed}};
    for (const auto& [from, to] : fixedPairs) {
        EXPECT_FALSE(addLink(from, to)) << from << " -> " << to;
    }
    EXPECT_TRUE(canvas->edges.empty());
    // rebuilds reaches 4: one for the self link and one for each of the three fixed pairs, with
    // nothing written to any map.
    EXPECT_EQ(mapEntries(), 0u);
    EXPECT_EQ(placedSounds, 0);
    EXPECT_EQ(rebuilds, 4);
}

TEST_F(ConnectionKindsTest, NothingIsTypedWhileABrainLoads) {
    // While a brain loads, the edge stays on the canvas but no map, label or upgrade is written.
    document.isLoadingBrain = true;
    const EdgePtr edge = addLink(kUser, kOther);
    ASSERT_TRUE(edge) << "the loader owns the edge";
    EXPECT_EQ(mapEntries(), 0u);
    EXPECT_FALSE(edge->label);
    EXPECT_EQ(upgrades, 0);
}

TEST_F(ConnectionKindsTest, TypedSynapseWeights) {
    struct Case {
        const char* text;
        double weight;
        const char* label;
    };
    // Weights are capped at 100 and labels are floored: 12.7 gives "12" and -5.5 gives "-6".
    const Case cases[] = {{"250", 100, "100"}, {"37.0", 37, "37"}, {"12.7", 12.7, "12"}, {"-5.5", -5.5, "-6"}};
    // linkNeuronConnection takes only text, so it acts on the edge selected here.
    const EdgePtr edge = select(addLink(kUser, kOther));
    for (const auto& c : cases) {
        kinds().linkNeuronConnection(c.text);
        EXPECT_EQ(document.mapConnectome.at(edge->connectionKey()).toDouble(), c.weight) << c.text;
        EXPECT_EQ(edge->connectionStrength, c.weight);
        EXPECT_EQ(edge->label, QString(c.label));
    }
    // Blank text is ignored, while non-numeric text throws FormatError; either way the weight
    // stays -5.5.
    for (const char* text : {"   ", "heavy"}) {
        if (QString(text).trimmed().isEmpty()) {
            kinds().linkNeuronConnection(text);
        } else {
            EXPECT_THROW(kinds().linkNeuronConnection(text), FormatError);
        }
        EXPECT_EQ(document.mapConnectome.at(edge->connectionKey()).toDouble(), -5.5) << text;
        EXPECT_EQ(edge->label, QString("-6"));
    }
    EXPECT_EQ(unsavedMarks, 0) << "the card marks the brain itself";
}

TEST_F(ConnectionKindsTest, CameraTargetsOfAnEyeEdge) {
    struct Case {
        const char* target;
        std::optional<int> stored;
        const char* label;
    };
    // Red stores 4, and Movement stores 6 with a runner label. The unknown Purple keeps the
    // previous 6 and label. Only known targets mark unsaved, so the count reaches 2.
    const Case cases[] = {{"Red", 4, "Red"}, {"Movement", 6, "\U0001F3C3"}, {"Purple", std::nullopt, "\U0001F3C3"}};
    const EdgePtr edge = addLink(EngineIndex::rightEye, kUser);
    const QString k = edge->connectionKey();
    for (const auto& c : cases) {
        const int marks = unsavedMarks;
        kinds().linkSensoryConnection(c.target, node(EngineIndex::rightEye), node(kUser), edge);
        EXPECT_EQ(sensory.at(k).toInt(), c.stored.value_or(6)) << c.target << ": an unknown label keeps the entry";
        EXPECT_EQ(canvas->mapSensoryNeuron()->at(k), sensory.at(k));
        EXPECT_EQ(edge->label, QString(c.label)) << c.target;
        EXPECT_EQ(unsavedMarks, marks + (c.stored ? 1 : 0)) << c.target;
    }
    // While settling after a load, Blue stores 0 without adding an unsaved mark.
    document.isSettlingAfterLoad = true;
    kinds().linkSensoryConnection("Blue", node(EngineIndex::rightEye), node(kUser), edge);
    EXPECT_EQ(sensory.at(k).toInt(), 0);
    EXPECT_EQ(unsavedMarks, 2) << "a settling load is no edit";
}

TEST_F(ConnectionKindsTest, CameraAreaSides) {
    struct Case {
        const char* side;
        std::optional<QString> stored;
    };
    // The Custom side reads this target's engine min and max, which gives "Custom_@_40_@_90".
    engine.areaSizeMin[kUser] = 40;
    engine.areaSizeMax[kUser] = 90;
    // Right spans 161 to 320, Any 1 to 320 and Left 1 to 160. The unknown Middle writes nothing,
    // which the per-case clear makes visible.
    const Case cases[] = {{"Right", "Right_@_161_@_320"},
                          {"Any", "Any_@_1_@_320"},
                          {"Custom", "Custom_@_40_@_90"},
                          {"Left", "Left_@_1_@_160"},
                          {"Middle", std::nullopt}};
    const QString k = conn(EngineIndex::leftEye, kUser);
    for (const auto& c : cases) {
        areaSize.clear();
        kinds().linkAreaSizeConnection(node(EngineIndex::leftEye), node(kUser), c.side);
        if (c.stored) {
            EXPECT_EQ(areaSize.at(k).toString(), *c.stored);
        } else {
            EXPECT_TRUE(areaSize.empty()) << c.side;
        }
    }
    // Removing the target's neuron type means neither Custom nor Left is stored.
    document.neuronTypes->erase(key(kOther));
    kinds().linkAreaSizeConnection(node(EngineIndex::leftEye), node(kOther), "Custom");
    kinds().linkAreaSizeConnection(node(EngineIndex::leftEye), node(kOther), "Left");
    EXPECT_TRUE(areaSize.empty()) << "a target without a behaviour has no area slot";
}

TEST_F(ConnectionKindsTest, ACustomAreaPastTheLastSlotIsNotStored) {
    // The custom range is kept at the target's engine slot: neurons that only
    // pad the canvas put the target past every slot.
    const NodePtr target = node(kOther);
    // Inserting kAreaSizeSlots extra nodes before the target pushes its slot past the last engine
    // slot, so Custom is dropped while Any, which needs no slot, is still stored.
    for (int extra = 0; extra < EngineFields::kAreaSizeSlots; ++extra)
        canvas->nodes.insert(static_cast<std::size_t>(kOther) + 2,
                             std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                                  QPointF(5, 5), QSizeF(20, 20)));
    kinds().linkAreaSizeConnection(node(EngineIndex::leftEye), target, "Custom");
    EXPECT_TRUE(areaSize.empty());
    kinds().linkAreaSizeConnection(node(EngineIndex::leftEye), target, "Any");
    EXPECT_EQ(areaSize.at(key(EngineIndex::leftEye) + "_" + target->id()).toString(), "Any_@_1_@_320");
}

TEST_F(ConnectionKindsTest, TheCanvasLinksInsideAStructuralEditOfTheSeam) {
    auto simulation = std::make_shared<SimulationController>();
    int stops = 0;
    // The seam gets the simulation, a callback counting stops and one that always returns true.
    // The link it makes still passes through onLink and gets the default weight 25.
    DesignBrainSimulationSeam seam(simulation, [&stops] { return ++stops; }, [] { return true; });
    addDesignBrainAxon(*canvas, node(kUser)->key, seam, node(kOther)->key);
    ASSERT_EQ(canvas->edges.size(), 1u);
    EXPECT_EQ(document.mapConnectome.at(conn(kUser, kOther)), QVariant(25.0));
}

}  // namespace
