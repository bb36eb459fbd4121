/*
 * Builds a fixed-size control from a caption, a time hint, a text field and a child DialFace
 * raised above the field, and reports changes without storing a value. DialFace forwards pan input
 * to turnDown and turnUpdate, which turn the pointer's angle into a fraction; turnTo maps that
 * fraction onto the scale and emits changed. Typed text goes through submit, which either forwards
 * it raw or parses and clamps it. The owner answers with setConfig, which refreshes the field, the
 * layout, the hint, the face and the slider announcement.
 */
#include "ui/radial_dial/radial_dial_widget.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/common/pan_input.h"
#include "ui/common/pixel_font.h"
#include "ui/common/slider_accessible.h"

namespace lv {

// The dial's square: drawn above the field where they overlap, and the only
// place where a drag turns the dial.
class DialFace final : public QWidget {
public:
    // The down callback returns turnDown's result, which is always true, so a press anywhere on
    // the face starts a drag; the third callback is left empty.
    explicit DialFace(RadialDialWidget& dial)
        : QWidget(&dial),
          dial_(dial),
          pan_({[this](QPointF p) { return dial_.turnDown(p); }, [this](QPointF p) { dial_.turnUpdate(p); }, {}}) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A fresh DialPainter is built from the current config on each paint, with the face's own
        // rect as the square.
        dial_.painter().paint(p, QRectF(rect()));
    }
    // pan_ sees each event first; an event it handles never reaches QWidget::event.
    bool event(QEvent* e) override { return pan_.handle(e) || QWidget::event(e); }

private:
    RadialDialWidget& dial_;
    PanInput pan_;
};

namespace {

constexpr double kPi = std::numbers::pi;
constexpr QRgb kHintGrey = 0xFF9E9E9E;

}  // namespace

RadialDialWidget::RadialDialWidget(RadialDialConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    title_ = new QLabel(config_.label, this);
    title_->setFont(pixelFont(13, true));
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);

    hint_ = new QLabel(QStringLiteral("Input seconds<br>or ms"), this);
    hint_->setTextFormat(Qt::RichText);
    hint_->setFont(pixelFont(10, false));
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(kHintGrey).name()));
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The hint stays hidden until the field gains focus on a time dial.
    hint_->hide();

    CommitField::Box box;
    box.radius = 8;
    box.borderWidth = 1;
    box.border = QColor::fromRgba(0xFF7A757F);
    box.focusedBorder = QColor::fromRgba(0xFF68548E);
    field_ = new CommitField(CommitField::AfterDone::commitOnce, box, this);
    field_->setFont(pixelFont(12, false));
    field_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field_->setTextMargins(8, 0, 4, 0);
    field_->setText(config_.format(config_.value));
    connect(field_, &CommitField::committed, this, &RadialDialWidget::submit);
    // The hint is shown only while a time dial's field has focus, and it hides again on focus
    // loss.
    connect(field_, &CommitField::focusChanged, this, [this](bool focused) {
        hint_->setVisible(config_.isTime && focused);
        update();
    });

    face_ = new DialFace(*this);
    // This must follow the creation of face_, because layoutControl sets the face's geometry and
    // raises it.
    layoutControl();
    announceAsSlider(*face_, config_.label.isEmpty() ? QStringLiteral("Radial dial") : config_.label,
                     config_.format(config_.value));
}

RadialDialWidget::~RadialDialWidget() {
    // Closing with the field still focused is no commit.
    field_->blockSignals(true);
}

QRectF RadialDialWidget::dialRect() const {
    // The dial sits at the top right: with width 125 and dialSize 65, it spans x 60..125.
    return QRectF(config_.width - config_.dialSize, 0, config_.dialSize, config_.dialSize);
}

void RadialDialWidget::layoutControl() {
    const double d = config_.dialSize;
    // The height covers both the dial and the field's bottom at d/2 + 32, plus 4; for example, d =
    // 65 gives max(65, 68.5).
    setFixedSize(QSizeF(config_.width, std::max(d, d / 2 + 36)).toSize());
    title_->setText(config_.label);
    title_->adjustSize();
    title_->move(0, 10);
    hint_->adjustSize();
    hint_->move(4, static_cast<int>(std::round(d / 2 - 26)));
    // The field starts at the dial's mid-height and stops 0.4·d short of the right edge, so it
    // runs under the dial's left part (60..99 for the defaults); raise() keeps the face on top
    // there.
    field_->setGeometry(QRectF(0, d / 2, config_.width - 0.4 * d, 32).toAlignedRect());
    face_->setGeometry(dialRect().toAlignedRect());
    face_->raise();
}

void RadialDialWidget::setConfig(RadialDialConfig config) {
    // The old painter is captured before the swap, so the repaint check below compares the old
    // face with the new one.
    const DialPainter before = painter();
    const RadialDialConfig old = std::exchange(config_, std::move(config));
    // While the user types, the field keeps what they typed.
    if (config_.value != old.value && !field_->hasFocus()) field_->showText(config_.format(config_.value));
    // Layout runs again only when the size or the caption changes.
    if (config_.width != old.width || config_.dialSize != old.dialSize || config_.label != old.label) layoutControl();
    if (!config_.isTime) hint_->hide();
    // The face repaints only when the fraction or startAngle changes.
    if (painter().shouldRepaint(before)) face_->update();
    announceAsSlider(*face_, config_.label.isEmpty() ? QStringLiteral("Radial dial") : config_.label,
                     config_.format(config_.value));
}

double RadialDialWidget::turnFraction(QPointF p) const {
    const double r = config_.dialSize / 2.0;
    // The angle is measured from the square's centre, shifted so the start of the scale is 0. With
    // startAngle 0, a point right of centre gives 0 + pi/2, which is a fraction of 0.25.
    double a = std::atan2(p.y() - r, p.x() - r) + kPi / 2.0 - config_.startAngle;
    a = std::fmod(a, 2.0 * kPi);
    if (a < 0) a += 2.0 * kPi;
    // The raw fraction stays just below 1, so only the wrap rule in turnUpdate can reach the end
    // of the scale exactly.
    return std::min(a / (2.0 * kPi), std::nextafter(1.0, 0.0));
}

// A press jumps straight to the pointed value and seeds lastFraction_ for the wrap check.
bool RadialDialWidget::turnDown(QPointF p) {
    const double b = turnFraction(p);
    lastFraction_ = b;
    turnTo(b);
    return true;
}

void RadialDialWidget::turnUpdate(QPointF p) {
    double b = turnFraction(p);
    // A jump of more than half a turn between updates means the pointer crossed the start of the
    // scale. For example, a move from 0.95 to 0.03 pins the value at 1.0.
    if (lastFraction_ && std::abs(b - *lastFraction_) > 0.5) {
        // Crossing the start of the scale: a turn past the end stays at the end,
        // a turn back below the start stays at the start.
        const double l = *lastFraction_;
        if (l > 0.8 && b < 0.2)
            b = 1.0;
        else if (l < 0.2 && b > 0.8)
            b = 0.0;
    }
    // The pinned value is stored, so it stays pinned while the pointer remains within the first
    // fifth past the start; at 0.3 the jump rule no longer applies and the value follows the
    // pointer again.
    lastFraction_ = b;
    turnTo(b);
}

void RadialDialWidget::turnTo(double b) {
    const double start = config_.scaleStart();
    // The clamp floor is min, not scaleStart. With renderMin 0, min 10, max 110 and b = 0.05, the
    // result is 5, which clamps to 10.
    emit changed(std::clamp(start + b * (config_.max - start), std::min(config_.min, config_.max), config_.max));
}

void RadialDialWidget::submit(const QString& text) {
    field_->clearFocus();
    // When any receiver is connected, the raw text goes out and the dial does no parsing or
    // clamping of its own.
    if (isSignalConnected(QMetaMethod::fromSignal(&RadialDialWidget::textSubmitted))) {
        emit textSubmitted(text);
        return;
    }
    const auto typed = config_.parse(text);
    if (!typed) {
        // Text with no number restores the current value's formatted text.
        field_->showText(config_.format(config_.value));
        return;
    }
    const double v = std::clamp(*typed, std::min(config_.min, config_.max), config_.max);
    emit changed(v);
    // The clamped value shows at once; because focus was cleared above, the next setConfig can
    // also update the field.
    field_->showText(config_.format(v));
}

}  // namespace lv
