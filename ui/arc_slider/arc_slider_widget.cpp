/*
 * A QWidget that wraps ArcSliderPainter with input, number fields and accessibility. It keeps the
 * config plus its own lowerValue_ and upperValue_, and widens itself around the owner's box so
 * that origin_ maps box coordinates to widget coordinates. A pointer gesture from pan_ runs
 * grabKnob, then moveHeldKnob, pushUpper or pushLower, the show* field updates, report and
 * refresh. Typed text runs submitLower or submitUpper through parse, clamping and the same push
 * and report steps. setConfig takes only the values the owner changed, and rebuilds fields and
 * layout only when sameLayout says they differ.
 */
#include "ui/arc_slider/arc_slider_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/common/pixel_font.h"
#include "ui/common/slider_accessible.h"

namespace lv {
namespace {

// Example: with lower 50 and upper 51, moving lower to 50 makes pushUpper raise upper to 52.
constexpr double kGap = 2.0;  // the least distance between the two bounds of a range
// Width and height of each number field, in box pixels.
constexpr double kHorizontalField[] = {72.0, 32.0};
constexpr double kVerticalField[] = {60.0, 32.0};

// Like std::clamp, but defined for a range given upside down.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The parameters that decide which fields exist and where they stand.
bool sameLayout(const ArcSliderConfig& a, const ArcSliderConfig& b) {
    // Any difference here rebuilds the fields and resizes the widget. Value, unit and percent
    // changes only rewrite field text.
    return a.isRange == b.isRange && a.isAngle == b.isAngle && a.orientation == b.orientation &&
           a.reversed == b.reversed && a.showTextFields == b.showTextFields && a.boxWidth() == b.boxWidth() &&
           a.boxHeight() == b.boxHeight() && a.label == b.label && a.lowerLabel == b.lowerLabel &&
           a.upperLabel == b.upperLabel && a.sweepAngle == b.sweepAngle;
}

}  // namespace

// The pan callbacks receive widget coordinates and subtract origin_, so every gesture method works
// in box coordinates.
ArcSliderWidget::ArcSliderWidget(ArcSliderConfig config, QWidget* parent)
    : QWidget(parent),
      config_(std::move(config)),
      pan_({[this](QPointF p) {
                panDown(p - origin_);
                return true;
            },
            [this](QPointF p) { panUpdate(p - origin_); },
            [this] { panEnd(); }}) {
    // Values must be set before buildFields, which shows them. Fields must exist before
    // layoutControl, which places them.
    lowerValue_ = config_.isRange ? config_.lowerValue.value_or(config_.min) : config_.value;
    upperValue_ = config_.isRange ? config_.upperValue.value_or(config_.max) : config_.max;
    buildFields();
    layoutControl();
    announce();
}

// Shifts by origin_ so the box, not the widened widget, lands at the given point.
void ArcSliderWidget::placeBox(QPointF topLeftInParent) { move((topLeftInParent - origin_).toPoint()); }

void ArcSliderWidget::setConfig(ArcSliderConfig config) {
    const ArcSliderPainter before = painter();
    const ArcSliderConfig old = std::exchange(config_, std::move(config));
    // A value is only taken over when the config's own value changed since the last build, so a
    // value reached by dragging survives a rebuild that passes back the old one.
    if (old.isRange != config_.isRange) {
        // A slider that changes its mode starts over.
        lowerValue_ = config_.isRange ? config_.lowerValue.value_or(config_.min) : config_.value;
        upperValue_ = config_.isRange ? config_.upperValue.value_or(config_.max) : config_.max;
    } else if (config_.isRange) {
        if (config_.lowerValue != old.lowerValue) lowerValue_ = config_.lowerValue.value_or(config_.min);
        if (config_.upperValue != old.upperValue) upperValue_ = config_.upperValue.value_or(config_.max);
    } else if (config_.value != old.value || config_.isMixed != old.isMixed) {
        lowerValue_ = config_.value;
    }
    if (!sameLayout(old, config_)) {
        buildFields();
        layoutControl();
    } else {
        const bool lowerMoved = config_.isRange ? config_.lowerValue != old.lowerValue
                                                : config_.value != old.value || config_.isMixed != old.isMixed;
        if (lowerMoved || config_.unit != old.unit || config_.isPercent != old.isPercent) {
            // settledLowerText shows "Mixed" for a mixed single slider instead of a number.
            if (lowerField_) lowerField_->showText(settledLowerText());
        }
        if (config_.upperValue != old.upperValue || config_.unit != old.unit || config_.isPercent != old.isPercent)
            showUpper();
    }
    refresh(before);
}

void ArcSliderWidget::buildFields() {
    // The owner may rebuild from inside a field's own commit, so the old
    // widgets go once control is back in the event loop.
    for (QWidget* old : std::initializer_list<QWidget*>{lowerField_, upperField_, lowerCaption_, upperCaption_}) {
        if (!old) continue;
        old->hide();
        old->disconnect(this);
        old->deleteLater();
    }
    // Cleared so layoutControl and the show* methods never touch widgets queued for deletion.
    lowerField_ = upperField_ = nullptr;
    lowerCaption_ = upperCaption_ = nullptr;
    if (!config_.showTextFields) return;

    const bool vertical = config_.isVertical();
    const int textSize = vertical ? 15 : 16;
    auto makeField = [&] {
        // After the done key the field commits, loses focus and commits again. submitLower has
        // reset the text in between, so the second commit parses the settled value.
        auto* field = new CommitField(CommitField::AfterDone::commitAgainOnFocusLoss, CommitField::Box{}, this);
        field->setAlignment(Qt::AlignCenter);
        field->setFont(pixelFont(textSize, false));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        field->show();
        return field;
    };
    auto makeCaption = [&](const QString& text) {
        auto* caption = new QLabel(text, this);
        caption->setFont(pixelFont(textSize, true));
        // Presses on a caption fall through to this widget, so they can still start a pan.
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        caption->adjustSize();
        caption->show();
        return caption;
    };

    lowerField_ = makeField();
    lowerField_->setText(settledLowerText());
    connect(lowerField_, &CommitField::committed, this, &ArcSliderWidget::submitLower);
    // Vertical sliders get one field and at most one caption, even in range mode.
    if (vertical) {
        if (!config_.label.isEmpty()) lowerCaption_ = makeCaption(config_.label);
        return;
    }
    if (config_.lowerLabel) lowerCaption_ = makeCaption(*config_.lowerLabel);
    if (config_.isRange) {
        upperField_ = makeField();
        upperField_->setText(config_.format(upperValue_));
        connect(upperField_, &CommitField::committed, this, &ArcSliderWidget::submitUpper);
        upperCaption_ = makeCaption(config_.upperLabel);
    }
}

// Grows the box's rectangle to cover everything drawn or placed, then fixes the widget to that
// size with origin_ as the box's offset.
void ArcSliderWidget::layoutControl() {
    const double w = config_.boxWidth();
    const double h = config_.boxHeight();
    QRectF bounds(0, 0, w, h);

    // Whatever the arc, its caps and the knobs (with their shadows) cover
    // anywhere along the arc, the knob window included.
    const ArcSliderPainter geometry = painter();
    // 19 px covers the knob plus its shadow.
    const double reach = ArcSliderPainter::kKnobSize + 4.0;
    // Samples 25 angles from 0.2 rad before the start to 0.2 rad past the end, the same margin
    // that grabKnob accepts for a press.
    const double window = 0.2;
    constexpr int kSteps = 24;
    for (int i = 0; i <= kSteps; ++i) {
        const double a = geometry.startAngle() + geometry.direction() * (geometry.sweepAngle + 2 * window) * i / kSteps -
                         geometry.direction() * window;
        const bool onArc = i > 0 && i < kSteps;
        if (onArc) {
            // Radius 152 is the arc's outer edge (147) plus the 5 px cap length.
            const QPointF outer = geometry.pointAt(a, ArcSliderPainter::kRadius + ArcSliderPainter::kArcWidth / 2 + 5);
            bounds |= QRectF(outer, QSizeF(1, 1));
        }
        for (double r : {ArcSliderPainter::kLowerKnobRadius, ArcSliderPainter::kUpperKnobRadius}) {
            if (r == ArcSliderPainter::kUpperKnobRadius && !config_.isRange) continue;
            const QPointF c = geometry.pointAt(a, r);
            // The extra 2 px of height covers the shadow's downward shift: its bottom is 19 + 2 px
            // below the knob's centre.
            bounds |= QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach + 2);
        }
    }

    struct Placed {
        QWidget* widget;
        QRectF rect;
    };
    std::vector<Placed> placed;
    auto captionAbove = [&](QLabel* caption, const QRectF& field) {
        if (!caption) return;
        const QSizeF size = caption->sizeHint();
        placed.push_back({caption, QRectF(field.center().x() - size.width() / 2, field.top() - size.height(),
                                          size.width(), size.height())});
    };
    if (lowerField_ && !config_.isVertical()) {
        const QSizeF fieldSize(kHorizontalField[0], kHorizontalField[1]);
        if (!config_.isRange) {
            const QRectF field(QPointF(w / 2 - fieldSize.width() / 2, h + 3 - fieldSize.height()), fieldSize);
            placed.push_back({lowerField_, field});
            captionAbove(lowerCaption_, field);
        } else {
            // Range fields stand 5 px beyond each side of the box, with their bottoms at the box's
            // bottom for angle sliders and 8 px above it otherwise.
            const double bottom = config_.isAngle ? h : h - 8;
            const QRectF lower(QPointF(-5, bottom - fieldSize.height()), fieldSize);
            const QRectF upper(QPointF(w + 5 - fieldSize.width(), bottom - fieldSize.height()), fieldSize);
            placed.push_back({lowerField_, lower});
            placed.push_back({upperField_, upper});
            captionAbove(lowerCaption_, lower);
            captionAbove(upperCaption_, upper);
        }
    } else if (lowerField_) {
        const QSizeF fieldSize(kVerticalField[0], kVerticalField[1]);
        const bool left = config_.orientation == ArcSliderOrientation::verticalLeft;
        const double x = left ? 0.0 : w - fieldSize.width();
        placed.push_back({lowerField_, QRectF(QPointF(x, h / 2 - fieldSize.height() / 2), fieldSize)});
        if (lowerCaption_) {
            const QSizeF size = lowerCaption_->sizeHint();
            // A reversed slider puts its caption 20 px above the field's middle instead of 40.
            const double top = config_.reversed ? h / 2 - 20 - size.height() : h / 2 - 40;
            placed.push_back({lowerCaption_, QRectF(QPointF(left ? 0.0 : w - size.width(), top), size)});
        }
    }
    for (const Placed& p : placed) bounds |= p.rect;

    // toAlignedRect rounds outward. Example: bounds starting at (-30, -12) give origin_ = (30,
    // 12), and the widget grows by that on the left and top.
    const QRect outer = bounds.toAlignedRect();
    origin_ = -QPointF(outer.topLeft());
    setFixedSize(outer.size());
    for (const Placed& p : placed) p.widget->setGeometry(p.rect.translated(origin_).toAlignedRect());
}

// pan_ sees every event first, and anything it does not handle goes to QWidget.
bool ArcSliderWidget::event(QEvent* event) { return pan_.handle(event) || QWidget::event(event); }

void ArcSliderWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // After this translation the painter draws in box coordinates, the same frame that pivotFor
    // uses.
    p.translate(origin_);
    painter().paint(p);
}





bool ArcSliderWidget::grabKnob(QPointF p) {
    const ArcSliderPainter geometry = painter();
    const double r = geometry.distance(p);
    const double b = geometry.relativeAngle(p);
    const double half = config_.sweepAngle / 2.0;
    // Presses more than 0.2 rad beyond either end of the sweep miss.
    if (b < -half - 0.2 || b > half + 0.2) return false;
    // Only sets flags and never clears them, so callers must reset both first, as panDown does.
    // Example: in range mode r = 180 grabs the upper knob and r = 150 the lower one.
    if (config_.isRange) {
        // The bands overlap between 174 and 184; there the upper knob wins.
        if (r > 174.0 && r < 219.0)
            draggingUpper_ = true;
        else if (r > 132.0 && r <= 184.0)
            draggingLower_ = true;
    } else if (r > 132.0 && r < 189.0) {
        draggingLower_ = true;
    }
    // panUpdate calls this only while nothing is held, so a press that missed can pick up a knob
    // once the pointer slides onto it.
    return draggingLower_ || draggingUpper_;
}

void ArcSliderWidget::panDown(QPointF p) {
    draggingLower_ = draggingUpper_ = false;
    // A press on a knob's band jumps that knob straight to the pointer.
    if (grabKnob(p)) moveHeldKnob(painter().valueAt(p));
}

void ArcSliderWidget::panUpdate(QPointF p) {
    if (!draggingLower_ && !draggingUpper_ && !grabKnob(p)) return;
    moveHeldKnob(painter().valueAt(p));
}

void ArcSliderWidget::panEnd() {
    draggingLower_ = draggingUpper_ = false;
    // A mixed value keeps saying so once the pointer lets go, also after a
    // press that held no knob; a real change comes back with the owner's build.
    if (lowerField_) lowerField_->showText(settledLowerText());
    if (config_.isRange) showUpper();
    update();
}

// x comes from valueAt, already inside min..max. The upper branch is reached only in range mode,
// since grabKnob sets draggingUpper_ only there.
void ArcSliderWidget::moveHeldKnob(double x) {
    const ArcSliderPainter before = painter();
    if (draggingLower_) {
        lowerValue_ = x;
        if (config_.isRange) pushUpper();
        showLower();
    } else {
        upperValue_ = x;
        pushLower();
        showUpper();
    }
    report();
    refresh(before);
}

void ArcSliderWidget::pushUpper() {
    // Example: with max 100, lower 99.5 would push upper to 101.5, so upper stops at 100 and lower
    // falls back to 98.
    if (lowerValue_ <= upperValue_ - kGap) return;
    upperValue_ = lowerValue_ + kGap;
    if (upperValue_ > config_.max) {
        upperValue_ = config_.max;
        lowerValue_ = config_.max - kGap;
    }
    showUpper();
}

void ArcSliderWidget::pushLower() {
    // Example: with min 0, upper 1 would pull lower to -1, so lower stops at 0 and upper rises to
    // 2.
    if (upperValue_ >= lowerValue_ + kGap) return;
    lowerValue_ = upperValue_ - kGap;
    if (lowerValue_ < config_.min) {
        lowerValue_ = config_.min;
        upperValue_ = config_.min + kGap;
    }
    showLower();
}

void ArcSliderWidget::showLower() {
    // Shows the number even for a mixed value while dragging. panEnd restores the settled text.
    if (lowerField_) lowerField_->showText(config_.format(lowerValue_));
}

QString ArcSliderWidget::settledLowerText() const {
    return !config_.isRange && config_.isMixed ? QStringLiteral("Mixed") : config_.format(lowerValue_);
}

void ArcSliderWidget::showUpper() {
    if (upperField_) upperField_->showText(config_.format(upperValue_));
}

void ArcSliderWidget::submitLower(const QString& text) {
    const ArcSliderPainter before = painter();
    // Unparsable text changes no value and reports nothing. The field is still reset to the
    // current value below.
    if (const auto typed = config_.parse(text)) {
        lowerValue_ = clampTo(*typed, config_.min, config_.max);
        if (config_.isRange) pushUpper();
        report();
    }
    if (lowerField_) lowerField_->showText(settledLowerText());
    refresh(before);
}

void ArcSliderWidget::submitUpper(const QString& text) {
    // Single sliders have no upper field.
    if (!config_.isRange) return;
    const ArcSliderPainter before = painter();
    if (const auto typed = config_.parse(text)) {
        upperValue_ = clampTo(*typed, config_.min, config_.max);
        pushLower();
        report();
    }
    showUpper();
    refresh(before);
}

void ArcSliderWidget::report() {
    if (config_.isRange)
        emit rangeChanged(lowerValue_, upperValue_);
    else
        emit changed(lowerValue_);
}

// The widget repaints only when the painter's state changed, but the accessible value is refreshed
// on every call.
void ArcSliderWidget::refresh(const ArcSliderPainter& before) {
    if (painter().shouldRepaint(before)) update();
    announce();
}

void ArcSliderWidget::announce() {
    // The announced label is semanticLabel, else label, else a generic name. A range reads as, for
    // example, "10 to 20".
    QString label = config_.semanticLabel.value_or(config_.label);
    if (label.isEmpty())
        label = config_.isRange ? QStringLiteral("Range arc slider") : QStringLiteral("Arc slider");
    const QString value = config_.isRange
                              ? config_.format(lowerValue_) + QStringLiteral(" to ") + config_.format(upperValue_)
                              : config_.format(lowerValue_);
    announceAsSlider(*this, label, value);
}

}  // namespace lv
