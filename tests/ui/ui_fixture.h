#pragma once

#include <QApplication>
#include <QImage>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "tests/support/screenshot.h"

namespace uitest {

// Real mouse presses, drags and releases through QTest at widget positions.
inline void press(QWidget& w, QPointF at) { QTest::mousePress(&w, Qt::LeftButton, {}, at.toPoint()); }
inline void moveTo(QWidget& w, QPointF at) { QTest::mouseMove(&w, at.toPoint()); }
inline void release(QWidget& w, QPointF at) { QTest::mouseRelease(&w, Qt::LeftButton, {}, at.toPoint()); }
inline void drag(QWidget& w, std::initializer_list<QPointF> path) {
    auto it = path.begin();
    press(w, *it);
    QPointF last = *it;
    for (++it; it != path.end(); ++it) moveTo(w, last = *it);
    release(w, last);
}

// Made once and never destroyed: Qt's device registry must not outlive QApplication.
inline const QPointingDevice* trackpad() {
    static const auto* device =
        new QPointingDevice(QStringLiteral("test trackpad"), 9103, QInputDevice::DeviceType::TouchPad,
                            QPointingDevice::PointerType::Finger,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 5, 0);
    return device;
}

// One two-finger scroll event at `at`; `fingers` is how far the fingers moved.
inline bool scroll(QWidget& w, QPointF at, Qt::ScrollPhase phase, QPoint fingers = {}) {
    // Without natural scrolling the content moves against the fingers.
    QWheelEvent event(at, w.mapToGlobal(at), -fingers, -fingers * 2, Qt::NoButton, Qt::NoModifier, phase, false,
                      Qt::MouseEventNotSynthesized, trackpad());
    QApplication::sendEvent(&w, &event);
    return event.isAccepted();
}

inline bool mouseWheel(QWidget& w, QPointF at, int notches) {
    QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &event);
    return event.isAccepted();
}

// The widget as it paints itself, saved for a person to look at when asked.
inline QImage render(QWidget& w, const QString& screenshotName = {}) {
    if (!screenshotName.isEmpty()) lvtest::saveScreenshot(w, screenshotName);
    return w.grab().toImage();
}

// Whether a colour is within `tolerance` of another on every channel.
inline bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace uitest
