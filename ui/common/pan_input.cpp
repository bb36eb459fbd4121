/*
 * Turns a control's pointer events into one drag at a time for the three handlers, with `source_`
 * recording whether the mouse or the trackpad owns the drag in progress. `handle` sends each event
 * to the method for its device, and each method returns whether it used the event. `cancel` clears
 * `source_` and calls `end` once per drag. A trackpad drag keeps its own point in
 * `trackpadPoint_`, which starts where the cursor rests and moves by each scroll delta.
 */
#include "ui/common/pan_input.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace lv {

// Only the three mouse types and wheel events are dispatched; any other type returns false without
// being accepted, so the caller's `QWidget::event` still handles it.
bool PanInput::handle(QEvent* event) {
    bool used = false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            used = mousePress(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            used = mouseMove(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            used = mouseRelease(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::Wheel:
            used = wheel(static_cast<QWheelEvent*>(event));
            break;
        default:
            return false;
    }
    if (used) event->accept();
    return used;
}

bool PanInput::mousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    // A press during a trackpad drag ends that drag first, calling `end`, before the mouse may
    // start its own.
    if (source_ == Source::trackpad) cancel();
    // When `down` refuses the point, `source_` stays unchanged and later moves are ignored; with
    // no `down` handler every left press is taken.
    if (handlers_.down && !handlers_.down(event->position())) return false;
    source_ = Source::mouse;
    return true;
}

bool PanInput::mouseMove(QMouseEvent* event) {
    // Moves count only after a press was taken, and only while the left button is still held.
    if (source_ != Source::mouse || !(event->buttons() & Qt::LeftButton)) return false;
    if (handlers_.update) handlers_.update(event->position());
    return true;
}

bool PanInput::mouseRelease(QMouseEvent* event) {
    if (source_ != Source::mouse || event->button() != Qt::LeftButton) return false;
    cancel();
    return true;
}

bool PanInput::wheel(QWheelEvent* event) {
    switch (event->phase()) {
        case Qt::ScrollBegin:
            // A scroll that begins while a mouse drag holds the control is refused, so the two
            // devices never share a drag.
            if (source_ == Source::mouse) return false;
            trackpadPoint_ = event->position();
            if (handlers_.down && !handlers_.down(trackpadPoint_)) return false;
            source_ = Source::trackpad;
            return true;
        case Qt::ScrollUpdate: {
            if (source_ != Source::trackpad) return false;
            // The deltas say how the content would scroll; the fingers moved the
            // other way unless the system already inverts scrolling.
            const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                                : QPointF(event->angleDelta()) / 4.0;
            // Example: a pixel delta of (0, 10) that is not inverted moves the point by (0, -10);
            // with no pixel delta, an angle delta of 120 becomes 30.
            trackpadPoint_ += event->inverted() ? delta : -delta;
            if (handlers_.update) handlers_.update(trackpadPoint_);
            return true;
        }
        case Qt::ScrollEnd:
            if (source_ != Source::trackpad) return false;
            cancel();
            return true;
        case Qt::ScrollMomentum:  // the glide after the fingers lift is no part of the drag
        case Qt::NoScrollPhase:   // a mouse wheel scrolls whatever holds the control
            return false;
    }
    return false;
}

// Returns early when no drag runs, so `end` fires at most once for each drag.
void PanInput::cancel() {
    if (source_ == Source::none) return;
    source_ = Source::none;
    if (handlers_.end) handlers_.end();
}

}  // namespace lv
