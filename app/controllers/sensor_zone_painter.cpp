/*
 * Holds the fixed outlines of the robot drawing's zones and turns one outline into a shifted,
 * scaled, closed path used for hit tests. A painter is built from one point list, a shift and a
 * scale; calculatePolygon can rebuild it later with new points or a new shift while keeping the
 * scale. Painting fills the path with the current colour.
 */
#include "app/controllers/sensor_zone_painter.h"

#include <QPainter>

namespace lv {

const std::array<std::vector<QPointF>, 11>& sensorPolygonPaths() {
    // Zone 2 is one point given twice, which makes a path with no area.
    static const std::array<std::vector<QPointF>, 11> paths{{
        {{63, 3}, {107, 4}, {102, 111}, {123, 111}, {98, 139}, {22, 122}, {24, 43}, {60, 44}, {63, 3}},
        {{218, 8}, {384, 8}, {384, 55}, {309, 100}, {271, 96}, {218, 63}, {218, 8}},
        {{0, 0}, {0, 0}},
        {{12, 205}, {37, 200}, {68, 225}, {56, 322}, {3, 323}, {12, 205}},
        {{531, 229}, {564, 200}, {589, 200}, {596, 323}, {544, 321}},
        {{3, 323}, {56, 322}, {68, 416}, {40, 450}, {11, 447}, {3, 323}},
        {{544, 321}, {596, 323}, {581, 444}, {554, 448}, {521, 422}, {544, 321}},
        {{453, 40}, {580, 20}, {600, 150}, {530, 170}, {500, 130}, {465, 90}, {453, 40}},
        {{432, 518}, {465, 500}, {461, 535}, {535, 481}, {568, 518}, {563, 580}, {457, 563}, {432, 518}},
        {{172, 529}, {145, 584}, {44, 573}, {17, 495}, {63, 483}, {129, 558}, {134, 527}, {172, 529}},
        {{163, 69}, {218, 63}, {271, 96}, {309, 100}, {384, 55}, {451, 72}, {508, 131}, {523, 174},
         {531, 229}, {544, 321}, {521, 422}, {465, 500}, {432, 518}, {378, 534}, {302, 495}, {229, 533},
         {172, 529}, {134, 527}, {69, 459}, {68, 416}, {56, 322}, {68, 225}, {98, 139}, {123, 111}},
    }};
    return paths;
}

GeneralSensorPainter::GeneralSensorPainter(const std::vector<QPointF>& drawingPoints, QPointF shift, double scale)
    : scale(scale) {
    calculatePolygon(drawingPoints, shift);
}

void GeneralSensorPainter::calculatePolygon(const std::vector<QPointF>& drawingPoints, QPointF shift) {
    // Every rebuild resets the colour to transparent, so a colour set earlier is lost.
    color = Qt::transparent;
    shiftX = shift.x();
    shiftY = shift.y();
    points.clear();
    path = QPainterPath();
    // Each point maps to ((x - shiftX) * scale, (y - shiftY) * scale). With shift (100, 50) and
    // scale 0.5, the point (300, 250) becomes (100, 100).
    for (const QPointF& p : drawingPoints) points.emplace_back((p.x() - shiftX) * scale, (p.y() - shiftY) * scale);
    // An empty list leaves an empty path, which contains no point.
    if (points.empty()) return;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    // Lists that do not repeat their first point are closed all the same.
    path.closeSubpath();
}

// The size is ignored; only the path and its colour matter.
void GeneralSensorPainter::paint(QPainter& painter, const QSizeF&) { painter.fillPath(path, color); }

}  // namespace lv
