#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/foundation/frame_scheduler.h"

namespace lv {

// Runs "after the next frame" callbacks once the watched widget, or any
// widget inside it, has painted, or a frame's time later when nothing paints.
// It lives with the view because it needs a widget; the models it serves only
// see the FrameScheduler interface.
class WidgetFrameScheduler final : public QObject, public FrameScheduler {
public:
    explicit WidgetFrameScheduler(QWidget* widget);
    void postFrame(std::function<void()> callback) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
    void flushAfterThisEvent();
    void flush();
    QPointer<QWidget> widget_;
    ManualFrameScheduler queue_;
    bool flushQueued_ = false;
    QTimer frameDue_;
};

}  // namespace lv
