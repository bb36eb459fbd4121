// Input beside the canvas: the palette's drag reports, the pointer reset,
// trackpad panning and the keyboard debugger.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include "app/features/canvas_view/design_canvas_view.h"
#include "app/pages/designbrain_page.h"
#include "app/shell/qt_host_platform.h"

#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "tests/app/page_fakes.h"
#include "tests/support/log_capture.h"

using namespace lv;

namespace {

// Builds a started page on the fake harness and lays its canvas out at 870 by 600, so each test
// has a canvas controller with nodes to act on; the guard is declared first, so it is constructed
// before the harness and destroyed after it.
struct InputPage {
    lvtest::NeuronSizeGuard guard;
    lvtest::PageHarness harness;
    // start() runs in the member initialiser, before the constructor body, so page refers to the
    // harness's state by the time the canvas is laid out.
    DesignBrainPageState& page = harness.start();
    std::shared_ptr<InfiniteCanvasController> canvas;
    InputPage() {
        page._layOutCanvas(QSizeF(870, 600));
        // The controller pointer is shared with the page, so changes made through canvas are the
        // ones the page's callbacks see.
        canvas = page.canvas.canvasController;
    }
};

}  // namespace

TEST(PageInput, APaletteDragReportSetsTheModeTheDrawingAndAFreshHoverState) {
    InputPage p;
    struct Case {
        int mode;
        bool pinDrag;
        const char* background;
    };
    // Each case pairs a mode index with whether the controller enters pin drag mode and which
    // brain drawing becomes the active background; of the three, only mode 11 turns pin drag on
    // and only the negative mode picks the black drawing.
    for (const Case& c : {Case{0, false, "assets/bg/BrainDrawings/BrainFullGrey.svg"},
                          Case{11, true, "assets/bg/BrainDrawings/BrainFullGrey.svg"},
                          Case{-1, false, "assets/bg/BrainDrawings/BrainFullBlack.svg"}}) {
        SCOPED_TRACE(c.mode);
        // Hover state, zone and constrained position are dirtied before every report, so the
        // checks show that each report resets them rather than keeping an earlier case's values.
        p.page.dropZones.dragHoverState = 2;
        p.page.dropZones.dragHoverZone = 4;
        p.page.canvas.prevConstrainedPos = QPointF(3, 4);
        p.page.leftToolbarCallback({{"modeIdx", c.mode}});
        EXPECT_EQ(p.page.canvas.modeIdx, c.mode);
        EXPECT_EQ(p.canvas->pinDragMode, c.pinDrag);
        EXPECT_EQ(p.page.dropZones.brainDrawingAssets.at("activeBg"), c.background);
        EXPECT_EQ(p.page.dropZones.dragHoverState, -2) << "the brain's target goes first again";
        EXPECT_EQ(p.page.dropZones.dragHoverZone, -1);
        EXPECT_EQ(p.page.canvas.prevConstrainedPos, QPointF(0, 0));
        EXPECT_TRUE(p.page.canvas.prevConstrainedFlag);
    }
    // A map without modeIdx must leave modeIdx at -1, the value the last case left.
    p.page.leftToolbarCallback({{"other", 1}});
    EXPECT_EQ(p.page.canvas.modeIdx, -1) << "a report without a mode changes nothing";
}

TEST(PageInput, TheToolbarTakesOnlyAWholeMenuIndexAndOnlyWhileThePageIsShown) {
    InputPage p;
    lvtest::LogCapture log;
    // Space is held before play starts; entering play must release it.
    p.canvas->setSpacePressed(true);
    p.page.rightToolbarCallback({{"menuIdx", 7}});
    ASSERT_EQ(p.page.canvas.menuIdx, 7);
    ASSERT_TRUE(p.page.isPlayingMenu());
    EXPECT_FALSE(p.canvas->spacePressed()) << "Play leaves no drag panning behind";
    // Starting play copies each node's offset into rawPos index for index, so the sizes must match
    // before the per-node comparison.
    ASSERT_EQ(p.page.document.rawPos.size(), p.canvas->nodes.size()) << "every node's place when play began";
    for (std::size_t i = 0; i < p.canvas->nodes.size(); ++i) EXPECT_EQ(p.page.document.rawPos[i], p.canvas->nodes[i]->offset);

    // Four commands that carry no whole menu index: an empty map, a null value, a string and a
    // fraction; each must be refused and logged, leaving menu 7 and play mode in place.
    const QVariantMap bad[] = {{}, {{"menuIdx", QVariant()}}, {{"menuIdx", "play"}}, {{"menuIdx", 0.5}}};
    for (const QVariantMap& command : bad) {
        SCOPED_TRACE(command.value("menuIdx").toString().toStdString());
        // The log is cleared per command so each refusal is checked on its own.
        log.clear();
        p.page.rightToolbarCallback(command);
        EXPECT_EQ(p.page.canvas.menuIdx, 7) << "not read as design mode";
        EXPECT_FALSE(p.canvas->selectionEnabled);
        EXPECT_TRUE(p.page.isPlayingMenu());
        EXPECT_TRUE(log.contains("right_toolbar_callback")) << "the refusal is logged";
    }

    // After unmount even the valid index 0 is ignored, so menuIdx stays at 7.
    p.page.unmount();
    p.page.rightToolbarCallback({{"menuIdx", 0}});
    EXPECT_EQ(p.page.canvas.menuIdx, 7) << "an unmounted page runs no toolbar action";
}

TEST(PageInput, ResetMouseEndsEveryGestureOnTheCanvas) {
    InputPage p;
    // Node 3 serves as the one node every gesture state is set on before the reset.
    const NodePtr eye = p.canvas->nodes[3];
    p.canvas->hoveredKeys.insert(eye->key);
    p.canvas->setSelection({eye->key});
    p.canvas->linkStart = eye->key;
    p.canvas->setLinkEnd(QPointF(10, 10));
    p.canvas->pointerPosition = QPointF(50, 60);
    p.canvas->setMouseDown(true);
    // One call must clear hover, selection, both link ends, the pointer position and the button
    // state.
    p.page.resetMouse();
    EXPECT_TRUE(p.canvas->hoveredKeys.empty());
    EXPECT_FALSE(p.canvas->hasSelection());
    EXPECT_FALSE(p.canvas->linkStart);
    EXPECT_FALSE(p.canvas->linkEnd());
    EXPECT_EQ(p.canvas->pointerPosition, QPointF(0, 0));
    EXPECT_FALSE(p.canvas->mouseDown());
}

TEST(PageInput, OnlyATrackpadScrollPansTheCanvasByTheSameScreenDistanceAtEveryZoom) {
    InputPage p;
    // The pan route is only taken once geometry is initialised, so the flag is set by hand.
    p.page.geometry.isInitialized = true;
    for (const double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        // Worked case at zoom 2: the origin starts at (0,0) and a pixel delta of (30,-20) moves it
        // to (30,-20), not (15,-10), so the pan is in screen pixels, unscaled by zoom.
        p.canvas->transform().setValue(Matrix4::scaling(zoom, zoom));
        // This event carries a pixel delta and a ScrollUpdate phase; the wheel event below has
        // neither and is refused.
        QWheelEvent trackpad(QPointF(100, 100), QPointF(100, 100), QPoint(30, -20), QPoint(0, -120), Qt::NoButton,
                             Qt::NoModifier, Qt::ScrollUpdate, false);
        EXPECT_TRUE(p.page._panByTrackpad(trackpad));
        EXPECT_EQ(p.canvas->matrix().transformPoint(QPointF(0, 0)), QPointF(30, -20))
            << "the drawing moves as a scroll area's content does";
    }
    // The matrix is kept so the refused wheel can be shown to leave it unchanged.
    const Matrix4 before = p.canvas->matrix();
    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    EXPECT_FALSE(p.page._panByTrackpad(wheel)) << "a mouse wheel never pans through this route";
    EXPECT_EQ(p.canvas->matrix(), before);
}

// The page shown in a window with the application's own host, whose event
// filter hands every pointer event to the page's scroll route first.
TEST(PageInput, ATwoFingerScrollOverTheCanvasMovesTheDrawingOnceWhetherOrNotTheCanvasMayPan) {
    // One touchpad device with position and scroll capabilities, created once and never deleted,
    // so it outlives every event that refers to it across both passes.
    static const auto* trackpad =
        new QPointingDevice(QStringLiteral("page test trackpad"), 9141, QInputDevice::DeviceType::TouchPad,
                            QPointingDevice::PointerType::Finger,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 5, 0);
    // Both passes expect the same single move, so the scroll reaches the drawing whether or not
    // the controller's own canvas move is enabled; a second handler also moving it would double
    // the shift.
    for (const bool canvasMay : {true, false}) {
        SCOPED_TRACE(canvasMay ? "canvas move enabled" : "canvas move disabled");
        lvtest::NeuronSizeGuard guard;
        lvtest::PageHarness harness;
        auto services = harness.services();
        // The real Qt host replaces the fake one, so events go through the application's event
        // filter as in the running app.
        services.host = std::make_shared<QtHostPlatform>(harness.folder.path());
        DesignBrainPage page(services);
        page.resize(870, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // Pumping frames lets the first layout run, which the isInitialized assertion then checks.
        harness.frames.pump();
        const auto controller = page.state().canvas.canvasController;
        ASSERT_TRUE(page.state().geometry.isInitialized);
        controller->setCanvasMove(canvasMay);

        // The canvas widget's point (400,300) is mapped into page coordinates, so the event lands
        // over the canvas.
        const QPointF at = page.canvasView()->canvas()->mapTo(&page, QPointF(400, 300));
        const QPointF before = controller->matrix().transformPoint(QPointF(0, 0));
        const double scale = controller->getScale();
        // With a device the event is a ScrollUpdate from that device; with null it comes from the
        // primary pointing device with no scroll phase, as a plain mouse wheel does.
        const auto scroll = [&](QPoint pixels, QPoint angle, const QPointingDevice* device) {
            QWheelEvent event(at, page.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                              device ? Qt::ScrollUpdate : Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized,
                              device ? device : QPointingDevice::primaryPointingDevice());
            // Sent to the window rather than the widget, so it passes the host's filter before
            // normal delivery.
            QApplication::sendEvent(page.windowHandle(), &event);
        };
        scroll(QPoint(30, -20), QPoint(60, -40), trackpad);
        EXPECT_EQ(controller->matrix().transformPoint(QPointF(0, 0)), before + QPointF(30, -20))
            << "one handler moved the drawing the way the fingers scrolled";
        EXPECT_EQ(controller->getScale(), scale);

        // An angle delta of 120 with no pixel delta, one standard wheel notch, must still change
        // the scale: only trackpad scrolls are turned into panning.
        scroll(QPoint(), QPoint(0, 120), nullptr);
        EXPECT_NE(controller->getScale(), scale) << "a mouse wheel still zooms the canvas";
    }
}

TEST(PageInput, TheKeyDebuggerListsKeyPressesNewestFirstUpTo1000Characters) {
    InputPage p;
    auto& host = *p.harness.host;
    // Native scan code 30 is passed and shows in the listing as 0x1e, its hex form, while
    // Qt::Key_A's value 65 shows as the logical ID.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 30, 0, 0, "a");
    // Pressed before the debugger is shown, so the text keeps its placeholder.
    host.pressKey(press);
    EXPECT_EQ(p.page.remote.inputDebugText, "Press keys to see details...") << "nothing is listened to while hidden";

    p.page._toggleInputDebug();
    EXPECT_TRUE(p.page.remote.isInputDebugShown);
    // Showing the debugger registers exactly one key handler with the host.
    EXPECT_EQ(host.keyHandlers.size(), 1u);
    EXPECT_FALSE(host.pressKey(press)) << "the event is never consumed";
    const QString& text = p.page.remote.inputDebugText;
    EXPECT_TRUE(text.startsWith("Event: KeyDownEvent\nLogic: A (ID: 65)\nPhys: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("(ID: 0x1e)\nChar: a\n" + QString(32, '-') + "\n"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b");
    host.pressKey(release);
    EXPECT_FALSE(p.page.remote.inputDebugText.contains("Logic: B")) << "key-up is not listed";
    // The last argument marks it as an autorepeat, so it is listed as KeyRepeatEvent at the top.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c", true);
    host.pressKey(repeat);
    EXPECT_TRUE(p.page.remote.inputDebugText.startsWith("Event: KeyRepeatEvent\nLogic: C"));
    // Each listed press takes more than 90 characters (the fixed lines plus 32 dashes), so 30 more
    // exceed 1000 and the text must be cut to exactly 1000.
    for (int i = 0; i < 30; ++i) host.pressKey(press);
    EXPECT_EQ(p.page.remote.inputDebugText.size(), 1000);
    // Hiding resets the text to the placeholder and removes the key handler.
    p.page._toggleInputDebug();
    EXPECT_EQ(p.page.remote.inputDebugText, "Press keys to see details...");
    EXPECT_TRUE(host.keyHandlers.empty()) << "hiding the debugger stops listening";
    host.pressKey(press);
    EXPECT_EQ(p.page.remote.inputDebugText, "Press keys to see details...");

    // Shown again, then disposed: disposal on its own must drop the handler.
    p.page._toggleInputDebug();
    p.page.dispose();
    EXPECT_TRUE(host.keyHandlers.empty()) << "a page that goes stops listening";
}
