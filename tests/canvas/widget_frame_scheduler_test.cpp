#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <memory>

#include "canvas/presentation/view/widget_frame_scheduler.h"
#include "tests/support/wait_for.h"

using namespace lv;

TEST(WidgetFrameScheduler, RunsAfterTheWidgetPaints) {
    QWidget widget;
    widget.resize(50, 50);
    WidgetFrameScheduler frames(&widget);
    bool ran = false;
    widget.show();
    frames.postFrame([&] { ran = true; });
    EXPECT_TRUE(lvtest::waitFor([&] { return ran; }));
}

// A page is covered by its layers; Qt then paints only the layers, never the
// page itself. Their paints are the page's frames as well.
TEST(WidgetFrameScheduler, RunsAfterAFrameWhenOpaqueChildrenCoverTheWidget) {
    for (const bool laterChild : {false, true}) {
        SCOPED_TRACE(laterChild ? "a layer added after the scheduler" : "a layer there before the scheduler");
        QWidget widget;
        widget.resize(50, 50);
        std::unique_ptr<WidgetFrameScheduler> frames;
        if (laterChild) frames = std::make_unique<WidgetFrameScheduler>(&widget);
        auto* layer = new QWidget(&widget);
        auto* inner = new QWidget(layer);
        for (QWidget* cover : {layer, inner}) {
            cover->setGeometry(0, 0, 50, 50);
            cover->setAutoFillBackground(true);
        }
        if (!laterChild) frames = std::make_unique<WidgetFrameScheduler>(&widget);
        widget.show();
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        int ran = 0;
        frames->postFrame([&] { ++ran; });
        ASSERT_TRUE(lvtest::waitFor([&] { return ran > 0; }));
        EXPECT_EQ(ran, 1);
    }
}
