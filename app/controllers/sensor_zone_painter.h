#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <array>
#include <vector>

#include "canvas/domain/model/canvas_view.h"

namespace lv {

// The hand-drawn outlines of the robot drawing, in the unscaled drawing's own
// frame (x 0 to 600, y 0 to 584). Index = zone: 0 distance sensor, 1 camera,
// 2 right eye (no zone), 3 to 6 the motors, 7 microphone, 8 speaker, 9 lights,
// 10 the brain.
const std::array<std::vector<QPointF>, 11>& sensorPolygonPaths();
constexpr int kBrainPolygon = 10;

// One outline of the drawing, moved so that the drawing point `shift` falls
// on the painter's origin and scaled onto the canvas. It paints nothing
// visible: the zones are tested, not shown.
class GeneralSensorPainter : public CanvasView {
public:
    GeneralSensorPainter(const std::vector<QPointF>& drawingPoints, QPointF shift, double scale);

    // Rebuilds `points` and the closed `path` from drawing points.
    void calculatePolygon(const std::vector<QPointF>& drawingPoints, QPointF shift);
    void paint(QPainter& painter, const QSizeF& size) override;
    // The point, in the painter's box coordinates, lies inside the outline.
    bool contains(QPointF boxPoint) const { return path.contains(boxPoint); }

    double shiftX = 0.0, shiftY = 0.0;
    double scale = 1.0;
    QColor color = Qt::transparent;
    QPainterPath path;
    std::vector<QPointF> points;
};

}  // namespace lv
