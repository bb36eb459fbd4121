/*
 * Puts a real 800 x 600 canvas widget on top of CanvasFixture's controller and drives it with Qt
 * events that are built and delivered synchronously through QApplication::sendEvent. The press,
 * move and release helpers keep a record of held mouse buttons, so each event carries the button
 * state Qt would report. The wheel and gesture helpers pick a mouse or touchpad device, which
 * selects the view's input path. Taps the view reports are captured in tapped and tapAt.
 */
#pragma once

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <memory>

#include "canvas/presentation/view/infinite_canvas.h"
#include "canvas_fixture.h"

namespace canvastest {

// The canvas model of CanvasFixture shown by a real canvas view, 800 x 600,
// driven by synthesized events sent straight to the widget.
class ViewFixture : public CanvasFixture {
public:
    // The view takes a shared_ptr whose deleter does nothing, because the base class's unique_ptr
    // owns the controller. The base is constructed first and destroyed last, so the controller
    // outlives the view.
    ViewFixture() : view(std::shared_ptr<InfiniteCanvasController>(controller.get(), [](InfiniteCanvasController*) {}), {}, {}) {
        view.resize(800, 600);
        view.setOnTapUp([this](QPointF at) {
            tapped = true;
            tapAt = at;
        });
    }

    // Made once and never destroyed: Qt's device registry must not outlive QApplication.
    static const QPointingDevice* mouseDevice() {
        static const auto* device = new QPointingDevice(QStringLiteral("test mouse"), 9001, QInputDevice::DeviceType::Mouse,
                                            QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position,
                                            1, 3);
        return device;
    }
    static const QPointingDevice* touchDevice() {
        static const auto* device = new QPointingDevice(QStringLiteral("test touchscreen"), 9002,
                                            QInputDevice::DeviceType::TouchScreen, QPointingDevice::PointerType::Finger,
                                            QInputDevice::Capability::Position, 10, 0);
        return device;
    }
    static const QPointingDevice* touchpadDevice() {
        static const auto* device = new QPointingDevice(QStringLiteral("test touchpad"), 9003, QInputDevice::DeviceType::TouchPad,
                                            QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position,
                                            5, 0);
        return device;
    }

    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton, const QPointingDevice* device = mouseDevice()) {
        // The pressed button is added to held_ before the event is built, so the event's button
        // set includes it.
        held_ |= button;
        QMouseEvent event(QEvent::MouseButtonPress, at, view.mapToGlobal(at), button, held_, Qt::NoModifier, device);
        QApplication::sendEvent(&view, &event);
    }
    // Moves with the buttons that are held, or the given ones.
    void move(QPointF at, std::optional<Qt::MouseButtons> buttons = std::nullopt) {
        // For a move the changed button is NoButton; passing Qt::NoButton as buttons gives a plain
        // hover move.
        QMouseEvent event(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, buttons.value_or(held_),
                          Qt::NoModifier, mouseDevice());
        QApplication::sendEvent(&view, &event);
    }
    void release(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        // The released button is cleared first, so the release event no longer lists it among the
        // held buttons.
        held_ &= ~Qt::MouseButtons(button);
        QMouseEvent event(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), button, held_, Qt::NoModifier,
                          mouseDevice());
        QApplication::sendEvent(&view, &event);
    }
    void wheel(QPointF at, QPoint angleDelta, QPoint pixelDelta = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        // A non-null pixel delta makes the event come from the touchpad, which the input tests
        // expect to pan. A pure angle delta comes from the mouse and zooms.
        const QPointingDevice* device = pixelDelta.isNull() ? mouseDevice() : touchpadDevice();
        QWheelEvent event(at, view.mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, phase, false,
                          Qt::MouseEventNotSynthesized, device);
        QApplication::sendEvent(&view, &event);
    }
    void gesture(Qt::NativeGestureType type, QPointF at, double value) {
        // Always sent from the touchpad device, with one point as both local and scene position
        // and its global mapping, so the gesture's focal point is at.
        QNativeGestureEvent event(type, touchpadDevice(), 2, at, at, view.mapToGlobal(at), value, QPointF(), 1);
        QApplication::sendEvent(&view, &event);
    }
    void key(QEvent::Type type, int key, bool autoRepeat = false) {
        // The event has no modifiers and no text; autoRepeat marks it as a repeat.
        QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(&view, &event);
    }
    void focus(bool in) {
        QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(&view, &event);
    }

    lv::InfiniteCanvas view;
    bool tapped = false;
    QPointF tapAt;

private:
    // Starts with no buttons and tracks them between press and release, so a test that presses
    // without releasing leaves the button held for later moves.
    Qt::MouseButtons held_;
};

}  // namespace canvastest
