/*
 * Draws a small floating card with one or two round buttons and turns press/release pairs on them
 * into callbacks. The widget's fixed size and the button rectangles are both worked out from the
 * same Actions flags, so painting and hit-testing always match the layout. A press remembers which
 * button it landed on and fires the tap-down callback. The matching release fires that button's
 * action only when it also ends inside the same button.
 */
#include "app/components/context_menu_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lv {

ContextMenuWidget::ContextMenuWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("canvasContextMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The size is fixed rather than laid out, because it follows only from the constants and the
    // flags; setActions sets it again whenever those change.
    setFixedSize(menuSize());
}

void ContextMenuWidget::setActions(Actions actions) {
    actions_ = std::move(actions);
    // Hiding the clone button or showing captions changes both width and height, so the size must
    // be recomputed here.
    setFixedSize(menuSize());
    update();
}

QSize ContextMenuWidget::menuSize() const {
    // With clone and captions: width 8 + 2 × (40 + 8) = 104, height 8 + 40 + 16 + 8 + 10 = 82.
    // Without captions the height is 66; without clone the width is 56.
    const int buttons = actions_.showClone ? 2 : 1;
    const int width = kPadding + buttons * (kButton + kPadding);
    const int height = kPadding + kButton + (actions_.showLabels ? kCaption : 0) + kPadding + kPointer;
    return {width, height};
}

QRect ContextMenuWidget::cloneButton() const {
    // An empty QRect contains no point, so a hidden clone button can never be hit.
    return actions_.showClone ? QRect(kPadding, kPadding, kButton, kButton) : QRect();
}

QRect ContextMenuWidget::deleteButton() const {
    // When clone is hidden, the delete button slides into the first slot.
    const int x = actions_.showClone ? 2 * kPadding + kButton : kPadding;
    return {x, kPadding, kButton, kButton};
}

void ContextMenuWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline on whole pixels. The card stops kPointer above
    // the bottom to leave room for the triangle.
    const QRectF card(0.5, 0.5, width() - 1.0, height() - kPointer - 1.0);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    const double mid = width() / 2.0;
    // The triangle starts 1 px inside the card so the united path has no seam between them.
    QPainterPath pointer(QPointF(mid - kPointer, card.bottom() - 1));
    pointer.lineTo(mid, height() - 1.0);
    pointer.lineTo(mid + kPointer, card.bottom() - 1);
    pointer.closeSubpath();
    shape = shape.united(pointer);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(shape);

    const auto button = [&](const QRect& r, const QColor& fill, const QString& glyph, const QString& caption) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(r);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(18);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(r, Qt::AlignCenter, glyph);
        if (actions_.showLabels) {
            font.setPixelSize(11);
            font.setBold(false);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRect(r.left() - 4, r.bottom() + 2, r.width() + 8, kCaption), Qt::AlignCenter, caption);
        }
    };
    if (actions_.showClone) button(cloneButton(), QColor(0xFF1996FC), QStringLiteral("+"), QStringLiteral("Clone"));
    button(deleteButton(), QColor(0xFFF44336), QStringLiteral("×"), QStringLiteral("Delete"));
}

void ContextMenuWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The button under the press is remembered until release; a press between the buttons records
    // none and fires no tap-down.
    pressed_ = cloneButton().contains(at) ? Pressed::clone : deleteButton().contains(at) ? Pressed::remove : Pressed::none;
    if (pressed_ != Pressed::none && actions_.onTapDown) actions_.onTapDown();
    event->accept();
}

void ContextMenuWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The press is cleared before any callback runs, so a callback that changes the menu starts
    // from a clean state.
    const Pressed pressed = pressed_;
    pressed_ = Pressed::none;
    event->accept();
    // An action fires only when the release lands on the same button the press did; sliding off
    // drops it silently.
    if (pressed == Pressed::clone && cloneButton().contains(at) && actions_.onClone) actions_.onClone();
    if (pressed == Pressed::remove && deleteButton().contains(at) && actions_.onDelete) actions_.onDelete();
}

}  // namespace lv
