#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace lv {

// The dial's face: a grey disc, the value as a coloured wedge, a white knob and a needle.
struct DialPainter {
    static constexpr QRgb kDiscColor = 0xFFE0E0E0;

    double fraction = 0;
    QColor color = QColor::fromRgba(0xFFFD8164);
    double startAngle = 0;

    void paint(QPainter& painter, const QRectF& square) const;
    bool shouldRepaint(const DialPainter& old) const { return !(*this == old); }
    bool operator==(const DialPainter&) const = default;
};

}  // namespace lv
