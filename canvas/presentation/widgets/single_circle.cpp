/*
 * Paints a neuron's nucleus oval and a plain square with Qt, each paired with a change test that
 * compares the fields its drawing depends on.
 */
#include "canvas/presentation/widgets/single_circle.h"

#include <QPainter>

namespace lv {

SingleCircle::SingleCircle(bool isActive, int circleStyle, double c, double width, double height, double x, double y,
                           std::optional<QColor> overrideColor)
    : isActive(isActive),
      circleStyle(circleStyle),
      activeColor(QColor::fromRgba(circleStyle == 1 ? 0xFF00FF00 : 0xFFF44336)),
      inactiveColor(QColor::fromRgba(circleStyle == 1 ? 0xFFFFFFFF : 0xFF000000)),
      centerPos(c, c),
      rectPos(x - width / 2.0, y - height / 2.0, width, height),
      posX(x),
      posY(y),
      rectHeight(height),
      rectWidth(width) {
    // A given override colour wins; otherwise an active circle takes the style's active colour
    // (green for style 1, red for any other) and an inactive one white or black.
    circleColor = overrideColor ? *overrideColor : isActive ? activeColor : inactiveColor;
}

void SingleCircle::paint(QPainter& painter) const {
    // save and restore keep the pen and brush set here from leaking into later drawing with the
    // same painter.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(circleColor);
    painter.drawEllipse(rectPos);
    painter.restore();
}

// A circle rebuilt from equal arguments compares equal on every field and reports no repaint.
bool SingleCircle::shouldRepaint(const SingleCircle& old) const {
    return old.isActive != isActive || old.circleStyle != circleStyle || old.posX != posX || old.posY != posY ||
           old.rectHeight != rectHeight || old.rectWidth != rectWidth || old.circleZoom != circleZoom ||
           old.centerPos != centerPos || old.rectPos != rectPos || old.circleColor != circleColor;
}

void SingleSquare::paint(QPainter& painter) const {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(squareColor);
    // The square is centred on centerPos: size 20 at (20, 20) covers (10, 10) to (30, 30).
    painter.drawRect(QRectF(centerPos.x() - squareSize / 2.0, centerPos.y() - squareSize / 2.0, squareSize, squareSize));
    painter.restore();
}

// Only the centre and colour are compared, so a change of size, zoom or isActive alone reports no
// repaint.
bool SingleSquare::shouldRepaint(const SingleSquare& old) const {
    return old.centerPos != centerPos || old.squareColor != squareColor;
}

}  // namespace lv
