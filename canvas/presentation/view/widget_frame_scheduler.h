#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "core/foundation/frame_scheduler.h"

namespace lv {

// Runs "after the next frame" callbacks once the watched widget has painted.
// It lives with the view because it needs a widget; the models it serves only
// see the FrameScheduler interface.
class WidgetFrameScheduler final : public QObject, public FrameScheduler {
public:
    explicit WidgetFrameScheduler(QWidget* widget);
    void postFrame(std::function<void()> callback) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void flush();
    QPointer<QWidget> widget_;
    ManualFrameScheduler queue_;
    bool flushQueued_ = false;
};

}  // namespace lv
