// The canvas view driven by synthesized Qt events, checked through its controller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainterPathStroker>
#include <QPointingDevice>
#include <QWheelEvent>
#include <cmath>

#include "canvas_view_fixture.h"

using namespace lv;
using canvastest::ViewFixture;

namespace {

// Reads the scale from the controller, which holds the value that the wheel and pinch handling
// change.
double scaleOf(const ViewFixture& f) { return f.controller->getScale(); }

// Where a scene point shows on screen now.
QPointF onScreen(const ViewFixture& f, QPointF scene) { return f.controller->matrix().transformPoint(scene); }

// Each coordinate is compared separately, so a failure names the axis that is off.
void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

}  // namespace

// ---- Wheel and pinch ---------------------------------------------------------------

TEST(CanvasViewWheel, OneNotchIsOneZoomStepAboutThePointerWithinTheLimits) {
    struct Case {
        const char* name;
        double startScale;
        std::vector<QPoint> angleDeltas;
        QPointF pointer;
        double expectedScale;
    };
    // One notch is an angle delta of 120 and multiplies the scale by 1.12 in or 0.88 out. The
    // limits are 0.85 and 2.7: 2.5 x 1.12 = 2.8 is clamped to 2.7, and 0.9 x 0.88 = 0.792 is
    // clamped to 0.85. Partial deltas add up until they reach 120, and a change of direction drops
    // what was pending, so +60, -60, -60 ends in one step out.
    const Case cases[] = {
        {"one notch away zooms in", 1.0, {{0, 120}}, {400, 300}, 1.12},
        {"one notch towards zooms out", 1.0, {{0, -120}}, {400, 300}, 0.88},
        {"outside the scene box the step is the same", 1.0, {{0, 120}}, {790, 590}, 1.12},
        {"a sideways scroll zooms in", 1.0, {{-120, 0}}, {400, 300}, 1.12},
        {"two half notches make one step", 1.0, {{0, 60}, {0, 60}}, {400, 300}, 1.12},
        {"half a notch does nothing yet", 1.0, {{0, 60}}, {400, 300}, 1.0},
        {"a reversal drops the half notch", 1.0, {{0, 60}, {0, -60}, {0, -60}}, {400, 300}, 0.88},
        {"at the upper limit zooming in changes nothing", 2.7, {{0, 120}}, {400, 300}, 2.7},
        {"at the lower limit zooming out changes nothing", 0.85, {{0, -120}}, {400, 300}, 0.85},
        {"an overshoot lands on the upper limit", 2.5, {{0, 120}}, {400, 300}, 2.7},
        {"an overshoot lands on the lower limit", 0.9, {{0, -120}}, {400, 300}, 0.85},
        {"three notches are three steps", 1.0, {{0, 360}}, {400, 300}, 1.12 * 1.12 * 1.12},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ViewFixture f;
        f.controller->minScale = 0.85;
        f.controller->maxScale = 2.7;
        // A translated start shows that the zoom keeps the scene point under the pointer fixed,
        // not the origin.
        f.controller->transform().setValue(Matrix4::translation(30, -20).scaled(tc.startScale, tc.startScale));
        // Recorded before zooming; after any number of steps this scene point must still map back
        // to the pointer.
        const QPointF sceneUnderPointer = f.controller->toLocal(tc.pointer);
        int transformChanges = 0;
        // Transform changes are counted directly, because the controller's own listeners are
        // expected to stay silent.
        f.controller->transform().addListener([&] { ++transformChanges; });
        f.notifications = 0;

        for (const QPoint& delta : tc.angleDeltas) f.wheel(tc.pointer, delta);

        EXPECT_NEAR(scaleOf(f), tc.expectedScale, 1e-12);
        expectNear(onScreen(f, sceneUnderPointer), tc.pointer, 1e-9);
        EXPECT_EQ(f.notifications, 0) << "zooming moves the view without telling the controller's listeners";
        // A clamped or still-pending wheel must leave the transform untouched, and a real step
        // must change it.
        EXPECT_EQ(transformChanges > 0, tc.expectedScale != tc.startScale);
    }
}

TEST(CanvasViewWheel, TrackpadScrollPansInsteadOfZooming) {
    ViewFixture f;
    // At scale 2 any zoom would be obvious, so an unchanged scale shows the angle delta was
    // ignored.
    f.controller->transform().setValue(Matrix4::scaling(2, 2));
    const QPointF scene = f.controller->toLocal(QPointF(200, 200));
    // With a pixel delta the touchpad device is used, and the scene point moves by exactly (15,
    // -40) screen pixels, from (200, 200) to (215, 160), even at scale 2.
    f.wheel(QPointF(200, 200), QPoint(0, 120), QPoint(15, -40), Qt::ScrollUpdate);
    EXPECT_DOUBLE_EQ(scaleOf(f), 2.0);
    expectNear(onScreen(f, scene), QPointF(215, 160));

    // With canvas moving off, the same scroll is expected to leave the view where the first scroll
    // put it.
    f.controller->setCanvasMove(false);
    f.wheel(QPointF(200, 200), QPoint(0, 120), QPoint(15, -40), Qt::ScrollUpdate);
    expectNear(onScreen(f, scene), QPointF(215, 160));
}

TEST(CanvasViewWheel, PinchZoomsAboutItsFocalPointWithinTheLimits) {
    struct Case {
        double startScale;
        double value;
        double expectedScale;
    };
    // Each case gives the start scale, the gesture value and the result. From 1.0, a value of 0.5
    // gives 1.5 and -0.25 gives 0.75. From 3.8 the scale stops at 4.0, and from 0.15 it cannot go
    // lower, so these act as the pinch limits here.
    const Case cases[] = {{1.0, 0.5, 1.5}, {1.0, -0.25, 0.75}, {3.8, 0.5, 4.0}, {4.0, 0.2, 4.0}, {0.15, -0.5, 0.15}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.startScale << " by " << tc.value);
        ViewFixture f;
        f.controller->transform().setValue(Matrix4::scaling(tc.startScale, tc.startScale));
        const QPointF focal(300, 250);
        const QPointF scene = f.controller->toLocal(focal);
        // Begin records the focal point as gestureStart and End clears it; the zoom in between
        // keeps the scene point under the focal point fixed.
        f.gesture(Qt::BeginNativeGesture, focal, 0);
        EXPECT_EQ(f.controller->gestureStart, std::optional<QPointF>(focal));
        f.gesture(Qt::ZoomNativeGesture, focal, tc.value);
        f.gesture(Qt::EndNativeGesture, focal, 0);
        EXPECT_NEAR(scaleOf(f), tc.expectedScale, 1e-12);
        expectNear(onScreen(f, scene), focal, 1e-9);
        EXPECT_FALSE(f.controller->gestureStart.has_value());
        EXPECT_EQ(f.controller->pointerPosition, focal);
    }
}

// ---- Panning ------------------------------------------------------------------------------

TEST(CanvasViewPan, SecondaryOrMiddleDragPansOneToOneAndTouchesNothingElse) {
    // Both buttons must behave the same, so every check runs once per button.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button == Qt::RightButton ? "right" : "middle");
        ViewFixture f;
        const NodePtr node = f.addNode(QPointF(90, 90));  // under the press
        const NodePtr other = f.addNode(QPointF(400, 400));
        // A pending link start on another node lets the test show that the release ends no link.
        f.controller->linkStart = other->key;
        f.controller->transform().setValue(Matrix4::translation(-40, 10).scaled(1.5, 1.5));
        // At scale 1.5 with an offset, a one-to-one pan leaves the grabbed scene point exactly
        // under the last pointer position, (170, 60).
        const QPointF grabbed = f.controller->toLocal(QPointF(100, 100));
        f.notifications = 0;

        f.press(QPointF(100, 100), button);
        // The view keeps the pan anchor at the press point until the release, not the controller.
        EXPECT_EQ(f.view.panStart(), std::optional<QPointF>(QPointF(100, 100)));
        f.move(QPointF(130, 85), button);
        f.move(QPointF(170, 60), button);
        expectNear(onScreen(f, grabbed), QPointF(170, 60));
        f.release(QPointF(170, 60), button);

        EXPECT_FALSE(f.view.panStart().has_value());
        EXPECT_TRUE(f.controller->selectedKeys.empty()) << "a pan makes no hit test";
        EXPECT_FALSE(f.controller->mouseDown());
        EXPECT_EQ(f.controller->linkStart, std::optional<NodeKey>(other->key)) << "the release ends no link";
        EXPECT_TRUE(f.controller->edges.empty());
        EXPECT_DOUBLE_EQ(scaleOf(f), 1.5);
        EXPECT_FALSE(f.tapped) << "a secondary press is no tap";
        (void)node;
    }
}

TEST(CanvasViewPan, PrimaryDragPansOnceOrMovesTheSelection) {
    struct Case {
        const char* name;
        bool pressOnNode;
        bool canvasMove;
        bool spacePressed;
        bool controlPressed;
        bool expectPan;
        bool expectNodeMoved;
    };
    // The node sits under screen (400, 400) at scale 2, so a drag of (30, -50) screen pixels moves
    // it by (15, -25) in the scene. Control blocks both pan and move. Space turns a press on a
    // node into a pan when canvas moving is on. A pan applied twice would leave the grabbed point
    // off the end position.
    const Case cases[] = {
        {"empty canvas pans", false, true, false, false, true, false},
        {"empty canvas with space pans once, not twice", false, true, true, false, true, false},
        {"canvas move off: nothing", false, false, true, false, false, false},
        {"control held: nothing", false, true, false, true, false, false},
        {"on a node: the node follows", true, false, false, false, false, true},
        {"on a node with space: the view pans", true, true, true, false, true, false},
        {"on a node with control: neither", true, false, false, true, false, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ViewFixture f;
        const NodePtr node = f.addNode(QPointF(190, 190));  // centre (200, 200) in the scene
        f.controller->transform().setValue(Matrix4::scaling(2, 2));
        f.controller->setCanvasMove(tc.canvasMove);
        f.controller->setSpacePressed(tc.spacePressed);
        f.controller->setControlPressed(tc.controlPressed);
        // (100, 600) lies on the bottom edge of the 800 x 600 view, at scene (50, 300), away from
        // the node.
        const QPointF start = tc.pressOnNode ? QPointF(400, 400) : QPointF(100, 600);
        const QPointF end = start + QPointF(30, -50);
        const QPointF grabbed = f.controller->toLocal(start);

        f.press(start);
        // Two moves make the result depend on the sum of the steps, not only on the last one.
        f.move(start + QPointF(10, -10));
        f.move(end);
        EXPECT_EQ(f.controller->pointerPosition, end);
        f.release(end);

        // After a pan the pressed scene point ends under the end position; otherwise it stays
        // under the start.
        expectNear(onScreen(f, grabbed), tc.expectPan ? end : start);
        const QPointF nodeMovedBy = node->offset - QPointF(190, 190);
        expectNear(nodeMovedBy, tc.expectNodeMoved ? QPointF(15, -25) : QPointF(0, 0));
        EXPECT_FALSE(f.controller->gestureStart.has_value());
    }
}

// ---- Links ----------------------------------------------------------------------------------

TEST(CanvasViewLink, ControlArmedPressDrawsALinkThatTheReleaseEnds) {
    enum class End { otherNode, sourceItself, emptyCanvas };
    struct Case {
        const char* name;
        End end;
        bool edgeMade;
    };
    const Case cases[] = {
        {"onto another neuron", End::otherNode, true},
        {"back onto itself", End::sourceItself, false},
        {"onto empty canvas", End::emptyCanvas, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ViewFixture f;
        const NodePtr a = f.addNeuron(QPointF(90, 90), 1);    // centre (100, 100)
        const NodePtr b = f.addNeuron(QPointF(390, 90), 2);   // centre (400, 100)
        // With control held, a primary press on a neuron arms a link from it instead of selecting
        // it.
        f.controller->setControlPressed(true);

        f.press(QPointF(100, 100));
        ASSERT_EQ(f.controller->linkStart, std::optional<NodeKey>(a->key));
        EXPECT_FALSE(f.controller->linkEnd().has_value());

        // (405, 104) lies inside b, (102, 98) lies back inside a, and (250, 400) is over no node.
        const QPointF target = tc.end == End::otherNode      ? QPointF(405, 104)
                               : tc.end == End::sourceItself ? QPointF(102, 98)
                                                             : QPointF(250, 400);
        f.move(QPointF(250, 100));
        f.move(target);
        // The link end follows the pointer in screen coordinates, and only a node under it counts
        // as hovered.
        EXPECT_EQ(f.controller->linkEnd(), std::optional<QPointF>(target));
        EXPECT_EQ(f.controller->isHovered(b->key), tc.end == End::otherNode) << "the node under the link end is hovered";
        f.release(target);

        // Only a release on a different neuron makes an edge, running from the pressed neuron to
        // the released one, and the fixture's link callback must fire the same number of times.
        ASSERT_EQ(f.controller->edges.size(), tc.edgeMade ? 1u : 0u);
        if (tc.edgeMade) {
            EXPECT_EQ(f.controller->edges[0]->from, a->key);
            EXPECT_EQ(f.controller->edges[0]->to, b->key);
        }
        EXPECT_EQ(f.linked.size(), tc.edgeMade ? 1u : 0u);
        // Whatever the outcome, the release clears the link, the selection, the hover and the
        // pressed state.
        EXPECT_FALSE(f.controller->linkStart.has_value());
        EXPECT_FALSE(f.controller->linkEnd().has_value());
        EXPECT_TRUE(f.controller->selectedKeys.empty());
        EXPECT_TRUE(f.controller->hoveredKeys.empty());
        EXPECT_FALSE(f.controller->mouseDown());
    }
}

TEST(CanvasViewLink, ControlArmedPressOnEmptyCanvasStartsNoLink) {
    ViewFixture f;
    f.addNeuron(QPointF(90, 90));
    f.controller->setControlPressed(true);
    // (500, 500) is far from the neuron's box (90, 90)-(110, 110), so there is nothing to link
    // from, though the press still counts as held.
    f.press(QPointF(500, 500));
    EXPECT_FALSE(f.controller->linkStart.has_value());
    EXPECT_TRUE(f.controller->mouseDown());
    f.move(QPointF(520, 520));
    EXPECT_FALSE(f.controller->linkEnd().has_value());
}

TEST(CanvasViewLink, AControlPressWhoseSelectedNodesAreGoneStartsNoLink) {
    // A press while playing leaves the selection as it was, so keys whose
    // nodes were deleted reach the link start.
    ViewFixture f;
    const NodePtr gone = f.addNeuron(QPointF(90, 90));
    f.controller->setSelection(OrderedSet<NodeKey>{gone->key});
    // The node is removed from the list directly, so its key stays in the selection.
    ASSERT_TRUE(f.controller->nodes.eraseFirst(gone->key));
    f.controller->isPlaying = true;
    f.controller->setControlPressed(true);
    // (100, 100) was the removed node's centre, so the press hits no node.
    f.press(QPointF(100, 100));
    EXPECT_TRUE(f.controller->hasSelection()) << "the stale key stays selected";
    EXPECT_FALSE(f.controller->linkStart.has_value());
    EXPECT_TRUE(f.controller->mouseDown());
}

// ---- Selection, hover and taps -------------------------------------------------------------

TEST(CanvasViewPointer, PressesHitTestWithTheirDeviceKind) {
    // An edge cached as the edge painter leaves it: a 6-wide outline around a
    // centre line from (100, 300) to (500, 300).
    struct Case {
        const char* name;
        const QPointingDevice* device;
        bool selected;
    };
    // The press at (300, 315) is 15 below the centre line and 12 below the outline, which spans y
    // 297 to 303. Only the touch press is expected to select the edge, so touch hit testing
    // reaches beyond the drawn outline and mouse hit testing does not.
    const Case cases[] = {
        {"touch near the centre line", ViewFixture::touchDevice(), true},
        {"mouse at the same place", ViewFixture::mouseDevice(), false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ViewFixture f;
        const NodePtr a = f.addNode(QPointF(40, 290));
        const NodePtr b = f.addNode(QPointF(540, 290));
        const EdgePtr edge = f.connect(a, b);
        QPainterPath line(QPointF(100, 300));
        line.lineTo(500, 300);
        QPainterPathStroker stroker;
        stroker.setWidth(6);
        // Both caches are filled by hand under the edge's connection key, so the hit test finds
        // this edge without any painting.
        f.controller->edgeHitPaths.insert(edge->connectionKey(), stroker.createStroke(line));
        f.controller->edgeCenterPaths.insert(edge->connectionKey(), line);

        f.press(QPointF(300, 315), Qt::LeftButton, tc.device);
        EXPECT_EQ(f.controller->isEdgeSelected, tc.selected);
        EXPECT_EQ(f.controller->selectedEdge == edge, tc.selected);
        EXPECT_EQ(f.controller->pointerPosition, QPointF(300, 315));
        EXPECT_TRUE(f.controller->mouseDown());
    }
}

TEST(CanvasViewPointer, HoverMovesThePointerPositionSilently) {
    ViewFixture f;
    f.notifications = 0;
    // Moving with no button held only updates the pointer and notifies no listener.
    f.move(QPointF(321, 123), Qt::NoButton);
    EXPECT_EQ(f.controller->pointerPosition, QPointF(321, 123));
    EXPECT_EQ(f.notifications, 0);
}

TEST(CanvasViewPointer, ATapIsDeliveredAfterTheReleaseHandling) {
    struct Case {
        const char* name;
        QPointF travel;
        bool tap;
    };
    const double slop = QApplication::startDragDistance();
    // The thresholds come from the platform's drag distance, so the cases hold for any value it
    // has. A wobble of half that distance minus one stays a tap, and three times the distance is a
    // drag. Each release returns to (300, 300), so only the travel during the move decides.
    const Case cases[] = {
        {"press and release in place", {0, 0}, true},
        {"a wobble inside the drag distance", {slop / 2 - 1, 0}, true},
        {"a drag", {slop * 3, 0}, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ViewFixture f;
        bool mouseDownAtTap = true;
        // Replaces the fixture's tap handler so it also reads mouseDown at the moment of the tap.
        f.view.setOnTapUp([&f, &mouseDownAtTap](QPointF at) {
            f.tapped = true;
            f.tapAt = at;
            mouseDownAtTap = f.controller->mouseDown();
        });
        f.press(QPointF(300, 300));
        f.move(QPointF(300, 300) + tc.travel);
        f.release(QPointF(300, 300));
        EXPECT_EQ(f.tapped, tc.tap);
        if (tc.tap) {
            EXPECT_EQ(f.tapAt, QPointF(300, 300));
            EXPECT_FALSE(mouseDownAtTap) << "the release was handled before the tap";
        }
    }
}

// ---- Keyboard --------------------------------------------------------------------------------

TEST(CanvasViewKeys, DeleteActsOnReleaseOnlyAndOnlyWithFocus) {
    struct Case {
        const char* name;
        QEvent::Type type;
        int key;
        bool focused;
        bool autoRepeat;
        int deletes;
    };
    // Only a non-repeated release of Delete or Backspace while focused should call onDelete, and
    // only once. Presses, repeats, other keys and unfocused releases should not call it.
    const Case cases[] = {
        {"Delete pressed", QEvent::KeyPress, Qt::Key_Delete, true, false, 0},
        {"Delete released", QEvent::KeyRelease, Qt::Key_Delete, true, false, 1},
        {"Backspace released", QEvent::KeyRelease, Qt::Key_Backspace, true, false, 1},
        {"Delete released without focus", QEvent::KeyRelease, Qt::Key_Delete, false, false, 0},
        {"a repeat's release", QEvent::KeyRelease, Qt::Key_Delete, true, true, 0},
        {"another key released", QEvent::KeyRelease, Qt::Key_X, true, false, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ViewFixture f;
        int deletes = 0;
        f.controller->onDelete = [&] { ++deletes; };
        // Focus is given first and then taken away in the unfocused case, so the check covers
        // losing focus, not only never having it.
        f.focus(true);
        if (!tc.focused) f.focus(false);
        f.key(tc.type, tc.key, tc.autoRepeat);
        EXPECT_EQ(deletes, tc.deletes);
    }
}

TEST(CanvasViewKeys, TheFocusNodeFollowsTheWidgetsFocus) {
    ViewFixture f;
    // The controller's focus node starts unfocused and mirrors each FocusIn and FocusOut the
    // widget receives.
    EXPECT_FALSE(f.controller->focusNode.hasFocus());
    f.focus(true);
    EXPECT_TRUE(f.controller->focusNode.hasFocus());
    f.focus(false);
    EXPECT_FALSE(f.controller->focusNode.hasFocus());
}
