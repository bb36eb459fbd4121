#include "app/components/search_text_field.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace lv {
namespace {

QIcon magnifierIcon() {
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QPointF(20, 20), 12, 12);
    painter.drawLine(QPointF(29, 29), QPointF(40, 40));
    return QIcon(pixmap);
}

}  // namespace

SearchTextField::SearchTextField(const QString& text, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QLineEdit(parent) {
    setObjectName(QStringLiteral("searchTextField"));
    setPlaceholderText(QStringLiteral("Search"));
    setFrame(false);
    constexpr int kHeight = 40;
    setMinimumHeight(kHeight);
    // A radius of 30 on a field this high is fully rounded; style sheets want it within half the height.
    setStyleSheet(QStringLiteral("QLineEdit#searchTextField { background: white; border: none; border-radius: %1px;"
                                 " padding-left: %2px; padding-right: %2px; color: black; }")
                      .arg(std::min(static_cast<int>(kRadius), kHeight / 2))
                      .arg(kHorizontalInset));
    searchAction_ = addAction(magnifierIcon(), QLineEdit::TrailingPosition);
    searchAction_->setToolTip(QStringLiteral("Search"));
    setText(text);
    // Set after the first text, so only the user's typing reports.
    connect(this, &QLineEdit::textChanged, this, [onChanged = std::move(onChanged)](const QString& changed) {
        if (onChanged) onChanged(changed);
    });
}

}  // namespace lv
