#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace lv {

// Fills `shape`, moved by `offset`, with `color` blurred by a normal blur of
// `sigma`: the soft shadow under a floating surface. The blur spreads about
// 3 x sigma beyond the shape, so callers keep that much room around it.
void paintSoftShadow(QPainter& painter, const QPainterPath& shape, QPointF offset, double sigma, const QColor& color);

}  // namespace lv
