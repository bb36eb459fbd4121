#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "core/brain_codec/brain_document_format.h"
#include "tests/app/documents/document_page.h"
#include "tests/core/brain_codec/sample_brain.h"

// Brain documents of every shape loaded into a page over the real engine, and
// checked on the canvas, in the page's maps and in the engine buffers.

using namespace lv;
using lvtest::DocumentPage;

namespace {

struct HandNode {
    std::string valKey;
    std::int64_t index;
    double a = 0.02;
};

// A small document as older versions wrote it: every list node-aligned, one
// empty drawing per neuron, the maps every version must have.
Json handBrain(const std::vector<HandNode>& nodes, const char* version) {
    Json doc = Json::object();
    if (version) doc["version"] = version;
    Json list = Json::array(), raw = Json::array(), delays = Json::array();
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const double x = 30.0 * static_cast<double>(k);
        list.push_back({{"valKey", nodes[k].valKey}, {"index", nodes[k].index}, {"position", {x, 100.0}},
                        {"color", {x, 100.0}}, {"shape", "CustomPaint"}});
        if (nodes[k].index >= 0) raw.push_back(Json::object());
        delays.push_back(-1);
    }
    doc["nodes"] = list;
    doc["edges"] = Json::array();
    for (const char* map : {"neuronTypes", "neuronStyles", "mapConnectome", "mapSensoryNeuron", "mapContactsNeuron",
                            "mapDistanceNeuron", "mapSpeakerNeuron", "mapMicrophoneNeuron", "mapMicrophoneTypeNeuron",
                            "mapLedNeuron"})
        doc[map] = Json::object();
    doc["rawSyntheticNeuron"] = raw;
    for (const char* key : {"mapDelayNeuron", "mapRhytmicNeuron", "mapCountingNeuron"}) doc[key] = delays;
    for (const char* key : {"a", "b", "c", "d", "i", "w"}) {
        Json values = Json::array();
        for (const auto& node : nodes) values.push_back(std::string(key) == "a" ? node.a : 1.0);
        doc[key] = values;
    }
    doc["windowWidth"] = 1200.0;
    doc["windowHeight"] = 800.0;
    return doc;
}

std::vector<HandNode> handles() { return {{"tail", -1}, {"view", -2}}; }

// Written before the lights node: the colour LEDs at 9 to 11, users from 12.
Json unversionedBrain() {
    auto nodes = handles();
    for (int k = 0; k <= 8; ++k) nodes.push_back({"f" + std::to_string(k), k});
    nodes.push_back({"red", 9});
    nodes.push_back({"green", 10});
    // These files' lists take the lights' values at position 9, so from there
    // on a node reads the values stored one place before it.
    nodes.push_back({"blue", 11, 0.05});
    nodes.push_back({"u1", 12});
    nodes.push_back({"u2", 13});
    Json doc = handBrain(nodes, nullptr);
    doc["edges"] = {"u1_#_u2", "u1_#_red", "u1_#_green", "u2_#_f5"};
    doc["mapConnectome"] = {{"u1_u2", 30}};
    doc["mapContactsNeuron"] = {{"u2_f5", 40.0}};
    doc["mapLedNeuron"] = {{"u1_red", 50}};
    Json types = Json::object();
    for (int k = 0; k <= 8; ++k) types["f" + std::to_string(k)] = "Quiet";
    types["u1"] = "Custom";
    types["u2"] = "Highly active";
    doc["neuronTypes"] = types;
    doc["neuronStyles"] = {{"u2", "Inhibitory"}};
    return doc;
}

// Written before the microphone node: stored indexes from 7 up are one lower.
Json preMicrophoneBrain(bool withMicrophoneMap) {
    auto nodes = handles();
    for (int k = 0; k <= 12; ++k) nodes.push_back({"node_" + std::to_string(k), k});
    Json doc = handBrain(nodes, "1.0.0");
    doc["edges"] = {"node_12_#_node_7"};
    doc["mapSpeakerNeuron"] = {{"node_12_node_7", 440}};
    if (withMicrophoneMap) {
        doc["neuronTypes"] = {{"node_7", "Speaker"}, {"node_12", "Quiet"}};
    } else {
        doc.erase("mapMicrophoneNeuron");
        doc.erase("mapMicrophoneTypeNeuron");
        doc["neuronTypes"] = {{"node_12", "Quiet"}};
    }
    return doc;
}

// Maps keyed the oldest ways: "node_" + index and the bare index.
Json legacyKeyBrain() {
    auto nodes = handles();
    for (int k = 0; k <= 12; ++k) nodes.push_back({"k" + std::to_string(k), k});
    nodes.push_back({"ua", 13});
    nodes.push_back({"ub", 15});
    Json doc = handBrain(nodes, "1.0.0");
    doc["edges"] = {"ua_#_ub", "ub_#_k5"};
    doc["mapConnectome"] = {{"node_13_node_15", 30}};
    doc["mapContactsNeuron"] = {{"15_k5", 60}};
    doc["neuronTypes"] = {{"ua", "Quiet"}, {"ub", "Quiet"}};
    doc["auxServoRestAngle"] = 180;
    return doc;
}

struct DocumentShape {
    const char* name;
    std::function<Json()> document;
    int userNeurons;
    int edges;
    std::function<void(DocumentPage&)> check;
};

}  // namespace

TEST(BrainLoad, EveryDocumentShapeRebuildsCanvasMapsAndEngine) {
    const DocumentShape shapes[] = {
        {"version 2", [] { return lvtest::SampleBrain(3, 2).v2(); }, 3, 8,
         [](DocumentPage& p) {
             const int a = p.engineIndexFor(QString::fromStdString(lvtest::SampleBrain(3, 2).keyOf(13)));
             const int b = p.engineIndexFor(QString::fromStdString(lvtest::SampleBrain(3, 2).keyOf(14)));
             EXPECT_EQ(a, 13);
             EXPECT_EQ(p.cell(a, b), 25.0);
             EXPECT_EQ(p.page.document.mapConnectome.size(), 2u);
             EXPECT_EQ(p.page.document.mapLedHex.size(), 1u);
             EXPECT_EQ(DesignBrainPageStatics::instance().mapAreaSize->size(), 1u);
         }},
        {"version 1", [] { return lvtest::SampleBrain(3, 2).content.toLegacyJson(); }, 3, 8,
         [](DocumentPage& p) {
             const int a = p.engineIndexFor(QString::fromStdString(lvtest::SampleBrain(3, 2).keyOf(13)));
             EXPECT_EQ(p.cell(a, a + 1), 25.0);
             EXPECT_EQ(p.page.document.mapSpeakerNeuron.size(), 1u);
         }},
        {"no version, colour LEDs", unversionedBrain, 2, 3,
         [](DocumentPage& p) {
             auto& doc = p.page.document;
             const NodePtr lights = p.canvas().nodes[2 + EngineIndex::lights];
             EXPECT_EQ(lights->valKey, lights->id()) << "the lights node is added under its own key";
             const int u1 = p.engineIndexFor("u1"), u2 = p.engineIndexFor("u2");
             EXPECT_EQ(p.nodeFor("u1")->value, 13);
             EXPECT_EQ(p.nodeFor("u2")->value, 14);
             EXPECT_EQ(p.cell(u1, u2), 30.0);
             // Red and green fan in to one edge to the lights, coloured from the old weights.
             EdgePtr led;
             for (const auto& edge : p.canvas().edges)
                 if (edge->to == lights->key) led = edge;
             ASSERT_TRUE(led);
             EXPECT_EQ(led->connectionStrength, 50.0);
             ASSERT_TRUE(led->color);
             EXPECT_EQ(led->color->rgba(), QColor(127, 0, 0).rgba());
             ASSERT_GE(doc.neuronTypes->size(), 10u);
             EXPECT_EQ((doc.neuronTypes->begin() + 9)->first, lights->id()) << "the lights type is tenth";
             // Custom keeps its parameters and gets current 5; a preset overrides.
             EXPECT_DOUBLE_EQ(p.buffers().aBufView().get(u1), 0.05);
             EXPECT_DOUBLE_EQ(p.buffers().iBufView().get(u1), 5.0);
             EXPECT_DOUBLE_EQ(p.buffers().bBufView().get(u2), 0.24);
             EXPECT_DOUBLE_EQ(p.buffers().iBufView().get(u2), 15.0);
             EXPECT_EQ(p.nodeFor("u2")->isExcitatory, 0);
             EXPECT_EQ(p.cell(u2, u2), 0.0);
         }},
        {"pre-microphone, speaker typed at node_7", [] { return preMicrophoneBrain(true); }, 1, 1,
         [](DocumentPage& p) {
             EXPECT_EQ(p.nodeFor("node_12")->value, 13);
             const EdgePtr edge = p.canvas().edges.front();
             EXPECT_EQ(engineIndexOf(p.canvas(), edge->to), EngineIndex::speaker);
             EXPECT_EQ(edge->label, QStringLiteral("440"));
         }},
        {"pre-microphone, no microphone map", [] { return preMicrophoneBrain(false); }, 1, 1,
         [](DocumentPage& p) { EXPECT_EQ(p.nodeFor("node_12")->value, 13); }},
        {"node_ and bare index keys, servo angle", legacyKeyBrain, 2, 2,
         [](DocumentPage& p) {
             const int ua = p.engineIndexFor("ua"), ub = p.engineIndexFor("ub");
             EXPECT_EQ(p.nodeFor("ub")->value, 14) << "stored indexes with gaps become consecutive";
             EXPECT_EQ(p.cell(ua, ub), 30.0);
             EXPECT_EQ(p.canvas().edges[0]->label, QStringLiteral("30"));
             EXPECT_EQ(p.canvas().edges[1]->label, QStringLiteral("60"));
             EXPECT_DOUBLE_EQ(p.page.document.auxServoRestPosition, 255.0);
         }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        DocumentPage p;
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
        const QString path = p.write("shape", shape.document());
        ASSERT_TRUE(p.load("shape")) << p.page.document.lastNotice.toStdString();
        EXPECT_EQ(p.userNeurons(), shape.userNeurons);
        EXPECT_EQ(static_cast<int>(p.canvas().edges.size()), shape.edges);
        EXPECT_EQ(p.n(), 13 + shape.userNeurons);
        EXPECT_EQ(p.page.document.selectedFileName, QStringLiteral("shape"));
        EXPECT_EQ(p.page.document.brainStatusMap->at("currentFileName").toString(), path);
        EXPECT_FALSE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
        EXPECT_EQ(p.page.document.cleanNodeCount, 15 + shape.userNeurons);
        EXPECT_FALSE(p.page.document.isLoadingBrain);
        EXPECT_EQ(p.page.canvas.menuIdx, 0);
        EXPECT_TRUE(p.page.document.lastNotice.isEmpty());
        shape.check(p);
    }
}

TEST(BrainLoad, AnOlderTextFileLoadsAndTheNextSaveGoesToABrainFile) {
    DocumentPage p;
    p.write("old", QByteArray::fromStdString(legacyKeyBrain().dump()), ".txt");
    ASSERT_TRUE(p.load("old"));
    EXPECT_EQ(p.userNeurons(), 2);
    EXPECT_EQ(p.page.document.brainStatusMap->at("currentFileName").toString(), p.folder() + "/old.brain");
}

TEST(BrainLoad, NewLeavesAnEmptyCleanBrainAndNothingOfThePreviousOne) {
    DocumentPage p;
    Json doc = lvtest::SampleBrain(3, 2).v2();
    doc["mapAuxMotorPower"] = {{lvtest::SampleBrain(3, 2).keyOf(13), 0.5}};
    p.write("full", doc);
    ASSERT_TRUE(p.load("full"));
    ASSERT_EQ(p.page.document.mapAuxMotorPower.size(), 1u);
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);

    ASSERT_TRUE(p.load("-1"));
    auto& d = p.page.document;
    EXPECT_EQ(p.canvas().nodes.size(), 15u);
    EXPECT_TRUE(p.canvas().edges.empty());
    EXPECT_TRUE(d.brainAnnotations.empty());
    EXPECT_TRUE(d.mapAuxMotorPower.empty());
    EXPECT_TRUE(d.mapMicrophoneTypeNeuron.empty());
    EXPECT_TRUE(d.mapLedHex.empty());
    EXPECT_TRUE(DesignBrainPageStatics::instance().mapAreaSize->empty());
    EXPECT_FALSE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
    EXPECT_EQ(d.selectedFileName, QStringLiteral("full")) << "New leaves the file name to its caller";
    EXPECT_EQ(p.n(), 13);
    EXPECT_EQ(p.cell(13 - 1, 3), 0.0);
}

TEST(BrainLoad, TwoLoadsBackToBackEndWithTheSecond) {
    DocumentPage p;
    p.write("first", lvtest::SampleBrain(3, 2).v2());
    p.write("second", legacyKeyBrain());
    auto first = p.page.selectSavedBrain("first");
    auto second = p.page.selectSavedBrain("second");
    p.settle(first);
    p.settle(second);
    p.afterLoad();
    ASSERT_TRUE(first.isFinished());
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(first.value());
    EXPECT_TRUE(second.value());
    EXPECT_EQ(p.userNeurons(), 2);
    EXPECT_TRUE(p.nodeFor("ua"));
    EXPECT_EQ(p.page.document.selectedFileName, QStringLiteral("second"));
    EXPECT_FALSE(p.page.document.isLoadingBrain);
}

TEST(BrainLoad, AFailureBeforeClearingKeepsTheBrainAndItsDirtyFlag) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    Json tooMany = handBrain(handles(), "1.0.0");
    for (int k = 0; k < 300; ++k) tooMany["nodes"].push_back({{"valKey", "x" + std::to_string(k)}, {"index", -1}});
    Json noArrays = lvtest::SampleBrain(1, 0).content.toLegacyJson();
    noArrays.erase("w");
    Json badV2 = lvtest::SampleBrain(1, 0).v2();
    badV2["formatVersion"] = 2.0;
    badV2["nodes"][3].erase("valKey");
    const Case cases[] = {
        {"not JSON", "{nodes: oops"},
        {"not an object", "[1, 2]"},
        {"missing arrays", QByteArray::fromStdString(noArrays.dump())},
        {"version 2.0 failing its checks", QByteArray::fromStdString(badV2.dump())},
        {"300 nodes with a handle index", QByteArray::fromStdString(tooMany.dump())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentPage p;
        p.write("good", legacyKeyBrain());
        ASSERT_TRUE(p.load("good"));
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(true);
        p.write("bad", c.bytes);
        EXPECT_FALSE(p.load("bad"));
        EXPECT_EQ(p.userNeurons(), 2) << "the brain on the page stays";
        EXPECT_TRUE(p.nodeFor("ua"));
        EXPECT_TRUE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
        EXPECT_EQ(p.page.document.selectedFileName, QStringLiteral("good"));
        EXPECT_FALSE(p.page.document.lastNotice.isEmpty());
        EXPECT_FALSE(p.page.document.isLoadingBrain);
    }
}

TEST(BrainLoad, ARefusedLibraryBrainIsNamedByItsTitleWithoutItsFolder) {
    Json tooMany = handBrain(handles(), "1.0.0");
    for (int k = 0; k < 317; ++k) tooMany["nodes"].push_back({{"valKey", "x" + std::to_string(k)}, {"index", 13 + k}});
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes;  // none: no file at all
        const char* says;
    };
    const Case cases[] = {
        {"a broken document", QByteArray("{nodes: oops"), "could not be opened"},
        {"an empty file", QByteArray(), "could not be opened: it is empty."},
        {"a brain too large for the robot", QByteArray::fromStdString(tooMany.dump()),
         "it is a brain too large for the robot: it has 317 neurons, and the robot runs at most 219"},
        {"a file that is gone", std::nullopt, "the file cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentPage p;
        const QString stored = QStringLiteral("Audit Brain One@@@_@@@1797366809662836");
        if (c.bytes) p.write(stored, *c.bytes);
        EXPECT_FALSE(p.load(stored));
        const QString told = p.page.document.lastNotice;
        EXPECT_TRUE(told.startsWith("The brain \"Audit Brain One\" ")) << told.toStdString();
        EXPECT_TRUE(told.contains(c.says)) << told.toStdString();
        EXPECT_FALSE(told.contains("@@@")) << told.toStdString();
        EXPECT_FALSE(told.contains(p.folder())) << told.toStdString();
        EXPECT_FALSE(told.contains("not a brain document")) << told.toStdString();
    }
}

TEST(BrainLoad, AFailureAfterClearingPutsBackTheBrainThePageHad) {
    struct Case {
        const char* name;
        std::function<void(Json&)> breakIt;
    };
    const Case cases[] = {
        {"an edge to an unknown node", [](Json& doc) { doc["edges"].push_back("ua_#_nobody"); }},
        {"a text position", [](Json& doc) { doc["nodes"][15]["position"] = "here"; }},
        {"neuronTypes not a map", [](Json& doc) { doc["neuronTypes"] = Json::array({1, 2}); }},
    };
    for (const auto& c : cases) {
        for (const bool unsaved : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (unsaved ? ", with unsaved work" : ", saved"));
            DocumentPage p;
            const QString good = p.write("good", legacyKeyBrain());
            ASSERT_TRUE(p.load("good"));
            // Work the file does not hold: one more neuron.
            if (unsaved) p.page._makeUserNeuron(p.page.canvas.brainPosition + QPointF(140, 200), 0);
            DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(unsaved);
            const int neurons = p.userNeurons();
            const std::size_t edges = p.canvas().edges.size();
            // The engine's weights, wherever the rebuild puts each neuron.
            const auto weights = [&p] {
                std::multiset<double> cells;
                for (int from = 0; from < p.n(); ++from)
                    for (int to = 0; to < p.n(); ++to)
                        if (p.cell(from, to) != 0.0) cells.insert(p.cell(from, to));
                return cells;
            };
            const auto before = weights();
            ASSERT_FALSE(before.empty());

            Json broken = legacyKeyBrain();
            c.breakIt(broken);
            p.write("broken", broken);
            EXPECT_FALSE(p.load("broken"));

            EXPECT_EQ(p.userNeurons(), neurons) << "the brain on the page is the one it had";
            EXPECT_EQ(p.canvas().edges.size(), edges);
            EXPECT_EQ(p.n(), static_cast<int>(p.canvas().nodes.size()) - 2);
            EXPECT_EQ(weights(), before) << "and so is the engine";
            EXPECT_EQ(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value(), unsaved);
            EXPECT_EQ(p.page.document.selectedFileName, QStringLiteral("good"));
            EXPECT_EQ(p.page.document.brainStatusMap->at("currentFileName").toString(), good);
            EXPECT_TRUE(p.page.document.lastNotice.contains("could not be loaded")) << p.page.document.lastNotice.toStdString();
            EXPECT_FALSE(p.page.document.isLoadingBrain);

            // What is back on the page saves and loads like any brain.
            const QString saved = p.save("kept");
            ASSERT_FALSE(saved.isEmpty());
            ASSERT_TRUE(p.load("kept", saved));
            EXPECT_EQ(p.userNeurons(), neurons);
        }
    }
}

namespace {

// Every block the upload fills, as the engine would copy it.
std::vector<double> uploadedNetwork(const DocumentPage& p) {
    const EngineBuffers& b = p.buffers();
    std::vector<double> cells;
    const auto add = [&cells](const auto& view) {
        for (const auto value : view.toVector()) cells.push_back(static_cast<double>(value));
    };
    add(b.connectomeBufView());
    add(b.neuronContactsBufView());
    add(b.mapNeuronTypeBufView());
    add(b.aBufView());
    add(b.bBufView());
    add(b.cBufView());
    add(b.dBufView());
    add(b.iBufView());
    add(b.visPrefsBufView());
    add(b.neuronDistanceBufView());
    add(b.neuronSpeakerBufView());
    add(b.neuronLedBufView());
    add(b.neuronLedPositionBufView());
    add(b.neuronMicrophoneBufView());
    add(b.mapDelayNeuronBufView());
    return cells;
}

// Counts the full upload passes by their console text, one message per pass
// opened by neuron 0's line; the rest of the console is dropped meanwhile.
struct UploadPasses {
    static inline int count = 0;
    QtMessageHandler previous = qInstallMessageHandler(&seen);
    UploadPasses() { count = 0; }
    ~UploadPasses() { qInstallMessageHandler(previous); }
    static void seen(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.startsWith(QLatin1String("POP_MTX[0]:"))) ++count;
    }
};

}  // namespace

// The engine takes the loaded brain in one upload pass, also once the load's
// deferred steps have run; and that one pass is the whole brain: a full
// upload afterwards changes no cell.
TEST(BrainLoad, TheEngineGetsTheWholeBrainInOneUpload) {
    struct Case {
        const char* name;
        std::function<bool(DocumentPage&)> load;
    };
    const Case cases[] = {
        {"a document", [](DocumentPage& p) { return p.load("good"); }},
        {"New", [](DocumentPage& p) { return p.load("-1"); }},
        {"a document failing after the page was cleared, the previous brain put back",
         [](DocumentPage& p) {
             Json broken = legacyKeyBrain();
             broken["edges"].push_back("ua_#_nobody");
             p.write("broken", broken);
             return !p.load("broken") && p.userNeurons() == 3;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentPage p;
        p.write("good", lvtest::SampleBrain(3, 2).v2());
        ASSERT_TRUE(p.load("good"));
        {
            const UploadPasses passes;
            ASSERT_TRUE(c.load(p));
            EXPECT_EQ(UploadPasses::count, 1);
        }
        const std::vector<double> loaded = uploadedNetwork(p);
        p.page.populateMatrix();
        EXPECT_EQ(uploadedNetwork(p), loaded);
    }
}

// The canvas paints while a load settles: every edge must find its two
// drawn neurons from the first frame after the load, or each paint asks to
// draw axons between positions outside the drawn list.
TEST(BrainLoad, EveryEdgeFindsItsDrawnNeuronsFromTheFirstFrameAfterTheLoad) {
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "a second brain over the first" : "the first brain");
        DocumentPage p;
        p.write("first", lvtest::SampleBrain(6, 8).v2());
        p.write("second", lvtest::SampleBrain(4, 5).v2());
        if (again) {
            ASSERT_TRUE(p.load("first"));
        }
        auto future = p.page.selectSavedBrain(again ? "second" : "first", {});
        // A millisecond a turn: the settle 150 ms after the load has not run yet.
        for (int k = 0; k < 100 && !future.isFinished(); ++k) {
            p.harness.clock.advance(1);
            p.harness.frames.pump();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(future.isFinished() && future.hasValue() && future.value());
        const auto& c = p.canvas();
        const auto& drawn = *c.syntheticNeurons;
        ASSERT_FALSE(c.edges.empty());
        for (const auto& edge : c.edges) {
            for (const NodeKey& end : {edge->from, edge->to}) {
                const int at = c.syntheticNeuronIndexForId(end.text());
                ASSERT_TRUE(at >= 0 && static_cast<std::size_t>(at) < drawn.size()) << end.text().toStdString();
                EXPECT_EQ(drawn[static_cast<std::size_t>(at)]->node()->id(), end.text());
            }
        }
        p.afterLoad();
    }
}

TEST(BrainLoad, ANameIsNeverJoinedIntoAPathWithSeparators) {
    DocumentPage p;
    p.write("good", legacyKeyBrain());
    for (const QString name : {"../good", "sub/good", "..", "a\\b"}) {
        SCOPED_TRACE(name.toStdString());
        const int generation = p.page.document.loadGeneration;
        EXPECT_FALSE(p.load(name));
        EXPECT_EQ(p.page.document.loadGeneration, generation) << "refused before anything is touched";
    }
    EXPECT_FALSE(p.load(""));
}
