// After a structural edit the canvas re-wires from what it kept of the last
// wiring; what it shows and what a press hits must be what a canvas wired from
// nothing shows and hits for the same brain.
#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "canvas/presentation/view/layer_raster_cache.h"
#include "edge_scene_fixture.h"

using namespace lv;
using canvastest::EdgeSceneFixture;
using canvastest::NeuronPlan;

namespace {

struct NeuronSpec {
    QPointF at;
    std::uint64_t seed;
    bool excitatory = true;
    std::optional<int> actuator{};
};
struct EdgeSpec {
    int from, to;
    double weight = 25.0;
};
// A brain by position in its lists, so two canvases can be made of it.
struct BrainPlan {
    std::vector<NeuronSpec> neurons;
    std::vector<EdgeSpec> edges;
};

BrainPlan startingBrain() {
    BrainPlan p;
    p.neurons = {{{100, 100}, 1},        {{380, 80}, 2},         {{360, 300}, 3, false}, {{620, 200}, 4},
                 {{640, 460}, 5},        {{180, 420}, 6, false}, {{480, 520}, 7},        {{740, 90}, 8, true, 4}};
    p.edges = {{0, 1}, {0, 2, 60}, {0, 5},  {1, 3},     {2, 3, 40}, {3, 4},
               {5, 6}, {5, 2, 80}, {3, 7},     {1, 7, 10}, {4, 0}};
    return p;
}

struct Scene {
    EdgeSceneFixture f;
    std::vector<NodePtr> nodes;  // in plan order

    explicit Scene(const BrainPlan& plan) {
        for (const NeuronSpec& n : plan.neurons) add(n);
        for (const EdgeSpec& e : plan.edges) f.connect(nodes[static_cast<std::size_t>(e.from)], nodes[static_cast<std::size_t>(e.to)], e.weight);
    }
    NodePtr add(const NeuronSpec& n) {
        if (n.actuator) {
            nodes.push_back(f.actuator(n.at, *n.actuator));
        } else {
            nodes.push_back(f.neuron(n.at, n.seed, n.excitatory));
        }
        return nodes.back();
    }
    EdgePtr edge(int from, int to) const {
        for (const auto& e : f.controller->edges)
            if (e->from == nodes[static_cast<std::size_t>(from)]->key && e->to == nodes[static_cast<std::size_t>(to)]->key) return e;
        return nullptr;
    }
    // Every frame until the edge picture is whole; the frames before the last in `meanwhile`.
    QImage settle(std::vector<QImage>* meanwhile = nullptr) {
        QImage frame;
        int frames = 0;
        while (true) {
            frame = f.render();
            if (!f.view.edgeRaster().drawingInSlices() || ++frames >= 500) break;
            if (meanwhile) meanwhile->push_back(frame);
        }
        EXPECT_FALSE(f.view.edgeRaster().drawingInSlices());
        lastWhole = frame;
        return frame;
    }
    QImage lastWhole;
    // A key with every node id replaced by the node's place in the node list.
    QString portable(QString key) const {
        const auto& all = f.controller->nodes;
        for (std::size_t i = 0; i < all.size(); ++i) key.replace(all[i]->id(), QStringLiteral("#%1").arg(i));
        return key;
    }
    QString portable(const EdgePtr& edge) const {
        return edge ? portable(edge->connectionKey()) : QStringLiteral("-");
    }
};

// One structural edit, made on a live canvas the way the page makes it and
// on the plan of the canvas that is wired from nothing.
struct Edit {
    const char* name;
    std::function<void(Scene&)> live;
    std::function<void(BrainPlan&)> plan;
};

void eraseEdge(Scene& s, int from, int to) {
    std::erase(s.f.controller->edges, s.edge(from, to));
}
void erasePlanEdge(BrainPlan& p, int from, int to) {
    std::erase_if(p.edges, [&](const EdgeSpec& e) { return e.from == from && e.to == to; });
}

std::vector<Edit> edits() {
    return {
        {"a connection from a neuron that had one, to a neuron that had none in",
         [](Scene& s) { s.f.connect(s.nodes[2], s.nodes[4], 80); }, [](BrainPlan& p) { p.edges.push_back({2, 4, 80}); }},
        {"a connection from a neuron that had none",
         [](Scene& s) { s.f.connect(s.nodes[6], s.nodes[1]); }, [](BrainPlan& p) { p.edges.push_back({6, 1}); }},
        {"a connection into the actuator",
         [](Scene& s) { s.f.connect(s.nodes[5], s.nodes[7], 50); }, [](BrainPlan& p) { p.edges.push_back({5, 7, 50}); }},
        {"a connection out of a trunk, leaving a single axon",
         [](Scene& s) { eraseEdge(s, 5, 6); }, [](BrainPlan& p) { erasePlanEdge(p, 5, 6); }},
        {"the first connection into a neuron whose later ones move up a slot",
         [](Scene& s) { eraseEdge(s, 1, 3); }, [](BrainPlan& p) { erasePlanEdge(p, 1, 3); }},
        {"a connection added and taken back",
         [](Scene& s) {
             const EdgePtr added = s.f.connect(s.nodes[4], s.nodes[2]);
             s.f.c().rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
             s.settle();
             std::erase(s.f.controller->edges, added);
         },
         [](BrainPlan&) {}},
        {"a new neuron, unconnected", [](Scene& s) { s.add({{260, 200}, 9}); },
         [](BrainPlan& p) { p.neurons.push_back({{260, 200}, 9}); }},
        {"a new neuron wired both ways",
         [](Scene& s) {
             const NodePtr n = s.add({{260, 200}, 9, false});
             s.f.connect(n, s.nodes[3]);
             s.f.connect(s.nodes[0], n);
         },
         [](BrainPlan& p) {
             p.neurons.push_back({{260, 200}, 9, false});
             p.edges.push_back({8, 3});
             p.edges.push_back({0, 8});
         }},
        {"a neuron with its connections deleted",
         [](Scene& s) {
             auto& c = s.f.c();
             const NodePtr gone = s.nodes[2];
             c.setSelection(OrderedSet<NodeKey>{gone->key});
             c.deleteSelection();
             std::erase(*s.f.neurons, gone->syntheticNeuron);
             std::erase(*s.f.templates, gone->syntheticNeuron->rawSyntheticNeuron());
             s.nodes.erase(s.nodes.begin() + 2);
         },
         [](BrainPlan& p) {
             p.neurons.erase(p.neurons.begin() + 2);
             std::erase_if(p.edges, [](const EdgeSpec& e) { return e.from == 2 || e.to == 2; });
             for (EdgeSpec& e : p.edges) {
                 if (e.from > 2) --e.from;
                 if (e.to > 2) --e.to;
             }
         }},
        {"a neuron moved", [](Scene& s) { s.nodes[3]->offset += QPointF(-150, 130); },
         [](BrainPlan& p) { p.neurons[3].at += QPointF(-150, 130); }},
    };
}

// What a press selects at every point of a grid with a mouse, and with a
// touch beside each axon, just off its outline, where only the centre-line
// fallback reaches (it walks every curve, too slowly for a grid).
std::vector<std::string> hitsOver(Scene& s, const std::vector<QPointF>& touches) {
    auto& c = s.f.c();
    std::vector<std::string> hits;
    const auto press = [&](QPointF at, std::optional<PointerDeviceKind> kind) {
        c.deselectAll();
        c.selectedEdge = nullptr;
        c.selectedEdges.clear();
        c.isEdgeSelected = false;
        c.checkSelection(at, false, kind);
        QString hit = s.portable(c.selectedEdge);
        for (const auto& e : c.selectedEdges) hit += QLatin1Char(' ') + s.portable(e);
        for (const auto& key : c.selectedKeys) hit += QStringLiteral(" node ") + s.portable(key.text());
        hits.push_back(hit.toStdString());
    };
    for (int y = 4; y < 600; y += 11)
        for (int x = 4; x < 800; x += 11) press(QPointF(x, y), std::nullopt);
    for (const QPointF& at : touches) press(at, PointerDeviceKind::touch);
    c.deselectAll();
    return hits;
}

std::vector<QPointF> besideEveryAxon(const Scene& s) {
    std::vector<QPointF> points;
    for (const auto& [key, entry] : s.f.controller->edgeCenterPaths) {
        const QPainterPath& path = entry.path();
        const double t = path.percentAtLength(path.length() / 2.0);
        const QPointF normal = QPointF(-std::sin(path.angleAtPercent(t) * M_PI / 180.0),
                                       -std::cos(path.angleAtPercent(t) * M_PI / 180.0));
        points.push_back(path.pointAtPercent(t) + 14.0 * normal);
    }
    return points;
}

// The kept geometry the hit tests read: centre lines by portable key, and trunk orders.
std::map<std::string, QPainterPath> centresOf(const Scene& s) {
    std::map<std::string, QPainterPath> centres;
    for (const auto& [key, entry] : s.f.controller->edgeCenterPaths) centres[s.portable(key).toStdString()] = entry.path();
    return centres;
}
std::map<std::string, std::vector<std::string>> trunksOf(const Scene& s) {
    std::map<std::string, std::vector<std::string>> trunks;
    for (const auto& [key, list] : s.f.controller->trunkEdges)
        for (const auto& e : list) trunks[s.portable(key).toStdString()].push_back(s.portable(e).toStdString());
    return trunks;
}
std::set<std::string> outlineKeysOf(const Scene& s) {
    std::set<std::string> keys;
    for (const auto& [key, path] : s.f.controller->edgeCenterPaths)
        if (s.f.controller->edgeHitPaths.contains(key)) keys.insert(s.portable(key).toStdString());
    return keys;
}

// What a canvas wired from nothing shows and hits after an edit. It is the
// same whichever way the live canvas draws, so both ways compare with one.
struct WiredFromNothing {
    QImage shown;
    std::size_t edges = 0;
    std::map<std::string, QPainterPath> centres;
    std::map<std::string, std::vector<std::string>> trunks;
    std::set<std::string> outlineKeys;
    std::vector<QPointF> touches;
    std::vector<std::string> hits;
};

const WiredFromNothing& wiredFromNothing(const Edit& edit) {
    static std::map<std::string, WiredFromNothing> wired;
    if (const auto found = wired.find(edit.name); found != wired.end()) return found->second;
    BrainPlan plan = startingBrain();
    edit.plan(plan);
    Scene fresh(plan);
    fresh.settle();
    WiredFromNothing w;
    w.shown = fresh.settle();
    w.edges = fresh.f.c().edges.size();
    w.centres = centresOf(fresh);
    w.trunks = trunksOf(fresh);
    w.outlineKeys = outlineKeysOf(fresh);
    w.touches = besideEveryAxon(fresh);
    w.hits = hitsOver(fresh, w.touches);
    return wired.emplace(edit.name, std::move(w)).first->second;
}

class IncrementalRewire : public ::testing::TestWithParam<bool> {};

TEST_P(IncrementalRewire, EveryEditShowsAndHitsAsACanvasWiredFromNothing) {
    const bool oneItemPerFrame = GetParam();
    const auto from = InfiniteCanvasEdgeRenderer::slicesFromItems;
    const auto budget = InfiniteCanvasEdgeRenderer::sliceBudget;
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        Scene live(startingBrain());
        live.settle();
        live.settle();
        hitsOver(live, {});  // hit outlines asked for before the edit, as a user's pointer would
        live.settle();
        if (oneItemPerFrame) {
            InfiniteCanvasEdgeRenderer::slicesFromItems = 0;
            InfiniteCanvasEdgeRenderer::sliceBudget = std::chrono::microseconds(0);
        }
        edit.live(live);
        const QImage before = live.lastWhole;
        live.f.c().rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
        std::vector<QImage> meanwhile;
        const QImage shown = live.settle(&meanwhile);
        InfiniteCanvasEdgeRenderer::slicesFromItems = from;
        InfiniteCanvasEdgeRenderer::sliceBudget = budget;

        const WiredFromNothing& fresh = wiredFromNothing(edit);
        ASSERT_EQ(live.f.c().edges.size(), fresh.edges);

        EXPECT_TRUE(shown == fresh.shown);
        // Neurons and edges change together: until the new edges are whole the
        // frame is the one before the edit, the neurons' dendrites included.
        EXPECT_EQ(meanwhile.empty(), !oneItemPerFrame);
        for (std::size_t i = 0; i < meanwhile.size(); ++i) EXPECT_TRUE(meanwhile[i] == before) << "frame " << i;
        EXPECT_EQ(centresOf(live), fresh.centres);
        EXPECT_EQ(trunksOf(live), fresh.trunks);
        EXPECT_EQ(outlineKeysOf(live), fresh.outlineKeys);
        const auto liveHits = hitsOver(live, fresh.touches);
        ASSERT_EQ(liveHits.size(), fresh.hits.size());
        int differing = 0;
        for (std::size_t i = 0; i < liveHits.size(); ++i)
            if (liveHits[i] != fresh.hits[i] && ++differing <= 3)
                ADD_FAILURE() << "point " << i << ": " << liveHits[i] << " instead of " << fresh.hits[i];
        EXPECT_EQ(differing, 0);
        // The grid reaches edges, trunks and nodes, or the comparison shows nothing.
        std::set<std::string> kinds(fresh.hits.begin(), fresh.hits.end());
        EXPECT_GT(kinds.size(), 10u);
    }
}

INSTANTIATE_TEST_SUITE_P(WholeAndInSlices, IncrementalRewire, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OneItemPerFrame" : "InOneGo"; });

}  // namespace
