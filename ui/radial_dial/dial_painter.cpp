/*
 * Paints the dial face into a square, taking every size from the square's width and centre. It
 * draws a grey disc, then a wedge in `color` that starts at startAngle and covers `fraction` of a
 * full turn. On top come a white knob with a soft radial shadow and a needle that points at the
 * wedge's end.
 */
#include "ui/radial_dial/dial_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace lv {

void DialPainter::paint(QPainter& painter, const QRectF& square) const {
    constexpr double kPi = std::numbers::pi;
    const double r = square.width() / 2.0;
    const QPointF c = square.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kDiscColor));
    painter.drawEllipse(c, r, r);

    // Angles grow clockwise on screen; Qt's arcs count degrees the other way.
    const double from = startAngle - kPi / 2.0;
    const double sweep = fraction * 2.0 * kPi;
    // A fraction of 0 draws no wedge, and the needle then points at the start angle.
    if (sweep > 0) {
        QPainterPath wedge(c);
        // Both angles are negated for Qt: from = -pi/2 becomes 90 degrees, the top, and a quarter
        // turn sweeps -90 degrees, clockwise toward the right.
        wedge.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -from * 180.0 / kPi, -sweep * 180.0 / kPi);
        wedge.closeSubpath();
        painter.setBrush(color);
        painter.drawPath(wedge);
    }

    const double knob = 0.75 * r;
    constexpr double kElevation = 4.0;
    const QPointF shadowCentre = c + QPointF(0, kElevation / 2.0);
    QRadialGradient shadow(shadowCentre, knob + kElevation);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 80));
    // The shadow stays dark up to the knob's edge and fades to clear over the 4-pixel elevation;
    // with r = 32.5 the knob is 24.375 and this stop sits near 0.86.
    shadow.setColorAt(knob / (knob + kElevation), QColor(0, 0, 0, 60));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.setBrush(shadow);
    painter.drawEllipse(shadowCentre, knob + kElevation, knob + kElevation);
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, knob, knob);

    // The needle ends where the wedge ends and runs from 35% to 85% of the knob's radius.
    const double needle = from + sweep;
    const QPointF dir(std::cos(needle), std::sin(needle));
    painter.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(c + dir * (0.35 * knob), c + dir * (0.85 * knob));
    painter.restore();
}

}  // namespace lv
