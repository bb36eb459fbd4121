#include "canvas/presentation/view/widget_frame_scheduler.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>

namespace lv {

namespace {

// One frame at 60 Hz: no frame is later than this when one is due at all.
constexpr int kFrameIntervalMs = 16;

}  // namespace

WidgetFrameScheduler::WidgetFrameScheduler(QWidget* widget) : QObject(widget), widget_(widget) {
    watch(widget);
    frameDue_.setSingleShot(true);
    frameDue_.setInterval(kFrameIntervalMs);
    connect(&frameDue_, &QTimer::timeout, this, [this] {
        // A hidden widget has no frames: its queue waits for the paints that showing it brings.
        if (widget_ && widget_->isVisible()) flushAfterThisEvent();
    });
}

void WidgetFrameScheduler::watch(QWidget* widget) {
    // Qt paints no part of a widget that opaque children cover: a page
    // wholly under its layers never paints itself, only the layers do, and
    // their paints are the page's frames.
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

void WidgetFrameScheduler::postFrame(std::function<void()> callback) {
    queue_.postFrame(std::move(callback));
    if (widget_) widget_->update();
    // A covered widget's update() paints nothing, and a frame that draws
    // nothing new is no frame to wait for: the queue then runs a frame later.
    if (!frameDue_.isActive()) frameDue_.start();
}

bool WidgetFrameScheduler::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        // Installing the filter again keeps one: a child moved within the tree is watched once.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
    } else if (event->type() == QEvent::Paint && queue_.pending() > 0) {
        flushAfterThisEvent();
    }
    return QObject::eventFilter(watched, event);
}

void WidgetFrameScheduler::flushAfterThisEvent() {
    // Run after the paint has finished, not inside it.
    if (flushQueued_) return;
    flushQueued_ = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

void WidgetFrameScheduler::flush() {
    flushQueued_ = false;
    frameDue_.stop();
    queue_.pump();
    if (queue_.pending() > 0) frameDue_.start();
}

}  // namespace lv
