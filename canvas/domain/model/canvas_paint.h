#pragma once

#include <QColor>

namespace lv {

// How a shape is painted: colour, fill or outline, stroke width.
struct CanvasPaint {
    enum class Style { fill, stroke };

    QColor color = Qt::black;
    Style style = Style::fill;
    double strokeWidth = 0.0;
    bool antiAlias = true;

    static CanvasPaint filled(QColor color, double strokeWidth = 0.0) { return {color, Style::fill, strokeWidth, true}; }
    static CanvasPaint outline(QColor color, double strokeWidth) { return {color, Style::stroke, strokeWidth, true}; }

    bool operator==(const CanvasPaint& other) const = default;
};

}  // namespace lv
