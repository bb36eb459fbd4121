#pragma once

// The real application window for tests that use the app as a person does:
// its own timers, worker threads and services, input through Qt's delivery.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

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
