/*
 * Draws the neuron's recorded trace as one polyline across the given size, then overlays a
 * vertical line and a round badge with a bolt for each entry in markers_. Both neuron_ and
 * markers_ are held by reference and read only inside paint, so they must outlive the painter and
 * hold the current frame's data when paint runs.
 */
#include "ui/neuron_plot/wave_plot_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

namespace lv {

namespace {
const QColor kTraceColor(0xFD, 0x81, 0x64);
const QColor kAccentBlue(0x44, 0x8A, 0xFF);
const QColor kPanel(0x18, 0x1A, 0x1B);
}  // namespace

void WavePlotPainter::paint(QPainter& painter, QSizeF size) const {
    const double w = size.width(), h = size.height();
    const double band = std::max(h - 30.0, 10.0);
    constexpr int n = IzhikevichNeuron::kTraceLength;
    QPainterPath path;
    for (int i = 0; i < n; ++i) {
        // Values are clamped to -115..30, a span of 145, which maps 30 to y = 15 and -115 to band
        // + 15; for example, v = -42.5 gives (72.5 / 145) = 0.5 and lands at band / 2 + 15.
        const double v = std::clamp(neuron_.traceAt(i), -115.0, 30.0);
        const QPointF point(w / (n - 1) * i, band * (1 - (v + 115) / 145) + 15);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // save and restore keep this method's pen, brush and antialiasing from leaking into the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kTraceColor, 2));
    painter.drawPath(path);

    QColor line = kAccentBlue;
    line.setAlphaF(0.8);
    for (int marker : markers_) {
        // Marker values run on a 0..2000 scale across the width, so 1000 lands at w / 2.
        const double x = marker / 2000.0 * w;
        painter.setPen(QPen(line, 1.5));
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPanel);
        // The panel-coloured disc is filled first so the trace does not show through; the blue
        // outline is then drawn over it, 12 above the bottom with radius 8.
        painter.drawEllipse(QPointF(x, h - 12), 8, 8);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kAccentBlue, 1.5));
        painter.drawEllipse(QPointF(x, h - 12), 8, 8);
        const double bx = x - 6, f = h - 18;
        const QPolygonF bolt{{bx + 6.6, f},        {bx + 3, f + 6},        {bx + 5.4, f + 6}, {bx + 4.2, f + 12},
                             {bx + 9, f + 5.04},   {bx + 6.6, f + 5.04},   {bx + 7.8, f}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(kAccentBlue);
        painter.drawPolygon(bolt);
    }
    painter.restore();
}

}  // namespace lv
