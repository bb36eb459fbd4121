/*
 * Builds the shared pieces of the settings side cards: a white rounded surface with a soft shadow
 * that stacks its children in one fixed-size column, and an info row that pairs a badge with
 * wrapped text. The surface's column takes titles and dividers in the order they are added. Its
 * margins are the card insets plus a few pixels, so the content clears the painted shadow.
 * _strings falls back to a built-in English catalogue when no localisation is installed.
 */
#include "app/components/settings_card_parts.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace lv {

const AppLocalizations& _strings() {
    if (const AppLocalizations* installed = AppLocalizations::of()) return *installed;
    // Built once, on the first call that finds no installed catalogue, and shared by every later
    // fallback.
    static const AppLocalizationsEn english;
    return english;
}

// std::llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
long long roundHalfAway(double value) { return static_cast<long long>(std::llround(value)); }

SettingsCardSurface::SettingsCardSurface(QWidget* parent) : QFrame(parent), column_(new QVBoxLayout(this)) {
    // Lets the corners outside the painted rounded body stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // The margins come to 12 left, 11 top, 12 right and 9 bottom; the bottom is larger to clear
    // the shadow, which is drawn lower.
    column_->setContentsMargins(cardstyle::kInsetLeft + 4, cardstyle::kInsetTop + 4, cardstyle::kInsetRight + 4,
                                cardstyle::kInsetBottom + 6);
    column_->setSpacing(0);
    // The card takes exactly its content's size, so the layout can never stretch it.
    column_->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel* SettingsCardSurface::addTitle(const QString& text, Qt::Alignment alignment) {
    auto* title = new QLabel(text, this);
    title->setFont(cardstyle::textFont(17));
    title->setAlignment(alignment | Qt::AlignVCenter);
    title->setWordWrap(true);
    title->setContentsMargins(0, 4, 0, 4);
    column_->addWidget(title);
    return title;
}

QFrame* SettingsCardSurface::addDivider(int height) {
    auto* line = new QFrame(this);
    // Heights below 1 are raised to 1, so the rule never vanishes.
    line->setFixedHeight(std::max(1, height));
    line->setStyleSheet(QStringLiteral("background-color: #DDDDDD; border: none;"));
    column_->addWidget(line);
    return line;
}

void SettingsCardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The body is inset 2 at the top and 5 at the bottom, which leaves room for the shadow drawn
    // 2.5 lower.
    const QRectF body = QRectF(rect()).adjusted(3, 2, -3, -5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    // The shadow is drawn first so the white body covers all of it except the lower edge.
    p.drawRoundedRect(body.translated(0, 2.5), 14, 14);
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, 14, 14);
}

CardInfoRow::CardInfoRow(int iconDiameter, int textWidth, std::optional<int> maxLines, QWidget* parent)
    : QWidget(parent), icon_(new InfoIcon(nullptr, iconDiameter)), text_(new KelHighlightedText({}, maxLines)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    row->addWidget(icon_, 0, Qt::AlignTop);
    text_->setFixedWidth(textWidth);
    row->addWidget(text_, 0, Qt::AlignTop);
    row->addStretch();
    setCursor(Qt::PointingHandCursor);
}

void CardInfoRow::setText(const QString& text) {
    text_->setText(text);
    // The height comes from the fixed width set in the constructor, so wrapped text gets exactly
    // the lines it needs.
    text_->setFixedHeight(text_->heightForWidth(text_->width()));
}

void CardInfoRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the row does not count, so dragging off the row cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

}  // namespace lv
