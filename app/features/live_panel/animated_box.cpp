/*
 * Gives a live panel box an animated size. setTargetSize takes the first target at once, and after
 * that it runs the one QVariantAnimation from the current size to the new target, with every step
 * going through apply. apply clamps the size, fixes the widget to it plus the margins, lays the
 * content inside the margins, masks it to the corner radius and emits resized. Changes to the
 * content, margins or radius reapply the current size without animating.
 */
#include "app/features/live_panel/animated_box.h"

#include <QPainterPath>
#include <QRegion>
#include <cmath>

namespace lv {

QEasingCurve livePanelEasing() {
    // The standard ease-in-out: a cubic from (0.42, 0) to (0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

void settleLivePanelAnimations(QWidget& root) {
    // Only running animations are jumped. Setting the current time to the duration moves each one
    // to its end value, so every box reaches its target at once.
    for (auto* animation : root.findChildren<QVariantAnimation*>())
        if (animation->state() == QAbstractAnimation::Running) animation->setCurrentTime(animation->duration());
}

AnimatedBox::AnimatedBox(QWidget* parent) : QWidget(parent), animation_(this) {
    animation_.setDuration(kLivePanelResizeMs);
    animation_.setEasingCurve(livePanelEasing());
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        apply(value.toSizeF());
    });
}

void AnimatedBox::setContent(QWidget* content) {
    if (content_ == content) return;
    // The old content is hidden, not deleted. It is touched only if this box is still its parent.
    if (content_ && content_->parent() == this) content_->hide();
    content_ = content;
    if (!content_) return;
    content_->setParent(this);
    content_->show();
    apply(current_);
}

void AnimatedBox::setMargins(QMarginsF margins) {
    if (margins_ == margins) return;
    margins_ = margins;
    apply(current_);
}

void AnimatedBox::setCornerRadius(double radius) {
    radius_ = radius;
    apply(current_);
}

void AnimatedBox::setTargetSize(QSizeF size) {
    if (size == target_) return;
    // target_ starts at (-1, -1), so a negative width marks the first call. That first size is
    // applied without any animation.
    const bool first = target_.width() < 0;
    target_ = size;
    animation_.stop();
    if (first) {
        apply(size);
        return;
    }
    // The animation starts from current_, so a new target given during a resize carries on from
    // where the box stands instead of jumping back.
    animation_.setStartValue(current_);
    animation_.setEndValue(size);
    animation_.start();
}

QSize AnimatedBox::sizeHint() const {
    return QSize(static_cast<int>(std::lround(current_.width() + margins_.left() + margins_.right())),
                 static_cast<int>(std::lround(current_.height() + margins_.top() + margins_.bottom())));
}

void AnimatedBox::apply(QSizeF size) {
    // Negative components clamp to zero, so the box and its content never get a negative geometry.
    current_ = QSizeF(std::max(0.0, size.width()), std::max(0.0, size.height()));
    setFixedSize(sizeHint());
    if (content_) {
        // The content sits inside the margins. With a left margin of 4, a top margin of 6 and a
        // size of 100×50, its rect is (4, 6, 100, 50), while the box is 100 plus both side margins
        // wide.
        const QRect inner(static_cast<int>(std::lround(margins_.left())), static_cast<int>(std::lround(margins_.top())),
                          static_cast<int>(std::lround(current_.width())),
                          static_cast<int>(std::lround(current_.height())));
        content_->setGeometry(inner);
        if (radius_ > 0) {
            QPainterPath path;
            path.addRoundedRect(QRectF(QPointF(0, 0), inner.size()), radius_, radius_);
            // The mask is in the content's own coordinates, hence the rect at (0, 0). The rounded
            // path is flattened to a polygon to build the QRegion.
            content_->setMask(QRegion(path.toFillPolygon().toPolygon()));
        } else {
            content_->clearMask();
        }
    }
    emit resized();
}

}  // namespace lv
