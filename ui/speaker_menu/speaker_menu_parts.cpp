/*
 * Implements two self-painted controls for the sound picker: a two-tab bar and a Low/High octave
 * switch. Each emits pressedDown on a left press and releasedUp on the left release, so an owner
 * can play press and release sounds around the action. The action signal, tabTapped or toggled,
 * fires only for a press and release that qualify. Neither control changes its own selection on a
 * click; the owner sets it back with setSelectedTab or setOctave.
 */
#include "ui/speaker_menu/speaker_menu_parts.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/common/round_choice_tile.h"

namespace lv {
namespace {

constexpr QRgb kBarGrey = 0xFFEFEFEF;
constexpr QRgb kCaptionGrey = 0xFF8A8A8A;

// The tab captions: the picture, then the word.
struct TabCaption {
    const char* emoji;
    const char* text;
};
// The index is the tab number: entry 0 belongs to tab 0 and entry 1 to tab 1, matching the two
// tabs that paintEvent and tabAt walk.
constexpr TabCaption kTabs[] = {{"\U0001F5E3\uFE0F", "Voices"}, {"\U0001F3B9", "Instruments"}};

// Draws a picture and a word side by side, centred in `box`.
void drawCaption(QPainter& p, const QRectF& box, const TabCaption& caption, const QColor& color) {
    const QFont emoji = cardstyle::emojiFont(16);
    const QFont word = cardstyle::textFont(15, QFont::Bold);
    const QString picture = QString::fromUtf8(caption.emoji);
    const QString text = QString::fromUtf8(caption.text);
    const double pictureWidth = QFontMetricsF(emoji).horizontalAdvance(picture);
    const double textWidth = QFontMetricsF(word).horizontalAdvance(text);
    const double gap = 6;
    // The picture, gap and word are centred as one group; a 20-wide picture and a 60-wide word
    // start 43 left of the centre.
    double x = box.center().x() - (pictureWidth + gap + textWidth) / 2;
    p.setFont(emoji);
    // The picture is always black; only the word takes the given colour.
    p.setPen(Qt::black);
    p.drawText(QRectF(x, box.top(), pictureWidth, box.height()), Qt::AlignCenter, picture);
    x += pictureWidth + gap;
    p.setFont(word);
    p.setPen(color);
    p.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

}  // namespace

// ---- Tab bar

SpeakerTabBar::SpeakerTabBar(QWidget* parent) : QWidget(parent) {
    setFixedSize(360, 48);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void SpeakerTabBar::setSelectedTab(int tab) {
    // Setting the same tab again skips the repaint.
    if (selected_ == tab) return;
    selected_ = tab;
    update();
}

QRectF SpeakerTabBar::tabRect(int tab) const {
    const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
    const double half = inner.width() / 2;
    // The bar is inset by 4 and split into halves: at 360×48 each tab is 176×40, and tab 1 starts
    // at x = 180.
    return {inner.left() + tab * half, inner.top(), half, inner.height()};
}

int SpeakerTabBar::tabAt(QPointF point) const {
    for (int tab = 0; tab < 2; ++tab)
        if (tabRect(tab).contains(point)) return tab;
    // A point in the 4-pixel margin or outside both tabs gives -1.
    return -1;
}

void SpeakerTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge of the bar inside the widget.
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kBarGrey));
    p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    for (int tab = 0; tab < 2; ++tab) {
        const QRectF box = tabRect(tab);
        const bool chosen = tab == selected_;
        if (chosen) {
            const double r = box.height() / 2;
            p.setBrush(QColor(0, 0, 0, 14));
            // The shadow is a faint copy 2 pixels lower, drawn before the white pill so only its
            // bottom edge shows.
            p.drawRoundedRect(box.translated(0, 2), r, r);
            p.setBrush(Qt::white);
            p.drawRoundedRect(box, r, r);
        }
        drawCaption(p, box, kTabs[tab], chosen ? QColor(Qt::black) : QColor::fromRgba(kCaptionGrey));
    }
}

void SpeakerTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The tab under the press is remembered, or -1 if there is none, for matching on release.
    pressed_ = tabAt(event->position());
    emit pressedDown();
}

void SpeakerTabBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The exchange resets pressed_ for the next press; pressing one tab and releasing on the other
    // emits no tabTapped.
    const int pressed = std::exchange(pressed_, -1);
    emit releasedUp();
    if (pressed >= 0 && tabAt(event->position()) == pressed) emit tabTapped(pressed);
}

// ---- Octave switch

OctaveSwitch::OctaveSwitch(QWidget* parent) : QWidget(parent) {
    setFixedSize(150, 74);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    slide_.setDuration(kSlideMs);
    slide_.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        knob_ = v.toDouble();
        update();
    });
}

void OctaveSwitch::setOctave(int octave, bool animate) {
    // Any octave other than 1 is treated as 0.
    const double target = octave == 1 ? 1.0 : 0.0;
    octave_ = octave == 1 ? 1 : 0;
    // Stopping any running slide lets a new call start from wherever the knob is now, even
    // mid-slide.
    slide_.stop();
    // The slide starts from the current knob_, and valueChanged then drives knob_ and repaints
    // each step.
    if (animate && knob_ != target) {
        slide_.setStartValue(knob_);
        slide_.setEndValue(target);
        slide_.start();
        return;
    }
    // Without animation, or when the knob is already in place, it jumps straight to the target.
    knob_ = target;
    update();
}

QRectF OctaveSwitch::trackRect() const { return {5, 30, width() - 10.0, 40}; }

void OctaveSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setFont(cardstyle::textFont(15, QFont::Bold));
    p.drawText(QRectF(0, 0, width(), 26), Qt::AlignCenter, QStringLiteral("Octave"));

    const QRectF track = trackRect();
    const double r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kBarGrey));
    p.drawRoundedRect(track, r, r);
    const double half = track.width() / 2;
    // The knob is half the track minus 3 wide, inset by 3. At width 150, knob_ 0 puts it at x = 8
    // and knob_ 1 at x = 75, so its right edge sits 3 inside the track.
    const QRectF knob(track.left() + 3 + knob_ * (half - 6 + 3), track.top() + 3, half - 3, track.height() - 6);
    p.setBrush(QColor(0, 0, 0, 22));
    p.drawRoundedRect(knob.translated(0, 1.5), knob.height() / 2, knob.height() / 2);
    p.setBrush(Qt::white);
    p.drawRoundedRect(knob, knob.height() / 2, knob.height() / 2);

    p.setFont(cardstyle::textFont(14, QFont::Bold));
    const QRectF low(track.left(), track.top(), half, track.height());
    const QRectF high(track.left() + half, track.top(), half, track.height());
    // The captions follow octave_, not knob_, so they switch at once while the knob is still
    // sliding.
    p.setPen(octave_ == 0 ? QColor(Qt::black) : QColor::fromRgba(kCaptionGrey));
    p.drawText(low, Qt::AlignCenter, QStringLiteral("Low"));
    p.setPen(octave_ == 1 ? QColor(Qt::black) : QColor::fromRgba(kCaptionGrey));
    p.drawText(high, Qt::AlignCenter, QStringLiteral("High"));
}

void OctaveSwitch::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    down_ = true;
    emit pressedDown();
}

void OctaveSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Clearing down_ here means a release with no earlier press on this switch is ignored and
    // emits nothing.
    if (event->button() != Qt::LeftButton || !std::exchange(down_, false)) return;
    emit releasedUp();
    // toggled fires only when the release lands inside the widget.
    if (rect().contains(event->position().toPoint())) emit toggled();
}

}  // namespace lv
