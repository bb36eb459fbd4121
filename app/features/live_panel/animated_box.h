#pragma once

#include <QMarginsF>
#include <QPointer>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>

namespace lv {

// The live panel's size changes run over one second, easing in and out.
inline constexpr int kLivePanelResizeMs = 1000;
QEasingCurve livePanelEasing();

// Jumps every size and fade animation under `root` to its end, so a picture
// or a measurement shows where the panel is heading.
void settleLivePanelAnimations(QWidget& root);

// A box of the live panel that holds one view: its size (margins outside)
// animates to each new target, and the view is clipped to its rounded shape.
// The first target is taken at once.
class AnimatedBox : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedBox(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    void setMargins(QMarginsF margins);
    void setCornerRadius(double radius);
    void setTargetSize(QSizeF size);
    QSizeF targetSize() const { return target_; }
    // The box without margins as it stands now.
    QSizeF currentSize() const { return current_; }
    QSize sizeHint() const override;

signals:
    // The box's size moved (a step of its animation, or a jump).
    void resized();

private:
    void apply(QSizeF size);

    QPointer<QWidget> content_;
    QMarginsF margins_;
    double radius_ = 0;
    QSizeF target_{-1, -1};
    QSizeF current_{0, 0};
    QVariantAnimation animation_;
};

}  // namespace lv
