#pragma once

// The real application window for tests that use the app as a person does:
// its own timers, worker threads and services, input through Qt's delivery.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineF>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <optional>

#include "app/pages/designbrain_page.h"
#include "app/shell/app_shell.h"
#include "app/shell/qt_host_platform.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "tests/support/wait_for.h"

namespace lvtest {

// The shown widget of this type, or null.
template <class W>
W* shownWidget() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* found = qobject_cast<W*>(widget); found && found->isVisible()) return found;
    return nullptr;
}

// A click at `at` in `widget`, sent to its window, so the window finds the
// widget under the pointer as it does for a person's click.
inline void clickAt(QWidget& widget, QPointF at) {
    QWidget* window = widget.window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget.mapTo(window, at.toPoint()));
    QCoreApplication::processEvents();
}

// A point of the connection's drawn line, away from both its neurons: the
// one nearest the middle between them.
inline std::optional<QPointF> pointOnLine(const lv::InfiniteCanvasController& canvas, const lv::NodePtr& from,
                                          const lv::NodePtr& to) {
    const QPointF a = from->center(), b = to->center(), middle = (a + b) / 2;
    const QRectF around = QRectF(a, b).normalized().adjusted(-40, -40, 40, 40);
    const auto far = [](QPointF p, QPointF q) { return std::hypot(p.x() - q.x(), p.y() - q.y()) > 45; };
    std::optional<QPointF> best;
    for (double x = around.left(); x <= around.right(); x += 2)
        for (double y = around.top(); y <= around.bottom(); y += 2) {
            const QPointF at(x, y);
            if (!far(at, a) || !far(at, b) || !canvas.edgeHitPaths.anyHolds(at)) continue;
            if (!best || QLineF(at, middle).length() < QLineF(*best, middle).length()) best = at;
        }
    return best;
}

inline void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    // A floating button takes the press on the gesture area over it.
    QWidget* target = widget->childAt(widget->rect().center());
    if (!target) target = widget;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, widget->rect().center()));
}

// The application window over `documents`, shown, once its page has a canvas (bounded).
inline std::unique_ptr<lv::MyApp> startApp(const QTemporaryDir& documents) {
    const QString folder = documents.path();
    auto app = std::make_unique<lv::MyApp>(
        [folder] { return std::make_unique<QSettings>(folder + "/prefs.ini", QSettings::IniFormat); },
        [folder](QSettings* prefs) {
            return lv::defaultDesignBrainServices(prefs, std::make_shared<lv::QtHostPlatform>(folder));
        });
    app->showCentred();
    waitFor([&] { return app->home()->page() && app->home()->page()->state().canvas.canvasController; });
    return app;
}

}  // namespace lvtest
