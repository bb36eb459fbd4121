#pragma once

#include <QWidget>

#include "ui/common/pan_input.h"
#include "ui/led_control/hsv_color.h"

class QPainter;

namespace lv {

// The wheel's drawing: hues around, white towards the centre, and a marker at the colour.
struct ColorWheelPainter {
    HsvColor color;
    double opacity = 1;  // of everything but the marker's ring

    void paint(QPainter& painter, const QRectF& square) const;
    bool shouldRepaint(const ColorWheelPainter& old) const { return !(*this == old); }
    bool operator==(const ColorWheelPainter&) const = default;
};

// A 160 x 160 hue and saturation wheel. Hue is the pointer's angle (0 to the
// right, growing clockwise on screen), saturation its distance from the centre
// over the radius. A touch that begins on the wheel stays with it until it ends.
//
// The marker's ring reaches past the square at the rim, so the widget is the
// square widened by kOverflow on each side; only the square takes touches.
class LedColorWheel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 160;
    static constexpr int kOverflow = 14;

    // The wheel's square inside the widget.
    static QRect square() { return {kOverflow, kOverflow, kSize, kSize}; }

    explicit LedColorWheel(QWidget* parent = nullptr);

    void setPainter(const ColorWheelPainter& painter);
    const ColorWheelPainter& painter() const { return painter_; }

signals:
    void touchStarted();
    void picked(double hue, double saturation);
    void touchEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void pick(QPointF p);

    ColorWheelPainter painter_;
    PanInput pan_;
};

}  // namespace lv
