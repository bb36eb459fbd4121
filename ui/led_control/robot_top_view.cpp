/*
 * Draws the robot from above with a checkbox in each corner. setState() caches the mask, colour
 * and brightness, syncs the checkboxes and repaints. paintEvent() draws a radial glow for each lit
 * LED, then the robot picture over the glows, then each lit LED's highlight drawing tinted on top.
 * A checkbox click only emits ledTapped with its index.
 */
#include "ui/led_control/robot_top_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

namespace lv {
namespace {

constexpr QRgb kTickColor = 0xFFFD8164;
constexpr QRgb kUntickedBorder = 0xFF9E9E9E;
constexpr int kGlowSize = 60;
constexpr int kGlowInset = 25;
constexpr int kDrawingSize = 120;

}  // namespace

LedCheckBox::LedCheckBox(int index, QWidget* parent) : QCheckBox(parent) {
    setFixedSize(kSize, kSize);
    setAccessibleName(QStringLiteral("LED %1").arg(index + 1));
    setCursor(Qt::PointingHandCursor);
}

void LedCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing in units around the centre, scaled by 1.3, makes the 18-unit box about 23 px in the
    // 48 px box.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(kScale, kScale);
    const QRectF box(-9, -9, 18, 18);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kTickColor));
        p.drawRoundedRect(box, 4, 4);
        QPainterPath tick;
        tick.moveTo(-4.5, 0.5);
        tick.lineTo(-1.5, 3.5);
        tick.lineTo(4.5, -3.5);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(QColor::fromRgba(kUntickedBorder), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by one unit so the 2-unit pen stays inside the same 18-unit square as the filled
        // box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
    }
    if (hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 25));
        p.drawEllipse(QPointF(0, 0), 16, 16);
    }
}

RobotTopView::RobotTopView(QWidget* parent)
    : QWidget(parent),
      robot_(QStringLiteral("assets/icons/LumenvoleTopDownBlue.svg")),
      highlights_{SvgDrawing(QStringLiteral("assets/icons/LumenvoleLEDHighlight-NW.svg")),
                  SvgDrawing(QStringLiteral("assets/icons/LumenvoleLEDHighlight-NE.svg")),
                  SvgDrawing(QStringLiteral("assets/icons/LumenvoleLEDHighlight-SW.svg")),
                  SvgDrawing(QStringLiteral("assets/icons/LumenvoleLEDHighlight-SE.svg"))} {
    setFixedSize(kSize, kSize);
    for (int i = 0; i < 4; ++i) {
        auto* box = new LedCheckBox(i, this);
        // Even indices go left, indices below 2 go top; e.g. index 3 lands at (112, 112).
        box->move(i % 2 == 0 ? 0 : kSize - LedCheckBox::kSize, i < 2 ? 0 : kSize - LedCheckBox::kSize);
        // nextCheckState() does nothing, so a click leaves the box as it is; its tick changes only
        // through setState().
        connect(box, &QCheckBox::clicked, this, [this, i] { emit ledTapped(i); });
        boxes_[i] = box;
    }
}

void RobotTopView::setState(const QString& mask, const QColor& displayColor, double brightness) {
    // Unchanged state skips both the checkbox updates and the repaint.
    if (mask == mask_ && displayColor == color_ && brightness == brightness_) return;
    mask_ = mask;
    color_ = displayColor;
    brightness_ = brightness;
    for (int i = 0; i < 4; ++i) boxes_[i]->setChecked(isLit(mask_, i));
    update();
}

void RobotTopView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        if (!isLit(mask_, i)) continue;
        // Each glow sits 25 px in from its corner; e.g. LED 1 gets x = 160 - 25 - 60 = 75, y = 25,
        // centre (105, 55).
        const double x = i % 2 == 0 ? kGlowInset : kSize - kGlowInset - kGlowSize;
        const double y = i < 2 ? kGlowInset : kSize - kGlowInset - kGlowSize;
        const QPointF centre(x + kGlowSize / 2.0, y + kGlowSize / 2.0);
        QColor inner = color_;
        // The glow's centre is at 60 % of the brightness and fades to fully transparent at its 30
        // px radius.
        inner.setAlphaF(std::clamp(brightness_ * 0.6, 0.0, 1.0));
        QColor rim = color_;
        rim.setAlpha(0);
        QRadialGradient glow(centre, kGlowSize / 2.0);
        glow.setColorAt(0, inner);
        glow.setColorAt(1, rim);
        p.setBrush(glow);
        p.drawEllipse(centre, kGlowSize / 2.0, kGlowSize / 2.0);
    }
    // A 120 px square centred in the 160 px widget: (20, 20, 120, 120).
    const QRectF drawing((kSize - kDrawingSize) / 2.0, (kSize - kDrawingSize) / 2.0, kDrawingSize, kDrawingSize);
    robot_.paint(p, drawing);
    QColor lit = color_;
    // The highlights use the colour at alpha equal to the brightness and are drawn after the robot
    // so they sit over it.
    lit.setAlphaF(std::clamp(brightness_, 0.0, 1.0));
    for (int i = 0; i < 4; ++i)
        if (isLit(mask_, i)) highlights_[i].paintTinted(p, drawing, lit);
}

}  // namespace lv
