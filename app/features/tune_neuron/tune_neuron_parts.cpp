/*
 * Paints and handles the pointer input of the custom widgets the tune card is built from: the
 * behaviour drop-down button, the hold-to-fire Test Input button, the menu tiles, the listen
 * button with its long press, the motion choices and the style pill. The widgets mostly keep only
 * their look (pressed, current, chosen, listening, knob position) and report gestures through
 * std::function callbacks, any of which may be empty and is then skipped. The owner pushes new
 * state back through setters, which repaint only when the value actually changes. Colour and knob
 * movement come from QVariantAnimation members whose valueChanged signal triggers a repaint. Size
 * hints use the same font metrics as painting, so a setter that changes the label also resizes the
 * widget.
 */
#include "app/features/tune_neuron/tune_neuron_parts.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/features/tune_neuron/remote_control_keycap.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "ui/common/round_choice_tile.h"
#include "ui/common/svg_drawing.h"

namespace lv {
namespace {

constexpr QRgb kAccent = cardstyle::kAccent;

// True only for a left-button release whose point is inside the widget, so a press dragged out and
// released elsewhere fires no tap.
bool releasedOn(const QWidget& widget, const QMouseEvent& event) {
    return event.button() == Qt::LeftButton && widget.rect().contains(event.position().toPoint());
}

// Linear mix of every channel, alpha included, with t clamped to 0..1: t = 0 gives a, t = 1 gives
// b, and red blended with white at 0.5 gives (1, 0.5, 0.5).
QColor blend(QColor a, QColor b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// An emoji or one of the application's drawings, fitted into `box`.
void paintIcon(QPainter& p, const QString& icon, const QRectF& box, const QColor& colour) {
    // Paths under "assets/" are SVG drawings tinted with the colour; anything else is drawn as
    // text in the emoji font at 80% of the box height.
    if (icon.startsWith(QLatin1String("assets/"))) {
        SvgDrawing(icon).paintTinted(p, box, colour);
        return;
    }
    p.setFont(cardstyle::emojiFont(box.height() * 0.8));
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, icon);
}

}  // namespace

// ---- BehaviourButton

BehaviourButton::BehaviourButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BehaviourButton::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    // updateGeometry tells the layout about the new sizeHint, and adjustSize resizes the button at
    // once.
    updateGeometry();
    adjustSize();
    update();
}

QSize BehaviourButton::sizeHint() const {
    const QFontMetricsF metrics(cardstyle::textFont(14, QFont::Bold));
    const double textWidth = std::min(metrics.horizontalAdvance(text_), 150.0);
    // Width is 16 left padding, the text capped at 150, an 8 gap, a 20 arrow, 16 right padding,
    // plus 4 for the body inset; for text 100 wide that gives 160 + 4 = 164, with a fixed height
    // of 40.
    return QSize(static_cast<int>(std::ceil(16 + textWidth + 8 + 20 + 16)) + 4, 40);
}

void BehaviourButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The body is inset 3 at the bottom against 1 at the top, leaving room for the shadow drawn
    // 1.5 below it.
    const QRectF body = QRectF(rect()).adjusted(2, 1, -2, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(body.translated(0, 1.5), 20, 20);
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, 20, 20);
    p.setFont(cardstyle::textFont(14, QFont::Bold));
    p.setPen(Qt::black);
    // Reserves the same 8 + 20 + 16 as sizeHint, so a name longer than the cap is elided before it
    // reaches the arrow.
    const QRectF textBox(body.left() + 16, body.top(), body.width() - 16 - 8 - 20 - 16, body.height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(p.font()).elidedText(text_, Qt::ElideRight, textBox.width()));
    // The drop-down arrow.
    const QPointF c(body.right() - 16 - 10, body.center().y());
    // A filled triangle 10 wide and 5.5 high, centred 26 in from the body's right edge.
    QPainterPath arrow;
    arrow.moveTo(c + QPointF(-5, -2.5));
    arrow.lineTo(c + QPointF(5, -2.5));
    arrow.lineTo(c + QPointF(0, 3));
    arrow.closeSubpath();
    p.setBrush(QColor(0, 0, 0, 200));
    p.drawPath(arrow);
}

void BehaviourButton::mouseReleaseEvent(QMouseEvent* event) {
    if (releasedOn(*this, *event) && onTap) onTap();
}

// ---- TestInputButton

TestInputButton::TestInputButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fill_.setDuration(80);
    // Start and end are both the idle colour, so anything shown before the first press is idle.
    fill_.setStartValue(QColor::fromRgba(kIdle));
    fill_.setEndValue(QColor::fromRgba(kIdle));
    connect(&fill_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void TestInputButton::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    fill_.stop();
    // Fading starts from the colour on screen, so a release during the press fade turns back
    // without a jump; before the first run currentValue is invalid and endValue is used instead.
    fill_.setStartValue(fill_.currentValue().isValid() ? fill_.currentValue() : fill_.endValue());
    fill_.setEndValue(QColor::fromRgba(pressed ? kPressed : kIdle));
    fill_.start();
}

QSize TestInputButton::sizeHint() const {
    const QFontMetricsF metrics(cardstyle::textFont(13, QFont::DemiBold));
    // 14 padding, 16 bolt icon, 5 gap, the label, then 14 padding; height is fixed at 36.
    return QSize(static_cast<int>(std::ceil(14 + 16 + 5 + metrics.horizontalAdvance(QStringLiteral("Test Input")) + 14)),
                 36);
}

void TestInputButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // While the fade runs it gives the colour; afterwards the colour comes straight from pressed_.
    const QColor colour = fill_.state() == QAbstractAnimation::Running ? fill_.currentValue().value<QColor>()
                                                                      : QColor::fromRgba(pressed_ ? kPressed : kIdle);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(rect()), 18, 18);
    const double y = (height() - 16) / 2.0;
    SvgDrawing(QStringLiteral("assets/icons/Bolt.svg")).paintTinted(p, QRectF(14, y, 16, 16), Qt::white);
    p.setFont(cardstyle::textFont(13, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(QRectF(14 + 16 + 5, 0, width() - 35, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Test Input"));
}

void TestInputButton::mousePressEvent(QMouseEvent* event) {
    // onDown fires at the press rather than the release, so the test input lasts as long as the
    // button is held.
    if (event->button() == Qt::LeftButton && onDown) onDown();
}

void TestInputButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A press dragged off the button is cancelled, not released.
    if (rect().contains(event->position().toPoint())) {
        if (onUp) onUp();
    } else if (onCancel) {
        onCancel();
    }
}

// ---- BehaviourTile

BehaviourTile::BehaviourTile(QString name, QString icon, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), icon_(std::move(icon)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name_);
}

void BehaviourTile::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    update();
}

void BehaviourTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(rect());
    p.setPen(Qt::NoPen);
    if (current_) {
        p.setBrush(QColor::fromRgba(kAccent));
        p.drawRoundedRect(body, 8, 8);
    } else if (pressed_) {
        p.setBrush(QColor(0, 0, 0, 20));  // the ink of a tap
        p.drawRoundedRect(body, 8, 8);
    }
    const QColor iconColour = current_ ? Qt::white : Qt::black;
    // The icon gives way to a name of two lines on a narrow tile.
    const double iconTop = 4, icon = std::clamp(height() - 8.0 - 26.0, 24.0, 38.0);
    paintIcon(p, icon_, QRectF((width() - icon) / 2.0, iconTop, icon, icon), iconColour);
    QFont font = cardstyle::textFont(11, current_ ? QFont::Bold : QFont::Medium);
    p.setFont(font);
    p.setPen(current_ ? QColor(Qt::white) : QColor::fromRgba(0xFF424242));
    const QRectF textBox(2, iconTop + icon + 1, width() - 4, height() - iconTop - icon - 1 - 2);
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, name_);
}

void BehaviourTile::mousePressEvent(QMouseEvent*) {
    // pressed_ is set for any mouse button; its ink shows only on tiles that are not current.
    pressed_ = true;
    update();
}

void BehaviourTile::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    update();
    // The current behaviour may be chosen again too.
    if (releasedOn(*this, *event) && onTap) onTap();
}

// ---- ListenButton

ListenButton::ListenButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Single-shot, so holding the button fires onLongPress once, kLongPressMs after the press.
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        if (onLongPress) onLongPress();
    });
}

void ListenButton::setListening(bool listening) {
    if (listening == listening_) return;
    listening_ = listening;
    updateGeometry();
    adjustSize();
    update();
}

QSize ListenButton::sizeHint() const {
    const QFontMetricsF metrics(cardstyle::textFont(14, QFont::Medium));
    const QString text = listening_ ? QStringLiteral("Press any key...") : QStringLiteral("Listen for input");
    // The label changes with listening_, which is why setListening resizes; width is the text plus
    // 36 padding, height 38.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 36, 38);
}

void ListenButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawRoundedRect(body.translated(0, 1.5), 18, 18);
    // Amber while listening, the accent colour otherwise.
    p.setBrush(QColor::fromRgba(listening_ ? 0xFFFBC02D : kAccent));
    p.drawRoundedRect(body, 18, 18);
    p.setFont(cardstyle::textFont(14, QFont::Medium));
    p.setPen(listening_ ? Qt::black : Qt::white);
    p.drawText(body, Qt::AlignCenter, listening_ ? QStringLiteral("Press any key...") : QStringLiteral("Listen for input"));
}

void ListenButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Cleared at every press so an earlier long press does not swallow this tap.
    longPressed_ = false;
    longPress_.start();
}

void ListenButton::mouseReleaseEvent(QMouseEvent* event) {
    longPress_.stop();
    // A release that follows a fired long press sends no onPress as well.
    if (longPressed_) return;
    if (releasedOn(*this, *event) && onPress) onPress();
}

// ---- MotionChoice

MotionChoice::MotionChoice(QString name, QString emoji, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), emoji_(std::move(emoji)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name_);
    setFixedSize(64, 58);
}

void MotionChoice::setChosen(bool chosen) {
    if (chosen == chosen_) return;
    chosen_ = chosen;
    update();
}

void MotionChoice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 0.75, half the 1.5 pen width, so the stroke stays inside the widget.
    const QRectF body = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(QColor::fromRgba(chosen_ ? kAccent : 0xFFBDBDBD), 1.5));
    p.setBrush(QColor::fromRgba(chosen_ ? kAccent : 0xFFEEEEEE));
    p.drawRoundedRect(body, 12, 12);
    p.setFont(cardstyle::emojiFont(20));
    p.drawText(QRectF(0, 8, width(), 26), Qt::AlignCenter, emoji_);
    p.setFont(cardstyle::textFont(11, chosen_ ? QFont::Bold : QFont::Normal));
    p.setPen(chosen_ ? Qt::white : Qt::black);
    p.drawText(QRectF(0, 34, width(), 16), Qt::AlignCenter, name_);
}

void MotionChoice::mouseReleaseEvent(QMouseEvent* event) {
    if (releasedOn(*this, *event) && onTap) onTap();
}

// ---- StylePill

StylePill::StylePill(QWidget* parent) : QWidget(parent) {
    setFixedSize(140, 36);
    setCursor(Qt::PointingHandCursor);
    slide_.setDuration(200);
    slide_.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        knobLeft_ = v.toDouble();
        update();
    });
    flash_.setDuration(750);
    flash_.setStartValue(0.0);
    flash_.setEndValue(1.0);
    connect(&flash_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void StylePill::setLook(const Look& look) {
    // Compared before look_ is overwritten; only a change of side starts a slide.
    const bool turned = look.excitatory != look_.excitatory;
    look_ = look;
    // 106 puts the 32-wide knob at the right end of the 140-wide pill with a 2 margin; 2 puts it
    // at the left end.
    const double target = look.excitatory ? 106 : 2;
    // A hidden pill snaps instead of sliding; when the side is unchanged, a slide still running is
    // already heading to the same target and is left alone.
    if (turned && isVisible()) {
        slide_.stop();
        slide_.setStartValue(knobLeft_);
        slide_.setEndValue(target);
        slide_.start();
    } else if (slide_.state() != QAbstractAnimation::Running) {
        knobLeft_ = target;
    }
    update();
}

void StylePill::spiked(std::int64_t lastSpikeMs) {
    // The flash belongs to a spike time: it runs when the knob first shows and at each new spike.
    if (lastSpike_ && *lastSpike_ == lastSpikeMs) return;
    // lastSpike_ is an optional, so the first call always flashes and a repeated call with the
    // same time is ignored.
    lastSpike_ = lastSpikeMs;
    flash_.stop();
    flash_.start();
}

QColor StylePill::symbolColour() const {
    const QColor normal = look_.excitatory ? Qt::white : Qt::black;
    // With flashes off in the look, or the flash finished, the symbol keeps its normal colour.
    if (!look_.flashes || flash_.state() != QAbstractAnimation::Running) return normal;
    const QColor spike = look_.excitatory ? QColor::fromRgba(0xFF00FF00) : QColor::fromRgba(0xFFF44336);
    // flash_ goes 0 to 1 over 750 ms, so the symbol starts green (excitatory) or red (inhibitory)
    // and fades back to normal.
    return blend(spike, normal, flash_.currentValue().toDouble());
}

void StylePill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool excitatory = look_.excitatory;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(excitatory ? kExcitatory : kInhibitory));
    p.drawRoundedRect(QRectF(rect()), 18, 18);
    // The name slides opposite the knob: 12 from the left beside it, or 44.
    const double textLeft = 12 + (106 - knobLeft_) / 104.0 * 32;
    p.setFont(cardstyle::textFont(14, QFont::Bold));
    p.setPen(excitatory ? Qt::black : Qt::white);
    p.drawText(QRectF(textLeft, 0, width() - textLeft, height()), Qt::AlignVCenter | Qt::AlignLeft,
               excitatory ? QStringLiteral("Excitatory") : QStringLiteral("Inhibitory"));

    const QRectF knob(knobLeft_, 2, 32, 32);
    p.setBrush(excitatory ? Qt::black : Qt::white);
    p.setPen(excitatory ? Qt::NoPen : QPen(Qt::black, 2));
    // The inhibitory knob is white with a 2-wide black outline, shrunk by 1 so the stroke stays
    // within the 32 box.
    p.drawEllipse(excitatory ? knob : knob.adjusted(1, 1, -1, -1));
    const QColor symbol = symbolColour();
    // save/restore keep the knob's translation and the delay glyph's scale from reaching later
    // painting.
    p.save();
    // The symbol is drawn in knob coordinates, a 32 by 32 box centred on (16, 16).
    p.translate(knob.topLeft());
    if (look_.behaviour == QLatin1String("Delay")) {
        const double scale = excitatory ? 1.15 : 1.25;
        p.translate(16, 16);
        p.scale(scale, scale);
        p.setFont(cardstyle::emojiFont(16));
        p.setPen(symbol);
        // Delays below 100 ms choose their glyph as if they were 100.
        p.drawText(QRectF(-10, -10, 20, 20), Qt::AlignCenter, kClockGlyphs[static_cast<std::size_t>(
                                                                  clockGlyphIndex(std::max(look_.delayMs, 100)))]);
    } else if (look_.behaviour == QLatin1String("Remote Control")) {
        // A keycap of size 24 showing the bound key label, centred in the knob.
        RemoteControlKeycap(look_.boundKeyLabel, 24, symbol).paint(p, QPointF(16, 16));
    } else {
        // Other behaviours draw a filled ellipse whose centre and size come from the symbol
        // geometry, in knob coordinates.
        const auto& g = look_.geometry;
        p.setPen(Qt::NoPen);
        p.setBrush(symbol);
        p.drawEllipse(QPointF(g.centerX, g.centerY), g.width / 2, g.height / 2);
    }
    p.restore();
}

}  // namespace lv
