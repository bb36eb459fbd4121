#pragma once

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "tests/support/screenshot.h"

namespace cardtest {

// Shows the card offscreen, lays it out, and returns what it paints; saved
// under `name` for a person to look at when LV_SCREENSHOT_DIR is set.
inline QImage render(QWidget& card, const QString& name) {
    card.adjustSize();
    card.show();
    QApplication::processEvents();
    lvtest::saveScreenshot(card, name);
    return card.grab().toImage();
}

inline void tap(QWidget& w, QPointF at = {-1, -1}) {
    const QPoint p = at.x() < 0 ? w.rect().center() : at.toPoint();
    QTest::mousePress(&w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, p);
}

// Counts pixels close to a colour inside a rectangle of the image.
inline int countNear(const QImage& image, QRect area, QColor color, int tolerance = 12) {
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                ++n;
        }
    return n;
}

}  // namespace cardtest
