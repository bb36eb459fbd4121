#include <gtest/gtest.h>

#include <QPainterPathStroker>

#include "canvas_fixture.h"
#include "canvas/domain/model/neuron_math.h"
#include "canvas/presentation/widgets/axon_geometry.h"

using namespace lv;
using canvastest::CanvasFixture;
using canvastest::NeuronPlan;

namespace {

QPainterPath line(QPointF a, QPointF b) {
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

QPainterPath outline(QPointF a, QPointF b, double width = 6) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    return stroker.createStroke(line(a, b));
}

// Caches an edge's outline and centre line as the edge painter would.
void drawEdge(InfiniteCanvasController& c, const EdgePtr& edge, QPointF a, QPointF b, double width = 6) {
    c.edgeHitPaths.insert(edge->connectionKey(), outline(a, b, width));
    c.edgeCenterPaths.insert(edge->connectionKey(), line(a, b));
}

// Presses at a scene point, mapped to the viewport through the current transform.
void pressAt(InfiniteCanvasController& c, QPointF scene, bool hover = false,
             std::optional<PointerDeviceKind> kind = PointerDeviceKind::mouse) {
    c.checkSelection(c.matrix().transformPoint(scene), hover, kind);
}

}  // namespace

TEST(HitTesting, NodeReachDependsOnScaleSelectionAndLinking) {
    struct Case {
        double scale;
        bool selected;
        bool linking;
        bool hovered;
        double reach;  // scene units from the centre of a 20-wide node
    };
    const Case cases[] = {
        {1, false, false, false, 20},  {2, false, false, false, 15}, {2, true, false, false, 20},
        {2, false, true, false, 17.5}, {2, false, true, true, 25},   {1, false, true, true, 40},
        {4, true, false, false, 17.5},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << tc.scale << " selected " << tc.selected << " linking "
                                        << tc.linking << " hovered " << tc.hovered);
        for (const double beyond : {0.0, 0.01}) {
            CanvasFixture f;
            const NodePtr node = f.addNeuron(QPointF(490, 290));  // centre (500, 300)
            f.c().transform().setValue(Matrix4::scaling(tc.scale, tc.scale));
            if (tc.selected) f.c().setSelection({node->key});
            if (tc.hovered) f.c().hoveredKeys.insert(node->key);
            if (tc.linking) f.c().linkStart = f.tail->key;
            pressAt(f.c(), QPointF(500 + tc.reach + beyond, 300));
            EXPECT_EQ(f.c().isSelected(node->key), beyond == 0.0);
        }
    }
}

TEST(HitTesting, NearestNodeWinsAndTheEarlierOneOnATie) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(90, 90));   // centre (100, 100)
    const NodePtr b = f.addNeuron(QPointF(110, 90));  // centre (120, 100)
    pressAt(f.c(), QPointF(110, 100));
    EXPECT_TRUE(f.c().isSelected(a->key));
    EXPECT_FALSE(f.c().isSelected(b->key));
    pressAt(f.c(), QPointF(110.5, 100));
    EXPECT_TRUE(f.c().isSelected(b->key));
    EXPECT_EQ(f.c().selectedNode, a);  // the node selected when this test began
    EXPECT_EQ(f.c().dragOrigins.at(b->key), b->offset);
}

TEST(HitTesting, OutputNodesAreNeverSelectedAndThePressFallsThroughToEdges) {
    CanvasFixture f;
    const NodePtr n = f.addNeuron(QPointF(0, 190), 3);
    const NodePtr motor = f.addNeuron(NeuronPlan::at(QPointF(190, 190)).asOutput(5));
    const EdgePtr edge = f.connect(n, motor);
    drawEdge(f.c(), edge, QPointF(10, 200), QPointF(200, 200));
    pressAt(f.c(), QPointF(190, 200));  // 10 from the motor's centre
    EXPECT_FALSE(f.c().isSelected(motor->key));
    EXPECT_EQ(f.c().selectedEdge, edge);
    EXPECT_TRUE(f.c().isEdgeSelected);
}

TEST(HitTesting, AnEdgeHitReplacesTheNodeSelectionAndAMissClearsBoth) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(300, 0), 2);
    const EdgePtr edge = f.connect(a, b);
    drawEdge(f.c(), edge, QPointF(10, 10), QPointF(310, 10));
    f.c().setSelection({a->key});

    pressAt(f.c(), QPointF(150, 11));
    EXPECT_EQ(f.c().selectedEdge, edge);
    EXPECT_EQ(f.c().hoveredEdge, edge);
    EXPECT_TRUE(f.c().isEdgeHovered);
    EXPECT_EQ(f.c().selectedEdges.size(), 1u);
    EXPECT_TRUE(f.c().selectedKeys.empty());
    EXPECT_TRUE(f.c().dragOrigins.empty());
    EXPECT_EQ(f.c().selectedNode, nullptr);

    pressAt(f.c(), QPointF(150, 100));
    EXPECT_FALSE(f.c().isEdgeSelected);
    EXPECT_EQ(f.c().selectedEdge, nullptr);
    EXPECT_TRUE(f.c().selectedEdges.empty());
}

TEST(HitTesting, EdgesAreNotTestedWhileLinkingOrControlIsHeld) {
    for (const bool viaControl : {false, true}) {
        CanvasFixture f;
        const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(300, 0), 2);
        const EdgePtr edge = f.connect(a, b);
        drawEdge(f.c(), edge, QPointF(10, 10), QPointF(310, 10));
        if (viaControl)
            f.c().setControlPressed(true);
        else
            f.c().linkStart = a->key;
        pressAt(f.c(), QPointF(150, 10));
        EXPECT_FALSE(f.c().isEdgeSelected);
    }
}

class TrunkHitTest : public testing::Test {
protected:
    // Source s with five outgoing edges along one trunk; segment n is drawn at x = 100 * (n + 1).
    void build(bool targetsAreActuators) {
        s = f.addNeuron(QPointF(0, 0), 1);
        std::vector<EdgePtr> trunk;
        for (int i = 0; i < 5; ++i) {
            const NodePtr target = targetsAreActuators
                                       ? f.addNode(QPointF(600, i * 40), QSizeF(20, 20),
                                                   InfiniteCanvasNode::Options().withLabel(QStringLiteral("Left Motor (Forward)")))
                                       : f.addNeuron(QPointF(600, i * 40), 10 + i);
            trunk.push_back(f.connect(s, target));
            const double x = 100.0 * (i + 1);
            f.c().edgeHitPaths.insert(s->id() + "_trunk_" + QString::number(i), outline(QPointF(x, 0), QPointF(x + 90, 0)));
        }
        f.c().trunkEdges.insert({s->id() + "_trunk", trunk});
        edges = trunk;
    }
    CanvasFixture f;
    NodePtr s;
    std::vector<EdgePtr> edges;
};

TEST_F(TrunkHitTest, ASegmentSelectsItsNeuronEdgesFromThatPositionOn) {
    build(false);
    pressAt(f.c(), QPointF(340, 1));  // segment 2
    EXPECT_TRUE(f.c().isEdgeSelected);
    EXPECT_EQ(f.c().selectedEdge, edges[2]);
    EXPECT_EQ(std::vector<EdgePtr>(f.c().selectedEdges.begin(), f.c().selectedEdges.end()),
              (std::vector<EdgePtr>{edges[2], edges[3], edges[4]}));
}

TEST_F(TrunkHitTest, ASegmentOfActuatorEdgesSelectsItsOwnEdgeAlone) {
    build(true);
    pressAt(f.c(), QPointF(340, 1));
    EXPECT_EQ(f.c().selectedEdge, edges[2]);
    EXPECT_TRUE(f.c().selectedEdges.empty());
}

TEST_F(TrunkHitTest, SensorSourcesAreHitOnlyByTheirOwnOutlines) {
    build(false);
    f.c().isSensorNode = [&](const NodePtr& node) { return node == s; };
    pressAt(f.c(), QPointF(340, 1));
    EXPECT_FALSE(f.c().isEdgeSelected);
    drawEdge(f.c(), edges[3], QPointF(0, 50), QPointF(500, 50));
    pressAt(f.c(), QPointF(250, 50));
    EXPECT_EQ(f.c().selectedEdge, edges[3]);
    EXPECT_EQ(f.c().selectedEdges.size(), 1u);
}

TEST_F(TrunkHitTest, AnnotationEditingTogglesTheSegmentsEdgesTogether) {
    build(false);
    f.c().annotationMode = true;
    f.c().annotationEditing = true;
    f.c().annotationHighlightEdges.insert(edges[3]);
    pressAt(f.c(), QPointF(340, 1));  // one of 2..4 missing: add them all
    EXPECT_EQ(f.c().annotationHighlightEdges.size(), 3u);
    EXPECT_FALSE(f.c().isEdgeSelected);
    EXPECT_EQ(f.c().selectedEdge, nullptr);
    pressAt(f.c(), QPointF(340, 1));  // all present: remove them all
    EXPECT_TRUE(f.c().annotationHighlightEdges.empty());
}

TEST(HitTesting, AnnotationEditingTogglesASingleEdge) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(300, 0), 2);
    const EdgePtr edge = f.connect(a, b);
    drawEdge(f.c(), edge, QPointF(10, 10), QPointF(310, 10));
    f.c().annotationMode = true;
    f.c().annotationEditing = true;
    pressAt(f.c(), QPointF(150, 10));
    EXPECT_EQ(f.c().annotationHighlightEdges.count(edge), 1u);
    EXPECT_FALSE(f.c().isEdgeSelected);
    pressAt(f.c(), QPointF(150, 10));
    EXPECT_TRUE(f.c().annotationHighlightEdges.empty());
}

TEST(HitTesting, TouchFallsBackToTheCentreLineOnlyOutsideEveryOutline) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(400, 0), 2);
    const NodePtr c = f.addNeuron(QPointF(0, 300), 3), d = f.addNeuron(QPointF(400, 300), 4);
    const EdgePtr first = f.connect(a, b), second = f.connect(c, d);
    drawEdge(f.c(), first, QPointF(0, 100), QPointF(400, 100), 4);
    drawEdge(f.c(), second, QPointF(0, 118), QPointF(400, 118), 4);
    f.c().transform().setValue(Matrix4::scaling(2, 2));  // reach 11 scene units

    pressAt(f.c(), QPointF(200, 109), false, PointerDeviceKind::mouse);
    EXPECT_FALSE(f.c().isEdgeSelected);
    pressAt(f.c(), QPointF(200, 109), false, PointerDeviceKind::touch);
    EXPECT_EQ(f.c().selectedEdge, first);
    // Inside the second outline, still within reach of the first centre line: outlines only.
    pressAt(f.c(), QPointF(200, 117), false, PointerDeviceKind::touch);
    EXPECT_EQ(f.c().selectedEdge, second);
    pressAt(f.c(), QPointF(200, 130), false, PointerDeviceKind::touch);  // 12 from the second line
    EXPECT_FALSE(f.c().isEdgeSelected);
}

TEST(HitTesting, PlayingChangesNothingAndDisabledSelectionClearsEverything) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(90, 90));
    f.c().setSelection({a->key});
    f.c().hoveredKeys.insert(a->key);
    f.c().isPlaying = true;
    f.notifications = 0;
    pressAt(f.c(), QPointF(500, 500));
    EXPECT_TRUE(f.c().isSelected(a->key));
    EXPECT_EQ(f.notifications, 0);

    f.c().isPlaying = false;
    f.c().selectionEnabled = false;
    pressAt(f.c(), QPointF(100, 100));
    EXPECT_TRUE(f.c().selectedKeys.empty());
    EXPECT_TRUE(f.c().hoveredKeys.empty());
}

TEST(HitTesting, HoverCallsWriteHoverOnly) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(90, 90)), b = f.addNeuron(QPointF(290, 90), 2);
    f.c().setSelection({a->key});
    f.c().linkStart = a->key;
    pressAt(f.c(), QPointF(300, 100), true);
    EXPECT_TRUE(f.c().isHovered(b->key));
    EXPECT_TRUE(f.c().isSelected(a->key));
    pressAt(f.c(), QPointF(700, 700), true);
    EXPECT_TRUE(f.c().hoveredKeys.empty());
    EXPECT_TRUE(f.c().isSelected(a->key));
}

TEST(Dragging, NodesFollowTheTotalMovementSinceTheGestureBegan) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(100, 100), 1), b = f.addNeuron(QPointF(200, 100), 2);
    f.c().transform().setValue(Matrix4::scaling(2, 2));
    f.c().setSelection({a->key, b->key});
    f.c().gestureStart = QPointF(50, 50);
    f.c().moveSelection(QPointF(60, 50));
    f.c().moveSelection(QPointF(70, 40));  // 20 right, 10 up on screen = 10, -5 in the scene
    EXPECT_EQ(a->offset, QPointF(110, 95));
    EXPECT_EQ(b->offset, QPointF(210, 95));
    EXPECT_TRUE(f.c().synapseShapesStale);
}

TEST(Dragging, LockedImmovableOrConstrainedNodesStay) {
    struct Case {
        const char* name;
        bool locked;
        bool allowMove;
        bool constraintRefuses;
    };
    for (const Case tc : {Case{"locked", true, true, false}, Case{"immovable", false, false, false},
                          Case{"constraint refuses", false, true, true}}) {
        SCOPED_TRACE(tc.name);
        CanvasFixture f;
        const NodePtr a = f.addNeuron(QPointF(100, 100));
        a->allowMove = tc.allowMove;
        f.c().nodeMoveLocked = tc.locked;
        if (tc.constraintRefuses) f.c().moveConstraint = [](const NodePtr&, QPointF) { return std::nullopt; };
        f.c().setSelection({a->key});
        f.c().gestureStart = QPointF(0, 0);
        f.c().moveSelection(QPointF(30, 30));
        EXPECT_EQ(a->offset, QPointF(100, 100));
    }
}

TEST(Dragging, ACollapsedViewMovesNothing) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(100, 100));
    f.c().setSelection({a->key});
    f.c().transform().setValue(Matrix4::scaling(0, 0));
    f.c().moveSelection(QPointF(30, 30));
    EXPECT_EQ(a->offset, QPointF(100, 100));
}

TEST(Deleting, SelectedNodesGoWithEveryEdgeTouchingThem) {
    CanvasFixture f;
    const NodePtr a = f.addNeuron(QPointF(0, 0), 1), b = f.addNeuron(QPointF(50, 0), 2), c = f.addNeuron(QPointF(99, 0), 3);
    f.connect(a, b);
    f.connect(c, a);
    const EdgePtr kept = f.connect(b, c);
    f.c().setSelection({a->key});
    f.c().connectionsDirty = false;
    f.c().deleteSelection();
    EXPECT_EQ(f.c().nodes.indexOf(a->key), -1);
    EXPECT_EQ(f.c().nodes.size(), 3u);
    EXPECT_EQ(f.c().edges, std::vector<EdgePtr>{kept});
    EXPECT_TRUE(f.c().isSelected(a->key));  // the page deselects afterwards
    EXPECT_TRUE(f.c().connectionsDirty);
}

TEST(LinkRotation, TheAxonTurnsTowardsThePointerAndTheTargets) {
    CanvasFixture f;
    const NodePtr source = f.addNeuron(QPointF(90, 90));  // soma centre (100, 100)
    const NodePtr target = f.addNeuron(QPointF(90, 290), 2);  // centre (100, 300)
    Neuron& g = CanvasFixture::neuronOf(source).newNeuron();
    f.c().linkStart = source->key;

    f.c().setLinkEnd(QPointF(200, 100));  // straight right
    EXPECT_NEAR(g.axonAngle, 0.0, 1e-9);
    EXPECT_NEAR(g.initialAxonAngle, 0.0, 1e-9);

    f.connect(source, target);
    f.c().setLinkEnd(QPointF(100, 0));  // mean of (100, 0) and (100, 300) is (100, 150): straight down
    EXPECT_NEAR(g.axonAngle, 90.0, 1e-9);
    EXPECT_NEAR(g.initialAxonAngle, 0.0, 1e-9);  // set once, at the first turn

    f.c().setLinkEnd(QPointF(0, 150));  // mean (50, 225)
    EXPECT_NEAR(g.axonAngle, directionDeg(100, 100, 50, 225), 1e-9);
}

TEST(LinkRotation, ADanglingEdgeLeavesTheAxonAlone) {
    CanvasFixture f;
    const NodePtr source = f.addNeuron(QPointF(90, 90));
    const NodePtr gone = f.addNeuron(QPointF(300, 300), 2);
    f.connect(source, gone);
    f.c().nodes.eraseFirst(gone->key);
    f.c().linkStart = source->key;
    f.c().setLinkEnd(QPointF(200, 100));
    EXPECT_EQ(CanvasFixture::neuronOf(source).newNeuron().axonAngle, -1.0);
}

TEST(CentreLine, SamplingReachBoxAndLimits) {
    struct Case {
        const char* name;
        QPainterPath path;
        QPointF point;
        double scale;
        bool hit;
    };
    QPainterPath lone;
    lone.moveTo(50, 50);
    QPainterPath twoContours = line(QPointF(0, 0), QPointF(10, 0));
    twoContours.moveTo(500, 500);
    twoContours.lineTo(600, 500);
    const Case cases[] = {
        {"on the line", line(QPointF(0, 0), QPointF(100, 0)), QPointF(50, 21.9), 1, true},
        {"just beyond reach", line(QPointF(0, 0), QPointF(100, 0)), QPointF(50, 22.1), 1, false},
        {"reach shrinks with zoom", line(QPointF(0, 0), QPointF(100, 0)), QPointF(50, 12), 2, false},
        {"grown box: left edge is inside", line(QPointF(0, 0), QPointF(100, 0)), QPointF(-22, 0), 1, true},
        {"grown box: right edge is outside", line(QPointF(0, 0), QPointF(100, 0)), QPointF(122, 0), 1, false},
        {"zero-length contour", lone, QPointF(60, 60), 1, true},
        {"zero-length contour, far", lone, QPointF(80, 50), 1, false},
        {"second contour", twoContours, QPointF(550, 510), 1, true},
        {"curve", [] { QPainterPath p(QPointF(0, 0)); p.quadTo(50, 100, 100, 0); return p; }(), QPointF(50, 45), 1, true},
        {"within the sample budget", line(QPointF(0, 0), QPointF(16000, 0)), QPointF(8000, 0), 1, true},
        {"over the sample budget", line(QPointF(0, 0), QPointF(17000, 0)), QPointF(8000, 0), 1, false},
        {"scale 0", line(QPointF(0, 0), QPointF(100, 0)), QPointF(50, 0), 0, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CanvasFixture f;
        f.c().edgeCenterPaths.insert(QStringLiteral("k"), tc.path);
        EXPECT_EQ(f.c()._touchHitsCenterline(QStringLiteral("k"), tc.point, tc.scale), tc.hit);
    }
    CanvasFixture f;
    EXPECT_FALSE(f.c()._touchHitsCenterline(QStringLiteral("missing"), QPointF(0, 0), 1));
}

TEST(CentreLine, DistanceToSegmentClampsToTheEnds) {
    struct Case {
        QPointF p, a, b;
        double distance;
    };
    for (const Case tc : {Case{{5, 3}, {0, 0}, {10, 0}, 3}, Case{{-4, 3}, {0, 0}, {10, 0}, 5},
                          Case{{13, 4}, {0, 0}, {10, 0}, 5}, Case{{3, 4}, {0, 0}, {0, 0}, 5}})
        EXPECT_DOUBLE_EQ(InfiniteCanvasController::_distanceToSegment(tc.p, tc.a, tc.b), tc.distance);
}

TEST(EdgePathMap, TrunkKeysFollowInsertionAndRemoval) {
    EdgePathMap map;
    map.insert(QStringLiteral("[#00001]_trunk_1"), line({0, 0}, {1, 1}));
    map.insert(QStringLiteral("[#00001]_[#00002]"), line({0, 0}, {1, 1}));
    map.insert(QStringLiteral("[#00001]_trunk_0"), line({0, 0}, {1, 1}));
    map.insert(QStringLiteral("[#00003]_trunk_0"), line({0, 0}, {1, 1}));
    map.insert(QStringLiteral("[#00001]_trunk_1"), line({0, 0}, {2, 2}));  // replaced, keeps its place
    EXPECT_EQ(map.trunkKeys(QStringLiteral("[#00001]")),
              (std::vector<QString>{"[#00001]_trunk_1", "[#00001]_trunk_0"}));
    map.erase(QStringLiteral("[#00001]_trunk_1"));
    EXPECT_EQ(map.trunkKeys(QStringLiteral("[#00001]")), (std::vector<QString>{"[#00001]_trunk_0"}));
    map.clear();
    EXPECT_TRUE(map.trunkKeys(QStringLiteral("[#00003]")).empty());
}

// An outline kept as its centre line is made on the first test that comes
// within its reach, and holds exactly the points the outline made at once holds.
TEST(EdgePathMap, AnOutlineMadeWhenFirstNeededHoldsWhatTheOutlineMadeAtOnceHolds) {
    static int made = 0;
    const EdgePathMap::Maker outline = [](const QPainterPath& centre) {
        ++made;
        return axon::getOutlinePath(centre);
    };
    QPainterPath curve(QPointF(40, 60));
    curve.cubicTo(QPointF(120, -20), QPointF(160, 180), QPointF(260, 90));
    QPainterPath atOnce = axon::getOutlinePath(curve);
    atOnce.setFillRule(Qt::WindingFill);

    EdgePathMap map;
    made = 0;
    map.insertMade(QStringLiteral("a"), curve, outline, axon::kOutlineSquare / 2.0);
    map.insertMade(QStringLiteral("b"), curve.translated(0, 400), outline, axon::kOutlineSquare / 2.0);
    EXPECT_FALSE(map.holds(QStringLiteral("a"), QPointF(600, 600)));
    EXPECT_FALSE(map.anyHolds(QPointF(-50, 250)));
    EXPECT_EQ(made, 0);

    // Whole and half pixels, so the squares' own sides are crossed.
    int inside = 0;
    for (double y = -20; y <= 200; y += 1.5)
        for (double x = 20; x <= 290; x += 2.5) {
            const bool expected = atOnce.contains(QPointF(x, y));
            ASSERT_EQ(map.holds(QStringLiteral("a"), QPointF(x, y)), expected) << x << "," << y;
            inside += expected;
        }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(*map.find(QStringLiteral("a")), atOnce);
    EXPECT_TRUE(map.anyHolds(curve.pointAtPercent(0.5) + QPointF(0, 400)));
    EXPECT_EQ(made, 2);
}
