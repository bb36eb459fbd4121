// Pressing, linking and releasing on the design canvas, with mouse events sent
// to the real canvas widget of a page shown offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineF>
#include <QMouseEvent>

#include "app/controllers/canvas_layout.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "canvas/presentation/view/node_renderer.h"
#include "app/pages/designbrain_page.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/infinite_canvas.h"
#include "tests/app/page_fakes.h"
#include "tests/app/shown_page.h"
#include "tests/support/screenshot.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"
#include "core/foundation/assets.h"
#include "canvas/domain/model/synthetic_neuron.h"
#include <QCoreApplication>
#include <QFile>
#include <QImage>

using namespace lv;
using P = CanvasLayout::FixedNodePosition;

namespace {

struct PressPage : lvtest::ShownPage {
    QPointF onScreen(QPointF scene) const { return controller->matrix().transformPoint(scene); }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void move(QPointF at) { send(QEvent::MouseMove, at, Qt::LeftButton); }
    void release(QPointF at) {
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
        harness.clock.advance(200);
        harness.frames.pump();
    }
    void click(QPointF at) {
        press(at);
        release(at);
    }
    // Loads a brain file as the library does, letting the page's clock run until it is in.
    bool loadBrain(const QString& name, const QString& path) {
        auto loaded = state.selectSavedBrain(name, path);
        for (int k = 0; k < 400 && !loaded.isFinished(); ++k) {
            harness.clock.advance(10);
            harness.frames.pump();
            QCoreApplication::processEvents();
        }
        for (int k = 0; k < 10; ++k) {
            harness.clock.advance(100);
            harness.frames.pump();
        }
        return loaded.isFinished() && loaded.value();
    }
    // A user neuron made as the palette makes one: dropped on the brain.
    NodePtr neuronAt(QPointF scene) {
        const NodePtr node = state._makeUserNeuron(scene, 0);
        state._reuploadAfterNewNeuron();
        return node;
    }
};

}  // namespace

TEST(CanvasInteraction, AnEmptyPressPansUnlessTheScaleIsExactlyOne) {
    PressPage p;
    const QPointF empty = p.onScreen(QPointF(p.state.geometry.brainHomeX + 240, 300));
    ASSERT_EQ(p.controller->getScale(), 1.0);
    p.state.cards.isNeuronMenu = true;
    p.press(empty);
    EXPECT_FALSE(p.controller->canvasMoveEnabled);
    EXPECT_FALSE(p.controller->spacePressed());
    EXPECT_FALSE(p.state.cards.isNeuronMenu) << "the cards close";
    EXPECT_TRUE(p.state.canvas.isCreatePoint);
    p.release(empty);
    EXPECT_FALSE(p.state.canvas.isCreatePoint);

    p.controller->transform().setValue(p.controller->matrix().scaled(1.2, 1.2));
    p.press(empty);
    EXPECT_TRUE(p.controller->canvasMoveEnabled);
    EXPECT_TRUE(p.controller->spacePressed());
    p.release(empty);
}

TEST(CanvasInteraction, APressOnASensorZoneSelectsItsNodeAndOnAMotorZoneNamesIt) {
    PressPage p;
    p.click(p.atZone(7, QPointF(560, 50)));
    ASSERT_TRUE(p.controller->hasSelection());
    EXPECT_EQ(p.controller->selection().front(), p.state.fixedNodes.nodeMicrophoneSensor);
    EXPECT_TRUE(p.state.canvas.isDrawTail);

    p.click(p.atZone(3, QPointF(35, 260)));
    EXPECT_FALSE(p.controller->hasSelection());
    EXPECT_TRUE(p.state.canvas.isTooltipOverlay);
    EXPECT_EQ(p.state.canvas.tooltipOverlayMessage, "Left Motor (Forward)");
    p.harness.clock.advance(1000);
    EXPECT_FALSE(p.state.canvas.isTooltipOverlay) << "the name shows for 1000 ms";
}

TEST(CanvasInteraction, PressingANeuronLoadsItsCardAndHangsTheTailBelowIt) {
    PressPage p;
    const NodePtr neuron = p.neuronAt(QPointF(p.state.geometry.brainHomeX + 230, 280));
    p.state.document.neuronTypes->insert_or_assign(neuron->id(), "Delay");
    const int index = p.controller->nodes.indexOf(neuron->key) - 2;
    p.state.engine.mapDelayNeuronList.resize(static_cast<std::size_t>(index));  // shorter than the index
    p.click(p.onScreen(neuron->rect().center()));
    EXPECT_TRUE(p.state.cards.isNeuronMenu);
    EXPECT_EQ(p.state.cards.neuronMenuType, "Delay");
    EXPECT_TRUE(p.state.cards.isShowDelayTime);
    ASSERT_GT(p.state.engine.mapDelayNeuronList.size(), static_cast<std::size_t>(index));
    EXPECT_EQ(p.state.engine.mapDelayNeuronList[index], 100) << "an unset delay becomes 100";
    EXPECT_EQ(p.state.textFields.tecTimeValue.text(), "100");
    EXPECT_TRUE(p.state.canvas.isDrawTail);
    EXPECT_EQ(p.state.tailNode()->offset, neuron->offset + QPointF(0, 40));
    EXPECT_EQ(p.state.tailNode()->size, QSizeF(24, 24));
    EXPECT_EQ(p.state.canvas.prevSelectedNeuron, neuron);
    EXPECT_FALSE(p.state.canvas.prevSelectedNode) << "the release ends the press";
}

TEST(CanvasInteraction, ALinkReleasedOverAZoneAddsOneAxonToItsFixedNode) {
    PressPage p;
    const NodePtr neuron = p.neuronAt(QPointF(p.state.geometry.brainHomeX + 230, 280));
    p.click(p.onScreen(neuron->rect().center()));
    ASSERT_EQ(p.state.tailNode()->size, QSizeF(24, 24));

    // Drag the tail handle onto the speaker's zone, then off it, then back, and let go.
    const QPointF tail = p.onScreen(p.state.tailNode()->rect().center());
    p.press(tail);
    EXPECT_TRUE(p.controller->controlPressed()) << "link mode";
    EXPECT_EQ(p.controller->selection().front(), neuron);
    const QPointF speaker = p.atZone(8, QPointF(520, 540));
    p.move(p.onScreen(QPointF(p.state.geometry.brainHomeX + 240, 330)));
    EXPECT_EQ(p.state.canvas.isTemporaryEdge, -1);
    p.move(speaker);
    EXPECT_EQ(p.state.canvas.isTemporaryEdge, 8);
    EXPECT_EQ(p.state.dropZones.brainDrawingAssets.at("activeComponent"), "assets/bg/BrainDrawings/SpeakerBlack.svg");
    lvtest::saveScreenshot(p.page, "link-over-speaker-zone");
    p.release(speaker);

    ASSERT_EQ(p.controller->edges.size(), 1u);
    const EdgePtr edge = p.controller->edges.front();
    EXPECT_EQ(edge->from, neuron->key);
    EXPECT_EQ(edge->to, p.state.fixedNodes.nodeSpeaker->key);
    EXPECT_EQ(edge->label, "440");
    EXPECT_EQ(p.state.canvas.isTemporaryEdge, -1);
    EXPECT_FALSE(p.controller->controlPressed());
    EXPECT_EQ(p.state.dropZones.brainDrawingAssets.at("activeComponent"), "assets/bg/BrainDrawings/No_image.svg");

    // A link moved off the zone before the release adds nothing.
    p.click(p.onScreen(neuron->rect().center()));
    p.press(p.onScreen(p.state.tailNode()->rect().center()));
    p.move(p.atZone(4, QPointF(565, 260)));
    const QPointF empty = p.onScreen(QPointF(p.state.geometry.brainHomeX + 240, 330));
    p.move(empty);
    p.release(empty);
    EXPECT_EQ(p.controller->edges.size(), 1u);
}

// A neuron deleted under a held press, or whose tail handle a later press
// finds at its old place, leaves a selection that names no node: nothing may
// act on it, and a hidden handle starts no link.
TEST(CanvasInteraction, NoPressActsOnADeletedNeuronOrAHiddenTailHandle) {
    enum class Gesture { deleteUnderHeldPress, pressOldTailAfterDelete, pressHiddenTailAfterEmptyClick };
    const struct {
        const char* name;
        Gesture gesture;
    } cases[] = {
        {"Delete released while the press on the neuron is held", Gesture::deleteUnderHeldPress},
        {"a press where the deleted neuron's tail handle stood", Gesture::pressOldTailAfterDelete},
        {"a press on the tail handle hidden by a click on empty canvas", Gesture::pressHiddenTailAfterEmptyClick},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        PressPage p;
        const NodePtr kept = p.neuronAt(QPointF(p.state.geometry.brainHomeX + 200, 240));
        const NodePtr neuron = p.neuronAt(QPointF(p.state.geometry.brainHomeX + 260, 300));
        const std::size_t nodesBefore = p.controller->nodes.size();
        QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(p.canvas, &focusIn);
        const auto releaseDelete = [&] {
            QKeyEvent event(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(p.canvas, &event);
        };
        const QPointF onNeuron = p.onScreen(neuron->rect().center());
        // Within reach of the handle's centre whether it is shown (24 x 24) or shrunk to nothing.
        const QPointF tailSpot = p.onScreen(neuron->offset + QPointF(0, 40) + QPointF(6, 6));

        switch (tc.gesture) {
            case Gesture::deleteUnderHeldPress:
                p.press(onNeuron);
                ASSERT_EQ(p.controller->firstSelectedNode(), neuron);
                releaseDelete();
                p.move(onNeuron + QPointF(8, 8));
                p.release(onNeuron + QPointF(8, 8));
                break;
            case Gesture::pressOldTailAfterDelete:
                p.click(onNeuron);
                ASSERT_EQ(p.state.tailNode()->size, QSizeF(24, 24));
                releaseDelete();
                break;
            case Gesture::pressHiddenTailAfterEmptyClick:
                p.click(onNeuron);
                p.click(p.onScreen(QPointF(p.state.geometry.brainHomeX + 240, 420)));
                break;
        }
        const bool deleted = tc.gesture != Gesture::pressHiddenTailAfterEmptyClick;
        EXPECT_EQ(p.controller->nodes.size(), deleted ? nodesBefore - 1 : nodesBefore);
        EXPECT_FALSE(p.controller->hasSelection());
        EXPECT_EQ(p.state.tailNode()->size, QSizeF(0, 0)) << "the handle is hidden";
        if (deleted) {
            EXPECT_FALSE(p.state.canvas.prevSelectedNeuron) << "no press leads back to the deleted neuron";
        }

        p.press(tailSpot);
        EXPECT_FALSE(p.controller->controlPressed()) << "no link starts from a hidden handle";
        EXPECT_FALSE(p.controller->linkStart.has_value());
        p.move(p.onScreen(kept->rect().center()));
        p.release(p.onScreen(kept->rect().center()));
        EXPECT_TRUE(p.controller->edges.empty());

        // The page still edits: the remaining neuron is pressed and shows its handle.
        p.click(p.onScreen(kept->rect().center()));
        EXPECT_EQ(p.controller->firstSelectedNode(), kept);
        EXPECT_EQ(p.state.tailNode()->size, QSizeF(24, 24));
    }
}

namespace {

// Where every part of the robot's drawing (the brain, the wheels, the camera,
// the remote, the microphone, the speaker and the lights: the drop zones) is
// shown in the canvas widget, and where the brain's outline alone is.
struct RobotOnScreen {
    QRectF robot, brain;
};
RobotOnScreen robotOnScreen(const DesignBrainPageState& state, const InfiniteCanvasController& controller) {
    const auto& g = state.geometry;
    const double s = g.brainScale;
    const QRectF brain(g.brainHomeX, 55.0 * s + g.zoneOffsetY, 490.0 * s, 480.0 * s);
    QRectF robot = brain;
    for (const SensorZone& zone : state.dropZones.sensorZones)
        if (!zone.size.isEmpty())
            robot |= QRectF(g.brainHomeX + (245.0 + zone.posXDiff) * s, zone.top * s + g.zoneOffsetY,
                            zone.size.width() * s, zone.size.height() * s);
    const auto shown = [&](const QRectF& r) {
        return QRectF(controller.matrix().transformPoint(r.topLeft()), controller.matrix().transformPoint(r.bottomRight()));
    };
    return {shown(robot), shown(brain)};
}

}  // namespace

// After the window changes shape the home view shows the whole robot inside
// the window: in portrait above the palette and the floating buttons along the
// bottom edge, in landscape with the brain right of the palette.
TEST(CanvasInteraction, AfterAWindowResizeTheWholeRobotIsShownClearOfThePalette) {
    PressPage p;
    for (const QSize size : {QSize(1200, 800), QSize(870, 890), QSize(1000, 700), QSize(870, 850), QSize(600, 900),
                             QSize(1200, 800)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        p.page.resize(size);
        p.harness.frames.pump();
        p.harness.clock.advance(1100);
        p.harness.frames.pump();
        const RobotOnScreen shown = robotOnScreen(p.state, *p.controller);
        // Half a pixel for rounding: the frame may fill the window's height exactly.
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown.robot))
            << "robot " << shown.robot.left() << "," << shown.robot.top() << " to " << shown.robot.right() << ","
            << shown.robot.bottom();
        ASSERT_NE(p.page.palette(), nullptr);
        const QRect palette(p.page.palette()->mapTo(&p.page, QPoint(0, 0)), p.page.palette()->size());
        if (size.width() <= size.height())
            EXPECT_LE(shown.robot.bottom(), palette.top()) << "the palette's top is at " << palette.top();
        else
            EXPECT_GE(shown.brain.left(), palette.right()) << "the palette's right edge is at " << palette.right();
    }
}

// The same on the application's own frames and clocks: the home move after a
// resize waits for the next frame, and a page covered by its layers must still have one.
TEST(CanvasInteraction, OnTheApplicationsOwnFramesAResizeBringsTheRobotHome) {
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness{{.realEngine = true, .realClocks = true}};
    DesignBrainServices services = harness.services();
    services.frames = nullptr;  // the page's own, over its widgets' paints
    DesignBrainPage page(services);
    page.resize(1200, 800);
    page.show();
    const auto controller = page.state().canvas.canvasController;
    ASSERT_TRUE(controller);
    const auto comesHome = [&](QSize size) {
        return lvtest::waitFor([&] {
            return QRectF(QPointF(0, 0), QSizeF(size)).contains(robotOnScreen(page.state(), *controller).robot);
        });
    };
    EXPECT_TRUE(comesHome(QSize(1200, 800))) << "the first frame brings the view home";
    page.resize(870, 890);
    EXPECT_TRUE(comesHome(QSize(870, 890)));
    const RobotOnScreen shown = robotOnScreen(page.state(), *controller);
    EXPECT_TRUE(QRectF(0, 0, 870, 890).contains(shown.robot))
        << "robot " << shown.robot.left() << "," << shown.robot.top() << " to " << shown.robot.right() << ","
        << shown.robot.bottom();
}

// The layout moves the neurons with the window; the axons and their synapse
// ends must follow at once, not at the next click.
TEST(CanvasInteraction, AfterAWindowResizeEveryAxonEndsAtItsTargetsDendrite) {
    PressPage p;
    const NodePtr a = p.neuronAt(QPointF(p.state.geometry.brainHomeX + 200, 240));
    const NodePtr b = p.neuronAt(QPointF(p.state.geometry.brainHomeX + 280, 330));
    p.controller->addLink(a->key, b->key);
    const auto synapsesAtTarget = [&] {
        p.page.grab();
        if (p.controller->synapseShapes.empty()) return false;
        for (const SynapseShape& shape : p.controller->synapseShapes) {
            const QPointF at = shape.triPath ? shape.triPath->boundingRect().center() : *shape.circleCenter;
            if (QLineF(at, b->center()).length() > 60) return false;
        }
        return true;
    };
    ASSERT_TRUE(synapsesAtTarget());
    for (const QSize size : {QSize(1000, 700), QSize(870, 850), QSize(1200, 800)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const QPointF before = b->center();
        p.page.resize(size);
        p.harness.frames.pump();
        p.harness.clock.advance(1100);
        p.harness.frames.pump();
        ASSERT_GT(QLineF(before, b->center()).length(), 60) << "the layout moved the target";
        EXPECT_TRUE(synapsesAtTarget());
    }
}

// A brain file whose drawn nucleus was written in the canvas's coordinates
// instead of its neuron's own: loaded, the neuron keeps a nucleus of its own
// and no stray disc is painted where those coordinates point.
TEST(CanvasInteraction, ANucleusSavedInCanvasCoordinatesDrawsNoStrayDisc) {
    PressPage p;
    p.page.resize(1200, 800);
    p.harness.frames.pump();
    QFile example(lv::assetPath("assets/example brains/Remote Driver.brain"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(example.readAll().toStdString());
    QPointF user;
    for (const auto& node : document["nodes"])
        if (node["index"] == 13) user = QPointF(node["position"][0].get<double>(), node["position"][1].get<double>());
    auto& drawn = document["rawSyntheticNeuron"][13];
    // The neuron's own (10, 10), counted from the canvas's corner.
    const QPointF saved = user + QPointF(10, 10);
    drawn["xNucleus"] = saved.x();
    drawn["yNucleus"] = saved.y();
    drawn["widthNucleus"] = drawn["heightNucleus"] = 30.0;
    const QString path = p.harness.folder.filePath("Far Nucleus.brain");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(document.dump()));
    file.close();

    lvtest::LogCapture log;
    ASSERT_TRUE(p.loadBrain("Far Nucleus", path));
    const NodePtr node = p.controller->nodes.at(P::firstUserNeuron);
    ASSERT_TRUE(node->syntheticNeuron && node->syntheticNeuron->hasGeometry());
    const Neuron& nucleus = node->syntheticNeuron->newNeuron();
    EXPECT_LT(QLineF(QPointF(nucleus.xNucleus, nucleus.yNucleus), QPointF(10, 10)).length(), 20);
    bool warned = false;
    for (const auto& entry : log.entries()) warned = warned || entry.text.contains("nucleus");
    EXPECT_TRUE(warned) << "the file's odd drawing is logged";

    // Where the saved coordinates point, a little right of the robot, the canvas shows its background.
    const QImage image = p.canvas->grab().toImage();
    const QPoint stray = p.onScreen(node->offset + saved).toPoint();
    ASSERT_TRUE(image.rect().contains(stray));
    const QColor background = image.pixelColor(image.width() - 5, stray.y());
    for (const QPoint at : {stray, stray + QPoint(5, 0), stray + QPoint(0, 5), stray - QPoint(5, 5)})
        EXPECT_EQ(image.pixelColor(at), background) << at.x() << "," << at.y();
}

// A playing brain repaints its flashes many times a second; the neurons under
// them are shown from their picture until one of them changes. The link tail,
// shown while a neuron is picked, follows its flash and is drawn afresh.
TEST(CanvasInteraction, TheNeuronsAreShownFromTheirPictureUntilOneChanges) {
    PressPage p;
    p.page.resize(1200, 800);
    p.harness.frames.pump();
    ASSERT_TRUE(p.loadBrain("Obstacle Avoider", lv::assetPath("assets/example brains/Obstacle Avoider.brain")));
    const auto& raster = p.canvas->nodeRaster();
    const QImage steady = p.canvas->grab().toImage();
    const int misses = raster.misses();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.canvas->grab().toImage(), steady);
    EXPECT_EQ(raster.misses(), misses) << "the unchanged neurons were drawn again";

    p.controller->nodes.at(P::firstUserNeuron)->offset += QPointF(0, 30);
    EXPECT_NE(p.canvas->grab().toImage(), steady);
    EXPECT_EQ(raster.misses(), misses + 1);

    p.state.canvas.isDrawTail = true;
    const int beforeTail = raster.misses();
    p.canvas->grab();
    p.canvas->grab();
    EXPECT_EQ(raster.misses(), beforeTail + 2);
}
