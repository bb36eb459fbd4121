// The design page's canvas: its first build makes the controller and the fixed
// nodes, lays them out on the robot drawing and brings the view home.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "app/controllers/canvas_layout.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/features/scaffold/design_scaffold.h"
#include "app/pages/designbrain_page.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "page_fakes.h"
#include "tests/support/screenshot.h"

using namespace lv;
using P = CanvasLayout::FixedNodePosition;

namespace {

// Rings the fixed nodes in the picture, so a person can see where they sit on the drawing.
class FixedNodeMarkers : public CanvasView {
public:
    explicit FixedNodeMarkers(const InfiniteCanvasController& controller) : controller_(controller) {}
    void paint(QPainter& painter, const QSizeF&) override {
        painter.setPen(QPen(QColor(0xFD, 0x81, 0x64), 3));
        painter.setBrush(Qt::NoBrush);
        for (int i = P::distanceSensor; i < P::redLed; ++i) {
            const auto& node = controller_.nodes[i];
            if (node->size.isEmpty()) continue;
            painter.drawEllipse(node->rect().center(), 12, 12);
        }
    }

private:
    const InfiniteCanvasController& controller_;
};

bool isLight(const QImage& image, QPoint at) { return image.pixelColor(at).lightness() > 200; }

}  // namespace

TEST(DesignCanvasPage, TheFirstBuildLaysTheRobotOutAndBringsTheViewHome) {
    struct Case {
        int width, height;
        const char* picture;
        QPointF eye, speaker;
        double homeX;
        QPoint onTheBrain;  // a white spot of the brain drawing, on screen after the home move
    };
    const Case cases[] = {
        {870, 600, "view-870x600", {430, 90}, {570, 496}, -64, {401, 200}},
        {1200, 800, "view-1200x800", {595, 120}, {782, 662}, -147.33333333333337, {493, 267}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.picture);
        lvtest::PageHarness harness;
        DesignBrainPage page(harness.services());
        EXPECT_FALSE(page.state().canvas.canvasController) << "no canvas before the page has a size";
        page.resize(tc.width, tc.height);
        page.show();
        harness.frames.pump();

        const auto controller = page.state().canvas.canvasController;
        ASSERT_TRUE(controller);
        ASSERT_EQ(controller->nodes.size(), 15u);
        EXPECT_EQ(controller->nodes[0]->value, std::optional<int>(-1));
        EXPECT_EQ(controller->nodes[1]->value, std::optional<int>(-2));
        EXPECT_EQ(controller->nodes[P::leftEye]->value, std::optional<int>(1));
        EXPECT_EQ(controller->nodes[P::leftEye]->offset, tc.eye);
        EXPECT_EQ(controller->nodes[P::speaker]->offset, tc.speaker);
        EXPECT_EQ(controller->minScale, 0.85);
        EXPECT_EQ(controller->maxScale, 2.7);
        EXPECT_EQ(controller->matrix(), Matrix4::translation(tc.homeX, 0));
        EXPECT_TRUE(page.state().geometry.isInitialized);

        InfiniteCanvas* canvas = page.canvasView()->canvas();
        ASSERT_NE(canvas, nullptr);
        EXPECT_TRUE(canvas->isVisible());
        EXPECT_EQ(&canvas->controller(), controller.get());
        EXPECT_EQ(canvas->size(), QSize(tc.width, tc.height));

        const QImage shown = page.grab().toImage();
        EXPECT_TRUE(isLight(shown, tc.onTheBrain)) << "the robot drawing is shown";
        EXPECT_EQ(shown.pixelColor(tc.width - 5, tc.height - 5), QColor::fromRgba(DesignCanvasView::kBackground))
            << "on the blue scaffold";

        controller->nuclei = std::vector<std::shared_ptr<CanvasView>>{std::make_shared<FixedNodeMarkers>(*controller)};
        lvtest::saveScreenshot(page, tc.picture);
    }
}

TEST(DesignCanvasPage, AWindowResizeLaysTheNodesOutAgainAndReturnsHome) {
    lvtest::PageHarness harness;
    DesignBrainPage page(harness.services());
    page.resize(870, 600);
    page.show();
    harness.frames.pump();
    const auto controller = page.state().canvas.canvasController;
    ASSERT_TRUE(controller);
    controller->transform().setValue(Matrix4::translation(300, 10).scaled(2, 2));

    page.resize(1200, 800);
    EXPECT_EQ(controller->nodes[P::leftEye]->offset, QPointF(595, 120));
    harness.frames.pump();
    EXPECT_EQ(controller->matrix(), Matrix4::translation(-147.33333333333337, 0));
    EXPECT_EQ(page.canvasView()->canvas()->size(), QSize(1200, 800));
}

TEST(DesignCanvasPage, AResizedPagePaintsAsOneLaidOutAtItsNewSize) {
    struct Case {
        QSize first, then;
        const char* picture;
    };
    const Case cases[] = {
        {{870, 600}, {1600, 1000}, "view-grown-to-1600x1000"},
        {{1600, 1000}, {870, 600}, "view-shrunk-to-870x600"},
        {{870, 600}, {700, 1000}, "view-turned-to-700x1000"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.picture);
        lvtest::PageHarness resizedHarness;
        DesignBrainPage resized(resizedHarness.services());
        resized.resize(tc.first);
        resized.show();
        resizedHarness.frames.pump();
        resized.resize(tc.then);
        resizedHarness.frames.pump();

        lvtest::PageHarness freshHarness;
        DesignBrainPage fresh(freshHarness.services());
        fresh.resize(tc.then);
        fresh.show();
        freshHarness.frames.pump();

        const auto controller = resized.state().canvas.canvasController;
        ASSERT_TRUE(controller);
        const auto viewport = controller->nodes.find(DesignBrainPageStatics::instance().viewportKey());
        ASSERT_EQ(viewport, controller->nodes[1]) << "the viewport node is keyed by the shared key";
        EXPECT_EQ(viewport->offset, QPointF(tc.then.width(), tc.then.height()));
        EXPECT_EQ(controller->getMaxSize().width(), tc.then.width()) << "the scene box follows the window";
        EXPECT_EQ(resized.state().geometry.frameWidth, tc.then.width());
        EXPECT_EQ(resized.state().geometry.frameHeight, tc.then.height());

        const QImage afterResize = resized.grab().toImage();
        const QImage laidOutThere = fresh.grab().toImage();
        lvtest::saveScreenshot(resized, QString::fromLatin1(tc.picture));
        lvtest::saveScreenshot(fresh, QString::fromLatin1(tc.picture) + QStringLiteral("-fresh"));
        EXPECT_TRUE(afterResize == laidOutThere) << "the resized page paints what a page laid out at that size paints";

        // Closing restores the window to the size it was last laid out at.
        resizedHarness.processor->quiesced.setValue();
        resized.state()._quiesceAndCapture()->drain();
        EXPECT_EQ(resizedHarness.log->count(
                      QStringLiteral("host.setWindowSize %1x%2").arg(tc.then.width()).arg(tc.then.height())),
                  1);
    }
}

TEST(DesignCanvasPage, TheOverlayControlsFollowTheWindowsOrientation) {
    lvtest::PageHarness harness;
    DesignBrainPage page(harness.services());
    page.show();
    struct Step {
        QSize size;
        bool landscape;
    };
    const Step steps[] = {{{870, 600}, true}, {{700, 1000}, false}, {{900, 900}, false}, {{1200, 800}, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(step.size.width()).arg(step.size.height()).toStdString());
        page.resize(step.size);
        harness.frames.pump();
        const auto& layers = page.scaffold()->layers();
        ASSERT_EQ(layers.size(), 4u) << "the canvas, the firmware badge and the two overlay layers";
        EXPECT_EQ(layers[0], page.canvasView()) << "the canvas stays the lowest layer";
        auto* paletteLayer = qobject_cast<PositionedLayer*>(layers[2].data());
        ASSERT_NE(paletteLayer, nullptr);
        auto* palette = qobject_cast<PaletteBar*>(paletteLayer->content());
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->isLandscape(), step.landscape);
        const QRect placed = paletteLayer->geometry();
        if (step.landscape) {
            EXPECT_EQ(placed.left(), 0) << "a column on the left";
            EXPECT_GT(placed.height(), placed.width());
        } else {
            EXPECT_EQ(placed.bottom() + 1, step.size.height()) << "a row at the bottom";
            EXPECT_GT(placed.width(), placed.height());
        }
        lvtest::saveScreenshot(page, QStringLiteral("overlay-%1x%2").arg(step.size.width()).arg(step.size.height()));
    }
}
