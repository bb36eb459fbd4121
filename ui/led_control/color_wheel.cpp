/*
 * `ColorWheelPainter` draws a disc of hues and saturations with a marker at the current colour.
 * `LedColorWheel` hosts that painter and feeds mouse and trackpad drags through `PanInput`. Each
 * position becomes a `picked(hue, saturation)` signal, and `touchStarted` and `touchEnded` mark
 * each drag's ends. The widget adds `kOverflow` on every side of the `kSize` disc so the marker
 * can reach past its rim.
 */
#include "ui/led_control/color_wheel.h"

#include <QConicalGradient>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace lv {

void ColorWheelPainter::paint(QPainter& painter, const QRectF& square) const {
    const double r = square.width() / 2.0;
    const QPointF c = square.center();
    const QColor shown = color.withValue(1).toColor();
    const double h = color.hue * std::numbers::pi / 180.0;
    // The hue is an angle from the +x axis, turning clockwise on screen because y grows downward,
    // and saturation scales the radius. Hue 90 at saturation 0.5 with r = 100 puts the marker 50
    // below the centre.
    const QPointF marker = c + QPointF(std::cos(h), std::sin(h)) * (color.saturation * r);

    // Everything but the ring is drawn on a layer, so the disc and the marker
    // fade together instead of the marker showing through a faded disc.
    const QRectF layerRect = square.adjusted(-20, -20, 20, 20);
    // The layer follows the device pixel ratio so the disc stays sharp on dense screens.
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((layerRect.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-layerRect.topLeft());
        p.setPen(Qt::NoPen);
        // Qt's conical gradient runs counter-clockwise; the hues run clockwise on screen.
        QConicalGradient hues(c, 0);
        const QRgb stops[] = {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF, 0xFFFF0000};
        // Reversing the stop positions puts yellow 60° clockwise from red, matching the angle
        // `pick` measures.
        for (int i = 0; i < 7; ++i) hues.setColorAt(1.0 - i / 6.0, QColor::fromRgba(stops[i]));
        p.setBrush(hues);
        p.drawEllipse(c, r, r);
        // White fades from opaque at the centre to clear at the rim, so saturation grows outward.
        QRadialGradient white(c, r);
        white.setColorAt(0, QColor(255, 255, 255, 255));
        white.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(white);
        p.drawEllipse(c, r, r);
        p.setBrush(shown);
        p.drawEllipse(marker, 10, 10);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the layer is faded; opacity goes back to 1 so the black ring around the marker stays
    // fully visible.
    painter.setOpacity(opacity);
    painter.drawImage(layerRect.topLeft(), layer);
    painter.setOpacity(1.0);
    painter.setPen(QPen(Qt::black, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(marker, 12, 12);
    painter.restore();
}

LedColorWheel::LedColorWheel(QWidget* parent)
    : QWidget(parent),
      pan_({[this](QPointF p) {
                // A drag starting outside the rectangle from `square()` is refused, so its events
                // stay unused.
                if (!QRectF(square()).contains(p)) return false;
                emit touchStarted();
                // Picking at the start lets a single click choose a colour.
                pick(p);
                return true;
            },
            [this](QPointF p) { pick(p); }, [this] { emit touchEnded(); }}) {
    setFixedSize(kSize + 2 * kOverflow, kSize + 2 * kOverflow);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LedColorWheel::setPainter(const ColorWheelPainter& painter) {
    // The widget keeps its old painter and skips the repaint when `shouldRepaint` returns false.
    if (!painter.shouldRepaint(painter_)) return;
    painter_ = painter;
    update();
}

void LedColorWheel::pick(QPointF p) {
    const double half = kSize / 2.0;
    const double dx = p.x() - kOverflow - half;
    const double dy = p.y() - kOverflow - half;
    // `atan2` gives -180..180 degrees; negative angles are moved up, so a point straight above the
    // centre gives -90, then 270.
    double hue = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    if (hue < 0) hue += 360.0;
    // Points beyond the rim clamp to a saturation of 1.
    emit picked(hue, std::clamp(std::hypot(dx, dy) / half, 0.0, 1.0));
}

// Events the drag does not use go on to `QWidget::event`.
bool LedColorWheel::event(QEvent* event) { return pan_.handle(event) || QWidget::event(event); }

void LedColorWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    painter_.paint(p, QRectF(square()));
}





}  // namespace lv
