#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

namespace lv {

// A neuron's nucleus oval: the ellipse inscribed in a rectangle centred on
// (x, y), green on white for an excitatory neuron and red on black otherwise,
// unless a colour is given.
class SingleCircle {
public:
    SingleCircle(bool isActive, int circleStyle, double c, double width, double height, double x, double y,
                 std::optional<QColor> overrideColor = std::nullopt);

    void paint(QPainter& painter) const;
    bool shouldRepaint(const SingleCircle& old) const;

    bool isActive;
    int circleStyle;  // 1 excitatory
    QColor activeColor;
    QColor inactiveColor;
    QPointF centerPos;
    QColor circleColor;  // the fill
    QRectF rectPos;
    double circleZoom = 1.0;
    double posX, posY, rectHeight, rectWidth;
};

// A 20 x 20 square centred on (20, 20), transparent unless coloured.
class SingleSquare {
public:
    void paint(QPainter& painter) const;
    bool shouldRepaint(const SingleSquare& old) const;

    bool isActive = false;
    QColor squareColor = Qt::transparent;
    double squareSize = 20.0;
    QPointF centerPos{20.0, 20.0};
    double squareZoom = 1.0;
};

}  // namespace lv
