/*
 * Lays out canvas nodes in the page's order and owns the page's field groups. It creates engine
 * buffers sized to the neuron count, then builds NetworkUpload and SensorEdgeLinks objects over
 * those same fields. Helpers turn an engine index into its canvas node, node key, connection key
 * or flat matrix cell. Tests can then declare neurons, add and select edges, and check buffer
 * cells.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/state/engine_inputs.h"
#include "app/controllers/network_upload.h"
#include "app/controllers/sensor_edge_links.h"
#include "app/state/designbrain_page_fields.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "native/engine_buffers.h"

namespace lvtest {

using namespace lv;

// A design canvas laid out as the page lays it out (tail handle, viewport
// node, the thirteen fixed neurons, then user neurons), the page's field
// groups, and real engine buffers bound to the engine library in this process.
class UploadFixture : public ::testing::Test {
protected:
    static constexpr int kUserNeurons = 3;  // engine indices 13, 14, 15

    void SetUp() override {
        std::vector<NodePtr> nodes;
        // Positions 0 and 1 are the tail handle and the viewport node. Each node is placed 10
        // units to the right of the previous one.
        for (int position = 0; position < 2 + EngineIndex::fixedCount + kUserNeurons; ++position) {
            nodes.push_back(std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                                 QPointF(10.0 * position, 0), QSizeF(20, 20)));
        }
        canvas = std::make_unique<InfiniteCanvasController>(document.neuronTypes, nodes, nullptr, nullptr, nullptr,
                                                            std::make_shared<SyntheticNeuronList>());
        canvas->setVisualTargetContract({}, CardFields::builtInCameraTargets());
        // The third hook binds inputs to the buffers' views. It is set before any allocation so it
        // is in place whenever the buffers call it.
        buffers.setHooks({{}, {}, [this] { attachInputs(); }});
        buffers.initMemoryAllocation(n());
        buffers.initNativeC(n(), true);
        NetworkUpload::initNeuronType(document, engine, *canvas, n());
    }

    void attachInputs() {
        inputs.attach(buffers.iBufView(), buffers.distanceBufView(), buffers.microphoneBufView(),
                      buffers.visualInputBufView(), buffers.visPrefsValsBufView());
    }

    // Without a canvas it falls back to 13 fixed neurons plus the user neurons. Either way the two
    // leading non-neuron nodes are subtracted, so 18 nodes give 16.
    int n() const { return static_cast<int>(canvas ? canvas->nodes.size() : 2 + 13 + kUserNeurons) - 2; }
    NodePtr node(int engineIndex) const { return canvas->nodes[static_cast<std::size_t>(engineIndex) + 2]; }
    QString key(int engineIndex) const { return node(engineIndex)->id(); }
    QString conn(int from, int to) const { return key(from) + "_" + key(to); }
    // Row-major index into an n by n matrix. With n = 16, cell(13, 15) = 13 * 16 + 15 = 223.
    int cell(int from, int to) const { return from * n() + to; }

    // A user neuron of this behaviour and style.
    void neuron(int engineIndex, const QString& behaviour, const QString& style = QStringLiteral("Excitatory")) {
        // Behaviour and style are both keyed by the node's id, so a later call for the same index
        // replaces both.
        document.neuronTypes->insert_or_assign(key(engineIndex), behaviour);
        document.neuronStyles.insert_or_assign(key(engineIndex), style);
    }
    EdgePtr link(int from, int to) {
        auto edge = std::make_shared<InfiniteCanvasEdge>(node(from)->key, node(to)->key);
        canvas->edges.push_back(edge);
        return edge;
    }
    EdgePtr select(const EdgePtr& edge) {
        canvas->selectedEdge = edge;
        canvas->isEdgeSelected = true;
        return edge;
    }

    // Builds a new NetworkUpload on every call over the same fields, canvas, buffers and inputs.
    NetworkUpload upload() {
        return NetworkUpload(document, engine, cards, text, sensory, *canvas, buffers, inputs, n());
    }
    // The first callback routes each live connection change through a fresh upload(). The second
    // only counts rebuild requests in rebuilds.
    SensorEdgeLinks edges() {
        return SensorEdgeLinks(
            document, cards, *canvas, &buffers, n(),
            [this](const NodePtr& s, const NodePtr& t, const QString& kind, double v) {
                upload().updateLiveConnectionBuffer(s, t, kind, v);
            },
            [this] { ++rebuilds; });
    }

    DocumentFields document;
    EngineFields engine;
    CardFields cards;
    TextFields text;
    AnyMap sensory;
    std::unique_ptr<InfiniteCanvasController> canvas;
    // Bound to buffer views only through attachInputs, which the buffers' hook calls.
    EngineInputs inputs{{}};
    EngineBuffers buffers;
    int rebuilds = 0;
};

}  // namespace lvtest
