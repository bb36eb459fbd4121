#include "app/components/context_menu_widget.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/soft_shadow.h"

namespace lv {
namespace {

constexpr double kInset = 4;
constexpr double kLabelledRightInset = 16;
constexpr double kLabelGap = 6;
constexpr double kButtonGap = 8;
constexpr double kLabelSize = 22;
constexpr QRgb kRingColor = 0xFFD3D3D3;

}  // namespace

ContextMenuWidget::ContextMenuWidget(Config config, QWidget* parent) : QWidget(parent), config_(std::move(config)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Context menu"));
    resize(sizeHint());
}

QFont ContextMenuWidget::labelFont() const {
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(static_cast<int>(kLabelSize));
    font.setWeight(QFont::Normal);
    return font;
}

double ContextMenuWidget::labelWidth(const QString& word) const {
    if (!config_.showLabels) return 0;
    return kLabelGap + QFontMetricsF(labelFont()).horizontalAdvance(word);
}

QRectF ContextMenuWidget::cloneArea() const {
    if (!config_.showClone) return {};
    return {kShadowRoom + kInset, kShadowRoom + kInset, kButtonDiameter + labelWidth(QStringLiteral("Clone")),
            kButtonDiameter};
}

QRectF ContextMenuWidget::deleteArea() const {
    const double left = config_.showClone ? cloneArea().right() + kButtonGap : kShadowRoom + kInset;
    return {left, kShadowRoom + kInset, kButtonDiameter + labelWidth(QStringLiteral("Delete")), kButtonDiameter};
}

QRectF ContextMenuWidget::pillRect() const {
    const double right = deleteArea().right() + (config_.showLabels ? kLabelledRightInset : kInset);
    return {kShadowRoom, kShadowRoom, right - kShadowRoom, kButtonDiameter + 2 * kInset};
}

QPointF ContextMenuWidget::tipPosition() const {
    const QRectF pill = pillRect();
    return {pill.center().x(), pill.bottom() + kPointerHeight};
}

QSize ContextMenuWidget::sizeHint() const {
    const QRectF pill = pillRect();
    return QSizeF(pill.right() + kShadowRoom, pill.bottom() + kPointerHeight + kShadowRoom).toSize();
}

void ContextMenuWidget::placeAbove(QPointF anchor) { move((anchor - tipPosition()).toPoint()); }

QPainterPath ContextMenuWidget::pointerPath(double w, double h) {
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w, 0);
    path.quadTo(0.65 * w, 0, 0.545 * w, h - 2);
    path.quadTo(0.515 * w, h, 0.5 * w, h);
    path.quadTo(0.485 * w, h, 0.455 * w, h - 2);
    path.quadTo(0.35 * w, 0, 0, 0);
    path.closeSubpath();
    return path;
}

void ContextMenuWidget::paintButton(QPainter& painter, const QRectF& area, bool isDelete) const {
    const QRectF circle(area.left(), area.top(), kButtonDiameter, kButtonDiameter);
    QPainterPath round;
    round.addEllipse(circle);
    paintSoftShadow(painter, round, QPointF(0, 1), 1.5, QColor(0, 0, 0, 30));
    painter.setPen(isDelete ? Qt::NoPen : QPen(QColor::fromRgba(kRingColor), 1.5));
    painter.setBrush(isDelete ? QColor::fromRgba(kDeleteColor) : QColor(Qt::white));
    painter.drawEllipse(isDelete ? circle : circle.adjusted(0.75, 0.75, -0.75, -0.75));
    const double iconInset = (kButtonDiameter - kIconSize) / 2;
    (isDelete ? deleteIcon_ : cloneIcon_).paint(painter, circle.adjusted(iconInset, iconInset, -iconInset, -iconInset));
    if (!config_.showLabels) return;
    painter.setPen(Qt::black);
    painter.setFont(labelFont());
    const QRectF text(circle.right() + kLabelGap, area.top(), area.right() - circle.right() - kLabelGap, area.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, isDelete ? QStringLiteral("Delete") : QStringLiteral("Clone"));
}

void ContextMenuWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QPainterPath pill;
    const QRectF pillBox = pillRect();
    const double radius = std::min(kPillRadius, pillBox.height() / 2);
    pill.addRoundedRect(pillBox, radius, radius);
    paintSoftShadow(painter, pill, QPointF(2, 4), 4, QColor(0, 0, 0, 64));

    const QPointF pointerOrigin(pillBox.center().x() - kPointerWidth / 2, pillBox.bottom());
    const QPainterPath pointer = pointerPath(kPointerWidth, kPointerHeight).translated(pointerOrigin);
    paintSoftShadow(painter, pointer, QPointF(1, 3), 3, QColor(0, 0, 0, 64));

    painter.fillPath(pill, Qt::white);
    painter.fillPath(pointer, Qt::white);

    if (config_.showClone) paintButton(painter, cloneArea(), false);
    paintButton(painter, deleteArea(), true);
}

ContextMenuWidget::Button ContextMenuWidget::buttonAt(QPointF position) const {
    if (config_.showClone && cloneArea().contains(position)) return Button::clone;
    if (deleteArea().contains(position)) return Button::remove;
    return Button::none;
}

void ContextMenuWidget::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? buttonAt(event->position()) : Button::none;
    if (pressed_ != Button::none && config_.onPressSound) config_.onPressSound();
    event->accept();
}

void ContextMenuWidget::mouseReleaseEvent(QMouseEvent* event) {
    const Button pressed = pressed_;
    pressed_ = Button::none;
    event->accept();
    // A tap completes only where it began.
    if (pressed == Button::none || buttonAt(event->position()) != pressed) return;
    if (pressed == Button::clone && config_.onClone) config_.onClone();
    if (pressed == Button::remove && config_.onDelete) config_.onDelete();
}

}  // namespace lv
