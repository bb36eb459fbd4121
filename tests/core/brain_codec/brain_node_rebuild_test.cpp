/*
 * Tests populateNode, which builds one canvas node from a prepared node entry and its drawing
 * entry. It appends to the page state that BrainNodeRebuildTarget is given: the node list, two
 * parallel drawing lists and the annotation-key map. LoadFixture prepares a sample document at
 * 1200 by 800 and wires the target to its own lists, so each test reads results straight from
 * them. The tests check which fields come from the document, that drawing k stays tied to node k
 * even when it is empty, and that a faulty entry throws before anything is appended.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>

#include "canvas/presentation/state/brain_node_rebuild.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "core/brain_codec/brain_document_error.h"
#include "core/brain_codec/brain_document_reader.h"
#include "tests/core/brain_codec/sample_brain.h"

using namespace lv;

namespace {

// The page state a load writes into, and the document it reads.
struct LoadFixture {
    NodeList nodes;
    SyntheticNeuronList synthetic;
    SyntheticNeuronList raw;
    OrderedMap<QString, QString> annotationKeys;
    // target is declared after the lists and map it is given, so members built in declaration
    // order already exist when it is constructed.
    BrainNodeRebuildTarget target{nodes, synthetic, raw, annotationKeys, QColor(Qt::gray),
                                  SyntheticNeuron::seededRandom(7)};
    lvtest::SampleBrain brain{3, 2};
    // Declared after brain for the same reason: its initialiser reads brain.
    Json document = prepareBrainDocument(brain.v2(), 1200.0, 800.0).document;

    // Node list position and drawing position of user neuron k.
    const Json& nodeEntry(int k) const { return document["nodes"][15 + k]; }
    const Json& drawingEntry(int k) const { return document["rawSyntheticNeuron"][13 + k]; }
    // Passes a fresh NodeKey and the drawing that matches user neuron k, and returns the new
    // node's key text.
    QString populate(int k, int neuronNumber) {
        return populateNode(target, nodeEntry(k), NodeKey::create(), neuronNumber, &drawingEntry(k));
    }
};

// Paints a view into a transparent image of its own size, so pixels can be sampled. Alpha 0 means
// nothing was drawn there.
QImage render(CanvasView& view, const QSizeF& size) {
    QImage image(size.toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.paint(painter, size);
    return image;
}

TEST(PopulateNode, BuildsTheNodeAndItsDrawingFromTheDocument) {
    LoadFixture f;
    // A nucleus the app itself saved lies in its neuron's own coordinates; one
    // outside it is drawn afresh (tested on its own), not taken from the file.
    Json& drawing = f.document["rawSyntheticNeuron"][13];
    drawing["xNucleus"] = 10.5;
    drawing["yNucleus"] = 9.25;
    drawing["widthNucleus"] = 6.5;
    drawing["heightNucleus"] = 7.75;
    // 13 is the neuron number of the first user neuron.
    const QString keyText = f.populate(0, 13);

    ASSERT_EQ(f.nodes.size(), 1u);
    const NodePtr node = f.nodes[0];
    EXPECT_EQ(node->id(), keyText);
    EXPECT_EQ(node->valKey.toStdString(), f.nodeEntry(0)["valKey"].get<std::string>());
    // x comes from the entry's position, but y is compared with a fixed 100.5 rather than with
    // position[1].
    EXPECT_EQ(node->offset, QPointF(f.nodeEntry(0)["position"][0].get<double>(), 100.5));
    EXPECT_EQ(node->size, QSizeF(20, 20));
    EXPECT_EQ(node->value, 13);
    EXPECT_EQ(node->isSensory, 0);
    EXPECT_EQ(node->isExcitatory, 1);
    EXPECT_TRUE(node->allowMove);
    EXPECT_FALSE(node->label);
    // The annotation key is stored under the node's id text returned by populateNode.
    EXPECT_EQ(f.annotationKeys.at(keyText).toStdString(), f.nodeEntry(0)["annKey"].get<std::string>());

    ASSERT_EQ(f.synthetic.size(), 1u);
    ASSERT_EQ(f.raw.size(), 1u);
    const SyntheticNeuronPtr drawn = f.synthetic[0];
    const Json& saved = f.drawingEntry(0);
    EXPECT_EQ(node->syntheticNeuron, drawn);
    EXPECT_EQ(drawn->node(), node);
    EXPECT_EQ(drawn->rawSyntheticNeuron(), f.raw[0]);
    EXPECT_TRUE(std::dynamic_pointer_cast<SyntheticNeuronPainter>(node->child));
    EXPECT_EQ(drawn->neuronIdx, 13);
    // The drawn neuron takes the neuron number passed in, while the raw copy holds a different
    // value, so the two are separate objects.
    EXPECT_NE(f.raw[0]->neuronIdx, 13);
    EXPECT_EQ(drawn->centerPos, QPointF(saved["centerPos"][0].get<double>(), saved["centerPos"][1].get<double>()));
    EXPECT_EQ(drawn->newNeuron().xNucleus, saved["xNucleus"].get<double>());
    EXPECT_EQ(drawn->newNeuron().heightNucleus, saved["heightNucleus"].get<double>());
    EXPECT_EQ(drawn->randomVariation1(), 0.25);
    EXPECT_EQ(f.raw[0]->randomVariation2(), 0.75);
    ASSERT_EQ(drawn->dendrites.size(), saved["dendrites"].size());
    for (std::size_t m = 0; m < drawn->dendrites.size(); ++m) {
        const auto& d = drawn->dendrites[m];
        EXPECT_EQ(d.angle, saved["dendrites"][m]["angle"].get<double>());
        EXPECT_EQ(d.hasSecondLevel, saved["dendrites"][m]["hasSecondLevel"].get<bool>());
        EXPECT_EQ(d.yTriangleSecondLevel, saved["dendrites"][m]["yTriangleSecondLevel"].get<double>());
        // Synapse lists start empty after a load; the saved entry does not fill them.
        EXPECT_TRUE(d.sinapseFirstLevel.empty() && d.sinapseSecondLevel.empty());
        EXPECT_EQ(f.raw[0]->dendrites[m].angle, d.angle);
        EXPECT_EQ(f.raw[0]->dendrites[m].xSecondLevel, d.xSecondLevel);
    }
}

TEST(PopulateNode, KeepsTheDrawingListsParallelAcrossALoad) {
    LoadFixture f;
    // Three user neurons, numbered 13, 14 and 15.
    for (int k = 0; k < 3; ++k) f.populate(k, 13 + k);
    ASSERT_EQ(f.synthetic.size(), 3u);
    ASSERT_EQ(f.raw.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(f.synthetic[k]->node(), f.nodes[k]);
        EXPECT_EQ(f.raw[k]->node(), f.nodes[k]);
        EXPECT_EQ(f.synthetic[k]->rawSyntheticNeuron(), f.raw[k]);
    }
}

TEST(PopulateNode, ANodeWithoutADrawingIsAGreyCircleButKeepsItsPlaceInTheDrawingLists) {
    LoadFixture f;
    const Json empty = Json::object();
    // An empty drawing object still has to be passed; a null pointer is refused, as shown further
    // down.
    populateNode(f.target, f.nodeEntry(0), NodeKey::create(), 13, &empty);
    f.populate(1, 14);

    const NodePtr plain = f.nodes[0];
    EXPECT_FALSE(std::dynamic_pointer_cast<SyntheticNeuronPainter>(plain->child));
    const QImage image = render(*plain->child, plain->size);
    // Pixel (10,10) is the centre of the 20 by 20 node and carries the target's grey.
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::gray));
    EXPECT_EQ(image.pixelColor(10, 1).alpha(), 255);  // radius 10: the circle reaches the edge
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);     // and not the corners

    // Drawing k still belongs to node k, so the next save writes one drawing
    // per neuron and the load after it finds them all.
    ASSERT_EQ(f.synthetic.size(), 2u);
    ASSERT_EQ(f.raw.size(), 2u);
    EXPECT_EQ(f.synthetic[0]->node(), plain);
    EXPECT_EQ(f.raw[0]->node(), plain);
    EXPECT_EQ(f.synthetic[1]->node(), f.nodes[1]);
}

// isSensory follows the neuron number passed in, not the entry's index: 7 gives a sensory node,
// and 13, 15 and 20 do not. The annotation key is annKey when it is text, and valKey otherwise.
TEST(PopulateNode, FixedOrNotFollowsTheNeuronNumberAndTheAnnotationKeyItsFirstKey) {
    struct Case {
        const char* entry;
        int neuronNumber;
        int sensory;
        const char* annotationKey;
    };
    // A user neuron saved before the microphone neuron existed sits at index 12.
    for (const Case& c : {Case{R"({"valKey":"[#a]","index":12,"position":[1,2]})", 13, 0, "[#a]"},
                          Case{R"({"valKey":"[#a]","index":15,"position":[1,2],"annKey":"[#first]"})", 15, 0, "[#first]"},
                          Case{R"({"valKey":"[#a]","position":[1,2],"annKey":null})", 20, 0, "[#a]"},
                          Case{R"({"valKey":"[#a]","index":7,"position":[1,2]})", 7, 1, "[#a]"}}) {
        LoadFixture f;
        const Json empty = Json::object();
        const QString key = populateNode(f.target, Json::parse(c.entry), NodeKey::create(), c.neuronNumber, &empty);
        EXPECT_EQ(f.nodes[0]->isSensory, c.sensory) << c.entry;
        EXPECT_EQ(f.annotationKeys.at(key), QString::fromUtf8(c.annotationKey)) << c.entry;
    }
}

TEST(PopulateNode, RefusesAFaultyEntryBeforeChangingAnything) {
    // Each fault is applied alone to a copy of the node entry or its drawing.
    const std::vector<std::pair<const char*, std::function<void(Json&, Json&)>>> faults = {
        {"integer nucleus width as a version-1 file holds it", [](Json&, Json& d) { d["widthNucleus"] = 30; }},
        {"integer angle", [](Json&, Json& d) { d["dendrites"][0]["angle"] = 90; }},
        {"dendrite not an object", [](Json&, Json& d) { d["dendrites"][1] = 3; }},
        {"valKey not a text", [](Json& n, Json&) { n["valKey"] = 5; }},
        {"position not numbers", [](Json& n, Json&) { n["position"] = Json::array({"1", 2}); }},
        {"annKey a number", [](Json& n, Json&) { n["annKey"] = 1; }},
    };
    for (const auto& [name, fault] : faults) {
        LoadFixture f;
        Json node = f.nodeEntry(0);
        Json drawing = f.drawingEntry(0);
        fault(node, drawing);
        try {
            populateNode(f.target, node, NodeKey::create(), 13, &drawing);
            ADD_FAILURE() << "accepted: " << name;
        } catch (const BrainDocumentException& e) {
            // Every one of these faults is reported with Kind::type.
            EXPECT_EQ(e.kind(), BrainDocumentException::Kind::type) << name;
        }
        // A refused entry leaves the node list, both drawing lists and the annotation keys empty.
        EXPECT_TRUE(f.nodes.empty() && f.synthetic.empty() && f.raw.empty() && f.annotationKeys.empty()) << name;
    }
    LoadFixture f;
    // A null drawing pointer is refused too, before a node is added.
    EXPECT_THROW(populateNode(f.target, f.nodeEntry(0), NodeKey::create(), 13, nullptr), BrainDocumentException);
    EXPECT_TRUE(f.nodes.empty());
}

}  // namespace
