#include "ui/common/info_icon.h"

#include <QPainter>

namespace lv {

InfoIcon::InfoIcon(QWidget* parent) : QWidget(parent), drawing_(QStringLiteral("assets/icons/Info.svg")) {
    // The soft shadow reaches a little beyond the circle.
    setFixedSize(kSize + 3, kSize + 3);
    setAttribute(Qt::WA_TranslucentBackground);
}

void InfoIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, kSize, kSize);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(158, 158, 158, 128));
    p.drawEllipse(circle.translated(1, 1).adjusted(-0.3, -0.3, 0.3, 0.3));
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    drawing_.paint(p, circle.adjusted(8, 8, -8, -8));
}

}  // namespace lv
