/*
 * Draws one octave of keys as bordered paths and maps points to semitones 0..11 through `keyRect`,
 * which both painting and hit tests use. Key colours change over a fade: `from_` snapshots what
 * was shown, and `fadeAnimation_` drives `fade_` from 0 to 1 towards each key's resting colour. A
 * left press remembers the key under it in `pressed_`. The release then emits `releasedUp`, and
 * `noteTapped` as well when it lands on that same key.
 */
#include "ui/common/piano_keyboard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "ui/common/round_choice_tile.h"
#include "ui/theme/lumenvole_tokens.h"

namespace lv {
namespace {

// The semitone of each white key, left to right; the index is the key's slot.
constexpr std::array<int, 7> kWhiteNotes{0, 2, 4, 5, 7, 9, 11};
// (slot p, note): a black key stands at p x step + 0.65 x step.
constexpr std::array<std::pair<int, int>, 5> kBlackKeys{{{0, 1}, {1, 3}, {3, 6}, {4, 8}, {5, 10}}};

// True only for the five notes in `kBlackKeys`: 1, 3, 6, 8 and 10.
bool isBlack(int note) {
    for (const auto& [slot, black] : kBlackKeys)
        if (black == note) return true;
    return false;
}

// A key with only its lower corners rounded, under a black border 2 wide that stays inside `key`.
void drawKey(QPainter& p, const QRectF& key, double radius, const QColor& fill) {
    // Inset by 1 so the outer half of the 2-wide pen stays within `key`.
    const QRectF r = key.adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - radius);
    // A quadratic curve with its control point at the corner rounds that corner over `radius`.
    path.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
    path.lineTo(r.left() + radius, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
    path.closeSubpath();
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(fill);
    p.drawPath(path);
}

}  // namespace

PianoKeyboard::PianoKeyboard(Look look, QWidget* parent) : QWidget(parent), look_(look) {
    setFixedSize(360, 150);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    // Nothing is lit yet, so `from_` holds plain black and white, and `fade_` of 1 shows them
    // unchanged.
    for (int note = 0; note < 12; ++note) from_[static_cast<std::size_t>(note)] = restingColor(note);
    // The duration is at least 1 ms; with `fadeMs` of 0 the animation is never started.
    fadeAnimation_.setDuration(std::max(1, look_.fadeMs));
    fadeAnimation_.setStartValue(0.0);
    fadeAnimation_.setEndValue(1.0);
    connect(&fadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fade_ = v.toDouble();
        update();
    });
}

QColor PianoKeyboard::restingColor(int note) const {
    // The lit note takes the accent colour whether its key is black or white.
    if (note == lit_) return QColor::fromRgba(cardstyle::kAccent);
    return isBlack(note) ? QColor(Qt::black) : QColor(Qt::white);
}

QColor PianoKeyboard::shownColor(int note) const {
    return lerpColor(from_[static_cast<std::size_t>(note)], restingColor(note), fade_);
}

void PianoKeyboard::setLitNote(int note, bool animate) {
    // Every out-of-range value becomes -1, so switching between two such values counts as no
    // change and starts no fade.
    if (note < 0 || note > 11) note = -1;
    if (note == lit_) return;
    // A change during a fade starts from what is shown now.
    for (int n = 0; n < 12; ++n) from_[static_cast<std::size_t>(n)] = shownColor(n);
    lit_ = note;
    fadeAnimation_.stop();
    // With no fade wanted or no fade time set, `fade_` of 1 shows the new colours at once.
    animate = animate && look_.fadeMs > 0;
    fade_ = animate ? 0.0 : 1.0;
    if (animate) fadeAnimation_.start();
    update();
}

QRectF PianoKeyboard::keyRect(int note) const {
    // A step is one seventh of the width less 2. At 360 wide that is 358 / 7 ≈ 51.1. White key i
    // starts at i × step and is step + 2 wide, so neighbouring borders overlap. Note 1 starts at
    // 0.65 × 51.1 ≈ 33.2, is 0.7 × 51.1 ≈ 35.8 wide and 90 high.
    const double step = (width() - 2) / 7.0;
    for (std::size_t i = 0; i < kWhiteNotes.size(); ++i)
        if (kWhiteNotes[i] == note) return {static_cast<double>(i) * step, 0, step + 2, static_cast<double>(height())};
    for (const auto& [slot, black] : kBlackKeys)
        if (black == note) return {slot * step + 0.65 * step, 0, look_.blackKeyWidth * step, 0.6 * height()};
    // A note outside the octave gets an empty rectangle, which contains no point.
    return {};
}

int PianoKeyboard::noteAt(QPointF point) const {
    // Black keys are tested first because they lie over the white ones.
    for (const auto& [slot, note] : kBlackKeys)
        if (keyRect(note).contains(point)) return note;
    for (int note : kWhiteNotes)
        if (keyRect(note).contains(point)) return note;
    return -1;
}

void PianoKeyboard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // White keys are painted first so the black ones cover them.
    for (int note : kWhiteNotes) drawKey(p, keyRect(note), 5, shownColor(note));
    for (const auto& [slot, note] : kBlackKeys) drawKey(p, keyRect(note), 3, shownColor(note));
}

void PianoKeyboard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A press outside every key stores -1 and emits nothing.
    pressed_ = noteAt(event->position());
    if (pressed_ >= 0) emit pressedDown();
}

void PianoKeyboard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // `pressed_` is cleared on every left release, so a later release without a press on a key
    // emits nothing.
    const int pressed = std::exchange(pressed_, -1);
    if (pressed < 0) return;
    emit releasedUp();
    // Releasing over a different key, or off the keys, still emits `releasedUp`, but no tap.
    if (noteAt(event->position()) == pressed) emit noteTapped(pressed);
}

}  // namespace lv
