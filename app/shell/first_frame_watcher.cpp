#include "app/shell/first_frame_watcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "app/pages/designbrain_page.h"

namespace lv {

FirstFrameWatcher::FirstFrameWatcher(QWidget* window, StartupTrace& trace)
    : QObject(window), window_(window), trace_(trace) {
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        listening_ = true;
    }
}

FirstFrameWatcher::~FirstFrameWatcher() { stopListening(); }

void FirstFrameWatcher::stopListening() {
    if (!listening_) return;
    listening_ = false;
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool FirstFrameWatcher::showsThePage(const QWidget* painted) const {
    // The waiting box before the store is ready is not the first frame: the
    // trace's page phases come before it.
    for (const QWidget* w = painted; w; w = w->parentWidget()) {
        if (qobject_cast<const DesignBrainPage*>(w)) return w->window() == window_;
        if (w == window_) return false;
    }
    return false;
}

bool FirstFrameWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (listening_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        showsThePage(static_cast<QWidget*>(watched))) {
        stopListening();
        // Recorded once the frame is finished, not in the middle of painting it.
        QTimer::singleShot(0, this, [this] {
            trace_.phase(QStringLiteral("first_frame"));
            trace_.seal();
        });
    }
    return false;
}

}  // namespace lv
