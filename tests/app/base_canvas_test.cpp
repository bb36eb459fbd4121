// The page's base canvas: the fifteen nodes and the fixed neurons' drawings,
// the controller set-up, the reset to an empty brain, the move constraint,
// the listeners and the link-tail handle.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/controllers/base_canvas.h"
#include "app/controllers/canvas_layout.h"
#include "app/controllers/sensor_zone_painter.h"
#include "app/pages/designbrain_page.h"
#include "canvas/presentation/model/synthetic_wiring.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/node_renderer.h"
#include "canvas/presentation/view/synthetic_neuron_painter.h"
#include "tests/app/page_fakes.h"
#include "tests/support/screenshot.h"

using namespace lv;
using P = CanvasLayout::FixedNodePosition;

namespace {

using lvtest::NeuronSizeGuard;

struct BaseCanvas {
    NeuronSizeGuard guard;
    lvtest::PageHarness harness;
    DesignBrainPageState& page = harness.start();
    std::shared_ptr<InfiniteCanvasController> canvas;

    BaseCanvas() {
        page._layOutCanvas(QSizeF(870, 600));
        canvas = page.canvas.canvasController;
    }
    NodePtr addUserNeuron(QPointF at) {
        auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(), at,
                                                         QSizeF(20, 20), InfiniteCanvasNode::Options().movable(true));
        auto [drawn, raw] = createSyntheticNeuron(node, false);
        node->syntheticNeuron = drawn;
        canvas->nodes.push_back(node);
        page.canvas.syntheticNeurons->push_back(drawn);
        page.canvas.rawSyntheticNeurons.push_back(raw);
        page.document.neuronTypes->insert_or_assign(node->id(), "Quiet");
        return node;
    }
    // A point of the unscaled robot drawing, on the canvas.
    QPointF onCanvas(QPointF drawing) const {
        const auto& g = page.geometry;
        return QPointF(g.brainHomeX + (drawing.x() - 56) * g.brainScale,
                       55 * g.brainScale + g.zoneOffsetY + (drawing.y() - 55) * g.brainScale);
    }
    bool insideBrain(QPointF canvasPoint) const {
        const auto& g = page.geometry;
        return (*page.canvas.coreBrainPainter)->contains(canvasPoint -
                                                         QPointF(g.brainHomeX, 55 * g.brainScale + g.zoneOffsetY));
    }
};

}  // namespace

TEST(BaseCanvas, TheFirstBuildMakesFifteenNodesAndThirteenDrawnNeuronsSharedWithThePage) {
    BaseCanvas b;
    auto& page = b.page;
    ASSERT_TRUE(b.canvas);
    const auto& nodes = b.canvas->nodes;
    ASSERT_EQ(nodes.size(), 15u);
    const auto& f = page.fixedNodes;
    const NodePtr eye = DesignBrainPageStatics::instance().nodeLeftEyeSensor();
    const NodePtr inOrder[] = {f.tailNode, f.nodeViewport, f.nodeDistanceSensor, eye, f.nodeRightEyeSensor,
                               f.nodeLeftMotorForward, f.nodeRightMotorForward, f.nodeLeftMotorBackward,
                               f.nodeRightMotorBackward, f.nodeMicrophoneSensor, f.nodeSpeaker, f.nodeLed,
                               f.nodeRedLed, f.nodeGreenLed, f.nodeBlueLed};
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i], inOrder[i]) << "the page's own node at " << i;

    EXPECT_EQ(f.tailNode->value, -1);
    EXPECT_EQ(f.tailNode->size, QSizeF(0, 0)) << "hidden while no neuron is selected";
    EXPECT_TRUE(f.tailNode->allowMove);
    EXPECT_EQ(f.nodeViewport->value, -2);
    EXPECT_EQ(f.nodeViewport->offset, QPointF(870, 600));
    EXPECT_FALSE(f.nodeViewport->allowMove);
    // The layout places the very nodes the page holds.
    EXPECT_EQ(f.nodeSpeaker->offset, QPointF(570, 496));

    // One drawn-neuron list and one connection list, the page's and the canvas's.
    EXPECT_EQ(b.canvas->syntheticNeurons, page.canvas.syntheticNeurons);
    EXPECT_EQ(b.canvas->connections, page.canvas.connections);
    EXPECT_EQ(DesignBrainPageStatics::instance().neuronSize, 13);
    ASSERT_EQ(page.canvas.syntheticNeurons->size(), 13u);
    ASSERT_EQ(page.canvas.rawSyntheticNeurons.size(), 13u);
    const std::set<int> outputs{P::leftMotorForward, P::rightMotorForward, P::leftMotorBackward,
                                P::rightMotorBackward, P::speaker, P::lights, P::redLed, P::greenLed, P::blueLed};
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        const auto& drawn = (*page.canvas.syntheticNeurons)[i];
        const auto& raw = page.canvas.rawSyntheticNeurons[i];
        EXPECT_EQ(drawn->node(), nodes[i + 2]);
        EXPECT_EQ(nodes[i + 2]->syntheticNeuron, drawn);
        EXPECT_EQ(drawn->isOutput, outputs.count(i + 2) == 1);
        EXPECT_EQ(drawn->rawSyntheticNeuron(), raw);
        EXPECT_NE(drawn, raw);
        EXPECT_EQ(raw->randomVariation1(), drawn->randomVariation1());
        EXPECT_EQ(raw->randomVariation2(), drawn->randomVariation2());
        ASSERT_EQ(raw->dendrites.size(), drawn->dendrites.size());
        EXPECT_EQ(raw->dendrites.front().angle, drawn->dendrites.front().angle);
        EXPECT_EQ(page.document.neuronTypes->at(nodes[i + 2]->id()), "Quiet");
    }
    EXPECT_EQ(page.document.neuronTypes->size(), 13u);

    // The fixed-node lists.
    EXPECT_EQ(page.canvas.fixedNodeNames,
              QStringList({"Distance Sensor", "Eye Sensor", "Right Eye", "Microphone", "Speaker",
                           "Left Motor (Forward)", "Right Motor (Forward)", "Left Motor (Backward)",
                           "Right Motor (Backward)", "Lights", "Red Led", "Green Led", "Blue Led"}));
    const std::vector<NodePtr> tooltipOrder{f.nodeDistanceSensor, eye, f.nodeRightEyeSensor, f.nodeMicrophoneSensor,
                                            f.nodeSpeaker, f.nodeLeftMotorForward, f.nodeRightMotorForward,
                                            f.nodeLeftMotorBackward, f.nodeRightMotorBackward, f.nodeLed,
                                            f.nodeRedLed, f.nodeGreenLed, f.nodeBlueLed};
    EXPECT_EQ(page.canvas.fixedNodes, tooltipOrder);
    EXPECT_EQ(page.canvas.linkCandidateNodes, std::vector<NodePtr>(nodes.begin() + 2, nodes.end()));
    EXPECT_EQ(page.canvas.primarySensorNodes, std::vector<NodePtr>({f.nodeDistanceSensor, eye, f.nodeMicrophoneSensor}));

    // What the controller was given.
    EXPECT_EQ(b.canvas->maxScale, 2.7);
    EXPECT_EQ(b.canvas->scale(), 1.0);
    EXPECT_EQ(b.canvas->minScale, 0.85);
    EXPECT_EQ(b.canvas->neuronTypes, page.document.neuronTypes);
    const std::vector<NodeKey> targets{eye->key, f.nodeRightEyeSensor->key, f.nodeMicrophoneSensor->key,
                                       f.nodeDistanceSensor->key};
    EXPECT_EQ(b.canvas->linkTargetBlocklist, targets);
    const std::vector<NodeKey> sources{f.nodeLeftMotorForward->key, f.nodeLeftMotorBackward->key,
                                       f.nodeRightMotorForward->key, f.nodeRightMotorBackward->key,
                                       f.nodeSpeaker->key, f.nodeLed->key, f.nodeRedLed->key, f.nodeGreenLed->key,
                                       f.nodeBlueLed->key};
    EXPECT_EQ(b.canvas->linkSourceBlocklist, sources);
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(b.canvas->isSensorNode(nodes[i]),
                  i == P::leftEye || i == P::rightEye || i == P::microphone || i == P::distanceSensor)
            << i;
    // The page's three listeners and the live synapse inspector's.
    EXPECT_EQ(b.canvas->listenerCount(), 4);
    EXPECT_TRUE(page.canvas._canvasControllerInitialized);
}

TEST(BaseCanvas, AnEdgeWiredOnTheCanvasLandsInThePagesConnectionList) {
    BaseCanvas b;
    const NodePtr a = b.addUserNeuron(QPointF(400, 300));
    const NodePtr c = b.addUserNeuron(QPointF(450, 350));
    b.canvas->rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    b.canvas->addLink(a->key, c->key);
    SyntheticWiring(*b.canvas).rebuildConnectionsIfDirty();
    ASSERT_EQ(b.page.canvas.connections->size(), 1u);
    EXPECT_EQ(b.page.canvas.connections->front().from, a->key);
    EXPECT_FALSE(a->syntheticNeuron->dendrites.empty());
    EXPECT_EQ(b.page.document.mapConnectome.at(a->id() + "_" + c->id()), QVariant(25.0));
}

TEST(BaseCanvas, ClearBridgeReturnsEveryMapAndTheDrawnNeuronsToAnEmptyBrain) {
    BaseCanvas b;
    auto& page = b.page;
    auto& d = page.document;
    auto& statics = DesignBrainPageStatics::instance();
    const NodePtr user = b.addUserNeuron(QPointF(400, 300));
    const QString k = user->id() + "_" + page.fixedNodes.nodeSpeaker->id();
    for (AnyMap* map : {&d.mapContactsNeuron, &d.mapMicrophoneNeuron, &d.mapConnectome, &d.mapDistanceNeuron,
                        &d.mapDistanceLimitNeuron, &d.mapLedNeuron, &d.mapLedNeuronPosition, &d.mapSpeakerNeuron,
                        &d.mapMicrophoneTypeNeuron, &d.mapMicrophoneLimitNeuron, statics.mapSensoryNeuron.get(),
                        statics.mapAreaSize.get()})
        map->insert_or_assign(k, 7);
    d.mapLedHex.insert_or_assign(k, "FD8164");
    d.mapLedBrightness.insert_or_assign(k, "0.50");
    const auto filled = std::make_shared<CanvasValueMap>(CanvasValueMap{{k, 7}});
    b.canvas->setMapContactsNeuron(filled);
    b.canvas->setMapMicrophoneNeuron(filled);
    b.canvas->setMapMicrophoneTypeNeuron(filled);
    b.canvas->setMapMicrophoneLimitNeuron(filled);
    b.canvas->setMapDistanceNeuron(filled);
    b.canvas->setMapSensoryNeuron(filled);
    b.canvas->setMapSpeakerNeuron(filled);
    b.canvas->mapLedNeuron = filled;
    page.canvas.prevSelectedNode = user;
    page.canvas.prevSelectedOffsetNode = user->offset;
    page.canvas.prevSelectedNeuron = user;
    const auto oldFirst = page.canvas.syntheticNeurons->front();
    const auto list = page.canvas.syntheticNeurons;

    // The load removes the user nodes and edges first.
    b.canvas->nodes.truncate(15);
    page.clearBridge();

    for (const AnyMap* map : {&d.mapContactsNeuron, &d.mapMicrophoneNeuron, &d.mapConnectome, &d.mapDistanceNeuron,
                              &d.mapDistanceLimitNeuron, &d.mapLedNeuron, &d.mapLedNeuronPosition,
                              &d.mapSpeakerNeuron, &d.mapMicrophoneTypeNeuron, &d.mapMicrophoneLimitNeuron,
                              statics.mapSensoryNeuron.get(), statics.mapAreaSize.get()})
        EXPECT_TRUE(map->empty());
    EXPECT_TRUE(d.mapLedHex.empty());
    EXPECT_TRUE(d.mapLedBrightness.empty());
    for (const auto& copy : {b.canvas->mapContactsNeuron(), b.canvas->mapMicrophoneNeuron(),
                             b.canvas->mapMicrophoneTypeNeuron(), b.canvas->mapMicrophoneLimitNeuron(),
                             b.canvas->mapDistanceNeuron(), b.canvas->mapSensoryNeuron(),
                             b.canvas->mapSpeakerNeuron(), b.canvas->mapLedNeuron}) {
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->empty());
        EXPECT_NE(copy, filled);
    }
    EXPECT_NE(b.canvas->mapSensoryNeuron(), statics.mapSensoryNeuron) << "the copy is an object of its own";

    EXPECT_EQ(statics.neuronSize, 13);
    EXPECT_EQ(page.canvas.syntheticNeurons, list) << "emptied in place, still the canvas's list";
    EXPECT_EQ(b.canvas->syntheticNeurons, list);
    ASSERT_EQ(list->size(), 13u);
    ASSERT_EQ(page.canvas.rawSyntheticNeurons.size(), 13u);
    EXPECT_NE(list->front(), oldFirst) << "the drawn neurons are made anew";
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ((*list)[i]->node(), b.canvas->nodes[i + 2]);
        EXPECT_EQ(b.canvas->nodes[i + 2]->syntheticNeuron, (*list)[i]);
    }
    EXPECT_FALSE(page.canvas.prevSelectedNode);
    EXPECT_FALSE(page.canvas.prevSelectedOffsetNode);
    EXPECT_FALSE(page.canvas.prevSelectedNeuron);
    EXPECT_EQ(d.neuronTypes->size(), 13u);
    EXPECT_EQ(page.engine.mapDelayNeuronList, std::vector<int>(13, -1));
}

TEST(BaseCanvas, TheMoveConstraintKeepsUserNeuronsInsideTheBrainOutline) {
    BaseCanvas b;
    const auto& constrain = b.canvas->moveConstraint;
    ASSERT_TRUE(constrain);
    const QPointF centre = b.onCanvas(QPointF(300, 300));
    ASSERT_TRUE(b.insideBrain(centre));

    // Each probe on its own: a place where only that probe lies outside the
    // outline is refused, the node staying where it was.
    const QPointF probes[] = {{0, -24}, {-24, 0}, {0, 24}, {24, 0}, {-18, -18}, {18, -18}, {-18, 18}, {18, 18}};
    const QRectF brainBox = (*b.page.canvas.coreBrainPainter)->path.boundingRect().translated(
        b.page.geometry.brainHomeX, 55 * b.page.geometry.brainScale + b.page.geometry.zoneOffsetY);
    for (const QPointF& probe : probes) {
        SCOPED_TRACE(testing::Message() << probe.x() << "," << probe.y());
        const NodePtr node = b.addUserNeuron(centre);
        std::optional<QPointF> alone;
        for (double y = brainBox.top(); y < brainBox.bottom() && !alone; y += 1)
            for (double x = brainBox.left(); x < brainBox.right() && !alone; x += 1) {
                const QPointF at(x, y);
                if (b.insideBrain(at + probe)) continue;
                bool othersInside = true;
                for (const QPointF& other : probes)
                    if (other != probe) othersInside = othersInside && b.insideBrain(at + other);
                if (othersInside) alone = at;
            }
        ASSERT_TRUE(alone);
        EXPECT_EQ(constrain(node, *alone), std::optional<QPointF>(centre));
        EXPECT_EQ(constrain(node, centre + probe / 2), std::optional<QPointF>(centre + probe / 2));
    }
    // Nodes that move freely, anywhere.
    const QPointF outside(5, 5);
    ASSERT_FALSE(b.insideBrain(outside));
    struct Free {
        const char* label;
        int sensory;
    };
    for (const Free& free : {Free{"Aux Motor", 0}, Free{"left eye", 0}, Free{"Camera 2", 0}, Free{"mic", 0},
                             Free{"Distance", 0}, Free{"red led", 0}, Free{nullptr, 1}}) {
        const NodePtr node = b.addUserNeuron(centre);
        if (free.label) node->label = QString::fromLatin1(free.label);
        node->isSensory = free.sensory;
        EXPECT_EQ(constrain(node, outside), std::optional<QPointF>(outside)) << (free.label ? free.label : "sensory");
    }
    const NodePtr named = b.addUserNeuron(centre);
    named->label = QStringLiteral("Quiet");
    EXPECT_EQ(constrain(named, outside), std::optional<QPointF>(centre));

    // A drag on the canvas runs through the constraint.
    const NodePtr dragged = b.addUserNeuron(centre);
    b.canvas->setSelection({dragged->key});
    b.canvas->_cacheSelectedOrigins();
    b.canvas->dragOrigins.insert_or_assign(dragged->key, centre);
    b.canvas->gestureStart = QPointF(0, 0);
    b.canvas->moveSelection(QPointF(-2000, 0));
    EXPECT_EQ(dragged->offset, centre);
    b.canvas->moveSelection(QPointF(3, 0));
    EXPECT_EQ(dragged->offset, centre + QPointF(3, 0));
}

TEST(BaseCanvas, WithoutTheBrainOutlineAConstrainedMoveIsRefused) {
    GeneralSensorPainter* none = nullptr;
    InfiniteCanvasNode node(std::make_shared<EmptyBox>(), NodeKey::create(), QPointF(10, 10), QSizeF(20, 20));
    EXPECT_EQ(constrainToBrainOutline(node, QPointF(50, 50), none, 0, 1, 0), QPointF(10, 10));
    node.isSensory = 1;
    EXPECT_EQ(constrainToBrainOutline(node, QPointF(50, 50), none, 0, 1, 0), QPointF(50, 50));
}

TEST(BaseCanvas, MovabilitySwitchesOnlyUserNeurons) {
    BaseCanvas b;
    const NodePtr user = b.addUserNeuron(QPointF(400, 300));
    user->allowMove = false;
    std::vector<bool> before;
    for (int i = 0; i < P::firstUserNeuron; ++i) before.push_back(b.canvas->nodes[i]->allowMove);
    b.page.allowMoveNodes();
    EXPECT_TRUE(user->allowMove);
    b.page.disallowMoveNodes();
    EXPECT_FALSE(user->allowMove);
    b.page.allowMoveNodes();
    for (int i = 0; i < P::firstUserNeuron; ++i) EXPECT_EQ(b.canvas->nodes[i]->allowMove, before[i]) << i;
}

TEST(BaseCanvas, ListenersAreRegisteredOnceAndRemovedTogether) {
    BaseCanvas b;
    const int transformListeners = b.canvas->transform().listenerCount();
    b.page._registerCanvasControllerListeners(b.canvas);
    // The page's three and the live synapse inspector's, which the page does not register.
    const int inspectorListeners = 1;
    EXPECT_EQ(b.canvas->listenerCount(), 3 + inspectorListeners);
    EXPECT_EQ(b.canvas->transform().listenerCount(), transformListeners);

    // The annotation listener runs first: it keeps the neuron count and the dirty flag.
    auto& statics = DesignBrainPageStatics::instance();
    b.harness.frames.pump();
    EXPECT_FALSE(statics.brainHasUnsavedChanges.value()) << "a fresh page has nothing unsaved";
    b.addUserNeuron(QPointF(400, 300));
    b.canvas->notifyListeners();
    EXPECT_EQ(statics.neuronSize, 14);
    EXPECT_TRUE(statics.brainHasUnsavedChanges.value());

    b.page._unregisterCanvasControllerListeners();
    EXPECT_EQ(b.canvas->listenerCount(), inspectorListeners);
    EXPECT_EQ(b.canvas->transform().listenerCount(), transformListeners - 1);
    b.page._unregisterCanvasControllerListeners();
    b.page._registerCanvasControllerListeners(b.canvas);
    EXPECT_EQ(b.canvas->listenerCount(), 3 + inspectorListeners);
}

namespace {

// The tail handle alone, drawn into a 24 x 24 box with room above it for the line.
struct TailBench {
    lvtest::FakeClock clock;
    bool drawTail = true;
    QString style = QStringLiteral("Excitatory");
    std::optional<int> selected = 0;
    std::shared_ptr<ValueNotifier<std::int64_t>> spikes = std::make_shared<ValueNotifier<std::int64_t>>(0);
    bool withNotifier = true;
    int repaints = 0;
    std::shared_ptr<TailHeadState> head = std::make_shared<TailHeadState>();
    std::unique_ptr<AxonTailPainter> painter;

    TailBench() {
        AxonTailHooks hooks;
        hooks.isDrawTail = [this] { return drawTail; };
        hooks.neuronStyle = [this] { return style; };
        hooks.selectedIndex = [this] { return selected; };
        hooks.spikeNotifier = [this](int index) { return withNotifier && index == 0 ? spikes : nullptr; };
        hooks.repaint = [this] { ++repaints; };
        painter = std::make_unique<AxonTailPainter>(head, hooks, clock, clock);
    }
    // The box's centre is at (32, 62) of the picture.
    QImage render() {
        QImage image(64, 80, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(20, 50);
        painter->paint(p, QSizeF(24, 24));
        return image;
    }
};

bool blank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return false;
    return true;
}

}  // namespace

TEST(AxonTail, TheHeadFollowsTheStyleAndIsDrawnOnlyInAxonDrawingMode) {
    TailBench t;
    const QColor rim = QColor::fromRgba(AxonTailPainter::kRimColor);
    struct Case {
        const char* what;
        bool drawTail;
        const char* style;
        bool drawn;
    };
    for (const Case& c : {Case{"axon drawing off", false, "Excitatory", false},
                          Case{"unknown style", true, "Other", false}, Case{"excitatory", true, "Excitatory", true},
                          Case{"inhibitory", true, "Inhibitory", true}}) {
        SCOPED_TRACE(c.what);
        t.drawTail = c.drawTail;
        t.style = QString::fromLatin1(c.style);
        const QImage image = t.render();
        EXPECT_EQ(!blank(image), c.drawn);
        if (!c.drawn) continue;
        // The line reaches 40 up, to the neuron the handle hangs from, in the rim colour.
        EXPECT_EQ(image.pixelColor(28, 38), rim);
        EXPECT_EQ(image.pixelColor(32, 38), QColor(Qt::black)) << "the outline runs along the middle of the line";
    }

    // Shapes: a triangle's corners lie where the ring has none.
    t.style = QStringLiteral("Excitatory");
    t.head->tailHeadReady = false;
    const QImage triangle = t.render();
    t.style = QStringLiteral("Inhibitory");
    const QImage ring = t.render();
    EXPECT_EQ(triangle.pixelColor(32, 62), QColor(Qt::green)) << "head fill before any spike";
    EXPECT_EQ(ring.pixelColor(32, 62), QColor(Qt::red));
    EXPECT_EQ(ring.pixelColor(32 + 10, 62), rim) << "the ring's rim";
    EXPECT_NE(triangle.pixelColor(32 + 10, 62 - 8), rim) << "no rim above the triangle's right corner";
    EXPECT_TRUE(t.head->tailHeadReady);
    EXPECT_EQ(t.head->tailHeadPath.elementAt(0).x, 12.0);
    EXPECT_EQ(t.head->tailHeadPath.elementAt(0).y, 7.0);
    EXPECT_EQ(t.head->tailHeadPath.elementAt(1).x, 4.5);
    EXPECT_EQ(t.head->tailHeadPath.elementAt(2).x, 19.5);

    // Without a spike source the head is white.
    t.withNotifier = false;
    t.style = QStringLiteral("Excitatory");
    EXPECT_EQ(t.render().pixelColor(32, 62), QColor(Qt::white));
}

TEST(AxonTail, ASpikeFlashesTheHeadFadingToWhiteIn750Ms) {
    struct Step {
        const char* style;
        std::int64_t atMs;
        QColor expected;
    };
    for (const Step& s : {Step{"Excitatory", 0, QColor(0, 255, 0)}, Step{"Excitatory", 375, QColor(128, 255, 128)},
                          Step{"Excitatory", 750, QColor(Qt::white)}, Step{"Inhibitory", 0, QColor(Qt::red)},
                          Step{"Inhibitory", 375, QColor(255, 128, 128)}, Step{"Inhibitory", 900, QColor(Qt::white)}}) {
        SCOPED_TRACE(testing::Message() << s.style << " at " << s.atMs);
        TailBench t;
        t.style = QString::fromLatin1(s.style);
        (void)t.painter->headColor();  // starts following the selected neuron
        t.spikes->setValue(1);
        EXPECT_GT(t.repaints, 0);
        t.clock.advance(s.atMs);
        const QColor c = t.painter->headColor();
        EXPECT_NEAR(c.red(), s.expected.red(), 1);
        EXPECT_NEAR(c.green(), s.expected.green(), 1);
        EXPECT_NEAR(c.blue(), s.expected.blue(), 1);
    }

    // The repaints stop once the flash has faded.
    TailBench t;
    (void)t.painter->headColor();
    t.spikes->setValue(1);
    t.clock.advance(800);
    const int repaints = t.repaints;
    t.clock.advance(200);
    EXPECT_EQ(t.repaints, repaints);
    EXPECT_EQ(t.clock.activeTimers(), 0);
}

TEST(AxonTail, ThePageShowsTheHandleBelowTheSelectedNeuron) {
    NeuronSizeGuard guard;
    lvtest::PageHarness harness;
    DesignBrainPage page(harness.services());
    page.resize(870, 600);
    page.show();
    harness.frames.pump();
    auto& state = page.state();
    const auto controller = state.canvas.canvasController;
    ASSERT_TRUE(controller);

    // A user neuron in the brain, selected in axon-drawing mode, its handle 40 below it.
    auto node = std::make_shared<InfiniteCanvasNode>(nullptr, NodeKey::create(), QPointF(420, 300), QSizeF(20, 20),
                                                     InfiniteCanvasNode::Options().movable(true));
    auto [drawn, raw] = createSyntheticNeuron(node, false, SyntheticNeuron::seededRandom(7));
    node->syntheticNeuron = drawn;
    node->child = std::make_shared<SyntheticNeuronPainter>(drawn);
    controller->nodes.push_back(node);
    state.canvas.syntheticNeurons->push_back(drawn);
    state.canvas.rawSyntheticNeurons.push_back(raw);
    state.document.neuronTypes->insert_or_assign(node->id(), "Quiet");
    state.canvas.isDrawTail = true;
    controller->setSelection({node->key});
    state.cards.neuronStyle = QStringLiteral("Excitatory");
    const NodePtr tail = state.tailNode();
    tail->offset = node->offset + QPointF(-2, 38);
    page.update();

    const QImage shown = page.grab().toImage();
    lvtest::saveScreenshot(page, "axon-tail-excitatory");
    const QPointF head = controller->matrix().transformPoint(tail->rect().center());
    const QPointF line = controller->matrix().transformPoint(tail->rect().center() + QPointF(3, -14));
    EXPECT_EQ(shown.pixelColor(head.toPoint()), QColor(Qt::white)) << "no spike source yet: a white head";
    EXPECT_EQ(shown.pixelColor(line.toPoint()), QColor::fromRgba(AxonTailPainter::kRimColor));

    state.cards.neuronStyle = QStringLiteral("Inhibitory");
    page.update();
    lvtest::saveScreenshot(page, "axon-tail-inhibitory");
    const QImage ring = page.grab().toImage();
    EXPECT_EQ(ring.pixelColor((head + QPointF(10, 0)).toPoint()), QColor::fromRgba(AxonTailPainter::kRimColor));
}
