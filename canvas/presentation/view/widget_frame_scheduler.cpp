#include "canvas/presentation/view/widget_frame_scheduler.h"

#include <QEvent>
#include <QTimer>

namespace lv {

WidgetFrameScheduler::WidgetFrameScheduler(QWidget* widget) : QObject(widget), widget_(widget) {
    widget->installEventFilter(this);
}

void WidgetFrameScheduler::postFrame(std::function<void()> callback) {
    queue_.postFrame(std::move(callback));
    if (widget_) widget_->update();
}

bool WidgetFrameScheduler::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::Paint && queue_.pending() > 0 && !flushQueued_) {
        // Run after the paint has finished, not inside it.
        flushQueued_ = true;
        QTimer::singleShot(0, this, [this] { flush(); });
    }
    return QObject::eventFilter(watched, event);
}

void WidgetFrameScheduler::flush() {
    flushQueued_ = false;
    queue_.pump();
}

}  // namespace lv
