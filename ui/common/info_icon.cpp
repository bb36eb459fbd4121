/*
 * Draws the round info badge: a half-transparent grey disc shifted 1 px down and right as a
 * shadow, a white circle over it, and the SVG icon inset by a fifth of the diameter.
 */
#include "ui/common/info_icon.h"

#include <QPainter>

namespace lv {

InfoIcon::InfoIcon(QWidget* parent, int diameter)
    : QWidget(parent), drawing_(QStringLiteral("assets/icons/Info.svg")), diameter_(diameter) {
    // The soft shadow reaches a little beyond the circle.
    setFixedSize(diameter_ + 3, diameter_ + 3);
    setAttribute(Qt::WA_TranslucentBackground);
}

void InfoIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, diameter_, diameter_);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(158, 158, 158, 128));
    p.drawEllipse(circle.translated(1, 1).adjusted(-0.3, -0.3, 0.3, 0.3));
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    // Example: the default diameter of 40 gives an inset of 8, so the icon fills the middle 24 x
    // 24 px.
    const double inset = diameter_ / 5.0;
    drawing_.paint(p, circle.adjusted(inset, inset, -inset, -inset));
}

}  // namespace lv
