/*
 * Checks that a brain drawn on the page's canvas is uploaded into the real engine library and read
 * back from its buffers: types, parameters, weights, motor contacts, sensors and outputs.
 * DrawnBrain starts a real-engine harness, lays out the canvas and appends nodes, and document
 * keys are built from engine indices through engineKeyText. After _uploadNetworkForFreshRun the
 * tests read n×n buffers row-major at [from * n + to]. The second test also edits links after
 * upload and checks they reach the live buffers.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/app/page_fakes.h"

// A brain drawn on the page's canvas, uploaded as a fresh run does it over the
// real engine library, and read back from the engine buffers.

using namespace lv;

namespace {

// The neuron count is process-wide; every test leaves it as it found it.
struct NeuronSizeGuard {
    // Read when the guard is built, so its destructor puts back the count the test started with,
    // whatever the upload set.
    int saved = DesignBrainPageStatics::instance().neuronSize;
    ~NeuronSizeGuard() { DesignBrainPageStatics::instance().neuronSize = saved; }
};

// Member order matters: page comes from the harness, and the constructor needs the page laid out
// before it takes the canvas controller.
struct DrawnBrain {
    lvtest::PageHarness harness{{.realEngine = true}};
    DesignBrainPageState& page = harness.start();
    std::shared_ptr<InfiniteCanvasController> canvas;

    DrawnBrain() {
        page._layOutCanvas(QSizeF(870, 600));
        canvas = page.canvas.canvasController;
    }
    // Appends a 20×20 node at (300, 300); on a fresh layout with 13 fixed neurons, the first added
    // node gets engine index 13.
    NodePtr add() {
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                         QPointF(300, 300), QSizeF(20, 20));
        canvas->nodes.push_back(node);
        return node;
    }
    QString key(int engineIndex) const { return engineKeyText(*canvas, engineIndex); }
    // Connection keys join two neuron keys with an underscore, the form the document's connection
    // maps use.
    QString conn(int from, int to) const { return key(from) + "_" + key(to); }
    EngineBuffers& buffers() const { return *lvtest::realEngineBuffers(page); }
};

}  // namespace

TEST(PageUpload, ADrawnBrainReadsBackFromTheEngineBuffers) {
    NeuronSizeGuard guard;
    DrawnBrain brain;
    auto& page = brain.page;
    auto& doc = page.document;
    ASSERT_TRUE(brain.canvas);
    // Only the fixed neurons from the layout are typed before anything is added.
    EXPECT_EQ(doc.neuronTypes->size(), 13u) << "the canvas set-up types the fixed neurons";

    for (int i = 0; i < 4; ++i) brain.add();  // engine indices 13 to 16
    enum { kDriver = 13, kInhibitor = 14, kCustom = 15, kUntyped = 16 };
    const int n = 17;
    doc.neuronTypes->insert_or_assign(brain.key(kDriver), "Highly active");
    doc.neuronStyles.insert_or_assign(brain.key(kDriver), "Excitatory");
    doc.neuronTypes->insert_or_assign(brain.key(kInhibitor), "Delay");
    doc.neuronStyles.insert_or_assign(brain.key(kInhibitor), "Inhibitory");
    doc.neuronTypes->insert_or_assign(brain.key(kCustom), "Custom");
    doc.aDesignArray.insert_or_assign(brain.key(kCustom), 0.1);
    doc.bDesignArray.insert_or_assign(brain.key(kCustom), 0.25);
    doc.cDesignArray.insert_or_assign(brain.key(kCustom), -55);
    doc.dDesignArray.insert_or_assign(brain.key(kCustom), 4);
    // Untyped: its design c of -50 must survive upload, while its b and d come out as 0.2 and 8.
    doc.cDesignArray.insert_or_assign(brain.key(kUntyped), -50);  // no behaviour: keeps its design values
    // One slot per neuron, -1 everywhere but the inhibitor's 1200.
    page.engine.mapDelayNeuronList.assign(n, -1);
    page.engine.mapDelayNeuronList[kInhibitor] = 1200;

    // What was drawn: connection -> the cell it must give.
    const std::map<std::pair<int, int>, double> weights{
        {{kDriver, kInhibitor}, 25}, {{kInhibitor, kDriver}, -31}, {{kCustom, kDriver}, 12}};
    doc.mapConnectome.insert_or_assign(brain.conn(kDriver, kInhibitor), 25.0);
    doc.mapConnectome.insert_or_assign(brain.conn(kInhibitor, kDriver), 30.2);
    doc.mapConnectome.insert_or_assign(brain.conn(kCustom, kDriver), 12.9);
    // The inhibitor's contact of 40 is expected as -40, matching its inhibitory style.
    const std::map<std::pair<int, int>, double> contacts{{{kDriver, 3}, 80}, {{kInhibitor, 6}, -40}};
    doc.mapContactsNeuron.insert_or_assign(brain.conn(kDriver, 3), 80.0);
    doc.mapContactsNeuron.insert_or_assign(brain.conn(kInhibitor, 6), 40.0);
    doc.mapSpeakerNeuron.insert_or_assign(brain.conn(kDriver, 8), 440.0);
    doc.mapLedNeuron.insert_or_assign(brain.key(kCustom) + "_" + brain.key(10), 50.0);
    doc.mapLedNeuronPosition.insert_or_assign(brain.key(kCustom) + "_" + brain.key(10), "0110");
    doc.mapDistanceNeuron.insert_or_assign(brain.conn(0, kDriver), 2);
    // The limit string splits on "_@_" into a minimum of 30 and a maximum of 100.
    doc.mapDistanceLimitNeuron.insert_or_assign(brain.conn(0, kDriver), "30_@_100");
    doc.mapMicrophoneNeuron.insert_or_assign(brain.conn(7, kCustom), 40.0);
    DesignBrainPageStatics::instance().mapSensoryNeuron->insert_or_assign(brain.conn(1, kDriver), 2);

    page._uploadNetworkForFreshRun();
    // The sensory map is process-wide, so it is emptied as soon as the upload has read it.
    DesignBrainPageStatics::instance().mapSensoryNeuron->clear();
    EXPECT_EQ(DesignBrainPageStatics::instance().neuronSize, n);
    const EngineBuffers& b = brain.buffers();

    for (int l = 0; l < n; ++l) {
        for (int m = 0; m < n; ++m) {
            const auto w = weights.find({l, m});
            // Row-major: the cell for l→m sits at l * n + m.
            EXPECT_EQ(b.connectomeBufView()[l * n + m], w == weights.end() ? 0.0 : w->second) << l << "->" << m;
            const auto c = contacts.find({l, m});
            EXPECT_EQ(b.neuronContactsBufView()[l * n + m], c == contacts.end() ? 0.0 : c->second) << l << "->" << m;
        }
    }
    struct Cell {
        const char* name;
        double value, expected;
    };
    // Each entry pairs a buffer read with its expected value; the name is printed when a cell is
    // wrong.
    const Cell cells[] = {
        {"driver type", double(b.mapNeuronTypeBufView()[kDriver]), 2},
        {"inhibitory delay type", double(b.mapNeuronTypeBufView()[kInhibitor]), 1006},
        {"custom type", double(b.mapNeuronTypeBufView()[kCustom]), 5},
        {"untyped type", double(b.mapNeuronTypeBufView()[kUntyped]), 0},
        {"fixed neuron type", double(b.mapNeuronTypeBufView()[5]), 0},
        {"delay", double(b.mapDelayNeuronBufView()[kInhibitor]), 1200},
        {"driver b", b.bBufView()[kDriver], 0.24},
        {"driver input", b.iBufView()[kDriver], 15},
        {"custom a", b.aBufView()[kCustom], 0.1},
        {"custom c", double(b.cBufView()[kCustom]), -55},
        {"custom input", b.iBufView()[kCustom], 5},
        {"untyped b", b.bBufView()[kUntyped], 0.2},
        {"untyped c", double(b.cBufView()[kUntyped]), -50},
        {"untyped d", double(b.dBufView()[kUntyped]), 8},
        {"untyped input", b.iBufView()[kUntyped], 5},
        {"fixed b", b.bBufView()[4], 0.1},
        {"fixed input", b.iBufView()[4], 0},
        {"speaker", double(b.neuronSpeakerBufView()[kDriver * n + 8]), 440},
        {"no speaker", double(b.neuronSpeakerBufView()[kCustom * n + 8]), -1},
        {"LED share", double(b.neuronLedBufView()[kCustom * n + 10]), 50},
        {"LED mask", double(b.neuronLedPositionBufView()[kCustom * n + 3]), 6},
        {"distance option", double(b.neuronDistanceBufView()[kDriver]), 2},
        {"distance low", double(b.distanceMinLimitBufView()[kDriver]), 30},
        {"distance high", double(b.distanceMaxLimitBufView()[kDriver]), 100},
        {"microphone", double(b.neuronMicrophoneBufView()[7 * n + kCustom]), 40},
        {"camera", double(b.visPrefsBufView()[1 * n + kDriver]), 2},
    };
    for (const auto& c : cells) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(PageUpload, EditsAndLinksReachTheEngineThroughThePage) {
    NeuronSizeGuard guard;
    DrawnBrain brain;
    auto& page = brain.page;
    const NodePtr neuron = brain.add();
    // n is 14 afterwards: the 13 fixed neurons plus the one just added.
    page._uploadNetworkForFreshRun();
    const int n = 14;

    // Canvas index 2 + 4 is engine index 4, since canvas order runs two ahead of engine indices.
    auto edge = std::make_shared<InfiniteCanvasEdge>(neuron->key, brain.canvas->nodes[2 + 4]->key);
    brain.canvas->edges.push_back(edge);
    brain.canvas->selectedEdge = edge;
    // The selected edge gets the value, and its cell in the running engine changes at once, with
    // no new upload.
    page.linkMotorConnection("55");
    EXPECT_EQ(brain.buffers().neuronContactsBufView()[13 * n + 4], 55.0) << "the live cell";
    EXPECT_EQ(page.findNeuronByKey(neuron->key), neuron);

    auto micEdge = std::make_shared<InfiniteCanvasEdge>(brain.canvas->nodes[2 + 7]->key, neuron->key);
    brain.canvas->edges.push_back(micEdge);
    // A microphone edge from engine neuron 7 gets the value 50 and the edge label "C".
    page.linkMicrophoneConnection();
    EXPECT_EQ(brain.buffers().neuronMicrophoneBufView()[13], 50);
    EXPECT_EQ(micEdge->label, "C");

    const NodeKey stranger = NodeKey::create();
    // The safe lookup returns null for an unknown key; the plain one throws out_of_range with the
    // key in its message.
    EXPECT_EQ(page.findNeuronByKeySafe(stranger), nullptr);
    try {
        page.findNeuronByKey(stranger);
        ADD_FAILURE() << "a key off the canvas is not found";
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Neuron not found: " + stranger.text());
    }
}
