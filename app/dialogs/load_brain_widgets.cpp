/*
 * Paints and handles the small controls of the brain library: a press-darkening tap base, tab
 * pills, round action buttons, and brain cards with thumbnails and corner badges. TapDarken keeps
 * a pressed flag that each subclass reads while painting to draw its darker shade. It runs
 * onTapDown on press and onTap on a release inside its bounds. Tab pills and cards share
 * paintBrainCardArrow, the pointer drawn below a selected pill and below each card's square. Cards
 * receive their thumbnail through a UiFuture and keep one scaled copy until their width changes.
 */
#include "app/dialogs/load_brain_widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "app/dialogs/brain_library_state.h"
#include "ui/common/svg_drawing.h"

namespace lv {
namespace {

// Colours are ARGB with full alpha; kBlue fills the cards and tints the share icon.
constexpr QRgb kBlue = 0xFF1996FC;
constexpr QRgb kPillGrey = 0xFFEEEEEE;
constexpr QRgb kBadgeRed = 0xFFE96565;
constexpr QRgb kBadgeRedPressed = 0xFFCC4444;
// The pill arrow's height is reserved under every tab pill and the card arrow's height under every
// card, whether drawn or not.
constexpr int kArrowWidth = 44, kArrowHeight = 10;
constexpr int kCardArrowWidth = 56, kCardArrowHeight = 13;

// darker(115) divides the brightness by 1.15, the one pressed shade the pills use.
QColor pressedShade(const QColor& color, bool pressed) { return pressed ? color.darker(115) : color; }

// A round badge in a card's corner.
class CardBadge final : public TapDarken {
public:
    // A 30×30 badge: the share badge is a white disc with the blue share icon, the delete badge a
    // red disc with a white bar; its object name tells the two apart.
    CardBadge(bool share, QWidget* parent) : TapDarken(parent), share_(share), icon_(QStringLiteral("assets/icons/Share.svg")) {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setObjectName(share ? QStringLiteral("shareBadge") : QStringLiteral("deleteBadge"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by 1 px so the 1 px outline is not clipped at the widget's edge.
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (share_) {
            p.setPen(QPen(QColor(0xFFDDDDDD), 1));
            p.setBrush(isPressed() ? QColor(0xFFDDDDDD) : QColor(Qt::white));
            p.drawEllipse(disc);
            icon_.paintTinted(p, disc.adjusted(7, 7, -7, -7), QColor(kBlue));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(isPressed() ? kBadgeRedPressed : kBadgeRed));
            p.drawEllipse(disc);
            p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
            // The bar runs from 9 px inside each side: on the 28 px disc it is 10 px long.
            p.drawLine(QPointF(disc.left() + 9, disc.center().y()), QPointF(disc.right() - 9, disc.center().y()));
        }
    }

private:
    bool share_;
    SvgDrawing icon_;
};

}  // namespace

// Fills a pointer whose top edge spans the box and whose curved sides meet in a rounded tip at the
// bottom centre; with the pill's 44 px width the tip's shoulders sit near 20 and 24 px.
// save/restore leaves the caller's render hints unchanged.
void paintBrainCardArrow(QPainter& painter, const QRectF& box, const QColor& color) {
    const double x = box.left(), y = box.top(), w = box.width(), h = box.height();
    QPainterPath path(QPointF(x, y));
    path.lineTo(x + w, y);
    path.quadTo(QPointF(x + 0.65 * w, y), QPointF(x + 0.545 * w, y + h - 2));
    path.quadTo(QPointF(x + 0.515 * w, y + h), QPointF(x + 0.5 * w, y + h));
    path.quadTo(QPointF(x + 0.485 * w, y + h), QPointF(x + 0.455 * w, y + h - 2));
    path.quadTo(QPointF(x + 0.35 * w, y), QPointF(x, y));
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    painter.restore();
}

// ---- TapDarken

TapDarken::TapDarken(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

// Runs a whole press and release without mouse events: onTapDown, then onTap, with no bounds
// check. Both repaints are requested before any paint happens, and Qt merges them, so the pressed
// shade is not seen.
void TapDarken::tap() {
    pressed_ = true;
    update();
    if (onTapDown) onTapDown();
    pressed_ = false;
    update();
    if (onTap) onTap();
}

// Only the left button counts; accepting the press makes this widget receive the release.
void TapDarken::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    pressed_ = true;
    update();
    if (onTapDown) onTapDown();
}

// The release acts only when the press began here and was not cancelled by leaving, so dragging
// out and back in taps nothing.
void TapDarken::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    event->accept();
    pressed_ = false;
    update();
    // The action may close the dialog and delete this widget.
    if (rect().contains(event->position().toPoint()) && onTap) {
        // The local copy keeps the callable alive while it runs even if it destroys this widget;
        // nothing of the widget is touched afterwards.
        auto action = onTap;
        action();
    }
}

// Leaving while pressed cancels the press and restores the normal shade.
void TapDarken::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (pressed_) {
        pressed_ = false;
        update();
    }
}

// ---- LibraryTabPill

LibraryTabPill::LibraryTabPill(QString label, QColor selectedColor, bool pointer, QWidget* parent)
    : TapDarken(parent), label_(std::move(label)), selectedColor_(selectedColor), pointer_(pointer) {
    QFont f = font();
    f.setPixelSize(15);
    f.setBold(true);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The preferred width follows the label, so a new label needs updateGeometry as well as a repaint.
void LibraryTabPill::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    updateGeometry();
    update();
}

void LibraryTabPill::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QSize LibraryTabPill::sizeHint() const {
    // Label width plus 36 px padding; the height is a 38 px pill plus the arrow. A 64 px label
    // gives 100×48.
    return {fontMetrics().horizontalAdvance(label_) + 36, 38 + kArrowHeight};
}

QSize LibraryTabPill::minimumSizeHint() const { return {60, 38 + kArrowHeight}; }

void LibraryTabPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pill takes all but the bottom kArrowHeight, inset half a pixel for sharp antialiased
    // edges.
    const QRectF pill(0.5, 0.5, width() - 1.0, height() - kArrowHeight - 1.0);
    const QColor fill = pressedShade(selected_ ? selectedColor_ : QColor(kPillGrey), isPressed());
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    if (selected_ && pointer_)
        paintBrainCardArrow(p, QRectF(pill.center().x() - kArrowWidth / 2.0, pill.bottom(), kArrowWidth, kArrowHeight), fill);
    p.setPen(selected_ ? Qt::white : Qt::black);
    // The pills shrink together on a short header: the text gets smaller before it is cut.
    QFont text = font();
    // room is the pill width less 8 px each side; at the 60 px minimum the pill is 59 px and the
    // room 43 px. The font shrinks by 1 px down to 9 px, then the text is elided.
    const int room = static_cast<int>(pill.width()) - 16;
    while (text.pixelSize() > 9 && QFontMetrics(text).horizontalAdvance(label_) > room) text.setPixelSize(text.pixelSize() - 1);
    p.setFont(text);
    p.drawText(pill.adjusted(8, 0, -8, 0), Qt::AlignCenter, QFontMetrics(text).elidedText(label_, Qt::ElideRight, room));
}

// ---- LibraryActionButton

LibraryActionButton::LibraryActionButton(QString icon, QString label, bool labelOnRight, QWidget* parent)
    : TapDarken(parent), icon_(std::move(icon)), label_(std::move(label)), labelOnRight_(labelOnRight) {
    setObjectName(QStringLiteral("libraryAction_") + label_);
    QFont f = font();
    // Labels beside the circle use 15 px text, labels below it 12 px.
    f.setPixelSize(labelOnRight_ ? 15 : 12);
    f.setBold(true);
    setFont(f);
    setFixedSize(sizeHint());
}

void LibraryActionButton::setTint(std::optional<QColor> tint) {
    tint_ = tint;
    update();
}

QSize LibraryActionButton::sizeHint() const {
    const int text = fontMetrics().horizontalAdvance(label_);
    // Beside: 56 px circle, 10 px gap, text, 8 px, so a 40 px label gives 114×64. Below: at least
    // 64 wide, and 56 + 6 + line height + 4 high.
    return labelOnRight_ ? QSize(56 + 10 + text + 8, 64) : QSize(std::max(64, text + 8), 56 + 6 + fontMetrics().height() + 4);
}

void LibraryActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 56 px circle sits 2 px from the left edge and centred vertically, or 2 px from the top
    // and centred horizontally.
    const QRectF circle = labelOnRight_ ? QRectF(2, (height() - 56) / 2.0, 56, 56) : QRectF((width() - 56) / 2.0, 2, 56, 56);
    if (!isPressed()) {
        // A soft shadow under the raised button.
        for (int i = 3; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 12));
            p.drawEllipse(circle.adjusted(-i + 1, -i + 2, i - 1, i));
        }
    }
    p.setPen(QPen(QColor(0xFFDDDDDD), 1));
    p.setBrush(isPressed() ? QColor(0xFFE6E6E6) : QColor(Qt::white));
    p.drawEllipse(circle);
    // The drawing is built from the icon path on each paint.
    const SvgDrawing icon(icon_);
    const QRectF iconBox = circle.adjusted(15, 15, -15, -15);
    // With a tint the icon takes one colour; without, its own colours.
    if (tint_)
        icon.paintTinted(p, iconBox, *tint_);
    else
        icon.paint(p, iconBox);
    p.setPen(QColor(0xDE000000));
    if (labelOnRight_)
        p.drawText(QRectF(circle.right() + 10, 0, width() - circle.right() - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
    else
        p.drawText(QRectF(0, circle.bottom() + 4, width(), height() - circle.bottom() - 4), Qt::AlignHCenter | Qt::AlignTop, label_);
}

// ---- BrainCardWidget

BrainCardWidget::BrainCardWidget(QString path, QString title, QString description, int width, QWidget* parent)
    : TapDarken(parent), path_(std::move(path)), title_(std::move(title)), description_(std::move(description)), width_(width) {
    setObjectName(QStringLiteral("brain-card-") + path_);
    setFixedSize(sizeHint());
}

void BrainCardWidget::setCardWidth(int width) {
    if (width == width_) return;
    width_ = width;
    setFixedSize(sizeHint());
    // The share badge stays at the top-left; the delete badge is moved to keep the top-right
    // corner as the width changes.
    if (deleteBadge_) deleteBadge_->move(this->width() - deleteBadge_->width(), 0);
    update();
}

// The square plus 6 px on each side for the glow; the height adds the arrow and 70 px for title
// and description. Width 120 gives 132×203.
QSize BrainCardWidget::sizeHint() const { return {width_ + 12, width_ + kCardArrowHeight + 70}; }

void BrainCardWidget::setThumbnail(UiFuture<QByteArray> thumbnail) {
    // QPointer drops the result when the card is gone before the thumbnail arrives; clearing
    // scaled_ forces a fresh scale on the next paint.
    pending_ = !thumbnail.isFinished();
    QPointer<BrainCardWidget> self(this);
    thumbnail.onComplete([self](const UiFuture<QByteArray>& done) {
        if (!self) return;
        self->pending_ = false;
        // Fewer than ten bytes cannot be a picture: the square stays empty.
        if (done.hasValue() && done.value().size() >= 10)
            self->picture_ = BrainLibraryState::instance().thumbnailPictures.picture(self->path_, done.value());
        self->scaled_ = QImage();
        self->update();
    });
}

void BrainCardWidget::setGlow(bool glow) {
    glow_ = glow;
    update();
}

// Each badge is made once; later calls only replace its callbacks and show it again.
void BrainCardWidget::setShareBadge(std::function<void()> onPress, std::function<void()> onShare) {
    if (!shareBadge_) {
        shareBadge_ = new CardBadge(true, this);
        shareBadge_->move(0, 0);
    }
    shareBadge_->onTapDown = std::move(onPress);
    shareBadge_->onTap = std::move(onShare);
    shareBadge_->show();
}

void BrainCardWidget::setDeleteBadge(std::function<void()> onPress, std::function<void()> onDelete) {
    if (!deleteBadge_) {
        deleteBadge_ = new CardBadge(false, this);
        deleteBadge_->move(width() - 30, 0);
    }
    deleteBadge_->onTapDown = std::move(onPress);
    deleteBadge_->onTap = std::move(onDelete);
    deleteBadge_->show();
}

void BrainCardWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 6 px offset leaves room for the glow rings.
    const QRectF square(6, 6, width_, width_);
    if (glow_) {
        // Six nested rings each of alpha 14 (0.35 × 255 / 6, truncated) overlap, so the glow
        // darkens toward the square.
        for (int i = 6; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x19, 0x96, 0xFC, static_cast<int>(0.35 * 255 / 6)));
            p.drawRoundedRect(square.adjusted(-i, -i, i, i), 12 + i, 12 + i);
        }
    }
    QPainterPath clip;
    clip.addRoundedRect(square, 12, 12);
    p.fillPath(clip, QColor(kBlue));
    if (!picture_.isNull()) {
        // Cropped to fill the square.
        if (scaled_.isNull() || std::min(scaled_.width(), scaled_.height()) != width_)
            scaled_ = picture_.scaled(square.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QImage& scaled = scaled_;
        const QPoint offset((scaled.width() - width_) / 2, (scaled.height() - width_) / 2);
        p.save();
        p.setClipPath(clip);
        p.drawImage(square.topLeft(), scaled, QRectF(offset, square.size()));
        p.restore();
    } else if (pending_) {
        // A progress ring while the thumbnail is read.
        p.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree; this is a three-quarter ring starting at
        // twelve o'clock and running clockwise.
        p.drawArc(QRectF(square.center() - QPointF(12, 12), QSizeF(24, 24)), 90 * 16, -270 * 16);
    }
    // The press shade covers only the rounded square, not the text.
    if (isPressed()) p.fillPath(clip, QColor(0, 0, 0, 40));
    // The card's arrow sits 12 px in from the square's right edge.
    paintBrainCardArrow(p, QRectF(square.right() - kCardArrowWidth - 12, square.bottom(), kCardArrowWidth, kCardArrowHeight),
                        QColor(kBlue));

    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPixelSize(15);
    // The title stays on one line, shrunk to fit.
    while (titleFont.pixelSize() > 8 && QFontMetrics(titleFont).horizontalAdvance(title_) > width_) 
        titleFont.setPixelSize(titleFont.pixelSize() - 1);
    p.setFont(titleFont);
    p.setPen(QColor(0xDE000000));
    // The title row is 22 px high, 4 px below the arrow; the description starts 24 px below the
    // title's top.
    const double titleTop = square.bottom() + kCardArrowHeight + 4;
    p.drawText(QRectF(square.left(), titleTop, width_, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, width_));

    QFont descriptionFont = font();
    descriptionFont.setPixelSize(12);
    p.setFont(descriptionFont);
    p.setPen(QColor(0x8A000000));
    const QFontMetrics fm(descriptionFont);
    // At most two lines, the second cut with an ellipsis.
    QString first = description_, second;
    // A description that fits stays one line. Otherwise words are added to the first line while it
    // fits; a first word wider than the card is still taken and elided. The remaining words form
    // the elided second line: "red green blue" where only "red green" fits gives "blue" below.
    const QStringList words = description_.split(QLatin1Char(' '));
    if (fm.horizontalAdvance(description_) > width_) {
        first.clear();
        int k = 0;
        for (; k < words.size(); ++k) {
            const QString next = first.isEmpty() ? words[k] : first + QLatin1Char(' ') + words[k];
            if (fm.horizontalAdvance(next) > width_ && !first.isEmpty()) break;
            first = next;
        }
        second = fm.elidedText(QStringList(words.mid(k)).join(QLatin1Char(' ')), Qt::ElideRight, width_);
        first = fm.elidedText(first, Qt::ElideRight, width_);
    }
    const double descriptionTop = titleTop + 24;
    p.drawText(QRectF(square.left(), descriptionTop, width_, fm.height()), Qt::AlignLeft, first);
    if (!second.isEmpty())
        p.drawText(QRectF(square.left(), descriptionTop + fm.height(), width_, fm.height()), Qt::AlignLeft, second);
}

}  // namespace lv
