// The edge layer: axon numbers, badges, cache upkeep, trunks and their hit
// selection, halos and the link preview.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>

#include "canvas/presentation/widgets/axon_geometry.h"
#include "canvas/presentation/widgets/axon_trunk.h"
#include "canvas/presentation/widgets/edge_badges.h"
#include "edge_scene_fixture.h"

using namespace lv;
using canvastest::EdgeSceneFixture;

namespace {

// The reference colour that halo and link-preview pixels are compared with.
const QColor kHighlight = QColor::fromRgba(0xFFFD8164);

// Accepts pixels within 8 per channel of kHighlight's red, green and blue values, leaving room for
// antialiasing.
bool isHighlight(const QColor& c) { return std::abs(c.red() - 0xFD) < 8 && std::abs(c.green() - 0x81) < 8 && std::abs(c.blue() - 0x64) < 8; }

TEST(AxonGeometry, WidthsAtKnownWeightsIncludingTheClampedDivisor) {
    struct Case {
        double weight;
        bool led;
        double width;
    };
    // The expected widths read as twice the weight's magnitude over max(1, 110 − |weight|), times
    // 10/3, with a floor of 1. For example, 109.5 gives a divisor of 0.5, which is held at 1, so
    // 219 × 10/3 = 730. An LED edge behaves like a weight of 40, since 80/70 = 2·40/(110−40).
    const Case cases[] = {
        {12.5, false, 1.0},                        // 25 / 98 * 10 / 3 is below the minimum
        {50, false, 100.0 / 60.0 * 10.0 / 3.0},    // about 5.56
        {-50, false, 100.0 / 60.0 * 10.0 / 3.0},   // inhibitory weights give the same width
        {0, false, 1.0},
        {109.5, false, 219.0 / 1.0 * 10.0 / 3.0},  // divisor 1
        {110, false, 220.0 * 10.0 / 3.0},          // would divide by zero: divisor held at 1
        {250, false, 500.0 * 10.0 / 3.0},          // would go negative: divisor held at 1
        {77, true, 80.0 / 70.0 * 10.0 / 3.0},      // an LED edge is about 3.81 whatever its weight
        {1000, true, 80.0 / 70.0 * 10.0 / 3.0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.weight);
            EXPECT_NEAR(axon::axonWidth(tc.weight, tc.led), tc.width, 1e-9);
        // Every width stays positive, the zero weight included.
        EXPECT_GT(axon::axonWidth(tc.weight, tc.led), 0.0);
    }
}

TEST(AxonGeometry, TrunkEdgeWidthsMatchTheAxonForADrawnNeuronAndDoubleOtherwise) {
    // For a drawn neuron (last argument 10), a trunk edge is as wide as an axon of half the
    // strength. With 20 it is twice that width, but never under 2.
    for (const double strength : {25.0, 100.0, 180.0, 220.0, 500.0, -60.0}) {
        SCOPED_TRACE(strength);
        EXPECT_NEAR(axon::trunkEdgeWidth(strength, false, 10), axon::axonWidth(strength / 2, false), 1e-9);
        const double wide = axon::trunkEdgeWidth(strength, false, 20);
        EXPECT_GE(wide, 2.0);
        EXPECT_NEAR(wide, std::max(2.0, 2.0 * axon::trunkEdgeWidth(strength, false, 10)), 1e-9);
    }
    // For an LED edge the trunk width equals the plain axon width for the same arguments.
    EXPECT_NEAR(axon::trunkEdgeWidth(3, true, 10), axon::axonWidth(3, true), 1e-9);
}

TEST(AxonGeometry, ControlPointDistancesAreClampedTo20To100) {
    struct Case {
        double distance;
        bool trunk;
        double expected;
    };
    // The distance is 0.3 × the distance for a plain axon and 0.4 × for a trunk, clamped to
    // 20..100. So 100 gives 30 or 40, 40 gives 12 or 16 raised to 20, and 500 gives 150 or 200 cut
    // to 100.
    const Case cases[] = {{100, false, 30}, {100, true, 40}, {40, false, 20}, {40, true, 20},
                          {500, false, 100}, {500, true, 100}, {0, false, 20}};
    for (const auto& tc : cases) EXPECT_DOUBLE_EQ(axon::controlPointDistance(tc.distance, tc.trunk), tc.expected);
}

TEST(AxonGeometry, FlashFadesFromItsColourToWhiteOver750Ms) {
    const std::int64_t now = 10'000;
    // A flash stamped at this very moment returns its full colour, which differs for excitatory
    // and inhibitory synapses.
    EXPECT_EQ(axon::flashColor(now, now, true)->rgba(), 0xFF00FF00u);
    EXPECT_EQ(axon::flashColor(now, now, false)->rgba(), 0xFFF44336u);
    // 300 ms: 40 % of the way to white.
    EXPECT_EQ(*axon::flashColor(now - 300, now, true), QColor(102, 255, 102));
    EXPECT_EQ(*axon::flashColor(now - 300, now, false), QColor(248, 142, 134));
    // At exactly 750 ms the fade has ended and no colour is returned; a stamp of 0 is far beyond
    // that.
    EXPECT_FALSE(axon::flashColor(now - 750, now, true));
    EXPECT_FALSE(axon::flashColor(0, now, true));
}

TEST(AxonGeometry, OutlineHasASquarePerUnitOfLength) {
    QPainterPath line(QPointF(0, 0));
    line.lineTo(10, 0);
    // A 10-unit line gives 10 subpaths, one square per unit. The probes show the outline reaches 7
    // but not 8 to the side, and past the end to 16 but not 17.
    const QPainterPath outline = axon::getOutlinePath(line);
    EXPECT_EQ(outline.toSubpathPolygons().size(), 10);
    EXPECT_TRUE(outline.contains(QPointF(-7, 7)));
    EXPECT_TRUE(outline.contains(QPointF(16, -7)));
    EXPECT_FALSE(outline.contains(QPointF(17, 0)));
    EXPECT_FALSE(outline.contains(QPointF(5, 8)));
}

// ---- Badges ---------------------------------------------------------------------

TEST(EdgeBadges, EachKindOfEdgeGetsItsBadge) {
    using Setter = void (InfiniteCanvasController::*)(CanvasValueMapPtr);
    struct Case {
        const char* name;
        int sourceValue;  // -1: a plain neuron
        // Like sourceValue, -1 means a plain neuron; otherwise it is the actuator value of the
        // target.
        int targetValue;
        // Names the plain source neuron; only the camera case sets it.
        const char* sourceLabel;
        Setter map;
        QVariant value;
        std::optional<EdgeBadge> expected;
    };
    // Each expected badge is either a glyph in one of two fonts at a given size, or a colour
    // swatch with no glyph at size 18.
    const QString emoji = edge_badges::kEmojiFont, hand = edge_badges::kHanddrawnFont;
    const auto glyph = [](const char* g, const QString& font, double size) {
        return std::optional<EdgeBadge>(EdgeBadge{QString::fromUtf8(g), font, size, std::nullopt});
    };
    const auto swatch = [&](QRgb c) { return std::optional<EdgeBadge>(EdgeBadge{{}, emoji, 18, QColor::fromRgba(c)}); };
    // The contract set below has four labels and only Ball has an icon. So eye values 0 to 3 cover
    // an icon, two labels naming colours and one that names none, while 9 lies outside the list.
    const Case cases[] = {
        {"eye, colour target without icon", 1, -1, nullptr, &InfiniteCanvasController::setMapSensoryNeuron, 1, swatch(0xFF4CAF50)},
        {"eye, blue target", 2, -1, nullptr, &InfiniteCanvasController::setMapSensoryNeuron, 2, swatch(0xFF2196F3)},
        {"eye, target with icon", 1, -1, nullptr, &InfiniteCanvasController::setMapSensoryNeuron, 0, glyph("⚽", emoji, 18)},
        {"eye, index outside the list", 1, -1, nullptr, &InfiniteCanvasController::setMapSensoryNeuron, 9, glyph("?", emoji, 18)},
        {"eye, label naming no colour", 1, -1, nullptr, &InfiniteCanvasController::setMapSensoryNeuron, 3, std::nullopt},
        {"camera by label", -1, -1, "Camera left", &InfiniteCanvasController::setMapSensoryNeuron, 1, swatch(0xFF4CAF50)},
        {"distance class 1", 0, -1, nullptr, &InfiniteCanvasController::setMapDistanceNeuron, 1, glyph("⚠️", emoji, 20)},
        {"distance class 0 as text", 0, -1, nullptr, &InfiniteCanvasController::setMapDistanceNeuron, QStringLiteral("0"), glyph("🛑", emoji, 20)},
        {"distance class 4", 0, -1, nullptr, &InfiniteCanvasController::setMapDistanceNeuron, 4, std::nullopt},
        {"microphone without mode: note of the limit", 3, -1, nullptr, &InfiniteCanvasController::setMapMicrophoneLimitNeuron, QStringLiteral("7_@_12"), glyph("G", hand, 18)},
        {"microphone, unreadable limit", 3, -1, nullptr, &InfiniteCanvasController::setMapMicrophoneLimitNeuron, QStringLiteral("loud_@_1"), glyph("C", hand, 18)},
        {"microphone, negative note", 3, -1, nullptr, &InfiniteCanvasController::setMapMicrophoneLimitNeuron, QStringLiteral("-1_@_1"), glyph("B", hand, 18)},
        {"microphone mode 1", 3, -1, nullptr, &InfiniteCanvasController::setMapMicrophoneTypeNeuron, 1, glyph("🔊", emoji, 20)},
        {"microphone mode 0", 3, -1, nullptr, &InfiniteCanvasController::setMapMicrophoneTypeNeuron, 0, glyph("〰️", emoji, 20)},
        {"mode entry alone makes a microphone edge", -1, -1, nullptr, &InfiniteCanvasController::setMapMicrophoneTypeNeuron, 1, glyph("🔊", emoji, 20)},
        {"speaker sound 35", -1, 4, nullptr, &InfiniteCanvasController::setMapSpeakerNeuron, 35.0, glyph("😴", emoji, 18)},
        {"speaker note 440", -1, 4, nullptr, &InfiniteCanvasController::setMapSpeakerNeuron, 440.0, glyph("C", hand, 18)},
        {"speaker note 235", -1, 4, nullptr, &InfiniteCanvasController::setMapSpeakerNeuron, 235.7, glyph("G", hand, 18)},
        {"speaker, no note base", -1, 4, nullptr, &InfiniteCanvasController::setMapSpeakerNeuron, 460.0, glyph("🎵", emoji, 18)},
        {"speaker 50", -1, 4, nullptr, &InfiniteCanvasController::setMapSpeakerNeuron, 50.0, std::nullopt},
        {"neuron to neuron", -1, -1, nullptr, &InfiniteCanvasController::setMapSpeakerNeuron, 35.0, std::nullopt},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EdgeSceneFixture f;
        f.c().setVisualTargetContract({{QStringLiteral("Ball"), QStringLiteral("⚽")}},
                                      {QStringLiteral("Ball"), QStringLiteral("Green"), QStringLiteral("Blue card"),
                                       QStringLiteral("Purple")});
        const NodePtr source = tc.sourceValue >= 0 ? f.sensor({100, 100}, tc.sourceValue)
                                                   : f.neuron({100, 100}, 1, true,
                                                              tc.sourceLabel ? std::optional<QString>(tc.sourceLabel) : std::nullopt);
        const NodePtr target = tc.targetValue >= 0 ? f.actuator({300, 100}, tc.targetValue) : f.neuron({300, 100}, 2);
        // Stores the row's value in the chosen map under the source-to-target connection key.
        f.setMap(tc.map, source, target, tc.value);
        // Badges compare as optionals, so rows expecting nullopt check that no badge is chosen at
        // all.
        EXPECT_EQ(edge_badges::chooseBadge(f.c(), *source, *target), tc.expected);
    }
}

TEST(EdgeBadges, MapsAreAlsoReadUnderTheKeyWithoutPunctuation) {
    EdgeSceneFixture f;
    const NodePtr source = f.sensor({100, 100}, 0), target = f.neuron({300, 100}, 2);
    auto map = std::make_shared<CanvasValueMap>();
    (*map)[QString(connectionKey(source->key, target->key)).remove(QRegularExpression(QStringLiteral("[\\[\\]#]")))] = 2;
    f.c().setMapDistanceNeuron(map);
    EXPECT_EQ(edge_badges::chooseBadge(f.c(), *source, *target)->glyph, QStringLiteral("🏁"));
}

TEST(EdgeBadges, GlyphLayoutsAreMadeOnceAndReused) {
    EdgeSceneFixture f;
    const NodePtr eye = f.sensor({100, 100}, 0), a = f.neuron({400, 300}, 2);
    f.connect(eye, a);
    f.setMap(&InfiniteCanvasController::setMapDistanceNeuron, eye, a, 3);
    f.paintEdgeLayer();
    // The cache key joins the kind, glyph, font name and size.
    const QString key = QStringLiteral("icon_📏_NotoEmoji_20.0");
    ASSERT_EQ(f.c().textPainterCache.count(key), 1u);
    // Overwriting the cached text and seeing it survive the next paint proves that paint reused
    // the entry instead of building it again.
    f.c().textPainterCache[key].setText(QStringLiteral("kept"));
    f.paintEdgeLayer();
    EXPECT_EQ(f.c().textPainterCache[key].text(), QStringLiteral("kept"));
}

// ---- Cache upkeep ------------------------------------------------------------------

TEST(EdgeLayerCaches, AnOutDegreeChangePurgesTheSourcesPathsAndTheTextLayouts) {
    EdgeSceneFixture f;
    const NodePtr a = f.neuron({100, 100}, 1), b = f.neuron({300, 100}, 2), c = f.neuron({300, 300}, 3);
    f.connect(a, b);
    const EdgePtr bc = f.connect(b, c);
    f.paintEdgeLayer();
    const QString ab = connectionKey(a->key, b->key);
    ASSERT_TRUE(f.c().edgeHitPaths.contains(ab));
    ASSERT_TRUE(f.c().edgeHitPaths.contains(bc->connectionKey()));

    // Planted entries show what a purge removes and what it keeps.
    const auto plant = [&f](const QString& key) {
        f.c().edgeHitPaths.insert(key, QPainterPath());
        f.c().edgeCenterPaths.insert(key, QPainterPath());
        f.c().edgePathSignatures[key] = 1;
    };
    plant(a->id() + "_trunk_7");
    plant(b->id() + "_trunk_7");
    f.c().textPainterCache[QStringLiteral("sentinel")] = QStaticText();

    f.paintEdgeLayer();  // nothing changed: nothing purged
    EXPECT_TRUE(f.c().edgeHitPaths.contains(a->id() + "_trunk_7"));
    EXPECT_EQ(f.c().textPainterCache.count(QStringLiteral("sentinel")), 1u);

    // A's out-degree goes from 1 to 2. This purges every cache entry keyed by A and empties
    // textPainterCache, but leaves B's planted entry alone.
    f.connect(a, c);  // A now has two edges: a trunk
    f.paintEdgeLayer();
    EXPECT_FALSE(f.c().edgeHitPaths.contains(a->id() + "_trunk_7"));
    EXPECT_FALSE(f.c().edgeCenterPaths.contains(a->id() + "_trunk_7"));
    EXPECT_EQ(f.c().edgePathSignatures.count(a->id() + "_trunk_7"), 0u);
    EXPECT_TRUE(f.c().edgeHitPaths.contains(b->id() + "_trunk_7"));
    EXPECT_EQ(f.c().textPainterCache.count(QStringLiteral("sentinel")), 0u);
    EXPECT_TRUE(f.c().edgeHitPaths.contains(a->id() + "_trunk_0"));
    EXPECT_EQ(f.c().outgoingEdgeCounts[a->key], 2);

    // A vanished edge loses its outline; with no edges every single-axon path goes.
    f.c().edges.erase(std::find(f.c().edges.begin(), f.c().edges.end(), bc));
    f.paintEdgeLayer();
    EXPECT_FALSE(f.c().edgeHitPaths.contains(bc->connectionKey()));
    // B lost its only edge: its out-degree went from 1 to 0, which purges it too.
    EXPECT_FALSE(f.c().edgeHitPaths.contains(b->id() + "_trunk_7"));
    f.c().edges.clear();
    f.paintEdgeLayer();
    // After all edges are cleared, no plain connection key remains; only trunk keys, if any, may
    // be left.
    for (const auto& [key, path] : f.c().edgeHitPaths) EXPECT_TRUE(key.contains("_trunk_")) << key.toStdString();
    EXPECT_TRUE(f.c().trunkEdges.empty());
}

TEST(EdgeLayerCaches, ASourceThatLosesAllItsEdgesLosesItsTrunkOutlines) {
    EdgeSceneFixture f;
    const NodePtr a = f.neuron({100, 100}, 1), b = f.neuron({300, 100}, 2), c = f.neuron({300, 300}, 3);
    f.connect(a, b);
    f.connect(a, c);
    f.paintEdgeLayer();
    ASSERT_TRUE(f.c().edgeHitPaths.contains(a->id() + "_trunk_0"));
    f.c().edges.clear();
    f.paintEdgeLayer();
    // A stale segment would still catch clicks for edges that are gone.
    EXPECT_FALSE(f.c().edgeHitPaths.contains(a->id() + "_trunk_0"));
    EXPECT_TRUE(f.c().edgeHitPaths.empty());
}

TEST(EdgeLayerCaches, SynapseShapesAreCollectedOnlyOnThePaintAfterARewire) {
    EdgeSceneFixture f;
    const NodePtr a = f.neuron({100, 100}, 1), b = f.neuron({300, 100}, 2, false), c = f.neuron({300, 300}, 3);
    f.connect(a, c);
    f.connect(b, c);
    f.paintEdgeLayer();
    ASSERT_EQ(f.c().synapseShapes.size(), 2u);
    // The paint after wiring clears connectionsDirty and collects the shapes. The next paint keeps
    // the two shapes without collecting again, and setting synapseShapesStale forces a new
    // collection with the same result.
    EXPECT_FALSE(f.c().connectionsDirty);
    f.paintEdgeLayer();
    EXPECT_EQ(f.c().synapseShapes.size(), 2u);
    EXPECT_FALSE(f.c().collectSynapseShapes);
    f.c().synapseShapesStale = true;
    f.paintEdgeLayer();
    EXPECT_EQ(f.c().synapseShapes.size(), 2u);
    const auto excitatory = std::count_if(f.c().synapseShapes.begin(), f.c().synapseShapes.end(),
                                          [](const SynapseShape& s) { return s.isExcitatory && s.triPath; });
    // b was made with false, so only a's synapse is an excitatory triangle.
    EXPECT_EQ(excitatory, 1);
}

TEST(EdgeLayerCaches, AnEdgeWithAMissingTargetIsSkippedAndTheOthersArePainted) {
    EdgeSceneFixture f;
    const NodePtr a = f.neuron({100, 100}, 1), b = f.neuron({300, 100}, 2), gone = f.neuron({300, 300}, 3);
    const NodePtr d = f.neuron({100, 300}, 4);
    f.connect(d, gone);
    f.connect(a, b);
    f.paintEdgeLayer();
    // The target node is removed while the edge from d still points at it; the paint must skip
    // that edge and still outline a→b.
    f.c().nodes.eraseFirst(gone->key);
    f.paintEdgeLayer();
    EXPECT_TRUE(f.c().edgeHitPaths.contains(connectionKey(a->key, b->key)));
}

// ---- Trunks -----------------------------------------------------------------------------

TEST(AxonTrunks, EdgesLeaveInOrderAlongTheTrunk) {
    const QPointF c(100, 100);
    // Projection on the way to the mean; equal keys keep their order.
    EXPECT_EQ(trunkOrder(c, {{300, 100}, {200, 100}, {400, 100}}), (std::vector<std::size_t>{1, 0, 2}));
    EXPECT_EQ(trunkOrder(c, {{200, 50}, {200, 150}, {150, 100}}), (std::vector<std::size_t>{2, 0, 1}));
    // All targets on the source: by squared distance.
    EXPECT_EQ(trunkOrder(c, {{100, 100}, {100, 100}}), (std::vector<std::size_t>{0, 1}));
    // The mean lands exactly on the source, so squared distances 9, 1, 9, 1 order the targets 1,
    // 3, 0, 2, with ties kept stable.
    EXPECT_EQ(trunkOrder(c, {{103, 100}, {101, 100}, {97, 100}, {99, 100}}), (std::vector<std::size_t>{1, 3, 0, 2}));
}

TEST(AxonTrunks, SegmentsAreAsWideAsTheWidestEdgeStillCarried) {
    const double w100 = axon::trunkEdgeWidth(100, false, 10), w25 = axon::trunkEdgeWidth(25, false, 10),
                 w50 = axon::trunkEdgeWidth(50, false, 10);
    // Segment i is as wide as the widest of edges i onward, so there is one segment fewer than
    // edges: max(w100, w25, w50), then max(w25, w50).
    EXPECT_EQ(trunkSegmentWidths({w100, w25, w50}), (std::vector<double>{w100, w50}));
    EXPECT_EQ(trunkSegmentWidths({w25, w100}), (std::vector<double>{w100}));
}

TEST(AxonTrunks, SegmentLengthsAreClamped) {
    struct Case {
        double distance;
        bool first;
        double length;
    };
    // 0.35 x distance within 15..30; the first segment 1.2 x that within 30..60.
    const Case cases[] = {{200, true, 36}, {20, true, 30}, {200, false, 30}, {60, false, 21}, {10, false, 15}};
    // Worked numbers: with 200 as the first segment, 0.35 × 200 = 70 is cut to 30 and times 1.2
    // gives 36. With 10 as a later segment, 3.5 is raised to 15.
    for (const auto& tc : cases) {
        const TrunkSegment s = trunkSegment({0, 0}, {1, 0}, {tc.distance, 0}, tc.first);
        EXPECT_NEAR(axon::length(s.p2 - s.p0), tc.length, 1e-9);
        // The middle control point sits 0.45 of the way along the segment.
        EXPECT_NEAR(axon::length(s.p1 - s.p0), 0.45 * tc.length, 1e-9);
    }
}

TEST(AxonTrunks, TheTrunkKeepsItsOrderAndASegmentHitSelectsEveryEdgeFromItOn) {
    EdgeSceneFixture f;
    const NodePtr source = f.neuron({100, 280}, 1);
    std::vector<NodePtr> targets;
    // Target 0 is at x 610 and target 3 at x 250, each a little lower than the one before, so
    // creation order is the reverse of distance.
    for (int i = 0; i < 4; ++i) targets.push_back(f.neuron({250.0 + 120.0 * (3 - i), 280.0 + 10.0 * i}, 2 + i));
    std::vector<EdgePtr> edges;
    for (const auto& t : targets) edges.push_back(f.connect(source, t));
    f.render();
    f.render();

    const auto& trunk = f.c().trunkEdges.at(source->id() + "_trunk");
    // Nearest target first: the edges were made farthest first.
    ASSERT_EQ(trunk, (std::vector<EdgePtr>{edges[3], edges[2], edges[1], edges[0]}));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.c().edgeHitPaths.contains(source->id() + "_trunk_" + QString::number(i)));

    const QPainterPath* segment1 = f.c().edgeCenterPaths.find(source->id() + "_trunk_1");
    ASSERT_TRUE(segment1);
    // Clicking the end of segment 1 selects the trunk's edges from position 1 on, which are the
    // three farther targets in trunk order.
    f.c().checkSelection(segment1->pointAtPercent(1.0));
    EXPECT_TRUE(f.c().isEdgeSelected);
    EXPECT_EQ(std::vector<EdgePtr>(f.c().selectedEdges.begin(), f.c().selectedEdges.end()),
              (std::vector<EdgePtr>{edges[2], edges[1], edges[0]}));
}

// ---- Halos, slots and the link preview ------------------------------------------------------

TEST(EdgeLayerHalos, SelectedAndAnnotatedNeuronsGetHalosOfTheirSize) {
    struct Case {
        const char* name;
        bool playing;
        bool annotation;
        bool sensory;
        double radius;  // 0: no halo
    };
    // The radius is where the halo ends: 23 for a selection and 18 for an annotation. A selection
    // halo is not drawn while playing, and a sensor node gets none.
    const Case cases[] = {
        {"selected", false, false, false, 23},
        {"selected while playing", true, false, false, 0},
        {"annotated, also while playing", true, true, false, 18},
        {"a fixed robot node", false, false, true, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EdgeSceneFixture f;
        const NodePtr node = tc.sensory ? f.sensor({200, 200}, 0) : f.neuron({200, 200}, 1);
        if (tc.annotation) {
            f.c().annotationMode = true;
            f.c().annotationHighlightKeys.insert(node->id());
        } else {
            // Outside annotation mode, the halo comes from selecting the node.
            f.c().setSelection(OrderedSet<NodeKey>{node->key});
        }
        f.c().isPlaying = tc.playing;
        const QImage image = f.paintEdgeLayer();
        const QPointF c = node->center();
        if (tc.radius == 0) {
            EXPECT_FALSE(isHighlight(image.pixelColor((c + QPointF(15, 0)).toPoint())));
        } else {
            // A pixel 1.5 inside the radius must be highlighted and one 1.5 outside must not,
            // which pins the halo's rim to the radius.
            EXPECT_TRUE(isHighlight(image.pixelColor((c + QPointF(tc.radius - 1.5, 0)).toPoint())));
            EXPECT_FALSE(isHighlight(image.pixelColor((c + QPointF(tc.radius + 1.5, 0)).toPoint())));
        }
    }
}

TEST(EdgeLayerSlots, AHoveredTargetPushesItsSynapsesOutward) {
    EdgeSceneFixture f;
    const NodePtr a = f.neuron({100, 100}, 1, false), b = f.neuron({400, 200}, 2);
    f.connect(a, b);
    f.paintEdgeLayer();
    const QString key = connectionKey(a->key, b->key);
    const auto endDistance = [&] {
        const QPainterPath& curve = *f.c().edgeCenterPaths.find(key);
        return axon::length(curve.pointAtPercent(1.0) - b->center());
    };
    // This is the distance from the target's centre to where the curve ends, before any hover.
    const double normal = endDistance();
    f.c().hoveredKeys.insert(b->key);
    f.paintEdgeLayer();
    // The disc sits 5 beyond its slot; only the slot's distance is scaled.
    EXPECT_NEAR((endDistance() - 5.0) / (normal - 5.0), 1.65, 1e-6);
}

TEST(LinkPreview, TheHeadShowsTheKindOfSynapseAndNeedsRoom) {
    struct Case {
        const char* name;
        bool excitatory;
        QPointF end;
        bool head;
    };
    const Case cases[] = {{"excitatory: a triangle", true, {300, 100}, true},
                          {"inhibitory: a ring", false, {300, 100}, true},
                          {"too short for a head", true, {105, 100}, false}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EdgeSceneFixture f;
        // The arguments are the pointer position, the start point (100,100) and whether the
        // synapse being drawn is excitatory.
        const QImage image = f.paintEdgeLayer(tc.end, QPointF(100, 100), tc.excitatory);
        // The head is centred 10 before the pointer, white inside.
        const QPointF h = tc.end - QPointF(10, 0);
        if (tc.head) {
            EXPECT_EQ(image.pixelColor((h + QPointF(1, 0)).toPoint()), QColor(Qt::white));
            // A ring reaches 9 across the line, the triangle's corners only 7.2 at its base.
            EXPECT_EQ(isHighlight(image.pixelColor((h + QPointF(-4, 12)).toPoint())), !tc.excitatory);
        } else {
            // A 5-unit preview still draws its wide line: a pixel 3 off the axis near the start is
            // highlighted.
            EXPECT_TRUE(isHighlight(image.pixelColor(QPoint(102, 103))));
        }
        // Nothing without a start.
        EXPECT_EQ(f.paintEdgeLayer(tc.end, std::nullopt), f.paintEdgeLayer());
    }
}

}  // namespace

namespace {

TEST(EdgeLayerRaster, AnUnchangedCanvasIsShownFromItsPicturesAndAChangeRepaintsIt) {
    EdgeSceneFixture f;
    const NodePtr a = f.neuron({100, 100}, 1), b = f.neuron({300, 200}, 2);
    f.connect(a, b);
    auto nuclei = f.makeNuclei();
    f.render();  // wires: the shapes are collected, so this paint is drawn
    const QImage steady = f.render();
    // Miss counters recorded after a settled frame; an identical next frame must come from the
    // kept pictures with no new misses.
    const int edgeMisses = f.view.edgeRaster().misses(), nodeMisses = f.view.nodeRaster().misses();
    EXPECT_EQ(f.render(), steady);
    EXPECT_EQ(f.view.edgeRaster().misses(), edgeMisses);
    EXPECT_EQ(f.view.nodeRaster().misses(), nodeMisses);

    // A target's geometry follows its node when the node layer draws it, so
    // the axon catches up on the next frame; then the pictures hold again.
    b->offset += QPointF(0, 80);
    f.render();
    const QImage moved = f.render();
    EXPECT_NE(moved, steady);
    EXPECT_GT(f.view.edgeRaster().misses(), edgeMisses);
    EXPECT_GT(f.view.nodeRaster().misses(), nodeMisses);
    // Once settled, a further render matches and adds no edge-raster misses.
    const int settled = f.view.edgeRaster().misses();
    EXPECT_EQ(f.render(), moved);
    EXPECT_EQ(f.view.edgeRaster().misses(), settled);

}

// A flash changes only the synapse interiors: it is drawn over the kept
// picture of the edge layer, so no frame of a fade strokes the axons again,
// and the resting picture is back when the fade is over. A spike lights every
// synapse of its neuron; a robot flash lights its one edge.
TEST(EdgeLayerRaster, AFadingFlashIsDrawnOverTheKeptPictureOfTheEdges) {
    enum class Source { spike, robotFlash };
    for (const Source source : {Source::spike, Source::robotFlash}) {
        SCOPED_TRACE(source == Source::spike ? "spike" : "robot flash");
        EdgeSceneFixture f;
        const NodePtr a = f.neuron({100, 100}, 1), b = f.neuron({300, 200}, 2);
        const EdgePtr edge = f.connect(a, b);
        auto nuclei = f.makeNuclei();
        f.c().isPlaying = true;
        f.render();
        const QImage rest = f.render();
        ASSERT_EQ(f.c().synapseShapes.size(), 1u);
        // The interior point of the only synapse triangle, used to read its fill colour.
        const QPoint interior = f.c().synapseShapes[0].triPath->boundingRect().center().toPoint();
        const int misses = f.view.edgeRaster().misses();

        // The spike path stamps A's nucleus, while the robot path stamps the edge itself.
        if (source == Source::spike)
            nuclei[static_cast<std::size_t>(f.edgeIndex(a))]->lastSpikeMs = f.clock.nowMs();
        else
            edge->flashStamp = f.clock.nowMs();
        const QImage flashing = f.render();
        // At 300 ms the flash is fading. Another 450 ms brings the total to 750 ms, where no flash
        // colour remains, so that frame must equal the resting one.
        f.clock.advance(300);
        const QImage fading = f.render();
        f.clock.advance(450);
        const QImage over = f.render();

        // The edge raster records no misses across the whole fade, so the axons were never stroked
        // again.
        EXPECT_EQ(f.view.edgeRaster().misses(), misses);
        EXPECT_NE(flashing, rest);
        EXPECT_NE(fading, flashing);
        EXPECT_EQ(over, rest);
        if (source == Source::robotFlash) {
            // Only the edge layer shows a robot flash: green, then 40 % of the way to white.
            EXPECT_EQ(flashing.pixelColor(interior), QColor(0, 255, 0));
            EXPECT_EQ(fading.pixelColor(interior), QColor(102, 255, 102));
            // At rest the synapse interior is white, the colour the fade ends on.
            EXPECT_EQ(rest.pixelColor(interior), QColor(Qt::white));
        }
    }
}

}  // namespace
