// Dropping the palette's neuron icons on the robot drawing, with drag events
// sent to the real canvas widget of a page shown offscreen.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QApplication>
#include <QMimeData>
#include <QTimer>

#include "app/components/left_toolbar.h"
#include "app/components/snack_bar.h"
#include "app/controllers/sensor_zone_painter.h"
#include "app/controllers/canvas_layout.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/features/canvas_view/live_pin_overlay.h"
#include "canvas/presentation/view/node_renderer.h"
#include "app/pages/designbrain_page.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/infinite_canvas.h"
#include "canvas/presentation/view/positioned_drag_target.h"
#include "tests/app/page_fakes.h"
#include "tests/app/palette_drop.h"
#include "tests/app/shown_page.h"
#include "tests/robot_sim/sim_fixture.h"
#include "tests/support/screenshot.h"

using namespace lv;
using P = CanvasLayout::FixedNodePosition;

namespace {

// A point inside each zone's outline, in the unscaled drawing's frame.
const QPointF kInsideZone[] = {{60, 80},   {300, 30},  {0, 0},     {35, 260},  {565, 260},
                               {35, 380},  {560, 380}, {520, 90},  {520, 540}, {95, 555}};

// Page fixture with helpers that map drawing points onto the screen, perform one palette drop and
// pad the canvas with plain neurons.
struct DropPage : lvtest::ShownPage {
    QPointF atBrain(QPointF drawing) const {
        // The point is shifted so that drawing point (56, 55) lands on the brain's home corner
        // (brainHomeX, 55·s + zoneOffsetY). The rest is scaled by brainScale and then mapped
        // through the controller's view matrix. With s = 0.5, drawing point (156, 155) ends up 50
        // units right of and 50 below that corner before the matrix is applied.
        const auto& g = state.geometry;
        const double s = g.brainScale;
        return controller->matrix().transformPoint(QPointF(g.brainHomeX, 55 * s + g.zoneOffsetY) +
                                                   (drawing - QPointF(56, 55)) * s);
    }
    // Drags the icon with this payload onto the canvas, moves it to `at` and drops it there.
    bool drop(int payload, QPointF at) {
        // dropPaletteIcon reports whether the canvas took the drop. The result is returned only
        // after the settling below, so callers can assert on it.
        const bool taken = lvtest::dropPaletteIcon(canvas, payload, at);
        // Advancing the harness clock by 300 and pumping frames lets timed and per-frame work
        // started by the drop run before the caller reads the page.
        harness.clock.advance(300);
        harness.frames.pump();
        return taken;
    }
    // Plain user neurons up to `count` neurons in all, fixed ones included.
    void fillTo(int count) {
        // The loop stops once nodes.size() - 2 reaches count, so fillTo(218) leaves 220 nodes on
        // the canvas.
        while (static_cast<int>(controller->nodes.size()) - 2 < count) {
            // Each filler gets a fresh key and is an empty-content 20 by 20 node at (5, 5). It is
            // typed "Quiet" in neuronTypes, as a dropped neuron is.
            auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                             QPointF(5, 5), QSizeF(20, 20));
            controller->nodes.push_back(node);
            state.document.neuronTypes->insert_or_assign(node->id(), "Quiet");
        }
        // Listeners are told once after the whole batch, not once per added node.
        controller->notifyListeners();
    }
};

}  // namespace

// The two hover states only move the brain target: it comes first for -2 and last for 2. All ten
// targets, and one painter per zone, exist in both states.
TEST(DropZones, TheTargetsAreNineZonesAndTheBrainInStackingOrder) {
    DropPage d;
    auto& state = d.state;
    for (const int hover : {-2, 2}) {
        state.dropZones.dragHoverState = hover;
        const auto targets = state.getDragTargets();
        ASSERT_EQ(targets.size(), 10u);
        ASSERT_EQ(state.canvas.sensorZonePainters.size(), 10u) << "one painter per zone, the right eye's too";
        const auto brainAt = hover == -2 ? 0u : 9u;
        const auto brain = std::dynamic_pointer_cast<PositionedDragTarget>(targets[brainAt].child);
        ASSERT_TRUE(brain);
        EXPECT_EQ(brain->content(), *state.canvas.coreBrainPainter) << hover;
    }
    const double s = state.geometry.brainScale;
    // The scale is the smaller brain side over 600, so a 480-wide, 540-tall brain gives s = 0.8.
    EXPECT_DOUBLE_EQ(s, std::min(state.geometry.brainWidth, state.geometry.brainHeight) / 600.0);
    state.dropZones.dragHoverState = -2;
    const auto targets = state.getDragTargets();
    // The brain first, then zones 0, 1 and 3 to 9: zone 2 has none.
    const auto speaker = std::dynamic_pointer_cast<PositionedDragTarget>(targets[8].child);
    // With the brain at index 0, index 8 is zone 8. Its box starts 390·s right of brainHomeX
    // (245·s to the centre, then 145·s more) and 460·s below zoneOffsetY. It is 145·s wide and
    // 140·s tall.
    const double cx = state.geometry.brainHomeX + 245 * s;
    EXPECT_EQ(speaker->box(), QRectF(cx + 145 * s, 460 * s + state.geometry.zoneOffsetY, 145 * s, 140 * s));
    // Painters are indexed by zone number, which is why the speaker target's content is painter 8.
    EXPECT_EQ(speaker->content(), state.canvas.sensorZonePainters[8]);
    // Every target, the brain included, accepts payloads 0 and 1 and refuses each of the other
    // payloads tried.
    for (const auto& target : targets) {
        const auto t = std::dynamic_pointer_cast<PositionedDragTarget>(target.child);
        for (int payload : {2, 9, 10, 11}) EXPECT_FALSE(t->willAccept(payload)) << payload;
        EXPECT_TRUE(t->willAccept(0));
        EXPECT_TRUE(t->willAccept(1));
    }
}

// Each row runs on a fresh page, so counts, maps and edges start from the same state every time.
TEST(DropZones, ADropOnEachZoneMakesANeuronLinkedByItsKindOfEdge) {
    struct Row {
        int zone;
        int payload;
        // True when the edge runs from the zone's fixed node to the new neuron rather than the
        // other way.
        bool fromFixed;
        // Name of the value map expected to hold the edge's entry, looked up in `maps` below.
        const char* map;
        QVariant value;
        std::optional<QString> label;
        double strength;
    };
    const Row rows[] = {
        {0, 0, true, "mapDistanceNeuron", 0, "Short", 0},
        {1, 0, true, "mapSensoryNeuron", 2, "Green", 0},
        {3, 1, false, "mapContactsNeuron", 25.0, "25", 25},
        {4, 0, false, "mapContactsNeuron", 25.0, "25", 25},
        {5, 0, false, "mapContactsNeuron", 25.0, "25", 25},
        {6, 1, false, "mapContactsNeuron", 25.0, "25", 25},
        {7, 0, true, "mapConnectome", 25.0, "25", 0},
        {8, 0, false, "mapSpeakerNeuron", 440.0, "440", 0},
        {9, 1, false, "mapLedHex", "FD8164", std::nullopt, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "zone " << row.zone);
        DropPage d;
        auto& state = d.state;
        const auto before = d.controller->nodes.size();
        const auto delays = state.engine.mapDelayNeuronList.size();
        // The fixed node of zone z sits at nodes[z + 2], so it is read before the drop appends the
        // neuron.
        const auto fixedKey = d.controller->nodes[row.zone + 2]->key;
        // Zone 3 plants an unrelated "stale" contacts entry first, so the new edge's entry is
        // checked with another key already in the map.
        if (row.zone == 3) state.document.mapContactsNeuron.insert_or_assign("stale", 60.0);
        ASSERT_TRUE(d.drop(row.payload, d.atZone(row.zone, kInsideZone[row.zone])));

        ASSERT_EQ(d.controller->nodes.size(), before + 1);
        const NodePtr neuron = d.controller->nodes.back();
        // neuronSize leaves out the two extra nodes: with before + 1 nodes after the drop it
        // equals before - 1.
        EXPECT_EQ(DesignBrainPageStatics::instance().neuronSize, static_cast<int>(before) - 1);
        // Each new neuron appends one delay entry, and the rhythmic list keeps the same length as
        // the delay list.
        EXPECT_EQ(state.engine.mapDelayNeuronList.size(), delays + 1);
        EXPECT_EQ(state.engine.mapRhytmicNeuronList.size(), state.engine.mapDelayNeuronList.size());
        EXPECT_EQ(state.document.neuronTypes->at(neuron->id()), "Quiet");
        // Payload 0 gives an "Excitatory" style and isExcitatory 1; payload 1 gives "Inhibitory"
        // and 0.
        EXPECT_EQ(state.document.neuronStyles.at(neuron->id()), row.payload == 0 ? "Excitatory" : "Inhibitory");
        EXPECT_EQ(neuron->isExcitatory, row.payload == 0 ? 1 : 0);
        EXPECT_EQ(neuron->syntheticNeuron, state.canvas.syntheticNeurons->back());
        const auto& g = state.geometry;
        EXPECT_GE(neuron->offset.x(), g.brainHomeX);
        EXPECT_LE(neuron->offset.x(), g.brainHomeX + 490 * g.brainScale);

        ASSERT_EQ(d.controller->edges.size(), 1u);
        const EdgePtr edge = d.controller->edges.front();
        // Rows for zones 0, 1 and 7 wire the fixed node to the neuron; all other rows wire the
        // neuron to the fixed node.
        EXPECT_EQ(edge->from, row.fromFixed ? fixedKey : neuron->key);
        EXPECT_EQ(edge->to, row.fromFixed ? neuron->key : fixedKey);
        const QString key = edge->connectionKey();
        const auto& doc = state.document;
        // The sensory map comes from the shared page statics; the other four maps come from the
        // page document.
        const std::map<QString, const AnyMap*> maps{{"mapDistanceNeuron", &doc.mapDistanceNeuron},
                                                   {"mapSensoryNeuron", DesignBrainPageStatics::instance().mapSensoryNeuron.get()},
                                                   {"mapContactsNeuron", &doc.mapContactsNeuron},
                                                   {"mapConnectome", &doc.mapConnectome},
                                                   {"mapSpeakerNeuron", &doc.mapSpeakerNeuron}};
        // The LED zone stores a colour, a brightness of "0.50" and three mapLedNeuron entries
        // instead of one value map. It also marks the edge as an LED edge.
        if (row.zone == 9) {
            EXPECT_EQ(doc.mapLedHex.at(key), "FD8164");
            EXPECT_EQ(doc.mapLedBrightness.at(key), "0.50");
            EXPECT_EQ(doc.mapLedNeuron.size(), 3u);
            EXPECT_EQ(d.controller->mapLedNeuron->size(), 3u) << "the controller's LED copy follows";
            EXPECT_TRUE(edge->isLedEdge);
        } else {
            EXPECT_EQ(maps.at(row.map)->at(key), row.value);
        }
        // The microphone wiring that follows a microphone drop relabels its edge by the microphone's mode.
        if (row.zone != 7) {
            EXPECT_EQ(edge->label, row.label);
        }
        EXPECT_EQ(edge->connectionStrength, row.strength);
        if (row.zone == 1) {
            // A camera-zone drop also stores an area string for the edge in the shared statics.
            EXPECT_EQ(DesignBrainPageStatics::instance().mapAreaSize->at(key), "Left_@_1_@_160");
        }
        // After the drop the new neuron is not selected and the hover zone is back at -1.
        EXPECT_FALSE(d.controller->isSelected(neuron->key));
        EXPECT_EQ(state.dropZones.dragHoverZone, -1);
        if (row.zone == 3) lvtest::saveScreenshot(d.page, "drop-on-left-motor");
    }
}

TEST(DropZones, DropsOutsideAnOutlineOrPastTheNeuronLimitMakeNothing) {
    DropPage d;
    const auto before = d.controller->nodes.size();
    // Inside the speaker's box, outside its outline.
    ASSERT_FALSE(d.state.canvas.sensorZonePainters.empty());
    // (450, 575) lies inside zone 8's rectangle but outside its outline, so no node appears.
    d.drop(0, d.atZone(8, QPointF(450, 575)));
    EXPECT_EQ(d.controller->nodes.size(), before);

    // Padding to 218 neurons leaves room for exactly one more. That drop succeeds, and the two
    // later drops, one on the brain and one on a zone, are refused.
    d.fillTo(218);
    d.drop(0, d.atBrain(QPointF(300, 300)));
    EXPECT_EQ(static_cast<int>(d.controller->nodes.size()) - 2, 219) << "the 219th neuron is made";
    d.drop(0, d.atBrain(QPointF(320, 320)));
    d.drop(1, d.atZone(8, kInsideZone[8]));
    EXPECT_EQ(static_cast<int>(d.controller->nodes.size()) - 2, 219) << "no drop passes 219";
    EXPECT_EQ(DesignBrainPageStatics::instance().neuronSize, 219);
}

TEST(DropZones, ADropPastTheNeuronLimitSaysTheBrainHoldsTheMostTheRobotCanRun) {
    DropPage d;
    QStringList told;
    // Every userNotice text is collected, so a test can count notices per drop.
    QObject::connect(&d.state, &DesignBrainPageState::userNotice, [&](const QString& text) { told << text; });
    d.fillTo(218);
    d.drop(0, d.atBrain(QPointF(300, 300)));
    EXPECT_TRUE(told.isEmpty()) << "the 219th neuron is made without a word";

    struct Case {
        const char* name;
        int payload;
        QPointF at;
    };
    // One case per drop path, because the brain and the zones each run their own limit check.
    const Case cases[] = {{"on the brain", 0, d.atBrain(QPointF(320, 320))},
                          {"on a zone", 1, d.atZone(8, kInsideZone[8])}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        d.drop(c.payload, c.at);
        EXPECT_EQ(static_cast<int>(d.controller->nodes.size()) - 2, 219);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains("219")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains("the most the robot can run")) << told[0].toStdString();
        // The same text also reaches a SnackBar in the page's window.
        const auto* bar = d.page.window()->findChild<SnackBar*>();
        ASSERT_TRUE(bar) << "the user sees it";
        EXPECT_EQ(bar->text(), told[0]);
    }
    lvtest::saveScreenshot(d.page, "drop-past-the-neuron-limit");
}

TEST(DropZones, ABrainDropCentresTheNeuronOnTheIconAndMakesNoEdge) {
    DropPage d;
    const QPointF at = d.atBrain(QPointF(300, 300));
    ASSERT_TRUE(d.drop(1, at));
    const NodePtr neuron = d.controller->nodes.back();
    // 16 nodes means the fresh page's 15 plus the dropped neuron, and no edge is made for a brain
    // drop.
    EXPECT_EQ(d.controller->nodes.size(), 16u);
    EXPECT_TRUE(d.controller->edges.empty());
    // The neuron's rect centre, mapped through the view matrix, equals the drop point, so the node
    // is centred on the icon.
    EXPECT_EQ(d.controller->matrix().transformPoint(neuron->rect().center()), at);
    EXPECT_EQ(neuron->isExcitatory, 0);
    lvtest::saveScreenshot(d.page, "drop-on-brain");
}

TEST(DropZones, AFreeSpotForAZoneNeuronStaysInsideTheBrainBox) {
    DropPage d;
    auto& state = d.state;
    const auto& g = state.geometry;
    const double s = g.brainScale;
    const double top = 55 * s + g.zoneOffsetY;
    for (int zone = 0; zone < 10; ++zone) {
        for (int i = 0; i < 30; ++i) {
            // A result equal to the centerZoneOffset passed in is skipped. Every other result must
            // lie within brainHomeX to brainHomeX + 490·s across, and 20 inside the brain's top
            // and bottom.
            const QPointF p = state.getUniqueZone(state.canvas.centerZoneOffset, state.dropZones.sensorZones[zone], s);
            if (p == state.canvas.centerZoneOffset) continue;
            EXPECT_GE(p.x(), g.brainHomeX) << zone;
            EXPECT_LE(p.x(), g.brainHomeX + 490 * s) << zone;
            EXPECT_GE(p.y(), top + 20) << zone;
            EXPECT_LE(p.y(), top + 480 * s - 20) << zone;
            EXPECT_TRUE(state.isEmptyArea(p));
        }
    }
    // isEmptyArea: 15 on one axis is enough.
    const QPointF eye = d.controller->nodes[P::leftEye]->offset;
    // A point 14 away on both axes from the left eye's offset counts as occupied. A point 15 away
    // on only one axis already counts as free.
    EXPECT_FALSE(state.isEmptyArea(eye + QPointF(14, 14)));
    EXPECT_TRUE(state.isEmptyArea(eye + QPointF(15, 0)));
    EXPECT_TRUE(state.isEmptyArea(eye + QPointF(0, -15)));
}

TEST(LivePinDrops, APinDropLandsWhileCameraFramesArriveEvery33Ms) {
    DropPage p;
    // Three user neurons at x 320, 380 and 440 and y 300, followed by one reupload, give the
    // engine neurons that can be pinned.
    for (int k = 0; k < 3; ++k) p.state._makeUserNeuron(QPointF(320 + 60 * k, 300), 0);
    p.state._reuploadAfterNewNeuron();
    // Playing, as the live pins need; the run behind it does not matter here.
    auto controller = *p.state.services._simulationController;
    // The simulation controller, the canvas controller and the page state are each set to playing,
    // and setState applies it.
    controller->setPlaying(true);
    controller->beginEngineRun(5);
    p.controller->isPlaying = true;
    p.state.setState();
    const int neuron = 14;
    LivePinOverlay* overlay = p.page.canvasView()->livePinOverlay();
    ASSERT_TRUE(overlay);
    QPointer<LivePinDropTarget> target;
    // QPointer resets itself if the target widget is deleted, which the later null checks rely on.
    for (const auto& t : overlay->targets())
        if (t && t->neuronIndex() == neuron) target = t;
    ASSERT_TRUE(target) << "a drop target over every unpinned user neuron";

    // The camera streams: every frame tells the page, as a colour result does.
    QTimer camera;
    int frames = 0;
    // Each 33 ms tick calls the page's camera repaint hook, when one is set, and counts the frame.
    QObject::connect(&camera, &QTimer::timeout, [&] {
        if (const auto hook = DesignBrainPageStatics::instance().cameraRepaintHook) hook();
        ++frames;
    });
    camera.start(33);
    QMimeData mime;
    // The drag carries the pin kind as decimal text under kNeuronDragMime.
    mime.setData(kNeuronDragMime, QByteArray::number(PlayFields::kPin1));
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    ASSERT_TRUE(target) << "the hover's rebuild keeps the target under the drag";
    // The build count is taken after the enter event, so only rebuilds during the camera frames
    // count.
    const int builds = p.page.buildCount();
    // Four rounds of 40 ms of event processing, each followed by a move event, stopping early if
    // the target has been deleted.
    for (int step = 0; step < 4 && target; ++step) {
        lvtest::runFor(40);
        if (!target) break;
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    lvtest::runFor(40);
    camera.stop();
    // At least three camera frames fired while the drag was held, and none of them rebuilt the
    // page.
    EXPECT_GE(frames, 3);
    EXPECT_EQ(p.page.buildCount(), builds) << "a camera frame updates only what shows it, not the page";
    ASSERT_TRUE(target) << "the target under the drag outlives the camera's frames";
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    // Advancing the clock and pumping frames lets the drop's follow-up work run before the pin map
    // is read.
    p.harness.clock.advance(100);
    p.harness.frames.pump();
    // livePinNeurons maps the neuron index to the pin it was given.
    const auto pinned = p.state.play.livePinNeurons.find(neuron);
    ASSERT_NE(pinned, p.state.play.livePinNeurons.end());
    EXPECT_EQ(pinned->second, PlayFields::kPin1);
}
