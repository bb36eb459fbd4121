/*
 * Renders the live panel and its parts offscreen and checks them through widget state, geometry
 * and sampled pixels. Panel wires one LivePanel to body widgets sized from LivePanelSizes for a
 * window. Its set method hands over the inputs and settles every animation, so geometry is final
 * before any check. The tests cover the header's status, pencil, battery gauge and expand toggle,
 * the arrangements and animated widths, the camera preview's debug layers and repaints, and the
 * layers that place the panel on the tuning screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QTest>

#include "app/state/animation_controller.h"
#include "app/features/live_panel/animated_box.h"
#include "app/features/live_panel/live_camera_preview_stack.h"
#include "app/features/live_panel/live_panel.h"
#include "app/features/live_panel/live_panel_header.h"
#include "app/features/live_panel/live_panel_layers.h"
#include "app/features/live_panel/live_panel_body_widgets.h"
#include "app/features/live_panel/live_panel_sizes.h"
#include "tests/support/fake_clock.h"
#include "tests/support/paint_counter.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"

// The live panel's own views, rendered offscreen.

using namespace lv;

namespace {

// Counts the pixels of area whose red, green and blue each lie within tolerance of colour; alpha
// is ignored.
int countNear(const QImage& image, QRect area, QColor colour, int tolerance = 40) {
    int n = 0;
    // Clipping first keeps pixelColor inside the image when an area reaches past its edge.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                 std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    return n;
}

// A stand-in for the camera stream: a flat grey picture.
struct GreyStream final : QWidget {
    // A flat mid grey, far enough from the red picture, the black frame and the white marker that
    // none of the pixel counts mistakes it for them.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(128, 128, 128)); }
};

// The panel with its simple body widgets sized as the builder sizes them, for one window.
struct Panel {
    LivePanel panel;
    // The body widgets are created here and handed to the panel through each LivePanelInputs, so
    // the tests can still read their geometry.
    AnimatedBox* wave = new AnimatedBox;
    CameraColumn* camera = new CameraColumn;
    VisualTargetsLegend* legend = new VisualTargetsLegend;
    PinHint* hint = new PinHint;
    int renames = 0, toggles = 0;

    // Sizes the body widgets as derive says for the window, then fills the inputs from the same
    // result. The status reads connected with the battery at 64, the legend gets no entries, and
    // the two callbacks only count calls.
    LivePanelInputs inputs(QSizeF window, bool expanded) {
        const auto s = LivePanelSizes::derive(window, expanded);
        wave->setTargetSize(s.wavePlotBox());
        camera->setBox(s.cameraBox());
        legend->setContent({}, s.isPhonePortraitExpanded, s.legendWidth());
        LivePanelInputs in;
        in.statusText = "Connected to Lumenvole";
        in.isConnected = true;
        in.batteryPercent = 64;
        in.onRename = [this] { ++renames; };
        in.onToggleExpanded = [this] { ++toggles; };
        in.isLandscape = s.isLandscape;
        in.isLargeScreen = s.isLargeScreen;
        in.isExpanded = expanded;
        in.isPhonePortraitExpanded = s.isPhonePortraitExpanded;
        in.isWideLayout = s.isWideLayout;
        in.expandedWidth = s.expandedWidth;
        in.collapsedWidth = s.collapsedWidth;
        in.wavePlot = wave;
        in.cameraColumn = camera;
        in.visualTargets = legend;
        in.showPinHint = true;
        in.pinHint = hint;
        return in;
    }
    // Without settling the animations and running pending events, the panel would still be part
    // way to its new size when a test reads geometry.
    void set(LivePanelInputs in) {
        panel.setInputs(std::move(in));
        settleLivePanelAnimations(panel);
        QApplication::processEvents();
    }
};

TEST(LivePanelHeader, ThePencilShowsUnlessNoRobotIsDetected) {
    // Only the no-robot status hides the pencil; every other status, connecting or not, keeps it.
    const struct {
        QString text;
        bool pencil;
    } cases[] = {{"WiFi: ...", true},
                 {"No LumenVole Detected.", false},
                 {"Connecting to Lumenvole...", true},
                 {"Connected to Lumenvole", true},
                 {"Reconnecting...", true}};
    Panel p;
    // Shown so that isVisible answers for real, since it is false for every widget of a hidden
    // window.
    p.panel.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto in = p.inputs({1200, 800}, true);
        in.statusText = c.text;
        p.set(std::move(in));
        EXPECT_EQ(p.panel.pencil()->isVisible(), c.pencil);
        EXPECT_EQ(p.panel.statusLabel()->text(), c.text);
    }
    // A status longer than the header wraps onto more lines: the user reads all of it.
    for (const QString& text : {QStringLiteral("Connected to Lumenvole, a long way from here"),
                                QStringLiteral("Reconnected \u2014 output blocked. Pause, then Play to re-arm.")}) {
        SCOPED_TRACE(text.toStdString());
        // Collapsed, so the header is narrow enough for both texts to wrap.
        auto narrow = p.inputs({1200, 800}, false);
        narrow.statusText = text;
        p.set(std::move(narrow));
        const QLabel* label = p.panel.statusLabel();
        EXPECT_EQ(label->text(), text);
        const QStringList words = text.split(QLatin1Char(' '));
        // Counts the lines a greedy word wrap needs at the label's width. A word that does not fit
        // starts a new line unless the current line is still empty, so an overlong word never
        // leaves an empty line before it.
        int lines = 1, used = 0;
        for (const QString& word : words) {
            const int w = label->fontMetrics().horizontalAdvance(word + QLatin1Char(' '));
            if (used > 0 && used + w > label->width()) ++lines, used = 0;
            used += w;
        }
        EXPECT_GT(lines, 1) << "the text is longer than one line of the header";
        EXPECT_GE(label->height(), lines * label->fontMetrics().lineSpacing()) << "every line has room";
        EXPECT_LE(label->geometry().right(), p.panel.batteryGauge()->geometry().left()) << "beside the gauge";
        EXPECT_GT(p.camera->geometry().top(), label->geometry().bottom()) << "the body starts below it";
        lvtest::saveScreenshot(p.panel, QStringLiteral("live_panel_wrapped_status"));
    }
    // Back to the default status; one click on the pencil calls onRename exactly once.
    p.set(p.inputs({1200, 800}, false));
    QTest::mouseClick(p.panel.pencil(), Qt::LeftButton);
    EXPECT_EQ(p.renames, 1);
}

TEST(LivePanelHeader, BatteryGaugeTurnsRedAtAQuarterAndHidesWhileNotConnected) {
    const struct {
        int percent;
        double bar;
        QColor colour;
    } cases[] = {{25, 6, Qt::red}, {26, 6.24, Qt::black}, {100, 24, Qt::black}, {0, 0, Qt::red}};
    for (const auto& c : cases) {
        BatteryGauge gauge;
        gauge.setPercent(c.percent);
        EXPECT_DOUBLE_EQ(gauge.barWidth(), c.bar) << c.percent;
        EXPECT_EQ(gauge.barColour(), c.colour) << c.percent;
    }
    BatteryGauge low;
    low.setPercent(25);
    // Sized to its hint so the sampled areas fall where the gauge draws: red in x 3 to 8 and none
    // from x 10 on shows the short bar.
    low.resize(low.sizeHint());
    const QImage image = low.grab().toImage();
    EXPECT_GT(countNear(image, QRect(3, 5, 6, 8), Qt::red, 30), 30) << "the bar is drawn red";
    EXPECT_EQ(countNear(image, QRect(10, 5, 18, 8), Qt::red, 30), 0) << "and only 6 pixels of it";

    Panel p;
    auto in = p.inputs({1200, 800}, false);
    // Not connected hides the gauge; the next default inputs show it again with their 64 %.
    in.isConnected = false;
    p.panel.show();
    p.set(std::move(in));
    EXPECT_FALSE(p.panel.batteryGauge()->isVisible());
    p.set(p.inputs({1200, 800}, false));
    EXPECT_TRUE(p.panel.batteryGauge()->isVisible());
    EXPECT_EQ(p.panel.batteryGauge()->percent(), 64);
}

TEST(LivePanelHeader, TheToggleTakesNoTapsWhileTheCanvasAnimates) {
    lvtest::FakeClock clock;
    // A fake clock lets the test decide when the canvas animation runs and ends.
    auto animation = std::make_shared<AnimationController>(1000, clock, clock);
    Panel p;
    auto in = p.inputs({1200, 800}, false);
    in.canvasAnimation = animation;
    p.panel.show();
    p.set(in);
    ExpandToggle* toggle = p.panel.expandToggle();
    // Before any animation a click reaches onToggleExpanded.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(p.toggles, 1);

    // Starting the animation and moving 16 ms into it disables the toggle; once settled, it is
    // fully transparent.
    animation->forward(0);
    clock.advance(16);
    EXPECT_FALSE(toggle->isEnabled());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(p.toggles, 1) << "a tap during the animation is ignored";
    settleLivePanelAnimations(p.panel);
    EXPECT_EQ(toggle->opacity(), 0);

    // Once past the animation's end the toggle is enabled again. When its own fade has settled it
    // is opaque and counts clicks again.
    clock.advance(1000);
    QApplication::processEvents();
    EXPECT_TRUE(toggle->isEnabled());
    settleLivePanelAnimations(p.panel);
    EXPECT_EQ(toggle->opacity(), 1) << "it fades back in";
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(p.toggles, 2);
    animation->dispose();
}

TEST(LivePanelLayout, ArrangementsAndWidths) {
    struct Case {
        const char* name;
        QSizeF window;
        bool expanded;
        LivePanel::Arrangement arrangement;
    };
    // Landscape is always a plain row. Large portrait is a row when expanded and a scaled row when
    // collapsed, and a phone has its own arrangement for each state.
    const Case cases[] = {
        {"landscape collapsed", {1200, 800}, false, LivePanel::Arrangement::row},
        {"landscape expanded", {1200, 800}, true, LivePanel::Arrangement::row},
        {"large portrait expanded", {870, 1000}, true, LivePanel::Arrangement::row},
        {"large portrait collapsed", {870, 1000}, false, LivePanel::Arrangement::scaledRow},
        {"phone collapsed", {400, 700}, false, LivePanel::Arrangement::phonePortraitCollapsed},
        {"phone expanded", {400, 700}, true, LivePanel::Arrangement::phonePortraitExpanded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.panel.show();
        p.set(p.inputs(c.window, c.expanded));
        const auto s = LivePanelSizes::derive(c.window, c.expanded);
        EXPECT_EQ(p.panel.arrangement(), c.arrangement);
        // The panel takes the width derive gives, rounded to whole pixels.
        EXPECT_EQ(p.panel.width(), qRound(s.panelWidth()));
        // Everything of the body stays inside the panel's width.
        for (QWidget* child : {static_cast<QWidget*>(p.camera), static_cast<QWidget*>(p.wave)})
            EXPECT_LE(child->geometry().right(), p.panel.width()) << child->metaObject()->className();
        EXPECT_GT(p.hint->y(), p.camera->y()) << "the hint comes under the body";
        // Case names with spaces become file names with dashes.
        lvtest::saveScreenshot(p.panel, QStringLiteral("live-panel-layout-%1").arg(c.name).replace(' ', '-'));
    }
}

TEST(LivePanelLayout, ANarrowCollapsedLandscapePanelPutsTheLegendRightAfterTheCamera) {
    Panel p;
    auto in = p.inputs({1200, 800}, false);
    in.collapsedWidth = 300;  // 300 - 14 - 217 - 124 < 0
    p.panel.show();
    p.set(std::move(in));
    // With no width left over, the gap between camera and legend is zero rather than negative.
    EXPECT_EQ(p.legend->x(), p.camera->x() + p.camera->width());

    Panel wide;
    wide.panel.show();
    wide.set(wide.inputs({1200, 800}, false));
    // At the default 359 the gap is what remains after 14, 217 and 124: 4 pixels.
    EXPECT_EQ(wide.legend->x(), wide.camera->x() + wide.camera->width() + 359 - 14 - 217 - 124);
}

TEST(LivePanelLayout, WidthChangesAnimate) {
    Panel p;
    p.panel.show();
    p.set(p.inputs({1200, 800}, false));
    // setInputs alone starts the width animation without finishing it; only settling brings the
    // width from the collapsed 359 to the expanded 689.67.
    p.panel.setInputs(p.inputs({1200, 800}, true));
    EXPECT_EQ(p.panel.width(), 359) << "the width starts where it was";
    settleLivePanelAnimations(p.panel);
    EXPECT_NEAR(p.panel.width(), 689.67, 1);
}

TEST(LivePanelLayout, WithoutThePinHintInInfoModeZero) {
    Panel p;
    auto in = p.inputs({1200, 800}, false);
    in.showPinHint = false;
    p.panel.show();
    p.set(std::move(in));
    EXPECT_FALSE(p.hint->isVisible());
}

// Encodes a flat red 320 by 240 image as PNG bytes, the form that debugImage takes.
QByteArray redPicture() {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(220, 20, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(LiveCameraPreviewStack, DebugLayersNeedAPictureInfoModeAndAHealthyStream) {
    struct Case {
        const char* name;
        bool picture, overlays, healthy;
        bool debugShown, frameShown;
    };
    // Debug layers need all three of picture, showOverlays and a healthy stream. The black frame
    // follows showOverlays alone, and the marker shows in every case.
    const Case cases[] = {
        {"all three", true, true, true, true, true},
        {"no picture", false, true, true, false, true},
        {"stream not healthy", true, true, false, false, true},
        {"info mode 0", true, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<GreyStream>();
        LiveCameraPreviewStack stack;
        stack.resize(213, 160);
        LiveCameraPreviewInputs in;
        in.stream = stream.get();
        if (c.picture) in.debugImage = redPicture();
        in.showOverlays = c.overlays;
        in.isStreamHealthy = c.healthy;
        // Placed so that the white check at (103, 63) samples the marker.
        in.markers = {{QPointF(100, 60), "?"}};
        stack.setInputs(in);
        // Shown and events run before grabbing, so the stack has laid out and painted its layers.
        stack.show();
        QApplication::processEvents();
        const QImage image = stack.grab().toImage();
        EXPECT_EQ(stack.showsDebugLayers(), c.debugShown);
        // At least 1000 of the 1600 pixels of the 40 by 40 patch must be red when the debug
        // picture is drawn.
        EXPECT_EQ(countNear(image, QRect(20, 20, 40, 40), QColor(220, 20, 20)) > 1000, c.debugShown);
        EXPECT_EQ(countNear(image, QRect(90, 1, 30, 2), Qt::black, 30) > 20, c.frameShown) << "the black frame";
        EXPECT_GT(countNear(image, QRect(103, 63, 19, 19), Qt::white, 20), 100) << "the marker is always there";
        lvtest::saveScreenshot(stack, QStringLiteral("camera-preview-%1").arg(c.name).replace(' ', '-'));
        stream.reset();
    }
}

TEST(LiveCameraPreviewStack, APictureThatDoesNotDecodeKeepsThePreviousOne) {
    LiveCameraPreviewStack stack;
    LiveCameraPreviewInputs in;
    in.debugImage = redPicture();
    stack.setInputs(in);
    ASSERT_FALSE(stack.debugPicture().isNull());
    // Bytes that do not decode leave the previously decoded picture in place, still red at (5, 5).
    in.debugImage = QByteArray("not a picture");
    stack.setInputs(in);
    EXPECT_EQ(stack.debugPicture().pixelColor(5, 5), QColor(220, 20, 20));
}

// Each camera frame hands the preview and the legend what they show again,
// mostly unchanged: only a change repaints anything of the panel.
TEST(LiveCameraPreviewStack, TheSameOverlayAndLegendAgainRepaintNothingAndAChangeRepaints) {
    Panel p;
    const QSizeF window(1400, 900);
    const auto sizes = LivePanelSizes::derive(window, false);
    p.set(p.inputs(window, false));
    GreyStream stream;
    LiveCameraPreviewInputs preview;
    preview.stream = &stream;
    preview.isStreamHealthy = true;
    preview.dots = {{QPointF(40, 40), qRgb(0, 200, 0)}};
    preview.markers = {{QPointF(100, 60), "?"}};
    const std::vector<live_panel_content::LegendEntry> legend{{"green", qRgb(0, 200, 0), {}}};
    // Hands the preview and the legend the same values a new frame would bring.
    const auto giveAgain = [&] {
        p.camera->preview()->setInputs(preview);
        p.legend->setContent(legend, sizes.isPhonePortraitExpanded, sizes.legendWidth());
    };
    giveAgain();
    p.panel.resize(360, 420);
    // Created before the panel is shown, so it sees the first paint.
    lvtest::PaintCounter paints;
    p.panel.show();
    settleLivePanelAnimations(p.panel);
    // Shown and painted once, with every update the showing asked for done.
    ASSERT_TRUE(lvtest::waitFor([&] { return paints.within(&p.panel) > 0; }));
    // Flushes updates still queued from showing, so none of them is counted against the frames
    // that follow.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    paints.reset();
    for (int frame = 0; frame < 10; ++frame) {
        // The colour finder's debug picture is new with every frame, but
        // outside info mode it is not shown.
        preview.debugImage = redPicture() + QByteArray::number(frame);
        giveAgain();
        QTest::qWait(20);
    }
    EXPECT_EQ(paints.within(&p.panel), 0);

    // Moving the one dot must repaint the preview, while the legend, given the same entries, stays
    // unpainted.
    preview.dots.front().topLeft = QPointF(60, 40);
    giveAgain();
    ASSERT_TRUE(lvtest::waitFor([&] { return paints.within(p.camera->preview()) > 0; }));
    EXPECT_EQ(paints.of(p.legend), 0);
}

TEST(LivePanelLayers, ComposeFitAndPosition) {
    QWidget a, b, c;
    // The second list's layers come first, then the first list's.
    EXPECT_EQ(composePlayLiveTuningLayers({}, {&a, &b}), (std::vector<QWidget*>{&a, &b}));
    EXPECT_EQ(composePlayLiveTuningLayers({&c}, {&a, &b}), (std::vector<QWidget*>{&a, &b, &c}));

    QWidget screen;
    screen.resize(1200, 800);
    auto* panel = new LivePanel;
    Panel body;
    panel->setInputs(body.inputs({1200, 800}, false));
    auto* subtree = new PersistentLivePanelSubtree(ElementKey("livePanelKey"), panel);
    EXPECT_EQ(fitPlayLiveTuningPortraitContent(subtree, std::nullopt), subtree) << "no size: the subtree itself";

    // The last three arguments come back as the layer's left, top and width: 826, 10 and 359.
    PositionedLayer* layer = positionPlayLivePanelForTuning(subtree, std::nullopt, 826, 10, 359);
    EXPECT_EQ(layer->objectName(), "desktop_live_panel_bounds");
    // Parented to a 1200 by 800 screen before repositioning, so its geometry is within a real
    // parent.
    layer->setParent(&screen);
    layer->reposition();
    EXPECT_EQ(layer->geometry().topLeft(), QPoint(826, 10)) << "the first place is taken at once";
    EXPECT_EQ(layer->width(), 359);
    EXPECT_EQ(positionPlayLivePanelForTuning(subtree, std::nullopt, 90, 10, 690), layer) << "the same layer moves";
    EXPECT_EQ(layer->geometry().topLeft(), QPoint(826, 10)) << "and takes a second to get there";
    settleLivePanelAnimations(*layer);
    EXPECT_EQ(layer->geometry().topLeft(), QPoint(90, 10));
    // Positioning wraps the subtree without replacing the panel inside it.
    EXPECT_EQ(subtree->child(), panel);
}

}  // namespace
