/*
 * Paints three small header controls by hand: a rename pencil button, a battery gauge whose width
 * follows its percentage text, and an expand/collapse toggle. The toggle fades out and takes no
 * taps while a watched AnimationController runs. It holds the controller only weakly and registers
 * a listener on it. Each tick calls refresh, which picks an opacity target and runs a 150 ms fade
 * toward it. unwatch runs before another controller is taken and on destruction, so the listener
 * is removed from the old controller.
 */
#include "app/features/live_panel/live_panel_header.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "app/state/animation_controller.h"
#include "app/components/settings_card_parts.h"

namespace lv {

RenamePencil::RenamePencil(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(40, 24);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Rename"));
}

void RenamePencil::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pencil lying from the lower left to the upper right of a 24-point square.
    p.translate(8 + 12, 12);
    p.rotate(-45);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 222));
    p.drawRect(QRectF(-6, -2.5, 12, 5));                       // the body
    p.drawRect(QRectF(7, -2.5, 2.5, 5));                       // the end cap
    QPainterPath tip;
    tip.moveTo(-7, -2.5);
    tip.lineTo(-10, 0);
    tip.lineTo(-7, 2.5);
    tip.closeSubpath();
    p.drawPath(tip);
    p.setPen(QPen(QColor(0, 0, 0, 222), 1.5));
    // This stroke is also in the rotated frame, so it runs parallel to the pencil, 8 points below
    // its axis.
    p.drawLine(QPointF(-10, 8), QPointF(10, 8));  // the line it draws
}

BatteryGauge::BatteryGauge(QWidget* parent) : QWidget(parent) {
    setFixedHeight(18);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BatteryGauge::setPercent(int percent) {
    // An unchanged percent returns early and skips the relayout. Otherwise the width is fixed anew
    // from sizeHint, so "100%" makes the gauge wider than "80%".
    if (percent_ == percent) return;
    percent_ = percent;
    updateGeometry();
    setFixedWidth(sizeHint().width());
    update();
}

// Clamped, so 150 fills only the 24-point span and a negative value draws no bar. A value of 50
// gives 12.
double BatteryGauge::barWidth() const { return std::clamp(percent_, 0, 100) / 100.0 * kBarSpan; }

// The bar is black above 25 and red at exactly 25 or below.
QColor BatteryGauge::barColour() const { return percent_ > kLowPercent ? QColor(Qt::black) : QColor(Qt::red); }

QSize BatteryGauge::sizeHint() const {
    const QFontMetrics metrics(cardstyle::textFont(12, QFont::Bold));
    // 32 for the outline, 2 for the nub and 3 of gap make 37, where paintEvent starts the text,
    // plus 1 spare. The font must match paintEvent's font or the text would not fit.
    return {32 + 2 + 3 + metrics.horizontalAdvance(QString::number(percent_) + QLatin1Char('%')) + 1, 18};
}

void BatteryGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1, 1, 30, 16), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(barColour());
    // The bar sits inside the 2-pixel border, from its left edge.
    p.drawRect(QRectF(3, 4, barWidth(), 10));
    p.setBrush(Qt::black);
    // The nub sits just right of the outline and is centred in the 18-point height (6 to 12).
    p.drawRect(QRectF(32, 6, 2, 6));
    p.setPen(Qt::black);
    p.setFont(cardstyle::textFont(12, QFont::Bold));
    p.drawText(QRectF(37, 0, width() - 37, 18), Qt::AlignVCenter | Qt::AlignLeft,
               QString::number(percent_) + QLatin1Char('%'));
}

ExpandToggle::ExpandToggle(QWidget* parent) : QAbstractButton(parent), fade_(this) {
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    // Each fade step stores the opacity and repaints. The fade is a member, so it stops with the
    // toggle.
    fade_.setDuration(kFadeMs);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
}

ExpandToggle::~ExpandToggle() { unwatch(); }

void ExpandToggle::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    setToolTip(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    update();
}

void ExpandToggle::watch(const std::shared_ptr<AnimationController>& animation) {
    // Watching the same controller again only refreshes. A different or null controller drops the
    // old listener first. A disposed controller is stored but gets no listener.
    if (animation_.lock() != animation) {
        unwatch();
        animation_ = animation;
        if (animation && !animation->isDisposed()) {
            // QPointer lets the listener and the deferred call see whether the toggle has been
            // deleted.
            QPointer<ExpandToggle> self(this);
            listenerId_ = animation->addListener([self] {
                if (!self) return;
                self->refresh();
                // The last tick notifies while the animation still counts as running.
                QTimer::singleShot(0, self, [self] {
                    if (self) self->refresh();
                });
            });
        }
    }
    refresh();
}

void ExpandToggle::unwatch() {
    // The listener is removed only while the controller is still alive, not disposed, and an id
    // was registered.
    if (auto animation = animation_.lock(); animation && listenerId_ >= 0 && !animation->isDisposed())
        animation->removeListener(listenerId_);
    listenerId_ = -1;
    animation_.reset();
}

void ExpandToggle::refresh() {
    const auto animation = animation_.lock();
    // Only a live, undisposed controller that is animating blocks. No controller, or an expired
    // one, counts as idle with target 1.
    const bool blocked = animation && !animation->isDisposed() && animation->isAnimating();
    setEnabled(!blocked);
    const double target = blocked ? 0.0 : 1.0;
    // A fade already heading to this target is left alone, so repeated ticks do not restart it.
    // Before any fade has run, the current opacity is compared instead, so an idle start at 1.0
    // does nothing.
    if (fade_.endValue().isValid() && fade_.endValue().toDouble() == target) return;
    if (!fade_.endValue().isValid() && opacity_ == target) return;
    fade_.stop();
    // Starting from the current opacity lets a reversal continue smoothly. For example, a fade-out
    // at 0.4 that turns back goes from 0.4 to 1 over 150 ms.
    fade_.setStartValue(opacity_);
    fade_.setEndValue(target);
    fade_.start();
}

void ExpandToggle::paintEvent(QPaintEvent*) {
    // At zero opacity nothing is painted at all.
    if (opacity_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    p.setPen(QPen(QColor(0, 0, 0, 222), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Two diagonal arrows in a 20-point square: pointing out to expand, in to collapse.
    p.translate(2, 2);
    const auto arrow = [&p](QPointF from, QPointF to) {
        p.drawLine(from, to);
        // d is 40 % of the way from head back to tail, and its x and y parts make the two barbs.
        // From (17,3) to (11,9), d is (2.4,-2.4), giving barbs to (13.4,9) and (11,6.6).
        const QPointF d = (from - to) / 2.5;
        p.drawLine(to, to + QPointF(d.x(), 0));
        p.drawLine(to, to + QPointF(0, d.y()));
    };
    // When expanded, the heads point inward to the centre. When collapsed, they point out at the
    // corners.
    if (expanded_) {
        arrow({17, 3}, {11, 9});
        arrow({3, 17}, {9, 11});
    } else {
        arrow({11, 9}, {17, 3});
        arrow({9, 11}, {3, 17});
    }
}

}  // namespace lv
