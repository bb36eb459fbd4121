/*
 * Paints a round choice tile in three layers: a faint shadow, a circle filled white or with the
 * accent colour, then either the icon painter's drawing or an emoji glyph, and finally a white
 * caption card. `captionLines` breaks the label into one or two lines from the widget's width, and
 * `paintEvent` sizes and places the card around those lines. A left press sets `down_`, and its
 * release emits `releasedUp`. It emits `tapped` as well when released inside the tile. The setters
 * store their value and request a repaint.
 */
#include "ui/common/round_choice_tile.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace lv {

namespace cardstyle {

QFont emojiFont(double pixelSize) {
    QFont font(QStringLiteral("Noto Color Emoji"));
    // Rounded to whole pixels and kept at least 1, so a size below 0.5 still gives a usable font.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    return font;
}

QFont textFont(double pixelSize, int weight) {
    QFont font;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

}  // namespace cardstyle

RoundChoiceTile::RoundChoiceTile(Look look, QString icon, QString label, QWidget* parent)
    : QWidget(parent), look_(look), icon_(std::move(icon)), label_(std::move(label)) {
    setFixedSize(look_.size);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void RoundChoiceTile::setSelected(bool selected) {
    // Setting the same state again skips the repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void RoundChoiceTile::setIconPainter(TileIconPainter painter) {
    iconPainter_ = std::move(painter);
    update();
}

void RoundChoiceTile::setIcon(const QString& icon, const QString& label) {
    icon_ = icon;
    label_ = label;
    update();
}

QRectF RoundChoiceTile::circleRect() const {
    const double d = look_.circleDiameter;
    // Centred across the tile and 2 from its top; with the default look the circle is (20, 2, 70,
    // 70).
    return {(width() - d) / 2.0, 2, d, d};
}

void RoundChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    // The soft white glow below the circle.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    // The shadow is the circle moved 3 down and grown by 2 on each side.
    p.drawEllipse(circle.translated(0, 3).adjusted(-2, -2, 2, 2));
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(selected_ ? QColor::fromRgba(cardstyle::kAccent) : QColor(Qt::white));
    // Inset by 1 so the 2-wide white pen stays within the circle.
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    // Once an icon painter is set it replaces the emoji; `setIcon` changes only the text it would
    // draw.
    if (iconPainter_) {
        iconPainter_(p, circle);
    } else {
        p.setPen(Qt::black);
        p.setFont(cardstyle::emojiFont(look_.emojiSize));
        p.drawText(circle, Qt::AlignCenter, icon_);
    }
    // The caption card overlapping the circle's lower edge; a second line
    // raises it over the circle rather than past the tile's foot.
    const QFont font = captionFont();
    const QFontMetricsF metrics(font);
    const QStringList lines = captionLines();
    double widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    // The card is the widest line plus 16, at least 80 and at most the width less 2. A 50-wide
    // line gives 80; on a 110-wide tile the card reaches at most 108.
    const double w = std::min<double>(width() - 2, std::max(80.0, widest + 16));
    const double h = lines.size() * metrics.height() + 8;
    // With a 16-high line and the default look, one line (h 24) sits at 62, since 100 - 1 - 24 =
    // 75. Two lines (h 40) rise to 59 so the card ends inside the tile.
    const QRectF caption((width() - w) / 2.0, std::min<double>(look_.captionTop, height() - 1 - h), w, h);
    p.setPen(QPen(QColor(0, 0, 0, 25), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(caption, 6, 6);
    p.setPen(Qt::black);
    p.setFont(font);
    p.drawText(caption, Qt::AlignCenter, lines.join(QLatin1Char('\n')));
}

QFont RoundChoiceTile::captionFont() { return cardstyle::textFont(12, QFont::Medium); }

QStringList RoundChoiceTile::captionLines() const {
    const QFontMetricsF metrics(captionFont());
    // On the default 110-wide tile a line may take 100.
    const double room = width() - 10;  // the caption card's widest, less its padding
    if (metrics.horizontalAdvance(label_) <= room) return {label_};
    // As many words as fit on the first line; the rest on the second.
    const QStringList words = label_.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString first;
    qsizetype taken = 0;
    // Words are added one at a time until the next one would overflow the first line.
    for (; taken < words.size(); ++taken) {
        const QString longer = first.isEmpty() ? words[taken] : first + QLatin1Char(' ') + words[taken];
        if (metrics.horizontalAdvance(longer) > room) break;
        first = longer;
    }
    // When even the first word is too wide, the whole label is elided onto a single line.
    if (first.isEmpty()) return {metrics.elidedText(label_, Qt::ElideRight, room)};
    const QString rest = words.mid(taken).join(QLatin1Char(' '));
    // Whatever does not fit on the first line is elided to fit the second.
    return {first, metrics.elidedText(rest, Qt::ElideRight, room)};
}

void RoundChoiceTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // `down_` ties a release to a press on this tile, so a release that began elsewhere emits
    // nothing.
    down_ = true;
    emit pressedDown(event->position(), event->globalPosition());
}

void RoundChoiceTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !down_) return;
    down_ = false;
    emit releasedUp(event->position(), event->globalPosition());
    // The test covers the whole tile, caption included, not only the circle.
    if (rect().contains(event->position().toPoint())) emit tapped(event->position(), event->globalPosition());
}

}  // namespace lv
