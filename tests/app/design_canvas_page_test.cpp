// The design page's canvas: its first build makes the controller and the fixed
// nodes, lays them out on the robot drawing and brings the view home.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "app/controllers/canvas_layout.h"
#include "app/features/canvas_view/design_canvas_view.h"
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
