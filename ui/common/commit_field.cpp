#include "ui/common/commit_field.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lv {

CommitField::CommitField(AfterDone afterDone, Box box, QWidget* parent)
    : QLineEdit(parent), afterDone_(afterDone), box_(box) {
    setFrame(false);
    // The box is painted here; the stock panel stays see-through inside it.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CommitField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double half = box_.borderWidth / 2.0;
        painter.setPen(QPen(hasFocus() ? box_.focusedBorder : box_.border, box_.borderWidth));
        painter.setBrush(box_.fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), box_.radius, box_.radius);
    }
    QLineEdit::paintEvent(event);
}

void CommitField::showText(const QString& text) {
    if (text == this->text()) return;
    setText(text);
    if (hasFocus()) selectAll();
}

void CommitField::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // Set before the commit: the owner may end the focus from inside it.
    skipNextFocusCommit_ = afterDone_ == AfterDone::commitOnce && hasFocus();
    emit committed(text());
    clearFocus();
    if (!hasFocus()) skipNextFocusCommit_ = false;
}

void CommitField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // A tap selects everything, so typing replaces the value.
    if (event->button() == Qt::LeftButton) selectAll();
}

void CommitField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    update();
    emit focusChanged(true);
}

void CommitField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    update();
    emit focusChanged(false);
    const bool skip = skipNextFocusCommit_;
    skipNextFocusCommit_ = false;
    // Switching windows or opening a menu is no sign that the user is done typing.
    if (skip || event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    emit committed(text());
}

}  // namespace lv
