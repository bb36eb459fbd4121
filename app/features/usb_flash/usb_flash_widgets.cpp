/*
 * Builds the pieces the flash dialog's views are made of: themed push buttons, paragraphs, title
 * rows, clickable robot cards, and a flow layout that sets each line of items against its end.
 * Every colour comes from usbFlashScheme, which falls back to the light theme when the widget has
 * none. Button style sheets are built from scheme colours formatted as CSS rgba strings, with a
 * shared rule for the disabled state. The layout fills lines in order and wraps them;
 * heightForWidth runs the same arrangement without moving anything.
 */
#include "app/features/usb_flash/usb_flash_widgets.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "ui/theme/lumenvole_theme.h"

namespace lv {

namespace {

// Alpha is written as an integer from 0 to 255, so opaque red becomes rgba(255,0,0,255).
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Takes the colour by value and returns a copy whose alpha is the given fraction, such as 0.38 for
// disabled text.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

const ColorScheme& usbFlashScheme(const QWidget* widget) {
    const ThemeData* theme = LumenvoleTheme::of(widget);
    // The light theme is used when no theme applies to the widget.
    return (theme ? *theme : *LumenvoleTheme::light()).colorScheme;
}

EndAlignedFlowLayout::EndAlignedFlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
    // Zero margins let the items use the whole rectangle they are given.
    setContentsMargins(0, 0, 0, 0);
}

EndAlignedFlowLayout::~EndAlignedFlowLayout() {
    // The layout owns the items it holds; takeAt hands an item back without deleting it.
    for (QLayoutItem* item : items_) delete item;
}

void EndAlignedFlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* EndAlignedFlowLayout::itemAt(int index) const {
    // An out-of-range index returns null, which is how Qt's layout code finds the end of the list.
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* EndAlignedFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Sums every item on one line with spacing between them and takes the tallest height. For example,
// two items 100 wide with spacing 8 give a width of 208.
QSize EndAlignedFlowLayout::sizeHint() const {
    int width = 0, height = 0;
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        width += hint.width() + (width > 0 ? spacing_ : 0);
        height = std::max(height, hint.height());
    }
    return {width, height};
}

// The minimum is the largest single item, because wrapping lets each item take a line of its own.
QSize EndAlignedFlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
}

void EndAlignedFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int EndAlignedFlowLayout::arrange(const QRect& rect, bool apply) const {
    // Fill lines in the given order; each line is then set against the end.
    std::vector<std::vector<QLayoutItem*>> lines(1);
    int lineWidth = 0;
    for (QLayoutItem* item : items_) {
        // Hidden widgets report themselves as empty and take no room.
        if (item->isEmpty()) continue;
        const int w = item->sizeHint().width();
        // Breaks the line only when it already holds something, so an item wider than the rect
        // still gets a line of its own. For example, with width 300 and spacing 8, items 120, 120
        // and 120 fill to 248; the third would reach 376, so it starts a new line.
        if (!lines.back().empty() && lineWidth + spacing_ + w > rect.width()) {
            lines.emplace_back();
            lineWidth = 0;
        }
        lineWidth += (lines.back().empty() ? 0 : spacing_) + w;
        lines.back().push_back(item);
    }
    int y = rect.y();
    for (const auto& line : lines) {
        if (line.empty()) continue;
        int width = 0, height = 0;
        for (QLayoutItem* item : line) {
            width += item->sizeHint().width() + (width > 0 ? spacing_ : 0);
            height = std::max(height, item->sizeHint().height());
        }
        const bool rightToLeft = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        int x = rightToLeft ? rect.x() : rect.right() + 1 - width;
        for (QLayoutItem* item : line) {
            const QSize hint = item->sizeHint();
            if (apply) item->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), hint));
            x += hint.width() + spacing_;
        }
        y += height + spacing_;
    }
    return y - rect.y() - (y > rect.y() ? spacing_ : 0);
}

QPushButton* makeUsbFlashButton(QWidget* parent, UsbFlashButtonStyle style, const QString& label, const QString& key,
                                std::function<void()> action, const QString& tooltip) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(key);
    button->setCursor(Qt::PointingHandCursor);
    // Keeps the button from becoming the dialog's default button when it gets focus.
    button->setAutoDefault(false);
    if (!tooltip.isEmpty()) button->setToolTip(tooltip);
    button->setEnabled(bool(action));
    // Connecting with the button as context ends the connection together with the button; the
    // lambda keeps its own copy of the action.
    if (action) QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });

    const ColorScheme& s = usbFlashScheme(parent);
    // Disabled buttons get text at 38% and a fill at 12% of onSurface, with the border the same
    // colour as the fill.
    const QString disabled = QStringLiteral("QPushButton:disabled{color:%1;background:%2;border-color:%2;}")
                                 .arg(rgba(withAlpha(s.onSurface, 0.38)), rgba(withAlpha(s.onSurface, 0.12)));
    QString sheet;
    switch (style) {
        case UsbFlashButtonStyle::primary:
            sheet = QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %2;border-radius:16px;"
                                   "padding:6px 18px;min-height:20px;font-weight:600;}QPushButton:hover{background:%3;}"
                                   "QPushButton:focus{border:2px solid %4;}")
                        .arg(rgba(s.onPrimary), rgba(s.primary), rgba(s.primary.darker(115)), rgba(s.onPrimaryContainer)) +
                    disabled;
            break;
        case UsbFlashButtonStyle::secondary:
            sheet = QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;border-radius:16px;"
                                   "padding:6px 18px;min-height:20px;font-weight:600;}QPushButton:hover{background:%3;}"
                                   "QPushButton:focus{border:2px solid %1;}")
                        .arg(rgba(s.primary), rgba(s.outline), rgba(withAlpha(s.primary, 0.08))) +
                    disabled;
            break;
        case UsbFlashButtonStyle::text:
            sheet = QStringLiteral("QPushButton{color:%1;background:transparent;border:none;border-radius:16px;"
                                   "padding:6px 12px;min-height:20px;font-weight:600;}QPushButton:hover{background:%2;}")
                        .arg(rgba(s.primary), rgba(withAlpha(s.primary, 0.08))) +
                    QStringLiteral("QPushButton:disabled{color:%1;}").arg(rgba(withAlpha(s.onSurface, 0.38)));
            break;
    }
    button->setStyleSheet(sheet);
    return button;
}

QLabel* makeUsbFlashParagraph(QWidget* parent, const QString& text, bool small) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text shows any markup in the message literally, and the text stays selectable by
    // mouse.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const ColorScheme& s = usbFlashScheme(parent);
    QFont font = label->font();
    font.setPixelSize(small ? 12 : 14);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, small ? s.onSurfaceVariant : s.onSurface);
    label->setPalette(palette);
    return label;
}

QWidget* makeUsbFlashStateTitle(QWidget* parent, const QString& text, std::optional<UsbFlashIcon> icon,
                                std::optional<QColor> color) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const ColorScheme& s = usbFlashScheme(parent);
    if (icon) {
        auto* glyph = new QLabel(row);
        glyph->setObjectName(QStringLiteral("usb_flash_state_icon"));
        glyph->setPixmap(usbFlashIconPixmap(*icon, color.value_or(s.onSurface), 28));
        glyph->setFixedSize(28, 28);
        // Aligned to the top, the 28-pixel icon stays beside the first line when the title wraps.
        layout->addWidget(glyph, 0, Qt::AlignTop);
    }
    auto* title = new QLabel(text, row);
    title->setObjectName(QStringLiteral("usb_flash_state_title"));
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    // Read out as the heading of each new state.
    title->setAccessibleName(text);
    title->setAccessibleDescription(QStringLiteral("heading"));
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, s.onSurface);
    title->setPalette(palette);
    // A stretch of 1 gives the title all the width the icon leaves.
    layout->addWidget(title, 1);
    return row;
}

UsbRobotCard::UsbRobotCard(const QString& path, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), subtitle_(subtitle) {
    setText(path);
    setObjectName(QStringLiteral("usb_flash_robot_") + path);
    // Screen readers hear the path followed by the subtitle.
    setAccessibleName(path + QStringLiteral(", ") + subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// With an expanding horizontal policy and a fixed vertical one, cards widen with the list but stay
// 64 pixels high.
QSize UsbRobotCard::sizeHint() const { return {320, 64}; }

void UsbRobotCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void UsbRobotCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void UsbRobotCard::paintEvent(QPaintEvent*) {
    const ColorScheme& s = usbFlashScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel lands the 1-pixel border on whole pixels instead of blurring
    // across two.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? s.primary : s.outlineVariant, hasFocus() ? 2 : 1));
    // The fill is chosen in order: pressed first, then hovered, then the resting colour.
    p.setBrush(isDown() ? s.surfaceContainerHighest : hovered_ ? s.surfaceContainerHigh : s.surfaceContainerLow);
    p.drawRoundedRect(card, 12, 12);

    // The chip sits 16 pixels from the left and the chevron 16 from the right, both centred
    // vertically; at a height of 64 the chip's top is at 20.
    p.drawPixmap(QPointF(16, (height() - 24) / 2.0), usbFlashIconPixmap(UsbFlashIcon::memoryChip, s.primary, 24));
    p.drawPixmap(QPointF(width() - 16 - 20, (height() - 20) / 2.0),
                 usbFlashIconPixmap(UsbFlashIcon::chevronRight, s.onSurfaceVariant, 20));

    // Text starts at 56, after the 16 + 24 + 16 taken by the chip, and keeps 44 clear on the right
    // for the chevron. At a height of 64 the area is 44 high: the title sits at the bottom of its
    // top 22 pixels, and the subtitle starts 2 pixels below the middle.
    const QRectF textArea(56, 10, width() - 56 - 44, height() - 20);
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(s.onSurface);
    const QFontMetrics titleMetrics(titleFont);
    p.drawText(textArea.adjusted(0, 0, 0, -textArea.height() / 2), Qt::AlignLeft | Qt::AlignBottom,
               titleMetrics.elidedText(text(), Qt::ElideMiddle, int(textArea.width())));
    QFont subtitleFont = font();
    subtitleFont.setPixelSize(12);
    p.setFont(subtitleFont);
    p.setPen(s.onSurfaceVariant);
    const QFontMetrics subtitleMetrics(subtitleFont);
    p.drawText(textArea.adjusted(0, textArea.height() / 2 + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
               subtitleMetrics.elidedText(subtitle_, Qt::ElideRight, int(textArea.width())));
}

}  // namespace lv
