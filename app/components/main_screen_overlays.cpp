/*
 * Implements small overlay widgets for the main screen: a round floating button, a pill-shaped
 * trigger whose colour animates, a closable text panel, a black tooltip, a recording badge, a
 * warning banner and a transparent layer that swallows input. Most of them paint their own shapes,
 * often with a soft shadow. The buttons report gestures through handler callbacks as down, up or
 * cancel; a release outside the button counts as a cancel. Each widget stands alone; they share
 * only the press-release pattern and the shadow helper.
 */
#include "app/components/main_screen_overlays.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/common/soft_shadow.h"
#include "ui/text/typed_words.h"

namespace lv {
namespace {

// Draws one drawing, optionally as a single-colour shape; takes no pointer events.
class IconView final : public QWidget {
public:
    // Pointer events pass through, so presses reach the round surface beneath the icon.
    explicit IconView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Not owned: the button that sets this pointer keeps the drawing alive.
    const SvgDrawing* drawing = nullptr;
    std::optional<QColor> tint;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!drawing) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With a tint, the drawing is filled in that one colour; otherwise it is drawn in its own
        // colours.
        if (tint) drawing->paintTinted(painter, rect(), *tint);
        else drawing->paint(painter, rect());
    }
};

// The event position is in the widget's own coordinates, so this is a test against its rect.
bool isInside(const QWidget* widget, const QMouseEvent* event) {
    return widget->rect().contains(event->position().toPoint());
}

}  // namespace

// ---- FloatingButton

FloatingButton::FloatingButton(const QString& buttonKey, const QString& gestureKey, QWidget* parent)
    : QWidget(parent) {
    setObjectName(buttonKey);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    gesture_ = new QWidget(this);
    gesture_->setObjectName(gestureKey);
    // The round surface sits at (4, 2) inside the widget, leaving margin for the shadow painted
    // around it.
    gesture_->setGeometry(4, 2, kDiameter, kDiameter);
    // Presses are caught on the inner surface through this widget's eventFilter.
    gesture_->installEventFilter(this);
    icon_ = new IconView(gesture_);
    // The icon is inset 14 px on each side of the circle.
    icon_->setGeometry(14, 14, kDiameter - 28, kDiameter - 28);
}

void FloatingButton::setIcon(const QString& asset, const QString& iconKey, std::optional<QColor> tint) {
    // The drawing is rebuilt only when the asset changes; a new tint or key alone reuses it.
    if (asset != asset_) {
        asset_ = asset;
        drawing_.emplace(asset);
    }
    tint_ = tint;
    icon_->setObjectName(iconKey);
    auto* view = static_cast<IconView*>(icon_);
    // Re-pointed on every call, since emplace destroys the drawing the view last pointed to.
    view->drawing = drawing_ ? &*drawing_ : nullptr;
    view->tint = tint;
    icon_->update();
}

void FloatingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    // The circle follows the surface's geometry, so the shadow and fill stay under the icon.
    circle.addEllipse(QRectF(gesture_->geometry()));
    // While pressed, the button gets a darker shadow and a grey fill.
    paintSoftShadow(painter, circle, QPointF(0, 2), 2, QColor(0, 0, 0, pressed_ ? 90 : 60));
    painter.fillPath(circle, pressed_ ? QColor(0xEE, 0xEE, 0xEE) : QColor(Qt::white));
}

bool FloatingButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched != gesture_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Returning false for other buttons lets them reach the surface as usual.
        if (mouse->button() != Qt::LeftButton) return false;
        pressed_ = true;
        update();
        if (handlers_.onDown) handlers_.onDown();
        return true;
    }
    // A release counts only after a left press was seen here, so a stray release does nothing.
    if (event->type() == QEvent::MouseButtonRelease && pressed_) {
        pressed_ = false;
        update();
        // A release off the button is no tap.
        if (isInside(gesture_, static_cast<QMouseEvent*>(event))) {
            if (handlers_.onUp) handlers_.onUp();
        } else if (handlers_.onCancel) {
            handlers_.onCancel();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- RemoteControlTriggerButton

RemoteControlTriggerButton::RemoteControlTriggerButton(QWidget* parent)
    : QWidget(parent), colorAnimation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("remoteControlTrigger"));
    setAccessibleName(QStringLiteral("Remote Control Trigger"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kHeight + 10);
    colorAnimation_->setDuration(kColorMs);
    connect(colorAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        color_ = value.value<QColor>();
        update();
    });
}

void RemoteControlTriggerButton::setPressed(bool pressed) {
    const QColor target = QColor::fromRgba(pressed ? kPressedColor : kColor);
    // When the colour is already animating toward the target, the running animation is left alone
    // rather than restarted.
    if (colorAnimation_->endValue().value<QColor>() == target && colorAnimation_->state() == QAbstractAnimation::Running)
        return;
    // Already at the target colour, so nothing animates.
    if (color_ == target) return;
    colorAnimation_->stop();
    // Starting from the current colour keeps a reversal mid-fade smooth.
    colorAnimation_->setStartValue(color_);
    colorAnimation_->setEndValue(target);
    colorAnimation_->start();
}

void RemoteControlTriggerButton::setPreferredWidth(int width) {
    if (preferredWidth_ == width) return;
    preferredWidth_ = width;
    // updateGeometry makes the layout read the new sizeHint.
    updateGeometry();
}

// The widget is 10 px taller than the pill, leaving room for the shadow below it.
QSize RemoteControlTriggerButton::sizeHint() const { return QSize(preferredWidth_, kHeight + 10); }

void RemoteControlTriggerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF pill(0, 0, width() - 0.0, kHeight);
    // The 6 px inset on each side keeps the shadow inside the widget horizontally.
    const QRectF body = pill.adjusted(6, 0, -6, 0);
    QPainterPath path;
    path.addRoundedRect(body, 24, 24);
    paintSoftShadow(painter, path, QPointF(0, 3), 3, QColor(0, 0, 0, 66));
    painter.fillPath(path, color_);

    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QString text = QStringLiteral("Remote Control Trigger");
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    // The 20 px icon, a 6 px gap and the text are centred together as one row: left = body centre
    // − (26 + text width) / 2.
    const double rowWidth = 20 + 6 + textWidth;
    const double left = body.center().x() - rowWidth / 2;
    bolt_.paint(painter, QRectF(left, body.center().y() - 10, 20, 20));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(left + 26, body.top(), textWidth + 2, body.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
}

void RemoteControlTriggerButton::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a press.
    if (event->button() != Qt::LeftButton) return;
    down_ = true;
    if (handlers_.onDown) handlers_.onDown();
}

void RemoteControlTriggerButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no recorded press is ignored.
    if (!down_) return;
    down_ = false;
    // A press that slid off the button ends as a cancel.
    if (isInside(this, event)) {
        if (handlers_.onUp) handlers_.onUp();
    } else if (handlers_.onCancel) {
        handlers_.onCancel();
    }
}

// ---- InputDebuggerPanel

InputDebuggerPanel::InputDebuggerPanel(std::function<void()> onClose, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inputDebugger"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(400, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Input Debugger"), this);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    header->addWidget(title);
    header->addStretch();
    auto* close = new QLabel(QStringLiteral("\u2715"), this);
    close->setObjectName(QStringLiteral("inputDebuggerClose"));
    close->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    close->setFixedSize(24, 24);
    close->setAlignment(Qt::AlignCenter);
    close->setCursor(Qt::PointingHandCursor);
    close_ = close;
    // Any mouse release delivered to the close label runs onClose; no press is required first.
    struct CloseFilter : QObject {
        std::function<void()> onClose;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::MouseButtonRelease) return false;
            if (onClose) onClose();
            return true;
        }
    };
    auto* filter = new CloseFilter;
    // Parented to the label, so the filter is destroyed with it.
    filter->setParent(close);
    // The callback moves into the filter, which owns it from here.
    filter->onClose = std::move(onClose);
    close->installEventFilter(filter);
    header->addWidget(close);
    column->addLayout(header);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: #69F0AE;"
                                        " font-family: monospace; font-size: 11px; }"));
    column->addWidget(text_, 1);
    column->addSpacing(4);
    auto* hint = new QLabel(QStringLiteral("Press keys to see Logical/Physical IDs"), this);
    hint->setStyleSheet(QStringLiteral("color: grey; font-size: 10px;"));
    column->addWidget(hint);
}

void InputDebuggerPanel::setText(const QString& text) {
    // Only changed text is set, so an unchanged update does not reset the document, cursor or
    // scroll.
    if (text_->toPlainText() != text) text_->setPlainText(text);
}

QString InputDebuggerPanel::text() const { return text_->toPlainText(); }

void InputDebuggerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0, 0, 0, 230));
    // Adjusted by 1 px so the 2 px white border is drawn fully inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

// ---- CanvasTooltipBox

CanvasTooltipBox::CanvasTooltipBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("canvasTooltip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Auto-fill with a black Window colour gives a solid background without a paintEvent.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    label_ = new QLabel(this);
    label_->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(label_);
}

void CanvasTooltipBox::setMessage(const QString& message) {
    label_->setText(message);
    // adjustSize fits the box to the new text.
    adjustSize();
}

QString CanvasTooltipBox::message() const { return label_->text(); }

// ---- RecordingBadge

RecordingBadge::RecordingBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recordingBadge"));
    setAccessibleName(QStringLiteral("Data capture recording"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize RecordingBadge::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    // Width is 10 padding, a 14 px dot box, a 4 px gap, the bold "REC" and 10 padding. Height is 6
    // above and below the taller of the 14 px dot box and one text line.
    return {10 + 14 + 4 + QFontMetrics(bold).horizontalAdvance(QStringLiteral("REC")) + 10,
            6 + std::max(14, QFontMetrics(bold).height()) + 6};
}

void RecordingBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kColor));
    painter.drawRoundedRect(rect(), 16, 16);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(10, height() / 2.0 - 6, 12, 12));  // a record dot in its 14 px box
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    // The text starts after the dot box and gap, at x = 28; the width subtracts the same offset.
    painter.drawText(QRectF(10 + 14 + 4, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("REC"));
}

// ---- VisionModelBanner

VisionModelBanner::VisionModelBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vision-model-degraded"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(label_);
}

void VisionModelBanner::setMessage(const QString& message) {
    // The raw message is kept for message(), since the label holds the altered text.
    message_ = message;
    // The note names the command that repairs the model: never cut at its slash.
    label_->setText(keepTypedWordsWhole(message));
}

QString VisionModelBanner::message() const { return message_; }

void VisionModelBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kColor));
    painter.drawRoundedRect(rect(), 8, 8);
}

// ---- InputBlocker

InputBlocker::InputBlocker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inputBlocker"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Accepting drops makes drag events arrive here, where event() refuses them.
    setAcceptDrops(true);
}

bool InputBlocker::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // These events are accepted and marked handled, so they never pass through to the
            // widgets under the layer.
            event->accept();
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Refused here, a drag goes on to this layer's parents only, never to the canvas below.
            event->ignore();
            return true;
        default:
            // Everything else, including paint and key events, is handled as usual.
            return QWidget::event(event);
    }
}

}  // namespace lv
