/*
 * Builds the library's sort and filter controls. LibraryControlPill is a rounded control with a
 * painted icon and optional text that turns green when highlighted. BrainFilterDialog is a modal,
 * frameless dialog that covers the parent's window with a dimmed snapshot of it and shows a white
 * card with one tick line for each brainFeatureTags entry. The dialog edits the caller's filter
 * list in place through a reference, so each tick and Clear All takes effect at once; Apply and a
 * tap outside the card only accept it. Lines ask a callback whether they are ticked each time they
 * paint, so refreshLines only has to repaint them.
 */
#include "app/dialogs/library_controls.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/common/window_cover.h"

namespace lv {
namespace {

constexpr QRgb kGreen = 0xFF28A745;
constexpr QRgb kPaleGreen = 0xFFE2EFE1;
constexpr QRgb kPillGrey = 0xFFEEEEEE;
constexpr QRgb kRed = 0xFFCC4444;
constexpr QRgb kTickBlue = 0xFF1996FC;
constexpr QRgb kInk = 0xDE000000;
constexpr int kPillHeight = 36;
constexpr int kIconSize = 18;

// An arrow along a vertical line, its head at `head`.
void paintVerticalArrow(QPainter& p, double x, double tail, double head) {
    // dir is +1 when the head lies above the tail, so the barbs end 4 px below it; a tail at 20
    // and a head at 4 give barb ends at y 8.
    const double dir = head < tail ? 1.0 : -1.0;  // the head's barbs point back towards the tail
    p.drawLine(QPointF(x, tail), QPointF(x, head));
    p.drawLine(QPointF(x, head), QPointF(x - 4, head + 4 * dir));
    p.drawLine(QPointF(x, head), QPointF(x + 4, head + 4 * dir));
}

void paintControlIcon(QPainter& p, LibraryControlPill::Icon icon, const QRectF& box, const QColor& ink) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Icons keep 2 px clear of the box's top and bottom.
    const double top = box.top() + 2, bottom = box.bottom() - 2, cx = box.center().x();
    switch (icon) {
        case LibraryControlPill::Icon::sortSwap:
            // One arrow up on the left, one down on the right.
            paintVerticalArrow(p, box.left() + box.width() * 0.3, bottom - 3, top);
            paintVerticalArrow(p, box.left() + box.width() * 0.7, top + 3, bottom);
            break;
        case LibraryControlPill::Icon::arrowUp:
            paintVerticalArrow(p, cx, bottom, top);
            break;
        case LibraryControlPill::Icon::arrowDown:
            paintVerticalArrow(p, cx, top, bottom);
            break;
        case LibraryControlPill::Icon::filter: {
            // A funnel.
            QPainterPath funnel;
            // The funnel is a wide top edge narrowing to a 4 px stem from the middle down; the
            // stem's right side reaches the bottom and its left stops 2 px short, giving a slanted
            // end.
            funnel.moveTo(box.left() + 2, top + 1);
            funnel.lineTo(box.right() - 2, top + 1);
            funnel.lineTo(cx + 2, box.center().y() + 1);
            funnel.lineTo(cx + 2, bottom);
            funnel.lineTo(cx - 2, bottom - 2);
            funnel.lineTo(cx - 2, box.center().y() + 1);
            funnel.closeSubpath();
            p.setBrush(ink);
            p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(funnel);
            break;
        }
    }
    p.restore();
}

QFont boldFont(const QFont& base, int pixels) {
    QFont f = base;
    f.setBold(true);
    f.setPixelSize(pixels);
    return f;
}

// One tag of the filter dialog: a tick box and the tag's name across the card.
class FilterLine final : public TapDarken {
public:
    // ticked is called on each paint, so the tick always follows the live filter list without
    // being told of changes.
    FilterLine(QString name, std::function<bool()> ticked, QWidget* parent)
        : TapDarken(parent), name_(std::move(name)), ticked_(std::move(ticked)) {
        setObjectName(QStringLiteral("filterLine_") + name_);
        setFont(boldFont(font(), 15));
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The name plus 72 px for the margins and the tick box.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(name_) + 72, 44}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isPressed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 18));
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        p.setPen(QColor(kInk));
        // The name starts 12 px in and is clipped well short of the tick box.
        p.drawText(QRectF(12, 0, width() - 60, height()), Qt::AlignVCenter | Qt::AlignLeft, name_);
        // A 20 px box, 16 px in from the right edge, centred vertically.
        const QRectF box(width() - 36, (height() - 20) / 2.0, 20, 20);
        if (ticked_()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(kTickBlue));
            p.drawRoundedRect(box, 3, 3);
            p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            tick.moveTo(box.left() + 4.5, box.center().y());
            tick.lineTo(box.left() + 8.5, box.bottom() - 5);
            tick.lineTo(box.right() - 4, box.top() + 5);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            // Unticked, the outline is inset 1 px so its 2 px stroke stays inside the 20 px box.
            p.setPen(QPen(QColor(0x8A000000), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        }
    }

private:
    QString name_;
    std::function<bool()> ticked_;
};

// A filled pill with white text: "Clear All" and "Apply".
class FilterDialogButton final : public TapDarken {
public:
    FilterDialogButton(QString text, QColor fill, QWidget* parent) : TapDarken(parent), text_(std::move(text)), fill_(fill) {
        setObjectName(QStringLiteral("filterButton_") + text_);
        setFont(boldFont(font(), 15));
        setFixedHeight(40);
        // The minimum width leaves 20 px on each side of the text.
        setMinimumWidth(fontMetrics().horizontalAdvance(text_) + 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isPressed() ? fill_.darker(115) : fill_);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QColor fill_;
};

// The filter dialog's white card; its taps stay on it.
class FilterPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
    // Accepting presses and releases that land on the card itself keeps them from reaching the
    // dialog, whose release handler closes on outside taps.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

}  // namespace

QString brainSortKeyName(BrainSortKey key) {
    switch (key) {
        case BrainSortKey::recent: return QStringLiteral("Recent");
        case BrainSortKey::name: return QStringLiteral("Name (A-Z)");
        case BrainSortKey::complexity: return QStringLiteral("Complexity");
    }
    // Reached only for a value that matches none of the listed keys.
    return QStringLiteral("Recent");
}

QString brainFilterButtonText(int activeFilters) {
    // 0 gives "Filters...", 3 gives "Filters (3)".
    return activeFilters == 0 ? QStringLiteral("Filters...") : QStringLiteral("Filters (%1)").arg(activeFilters);
}

// Two cards with a 10 px gap, each capped at 200: a 350 px grid gives 170, a 500 px grid gives
// 245, cut to 200.
int desiredBrainCardWidth(int gridWidth) { return std::min((gridWidth - 10) / 2, 200); }

// ---- LibraryControlPill

LibraryControlPill::LibraryControlPill(Icon icon, QString text, QWidget* parent)
    : TapDarken(parent), icon_(icon), text_(std::move(text)) {
    setFont(boldFont(font(), 14));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LibraryControlPill::setIcon(Icon icon) {
    icon_ = icon;
    update();
}

void LibraryControlPill::setText(const QString& text) {
    // Unchanged text returns early; otherwise updateGeometry is needed because the width hint
    // depends on the text.
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void LibraryControlPill::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

QColor LibraryControlPill::inkColor() const { return highlighted_ ? QColor(kGreen) : QColor(Qt::black); }

QColor LibraryControlPill::fillColor() const { return highlighted_ ? QColor(kPaleGreen) : QColor(kPillGrey); }

std::optional<QColor> LibraryControlPill::rimColor() const {
    return highlighted_ ? std::optional<QColor>(QColor(kGreen)) : std::nullopt;
}

QSize LibraryControlPill::sizeHint() const {
    // A 14 px margin, the 18 px icon, the text plus a 6 px gap when there is any, and a 14 px
    // margin: 50 px of text gives 14 + 18 + 56 + 14 = 102, and no text gives 46.
    const int textWidth = text_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text_) + 6;
    return {14 + kIconSize + textWidth + 14, kPillHeight};
}

void LibraryControlPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px inset leaves room for the 1.5 px rim.
    const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor fill = isPressed() ? fillColor().darker(110) : fillColor();
    p.setPen(rimColor() ? QPen(*rimColor(), 1.5) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    // The icon sits 14 px in, matching the left margin counted in sizeHint.
    const QRectF iconBox(14, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintControlIcon(p, icon_, iconBox, inkColor());
    if (!text_.isEmpty()) {
        p.setPen(inkColor());
        p.drawText(QRectF(iconBox.right() + 6, 0, width() - iconBox.right() - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text_);
    }
}

// ---- BrainFilterDialog

BrainFilterDialog::BrainFilterDialog(QStringList& filters, std::function<void()> pressSound,
                                     std::function<void()> popSound, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      filters_(filters),
      pressSound_(std::move(pressSound)),
      popSound_(std::move(popSound)) {
    setObjectName(QStringLiteral("brainFilterDialog"));
    setWindowTitle(QStringLiteral("Filter Brains"));
    setModal(true);
    markAsWindowCover(*this);
    if (parent) {
        // The library stays visible, dimmed, under the dialog.
        backdrop_ = parent->grab();
        setGeometry(coveringGeometry(*parent->window()));
    } else {
        // With no parent there is nothing to cover, so it takes a fixed 800×700.
        resize(800, 700);
    }

    panel_ = new FilterPanel(this);
    panel_->setObjectName(QStringLiteral("filterPanel"));
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Filter Brains"), panel_);
    title->setObjectName(QStringLiteral("filterTitle"));
    title->setFont(boldFont(title->font(), 19));
    title->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 222); padding-left: 12px;"));
    title->setFixedHeight(40);
    column->addWidget(title);
    column->addSpacing(4);
    // Either sound may be an empty function, so each is checked before it is called.
    const auto press = [this] {
        if (pressSound_) pressSound_();
    };
    const auto pop = [this] {
        if (popSound_) popSound_();
    };
    for (const QString& name : brainFeatureTags()) {
        // The line captures the tag's name by value and looks it up in the live list whenever it
        // paints.
        auto* line = new FilterLine(name, [this, name] { return filters_.contains(name); }, panel_);
        line->onTapDown = press;
        line->onTap = [this, name, pop] {
            // Each change counts at once; the dialog only redraws.
            if (filters_.contains(name))
                filters_.removeAll(name);
            else
                filters_.append(name);
            pop();
            refreshLines();
        };
        column->addWidget(line);
        lines_ << line;
    }
    column->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Clear All empties the caller's whole list, not only the tags shown as lines.
    clearAll_ = new FilterDialogButton(QStringLiteral("Clear All"), QColor(kRed), panel_);
    apply_ = new FilterDialogButton(QStringLiteral("Apply"), QColor(kGreen), panel_);
    clearAll_->onTapDown = press;
    apply_->onTapDown = press;
    clearAll_->onTap = [this, pop] {
        pop();
        filters_.clear();
        refreshLines();
    };
    apply_->onTap = [this, pop] {
        pop();
        // accept() only ends the modal run; the list has already been changed.
        accept();
    };
    buttons->addStretch(1);
    buttons->addWidget(clearAll_);
    buttons->addWidget(apply_);
    column->addLayout(buttons);
    // The card is fixed at 340 px wide; adjustSize takes its height from the layout, and
    // resizeEvent uses that size to centre it.
    panel_->setFixedWidth(340);
    panel_->adjustSize();
}

TapDarken* BrainFilterDialog::line(const QString& filter) const {
    // Lines were added in brainFeatureTags order, so a tag's index there is its line's index; an
    // unknown tag gives -1 and so nullptr.
    const int at = static_cast<int>(brainFeatureTags().indexOf(filter));
    return at >= 0 && at < lines_.size() ? lines_[at] : nullptr;
}

void BrainFilterDialog::refreshLines() {
    for (auto* line : lines_) line->update();
}

void BrainFilterDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!backdrop_.isNull()) p.drawPixmap(rect(), backdrop_);
    // Lays 54% black over the snapshot, alpha 137 after truncation.
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.54 * 255)));
}

void BrainFilterDialog::mousePressEvent(QMouseEvent* event) {
    // Records whether the press began outside the card, for the release to check.
    outsidePress_ = !panel_->geometry().contains(event->position().toPoint());
    event->accept();
}

void BrainFilterDialog::mouseReleaseEvent(QMouseEvent* event) {
    // A tap outside the card closes it; every change is already made.
    if (outsidePress_ && !panel_->geometry().contains(event->position().toPoint())) accept();
    outsidePress_ = false;
    event->accept();
}

void BrainFilterDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // When shown through a graphics proxy, the geometry is set again at show time to cover the
    // parent's window.
    if (graphicsProxyWidget() && parentWidget()) setGeometry(coveringGeometry(*parentWidget()->window()));
}

void BrainFilterDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Placing the dialog over its parent resizes it before the card exists.
    if (!panel_) return;
    // Centres the card, with its top kept at 0 or below so that a card taller than the dialog
    // starts at the top rather than above it.
    panel_->move((width() - panel_->width()) / 2, std::max(0, (height() - panel_->height()) / 2));
}

}  // namespace lv
