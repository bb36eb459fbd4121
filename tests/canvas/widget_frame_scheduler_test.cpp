#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "canvas/presentation/view/widget_frame_scheduler.h"

using namespace lv;

TEST(WidgetFrameScheduler, RunsAfterTheWidgetPaints) {
    QWidget widget;
    widget.resize(50, 50);
    WidgetFrameScheduler frames(&widget);
    bool ran = false;
    widget.show();
    frames.postFrame([&] { ran = true; });
    QElapsedTimer guard;
    guard.start();
    while (!ran && guard.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(ran);
}
