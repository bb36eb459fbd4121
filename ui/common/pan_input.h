#pragma once

#include <QPointF>
#include <functional>

class QEvent;
class QMouseEvent;
class QWheelEvent;

namespace lv {

// Turns a held mouse button, and a two-finger trackpad scroll, into one drag:
// down at the start point, updates with the pointer's position, and an end.
// A trackpad drag starts where the cursor rests and moves with the fingers.
class PanInput {
public:
    struct Handlers {
        // Returns whether the control takes the drag that starts here.
        std::function<bool(QPointF)> down;
        std::function<void(QPointF)> update;
        std::function<void()> end;
    };

    explicit PanInput(Handlers handlers) : handlers_(std::move(handlers)) {}

    // Feeds any event of the control; returns whether it was a drag's and so used.
    // Controls call it first from QWidget::event.
    bool handle(QEvent* event);

    bool mousePress(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    bool wheel(QWheelEvent* event);

    // Ends a drag in progress, as a cancelled gesture does.
    void cancel();
    bool active() const { return source_ != Source::none; }

private:
    enum class Source { none, mouse, trackpad };

    Handlers handlers_;
    Source source_ = Source::none;
    QPointF trackpadPoint_;
};

}  // namespace lv
